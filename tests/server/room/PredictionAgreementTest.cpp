// The client's prediction of its own animal against the server's room, on every map
// of the repository: the same moves, sent through a loopback with a fixed delay each
// way, must give the same path (the corrections the server's acknowledgements make
// stay tiny, and at rest both agree exactly).
#include "scenes/match/OwnMotion.h"
#include "scenes/match/OwnPredictor.h"
#include "server/room/Room.h"
#include "tests/server/FakeHost.h"
#include "tests/server/room/RoomStage.h"

#include "rules/BuiltinMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

using namespace server;

namespace {

constexpr double kTick = 0.05;
constexpr double kFrame = 1.0 / 60;

struct Steer {
    double at;
    rules::Dir d;
};

struct Case {
    const char* rule;
    int mapType;
    bool ownIsLion;
    int lionCountdown;
    int item; // an item of this kind put in the own animal's way (0: none)
    std::vector<Steer> steers;
};

struct Outcome {
    float maxCorrection = 0;
    float finalGap = 0;
    float travelled = 0;
    bool frozenWhileCountdown = true;
    int acks = 0;
    // The lion's first move: the server's tick that first moved it (it set off within
    // the tick before), and the frame the prediction first moved it, each on its clock.
    double serverSetOff = -1;
    double clientSetOff = -1;
};

Outcome play(const Case& c, double oneWay)
{
    Outcome out;
    const MapSet maps = loadMaps("maps");
    RoomSettings s;
    s.matchSeconds = 60;
    s.lionCountdown = c.lionCountdown;
    s.bots = false;
    s.items = 0;
    // A seed whose room picks the case's map and gives the own seat its role.
    for (std::uint32_t seed = 1; seed < 500; ++seed) {
        FakeHost host;
        Room room("ROOM01", false, maps, s, seed, host, nullptr, 0);
        room.reserve("A", 0);
        room.reserve("B", 0);
        room.claim("A", 1, 0);
        room.claim("B", 2, 0);
        room.tick(kTick);
        ClientCommand start;
        start.startGame = true;
        room.onCommand(1, start, kTick);
        double now = 2 * kTick;
        room.tick(now);
        if (room.state().mapType() != c.mapType)
            continue;
        RoomStage::SeatView own, other;
        for (const auto& v : RoomStage(room).seats())
            (v.sessionId == "A" ? own : other) = v;
        if (own.lion != c.ownIsLion)
            continue;
        // The other animal far away and still: no catch interferes.
        const rules::GameMap& field = rules::builtinMaps().get(c.mapType);
        rules::Vec2 far = field.spawns().front();
        for (rules::Vec2 p : field.spawns())
            if (rules::distance(p, own.pos) > rules::distance(far, own.pos))
                far = p;
        RoomStage(room).place("B", far);
        if (c.item) {
            rules::Animal probe;
            probe.pos = own.pos;
            probe.wanted = c.steers.front().d;
            field.move(probe.pos, probe.heading, probe.wanted, 150);
            RoomStage(room).placeItem(probe.pos, c.item);
        }

        OwnPredictor pred(field);
        pred.reset(own.pos, own.lion, false);
        const rules::Vec2 start0 = own.pos;
        std::deque<std::pair<double, ClientCommand>> toServer;
        std::deque<std::pair<double, std::function<void()>>> toClient;
        std::size_t seen = 0;
        std::size_t next = 0;
        double sent = 0; // move messages sent, as the client counts them
        bool clientHunting = room.state().lionCatchCountdownTime() == 0;
        const double end = c.steers.back().at + 2.0;
        double nextTick = now + kTick;
        for (double t = now; t < end; t += kFrame) {
            // Server ticks due by t, with the moves that reached it first.
            while (nextTick <= t) {
                while (!toServer.empty() && toServer.front().first <= nextTick) {
                    room.onCommand(1, toServer.front().second, toServer.front().first);
                    toServer.pop_front();
                }
                room.tick(nextTick);
                const bool hunting = room.state().lionCatchCountdownTime() == 0;
                // The items as this tick's patch tells the client.
                std::vector<OwnPredictor::Item> items;
                for (const auto& e : room.state().mushrooms.entries())
                    if (!e.record->isEat())
                        items.push_back({e.key, {e.record->x(), e.record->y()}, static_cast<int>(e.record->type())});
                toClient.emplace_back(nextTick + oneWay, [&pred, items] { pred.setItems(items, false); });
                auto& frames = host.frames[1];
                for (; seen < frames.size(); ++seen) {
                    if (frames[seen] != std::string(1, static_cast<char>(protocol::ROOM_DATA)) ||
                        seen + 1 >= frames.size())
                        continue;
                    const std::string payload = frames[++seen];
                    toClient.emplace_back(nextTick + oneWay, [&, payload, hunting] {
                        msgpack::object_handle h = msgpack::unpack(payload.data(), payload.size());
                        auto ack = OwnMotion::readAck(h.get());
                        ASSERT_TRUE(ack);
                        clientHunting = hunting;
                        pred.acknowledge(*ack, toClient.front().first, hunting);
                        out.maxCorrection = std::max(out.maxCorrection, pred.lastCorrection());
                        ++out.acks;
                    });
                }
                if (own.lion) {
                    for (const auto& v : RoomStage(room).seats())
                        if (v.sessionId == "A" && rules::distance(v.pos, start0) > 0.01f) {
                            if (!hunting)
                                out.frozenWhileCountdown = false;
                            if (out.serverSetOff < 0)
                                out.serverSetOff = nextTick;
                        }
                }
                nextTick += kTick;
            }
            while (!toClient.empty() && toClient.front().first <= t) {
                toClient.front().second();
                toClient.pop_front();
            }
            pred.advance(t, clientHunting);
            if (next < c.steers.size() && c.steers[next].at <= t - now) {
                const rules::Dir d = c.steers[next++].d;
                ClientCommand m;
                if (d.x)
                    m.moveX = 0.2f * static_cast<float>(d.x);
                if (d.y)
                    m.moveY = 0.2f * static_cast<float>(d.y);
                pred.steer(d, ++sent, t);
                toServer.emplace_back(t + oneWay, m);
            }
            if (own.lion && out.clientSetOff < 0 && rules::distance(pred.predicted(), start0) > 0.01f)
                out.clientSetOff = t;
        }
        for (const auto& v : RoomStage(room).seats())
            if (v.sessionId == "A") {
                out.travelled = rules::distance(v.pos, start0);
                // The last acknowledgement came well after the last move: nothing in flight.
                out.finalGap = pred.lastCorrection();
            }
        return out;
    }
    ADD_FAILURE() << c.rule << ": no seed gives map " << c.mapType;
    return out;
}

} // namespace

TEST(PredictionAgreement, ClientAndServerTakeTheSamePathForTheSameMoves)
{
    const rules::Dir R{1, 0}, L{-1, 0}, U{0, 1}, D{0, -1}, UR{1, 1}, DL{-1, -1}, UL{-1, 1}, DR{1, -1};
    const std::vector<Steer> square = {{0.1, R}, {0.8, U}, {1.5, L}, {2.2, D}, {2.9, R}, {3.3, U}};
    const std::vector<Steer> star = {{0.1, UR}, {0.7, L}, {1.2, DL}, {1.9, U}, {2.4, DR}, {3.0, UL}, {3.6, R}};
    const Case cases[] = {
        {"maze: roads and turns at junctions", 0, false, 30, 0, square},
        {"open map 1: eight directions, sliding on obstacles", 1, false, 30, 0, star},
        {"open map 2: eight directions, sliding on obstacles", 2, false, 30, 0, star},
        {"open map 3: eight directions, sliding on obstacles", 3, false, 30, 0, star},
        {"speeds: the hunting lion is faster", 0, true, 0, 0, square},
        {"speeds: the lion on an open map", 2, true, 0, 0, star},
        {"items: a speed-up for a while", 0, false, 30, rules::kSpeedUpBig, square},
        {"items: a slow-down on an open map", 1, false, 30, rules::kSlowDown, star},
        {"the lion waits in its countdown, then sets off", 0, true, 2, 0, {{0.2, R}, {0.6, U}, {2.5, L}}},
    };
    for (const Case& c : cases) {
        for (double oneWay : {0.0, 0.075}) {
            SCOPED_TRACE(std::string(c.rule) + ", one way " + std::to_string(oneWay));
            const Outcome o = play(c, oneWay);
            EXPECT_GT(o.acks, 5);
            EXPECT_GT(o.travelled, 50) << "the own animal hardly moved: the case shows nothing";
            EXPECT_LT(o.finalGap, 0.5f);
            // Without delay the state may show an item eaten before the prediction
            // reaches it: its speed change then starts up to a frame late. The end of
            // the lion's countdown is predicted like the rest: no correction at the hunt.
            const float itemFrame = static_cast<float>(RoomSettings{}.animalSpeed * 0.6 * kFrame) + 1;
            EXPECT_LT(o.maxCorrection, c.item ? itemFrame : 2.f);
            EXPECT_TRUE(o.frozenWhileCountdown);
            if (c.ownIsLion && c.lionCountdown > 0) {
                // The predicted lion sets off with the server's (the client's clock runs
                // one way ahead of the server's for its own animal), within a frame.
                ASSERT_GT(o.serverSetOff, 0);
                ASSERT_GT(o.clientSetOff, 0);
                EXPECT_GE(o.clientSetOff, o.serverSetOff - kTick - oneWay - 1e-9);
                EXPECT_LE(o.clientSetOff, o.serverSetOff - oneWay + kFrame + 1e-9);
            }
        }
    }
}
