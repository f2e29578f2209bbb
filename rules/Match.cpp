#include "rules/Match.h"

#include <algorithm>
#include <cmath>

namespace rules {

Clock clockAt(const MatchSettings& rules, double elapsed)
{
    const int whole = static_cast<int>(std::floor(elapsed));
    return {std::max(0, rules.matchSeconds - whole), std::max(0, rules.lionCountdown - whole)};
}

double huntIn(const MatchSettings& rules, double elapsed)
{
    return std::max(0.0, static_cast<double>(rules.lionCountdown) - elapsed);
}

bool catches(const MatchSettings& rules, Vec2 hunter, Vec2 prey) { return distance(hunter, prey) <= rules.catchRadius; }

End endOf(bool lionIn, bool preyLeft, int countdown)
{
    if (!preyLeft)
        return End::AllCaught;
    if (!lionIn)
        return End::LionLeft;
    if (countdown <= 0)
        return End::TimeUp;
    return End::None;
}

bool wins(End why, const Animal& a, bool left, int catches)
{
    if (left)
        return false;
    if (a.lion)
        return why == End::AllCaught;
    if (a.caught)
        return catches > 0;
    return why != End::AllCaught;
}

} // namespace rules
