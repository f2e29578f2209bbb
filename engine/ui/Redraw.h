// Redraw: the process-wide "something visible changed" flag.
//
// Node setters, widgets, transitions and the ad banner raise it; the Director draws a
// frame only when it is raised, so an unchanging screen costs no drawing (idle CPU).
// Main thread only.
#pragma once

namespace engine {

inline bool& redrawFlag()
{
    static bool flag = true;
    return flag;
}
inline void requestRedraw() { redrawFlag() = true; }

} // namespace engine
