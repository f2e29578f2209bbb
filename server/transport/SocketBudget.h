// SocketBudget: counts a socket's received frames and bytes per time window and
// tells whether a frame fits, and when the socket has been over the budget for long
// enough to be closed.
//
// One per room connection; time is passed in (seconds). Not thread-safe.
#pragma once

#include "server/transport/SocketSettings.h"

#include <cmath>
#include <cstddef>

namespace server {

class SocketBudget {
public:
    enum class Verdict {
        Accept, // within the budget
        Drop,   // over the budget in this window: ignore the frame
        Close,  // over the budget for too many windows in a row
    };

    explicit SocketBudget(const SocketSettings& s) : s_(s) {}

    Verdict count(std::size_t wireBytes, double now)
    {
        // Windows are whole multiples of the window length on the clock's scale.
        const auto window = static_cast<long long>(std::floor(now / s_.budgetWindowSeconds));
        if (window != window_) {
            // The window right after one that ended over the budget extends the run;
            // a quiet gap or a window within the budget ends it.
            overRun_ = (over_ && window == window_ + 1) ? overRun_ + 1 : 0;
            window_ = window;
            frames_ = 0;
            bytes_ = 0;
            over_ = false;
        }
        ++frames_;
        bytes_ += wireBytes;
        if (frames_ <= s_.framesPerWindow && bytes_ <= s_.bytesPerWindow)
            return Verdict::Accept;
        over_ = true;
        // This window is over as well: with the earlier ones in the run, that is
        // overWindows windows.
        if (overRun_ + 1 >= s_.overWindows)
            return Verdict::Close;
        return Verdict::Drop;
    }

private:
    SocketSettings s_;
    long long window_ = -2;
    int frames_ = 0;
    std::size_t bytes_ = 0;
    bool over_ = false;
    int overRun_ = 0; // windows over the budget in a row, before this one
};

} // namespace server
