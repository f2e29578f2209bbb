// CapacityPlot: the server benchmark's picture, move-to-patch latency against
// players for our server and the ceiling sender, drawn with gnuplot into
// build/bench/server-capacity.png (its data and script beside it).
//
// Used by bench-server's main thread once the searches are done.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct PlotPoint {
    int clients;
    double p50ms, p99ms; // >= 1e8: the level did not hold whole (not drawn)
};

// One point per level: where a level was run more than once, the last run counts.
void writePlot(const std::vector<PlotPoint>& ours, const std::vector<PlotPoint>& ceiling, const std::string& title);

} // namespace bench
