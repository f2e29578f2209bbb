#include "app/NativeEntry.h"

#include "app/GameApplication.h"

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<GameApplication>& applicationOwner()
{
    static std::unique_ptr<GameApplication> owner;
    return owner;
}

} // namespace

GameApplication* burrowrunNativeInit()
{
    // The platform log line, debug level, tag "main".
    std::fprintf(stderr, "D/main: native init, creating the application\n");
    std::fflush(stderr);
    // The new object is complete before the assignment deletes an earlier one.
    applicationOwner() = std::make_unique<GameApplication>();
    return applicationOwner().get();
}

GameApplication* burrowrunApplication() { return applicationOwner().get(); }

void burrowrunNativeShutdown() { applicationOwner().reset(); }
