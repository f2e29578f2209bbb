// LogBudget: at most a few log lines per time window for one kind of event, so a
// flood (a misconfigured node refused a thousand times a second) neither fills the
// disk nor hides the rest of the log; the first line written after lines were left
// out says how many.
//
// Used by the cluster node, on its loop only (not locked). Pure: the clock is passed in.
#pragma once

#include <chrono>
#include <cstdint>

namespace server::cluster {

class LogBudget {
public:
    using Clock = std::chrono::steady_clock;

    LogBudget(int lines, Clock::duration window) : lines_(lines), window_(window) {}

    // True when a line may be written at `now`; `leftOut` is then the number of
    // lines refused since the last one written.
    bool take(Clock::time_point now, std::uint64_t& leftOut)
    {
        if (used_ == 0 || now - windowStart_ >= window_) {
            windowStart_ = now;
            used_ = 0;
        }
        if (used_ >= lines_) {
            ++leftOut_;
            return false;
        }
        ++used_;
        leftOut = leftOut_;
        leftOut_ = 0;
        return true;
    }

private:
    int lines_;
    Clock::duration window_;
    Clock::time_point windowStart_{};
    int used_ = 0;
    std::uint64_t leftOut_ = 0;
};

} // namespace server::cluster
