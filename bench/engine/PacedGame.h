// PacedGame: the headless game paced at 60 frames a second of wall time, and the
// loopback helpers the engine bench's match measurements share. Main thread.
#pragma once

#include "engine/core/MainQueue.h"
#include "engine/ui/Headless.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace motionbench {

using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::microseconds(16667);

inline int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

inline bool answers(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The headless game paced at 60 frames a second of wall time.
class PacedGame {
public:
    // keepClock: frames that fell behind are run late, so the game's clock (fixed
    // steps) stays with the wall clock, as timing against a server needs.
    explicit PacedGame(engine::HeadlessSession& s, bool keepClock = false)
        : s_(s), next_(Clock::now()), start_(next_), keepClock_(keepClock)
    {
    }
    void frame()
    {
        engine::MainQueue::instance().runPending();
        s_.frames(1);
        ++frames_;
        next_ += kFrame;
        const auto now = Clock::now();
        if (next_ > now) {
            std::this_thread::sleep_until(next_);
        } else if (keepClock_) {
            for (int late = 0; late < 6 && next_ + kFrame <= Clock::now(); ++late) {
                engine::MainQueue::instance().runPending();
                s_.frames(1);
                ++frames_;
                next_ += kFrame;
            }
            if (next_ + 6 * kFrame < Clock::now())
                next_ = Clock::now(); // far behind: those frames are lost (see clockKept)
        } else {
            next_ = now; // fell behind: no catch-up burst
        }
    }
    // Whether the game's clock kept within `share` of the wall clock since the start.
    bool clockKept(double share) const
    {
        const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
        const double game = static_cast<double>(frames_) * std::chrono::duration<double>(kFrame).count();
        return wall > 0 && std::fabs(game - wall) <= share * wall;
    }
    bool until(const std::function<bool()>& done, double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() > end)
                return false;
            frame();
        }
        return true;
    }

private:
    engine::HeadlessSession& s_;
    Clock::time_point next_;
    Clock::time_point start_;
    bool keepClock_;
    long frames_ = 0;
};

} // namespace motionbench
