/*
 * Keeps one process-wide flag that init sets and nothing here clears, and logs each named event
 * whether or not init has run.
 */
#include "engine/ui/Analytics.h"

#include "engine/core/Log.h"

namespace engine {

namespace {
bool& initialised()
{
    static bool flag = false;
    return flag;
}
} // namespace

void Analytics::init()
{
    initialised() = true;
    log("Analytics: initialised (local provider, events are only logged)");
}

bool Analytics::isInitialised() { return initialised(); }

void Analytics::logEvent(const std::string& name) { log("Analytics: event %s", name.c_str()); }

} // namespace engine
