#include "bot/BotMode.h"

#include "bot/UiBot.h"
#include "engine/ui/Director.h"
#include "engine/ui/Scheduler.h"

#include <memory>

namespace burrow::bot {

namespace {
std::unique_ptr<UiBot>& slot()
{
    static std::unique_ptr<UiBot> bot;
    return bot;
}
int& matchesWanted()
{
    static int n = 0;
    return n;
}
} // namespace

void attach(engine::Director& director, const BotOptions& options)
{
    slot() = std::make_unique<UiBot>(options, director);
    matchesWanted() = options.matches;
    director.getScheduler()->schedule(
        [](float dt) {
            if (slot())
                slot()->frame(dt);
        },
        0);
}

int exitStatus(int runStatus)
{
    std::unique_ptr<UiBot> bot = std::move(slot());
    if (runStatus != 0 || !bot)
        return runStatus;
    if (bot->failed() || (matchesWanted() > 0 && !bot->finished()))
        return 3;
    return 0;
}

} // namespace burrow::bot
