// Analytics: the analytics plugin, initialised at launch; it only logs.
// Main thread only.
#pragma once

#include <string>

namespace engine {

class Analytics {
public:
    static void init();
    static bool isInitialised();
    static void logEvent(const std::string& name);
};

} // namespace engine
