// The cluster node's list of published rooms against a real redis-server, with a
// scripted set of rooms in place of the server's loops: a room published while the
// node republishes everything is still known to the node afterwards, so its close
// removes it from Redis instead of leaving it there for as long as the node lives.
#include "server/cluster/ClusterNode.h"
#include "server/cluster/RedisClient.h"
#include "tests/server/cluster/RedisProcess.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace server;
using namespace server::cluster;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

// Rooms as the test opens and closes them (as the server's loops would); every
// request the node passes on is answered 404.
class ScriptedRooms : public NodeRooms {
public:
    std::string pid = "nodeS";
    std::map<std::string, RoomInfo> open;
    std::vector<RoomInfo> changed;
    std::function<void()> onAll; // runs once, inside the next all()

    const std::string& processId() const override { return pid; }
    std::vector<RoomInfo> all() override
    {
        changed.clear();
        std::vector<RoomInfo> list;
        for (const auto& entry : open)
            list.push_back(entry.second);
        if (auto f = std::exchange(onAll, nullptr))
            f();
        return list;
    }
    std::vector<RoomInfo> changes() override { return std::exchange(changed, {}); }
    std::optional<RoomInfo> find(const std::string& id) override
    {
        auto it = open.find(id);
        if (it == open.end())
            return std::nullopt;
        return it->second;
    }
    Totals totals() override { return {open.size(), 0, 1}; }
    void handle(std::string, std::string, std::string, std::string, Done done) override { done({404, "{}"}); }
    void reserve(std::string, std::string, Done done) override { done({404, "{}"}); }
    void openRoom(const std::string& id)
    {
        RoomInfo r;
        r.id = id;
        r.free = 4;
        open[id] = r;
        changed.push_back(r);
    }
    void close(const std::string& id)
    {
        RoomInfo r = open.at(id);
        open.erase(id);
        r.open = false;
        changed.push_back(r);
    }
};

} // namespace

TEST(ClusterNodeRooms, ARoomPublishedDuringTheFullPublishIsRemovedWhenItCloses)
{
    clustertest::RedisProcess redis;
    asio::io_context io;
    ScriptedRooms rooms;
    ClusterOptions options;
    options.redis = redis.address();
    options.advertise = "127.0.0.1:1";
    options.secret = "a-long-enough-cluster-secret";
    ClusterNode node(io, options, rooms);

    RedisOptions ro;
    ro.port = static_cast<unsigned short>(std::stoi(redis.address().substr(redis.address().rfind(':') + 1)));
    RedisClient probe(io, ro);
    probe.start();
    // Whether Redis lists the room, asked and answered on the node's loop.
    auto listed = [&](const std::string& id) {
        std::optional<bool> answer;
        probe.command({"EXISTS", "burrow:room:" + id},
                      [&](const RedisResult& r) { answer = r.ok() && r.reply.integer == 1; });
        const auto until = std::chrono::steady_clock::now() + 2s;
        while (!answer && std::chrono::steady_clock::now() < until)
            io.run_one_for(50ms);
        return answer.value_or(false);
    };
    auto runUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until)
            io.run_one_for(50ms);
        return done();
    };

    // While the first full publish waits for Redis's answer, a loop opens a room and
    // a request answered by this node sends that change to Redis on its way out.
    bool answered = false;
    rooms.onAll = [&] {
        asio::post(io, [&] {
            rooms.openRoom("ROOM01");
            node.handle({"GET", "/matchmake/joinById/ZZZZZZ", "", "", "", "127.0.0.1"},
                        [&](HttpAnswer) { answered = true; });
        });
    };
    node.start();
    // The probe's own connection sees the publish some time after the node sent it.
    ASSERT_TRUE(runUntil([&] { return answered && probe.connected() && listed("ROOM01"); }, 5s));

    // Its close takes it out of Redis within a lease period or two.
    rooms.close("ROOM01");
    EXPECT_TRUE(runUntil([&] { return !listed("ROOM01"); }, 4s)) << "the closed room stayed in Redis";

    node.stop();
    probe.stop();
    io.run_for(300ms);
}
