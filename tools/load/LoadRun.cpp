#include "tools/load/LoadRun.h"

#include "engine/core/MainQueue.h"
#include "net/Client.h"
#include "net/Room.h"
#include "protocol/Matchmaking.h"
#include "schema/State.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace load {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRoomSize = 5;
// Mean seconds between two moves of one client; move() varies it by up to a fifth either way, so
// 80 to 120 ms.
constexpr double kMoveInterval = 0.1;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One protocol-level player.
struct Player {
    int number = 0;
    Client* client = nullptr;
    Room<State>* room = nullptr;
    // Set on refusal as well as success, so join() can stop waiting in both cases; joined tells
    // them apart.
    bool answered = false; // the matchmaking callback ran
    bool joined = false;
    bool gone = false;
    std::string error;
    // Negative means that no move is waiting for a patch.
    double pendingMoveAt = -1; // run time of the oldest move not yet followed by a patch
    // Counted from start_, like the now passed to move().
    double nextMoveAt = 0;
    std::uint64_t patches = 0;
    std::uint64_t bytes = 0;
};

class Run {
public:
    Run(const LoadOptions& o) : options_(o), rng_(std::random_device{}()) {}

    LoadReport go(int serverPid)
    {
        report_.clientsWanted = options_.clients;
        report_.serverPid = serverPid;
        // The only resize, done before any address is taken.
        players_.resize(static_cast<std::size_t>(options_.clients));
        for (int i = 0; i < options_.clients; ++i)
            players_[static_cast<std::size_t>(i)].number = i + 1;

        formRooms();
        startMatches();

        // The two samples enclose only measure(), so the server's work for joins and leaves stays
        // out of the CPU figure. A pid of 0 skips both.
        if (serverPid)
            report_.serverBefore = sampleProcess(serverPid);
        measure();
        if (serverPid)
            report_.serverAfter = sampleProcess(serverPid);
        leaveAll();
        return std::move(report_);
    }

private:
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        return engine::MainQueue::instance().runUntil(done, timeout);
    }

    void join(Player& p, bool create)
    {
        p.client = new Client(options_.endpoint);
        auto callback = [this, &p](std::string error, Room<State>* room) { onJoin(p, error, room); };
        if (create)
            p.client->create<State>(protocol::kRoomType, nlohmann::json(), callback);
        else
            p.client->joinOrCreate<State>(protocol::kRoomType, nlohmann::json(), callback);
        if (!pumpUntil([&] { return p.answered; }, 20s))
            p.error = "no answer from the matchmaker within 20 s";
        if (!p.error.empty())
            report_.problems.push_back("client " + std::to_string(p.number) + ": " + p.error);
    }

    void onJoin(Player& p, const std::string& error, Room<State>* room)
    {
        p.answered = true;
        // A null room counts as a failure even without an error text, because the code below uses
        // it.
        if (!error.empty() || !room) {
            p.error = error.empty() ? "no room" : error;
            return;
        }
        p.room = room;
        p.joined = true;
        room->stateChangeListener = [this, &p](State*) { onPatch(p); };
        room->errorListener = [&p](std::string text) { p.error = text; };
        room->leaveListener = [&p] { p.gone = true; };
        // Count every byte the client receives from now on.
        if (room->connection) {
            // The room's own handler is kept and called after the counting; without that call the
            // room would no longer get its frames.
            auto inner = room->connection->messageHandler;
            room->connection->messageHandler = [this, &p, inner](const engine::WebSocket::Frame& frame) {
                if (measuring_)
                    p.bytes += frame.length;
                if (inner)
                    inner(frame);
            };
        }
        room->send(std::map<std::string, std::string>{{"name", "load-" + std::to_string(p.number)}});
    }

    // Closes the open latency measurement, if there is one. A move at 1.20 s followed by a patch
    // at 1.25 s gives a 50 ms sample. Later patches add nothing until the next move, so there can
    // be far fewer samples than patches.
    void onPatch(Player& p)
    {
        if (!measuring_)
            return;
        ++p.patches;
        if (p.pendingMoveAt >= 0) {
            latencies_.push_back((secondsSince(start_) - p.pendingMoveAt) * 1000.0);
            p.pendingMoveAt = -1;
        }
    }

    void formRooms()
    {
        // With 12 clients, first takes 0, 5 and 10, and end is 5, 10 and 12, so the last room
        // holds two.
        for (std::size_t first = 0; first < players_.size(); first += kRoomSize) {
            const std::size_t end = std::min(players_.size(), first + kRoomSize);
            join(players_[first], true);
            // Without an owner the rest of the group is not tried; those clients stay unjoined and
            // show up only as the gap between clientsWanted and clientsJoined.
            if (!players_[first].joined)
                continue;
            ++report_.rooms;
            owners_.push_back(&players_[first]);
            for (std::size_t i = first + 1; i < end; ++i) {
                join(players_[i], false);
                Player& p = players_[i];
                // joinOrCreate may pick another room. Such a client is reported but stays in the
                // run.
                if (p.joined && p.room->roomId != players_[first].room->roomId)
                    report_.problems.push_back("client " + std::to_string(p.number) + " landed in room " +
                                               p.room->roomId + ", not " + players_[first].room->roomId);
            }
        }
        for (const Player& p : players_)
            report_.clientsJoined += p.joined ? 1 : 0;
    }

    static bool started(const Player& p)
    {
        // joined is tested first because onJoin() sets it together with room, so the pointer is
        // valid past this check.
        if (!p.joined || !p.room->serializer)
            return false;
        const State* s = p.room->serializer->getState();
        // Also false once the game is over, which makes measure() stop sending moves for that
        // client.
        return s && s->startGame && !s->gameOver;
    }

    void startMatches()
    {
        for (Player* owner : owners_)
            owner->room->send(std::map<std::string, float>{{"start_game", 1.0f}});
        pumpUntil(
            [&] {
                return std::all_of(players_.begin(), players_.end(),
                                   [](const Player& p) { return !p.joined || started(p); });
            },
            15s);
        for (const Player& p : players_)
            if (p.joined && !started(p))
                report_.problems.push_back("client " + std::to_string(p.number) + ": its match did not start");
    }

    void move(Player& p, double now)
    {
        static const std::pair<const char*, float> moves[] = {{"x", -0.2f}, {"x", 0.2f}, {"y", -0.2f}, {"y", 0.2f}};
        const auto& m = moves[std::uniform_int_distribution<int>(0, 3)(rng_)];
        p.room->send(std::map<std::string, float>{{m.first, m.second}});
        // Only the oldest unanswered move is timed. Overwriting the time with each move would make
        // a slow server look faster than it is.
        if (p.pendingMoveAt < 0)
            p.pendingMoveAt = now;
        // The random factor keeps clients from settling into a common beat.
        p.nextMoveAt = now + kMoveInterval * std::uniform_real_distribution<double>(0.8, 1.2)(rng_);
    }

    void measure()
    {
        // Fixed at the start: a client whose match has not begun by now does not move in this run.
        std::vector<Player*> moving;
        for (Player& p : players_)
            if (started(p))
                moving.push_back(&p);
        report_.clientsMoving = static_cast<int>(moving.size());
        start_ = Clock::now();
        measuring_ = true;
        // Spreads the first moves over the first 100 ms, so the run does not open with one burst.
        for (Player* p : moving)
            p->nextMoveAt = kMoveInterval * std::uniform_real_distribution<double>(0, 1)(rng_);
        const double length = options_.seconds;
        for (double now = 0; now < length; now = secondsSince(start_)) {
            for (Player* p : moving)
                if (now >= p->nextMoveAt && started(*p) && !p->gone)
                    move(*p, now);
            // Delivers patches and errors on this thread between moves. The short wait keeps a due
            // move from being held up for long and the loop from spinning.
            engine::MainQueue::instance().waitAndRun(1ms);
        }
        measuring_ = false;
        // The measured length, which can run slightly past the requested one; the rates below
        // divide by it.
        report_.seconds = secondsSince(start_);
        // A client whose room failed or closed during the run did not keep up: it is
        // reported and not counted among the clients that kept moving.
        for (const Player* p : moving) {
            if (p->gone || !p->error.empty()) {
                --report_.clientsMoving;
                report_.problems.push_back("client " + std::to_string(p->number) + ": lost its room during the run" +
                                           (p->error.empty() ? std::string() : ": " + p->error));
            }
        }

        std::uint64_t patches = 0, bytes = 0;
        for (const Player* p : moving) {
            patches += p->patches;
            bytes += p->bytes;
        }
        // Clients lost on the way still count in the divisor. For 10 clients over 10 s, 2000
        // patches give 20 per client and second. The floor of 1 avoids dividing by zero when none
        // moved.
        const double clientSeconds = report_.seconds * static_cast<double>(std::max<std::size_t>(1, moving.size()));
        report_.patchesPerClientSecond = static_cast<double>(patches) / clientSeconds;
        report_.bytesPerClientSecond = static_cast<double>(bytes) / clientSeconds;
        report_.samples = latencies_.size();
        report_.p50Ms = percentile(latencies_, 0.50);
        report_.p99Ms = percentile(latencies_, 0.99);
    }

    void leaveAll()
    {
        for (Player& p : players_)
            if (p.joined && !p.gone)
                p.room->leave();
        pumpUntil(
            [&] {
                return std::all_of(players_.begin(), players_.end(),
                                   [](const Player& p) { return !p.joined || p.gone; });
            },
            5s);
        for (Player& p : players_) {
            // The connections are closed (or given up): no handler may run any more.
            if (p.room) {
                p.room->stateChangeListener = nullptr;
                p.room->errorListener = nullptr;
                p.room->leaveListener = nullptr;
            }
        }
    }

    LoadOptions options_;
    std::mt19937 rng_;
    std::vector<Player> players_;
    std::vector<Player*> owners_;
    std::vector<double> latencies_;
    Clock::time_point start_;
    // Opens and closes the counting in onPatch() and in the byte counter.
    bool measuring_ = false;
    LoadReport report_;
};

} // namespace

double LoadReport::serverCpuPercent() const
{
    // A missing sample gives 0, so 0 can mean "not known" as well as idle. Several busy cores can
    // push the result above 100: 15 CPU seconds in 10 s is 150.
    if (!serverBefore || !serverAfter || seconds <= 0)
        return 0;
    return 100.0 * (serverAfter->cpuSeconds - serverBefore->cpuSeconds) / seconds;
}

// Takes its own copy to sort, so the caller's order is kept. For 10 samples, p = 0.50 gives rank 5
// and index 4; p = 0.99 gives ceil(9.9) = 10 and index 9, the largest.
double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(p * static_cast<double>(samples.size()));
    // A rank of 0, from p = 0, is caught here, since subtracting 1 from an unsigned 0 would wrap.
    const std::size_t i = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return samples[std::min(i, samples.size() - 1)];
}

LoadReport runLoad(const LoadOptions& options, int serverPid) { return Run(options).go(serverPid); }

} // namespace load
