// Two server nodes sharing one real redis-server, in this process: rooms found
// through either node, seats picked across nodes, the secret on internal requests,
// a node without Redis serving only its own rooms and coming back after Redis
// restarts, nodes with several event loops sharing the rooms of every loop; and the
// pure pieces (client address behind a proxy, the flags).
#include "server/CommandLine.h"
#include "server/Server.h"
#include "server/cluster/LogBudget.h"
#include "server/cluster/NodeAuth.h"
#include "server/transport/ClientAddress.h"
#include "tests/server/TestClient.h"
#include "tests/server/cluster/ClusterTestNodes.h"
#include "tests/server/cluster/LoopSources.h"
#include "tests/server/cluster/RedisProcess.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace server;
using namespace testclient;
using namespace std::chrono_literals;
using nlohmann::json;
using namespace clustertest;

TEST(Cluster, RoomsAreFoundAndSeatsGrantedThroughEitherNode)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret), b("nodeB", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 5s));

    // A private room made on A, joined by id and rejoined through B: A answers.
    Player owner(a.port());
    ASSERT_EQ(owner.matchmake("create", "state_handler", R"(["private"])").status, 200);
    EXPECT_EQ(owner.processId, "nodeA");
    Player guest(a.port()); // the proxy would send its socket to A
    HttpResult viaB = request(b.port(), http::verb::post, "/matchmake/joinById/" + owner.roomId, "{}");
    ASSERT_EQ(viaB.status, 200) << viaB.body;
    auto seat = json::parse(viaB.body);
    EXPECT_EQ(seat["room"]["processId"], "nodeA");
    guest.roomId = owner.roomId;
    guest.processId = "nodeA";
    guest.sessionId = seat["sessionId"];
    guest.connect();
    ASSERT_TRUE(joined(guest));
    HttpResult again = request(b.port(), http::verb::post, "/matchmake/joinById/" + owner.roomId,
                               json{{"sessionId", guest.sessionId}, {"seatToken", seat["seatToken"]}}.dump());
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(json::parse(again.body)["room"]["processId"], "nodeA");
    // A room nobody has is "not found" through either node.
    EXPECT_EQ(request(b.port(), http::verb::post, "/matchmake/joinById/ZZZZZZ", "{}").status, 404);

    // joinOrCreate through B takes the seats of A's public room first, then B makes one.
    Player first(a.port());
    ASSERT_EQ(first.matchmake("create", "state_handler", "{}").status, 200);
    for (int i = 0; i < 4; ++i) {
        Player p(b.port());
        ASSERT_EQ(p.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
        EXPECT_EQ(p.processId, "nodeA");
        EXPECT_EQ(p.roomId, first.roomId);
    }
    Player next(b.port());
    ASSERT_EQ(next.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(next.processId, "nodeB");
    EXPECT_NE(next.roomId, first.roomId);

    // /cluster is read from Redis at most once a second.
    json view;
    EXPECT_TRUE(clustertest::waitFor(
        [&] {
            view = json::parse(get(a.port(), "/cluster").body);
            return view["joinable"].size() == 1;
        },
        3s));
    ASSERT_EQ(view["nodes"].size(), 2u);
    for (const auto& n : view["nodes"]) {
        EXPECT_EQ(n["state"], "serving");
        EXPECT_GT(n["pid"].get<int>(), 0);
    }
    ASSERT_EQ(view["joinable"].size(), 1u);
    EXPECT_EQ(view["joinable"][0]["roomId"], next.roomId);
    EXPECT_EQ(view["joinable"][0]["free"], 4);
    auto health = json::parse(get(b.port(), "/health").body);
    EXPECT_EQ(health["status"], "ok");
    EXPECT_EQ(health["redis"], "up");
    EXPECT_EQ(health["process"], "nodeB");
    EXPECT_EQ(health["rooms"], 1);
    std::string metrics = get(b.port(), "/metrics").body;
    EXPECT_NE(metrics.find("burrow_redis_up 1"), std::string::npos);
    EXPECT_NE(metrics.find("burrow_cluster_forwards_total{result=\"ok\"} 6"), std::string::npos) << metrics;
}

TEST(Cluster, RequestsBetweenNodesAreSignedWithTheSecret)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret);
    Player p(a.port());
    ASSERT_EQ(p.matchmake("create", "state_handler", "{}").status, 200);
    const std::string reserve = "/internal/reserve/" + p.roomId;
    const std::string key = "a-long-enough-cluster-secret", client = "203.0.113.7";
    EXPECT_EQ(postWithHeaders(a.port(), reserve, "", {}).status, 404);
    const std::int64_t now = server::cluster::unixMillisNow();
    const std::string self = "nodeA/" + instanceOf(a.port());
    auto signedBy = [&](const std::string& secret, const std::string& target, const std::string& who, std::int64_t at,
                        std::uint64_t nonce = 1, const std::string& to = "") {
        return server::cluster::signNodeRequest(secret, to.empty() ? self : to, "POST", target, who, "", at, nonce);
    };
    struct Case {
        const char* what;
        std::string target, header;
    } refused[] = {
        {"the bare secret", reserve, key},
        {"garbage", reserve, "v1 12 zz 00"},
        {"another secret", reserve, signedBy("another-cluster-secret-0000", reserve, client, now)},
        {"signed for another path", reserve, signedBy(key, "/internal/reserve/OTHER", client, now)},
        {"signed for another player", reserve, signedBy(key, reserve, "203.0.113.8", now)},
        {"a minute old", reserve, signedBy(key, reserve, client, now - 60000)},
        {"a minute ahead", reserve, signedBy(key, reserve, client, now + 60000)},
        {"on a matchmaking path", "/matchmake/create/state_handler", "wrong"},
        {"signed for another node", reserve, signedBy(key, reserve, client, now, 3, "nodeB/" + instanceOf(a.port()))},
        {"signed for an earlier run of this node", reserve,
         signedBy(key, reserve, client, now, 4, "nodeA/0123456789abcdef")},
    };
    for (const Case& c : refused)
        EXPECT_EQ(postWithHeaders(a.port(), c.target, "", {{"X-Burrow-Cluster", c.header}, {"X-Burrow-Client", client}})
                      .status,
                  403)
            << c.what;
    // A well signed request is served once; the same request again is a replay.
    const std::string good = signedBy(key, reserve, client, now, 2);
    HttpResult ok = postWithHeaders(a.port(), reserve, "", {{"X-Burrow-Cluster", good}, {"X-Burrow-Client", client}});
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(postWithHeaders(a.port(), reserve, "", {{"X-Burrow-Cluster", good}, {"X-Burrow-Client", client}}).status,
              403);
    // Every refusal is counted by its reason.
    const std::string metrics = get(a.port(), "/metrics").body;
    EXPECT_EQ(metricValue(metrics, "burrow_cluster_auth_refusals_total{reason=\"bad_signature\"}"), 5) << metrics;
    EXPECT_EQ(metricValue(metrics, "burrow_cluster_auth_refusals_total{reason=\"stale\"}"), 2);
    EXPECT_EQ(metricValue(metrics, "burrow_cluster_auth_refusals_total{reason=\"malformed\"}"), 3);
    EXPECT_EQ(metricValue(metrics, "burrow_cluster_auth_refusals_total{reason=\"replayed\"}"), 1);
}

// A second server started with a process id a running one holds exits with a
// message and leaves the first one's entry and rooms alone; an entry whose holder
// stopped renewing (it was killed) is waited out.
TEST(Cluster, AProcessIdInUseIsRefusedAndADeadHoldersIsWaitedOut)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    auto first = std::make_unique<Node>("nodeA", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(first->port()) == 1; }, 5s));
    Player owner(first->port());
    ASSERT_EQ(owner.matchmake("create", "state_handler", R"(["private"])").status, 200);
    const std::string address = json::parse(get(first->port(), "/cluster").body)["nodes"][0]["address"];
    {
        Node copy("nodeA", redis, secret);
        ASSERT_TRUE(clustertest::waitFor([&] { return copy.ended(); }, 8s));
        EXPECT_NE(copy.error().find("process id nodeA is in use by a running server"), std::string::npos)
            << copy.error();
    }
    const json view = json::parse(get(first->port(), "/cluster").body);
    ASSERT_EQ(view["nodes"].size(), 1u);
    EXPECT_EQ(view["nodes"][0]["address"], address);
    EXPECT_EQ(view["nodes"][0]["state"], "serving");
    EXPECT_EQ(redisCli(redis, "HGET burrow:room:" + owner.roomId + " owner"), "nodeA\n");

    // A holder that no longer renews (as after kill -9): the new server takes the id
    // once its lease has run out.
    first.reset();
    const std::int64_t leaseEnd = server::cluster::unixMillisNow() + 2000;
    redisCli(redis, "ZADD burrow:nodes " + std::to_string(leaseEnd) + " nodeA");
    redisCli(redis, "HSET burrow:node:nodeA instance 00000000deadbeef pid 1 address 127.0.0.1:9 renewed 5");
    Node restarted("nodeA", redis, secret);
    ASSERT_TRUE(clustertest::waitFor(
        [&] {
            HttpResult r = get(restarted.port(), "/cluster");
            return r.status == 200 && json::parse(r.body)["nodes"].size() == 1 &&
                   json::parse(r.body)["nodes"][0]["pid"] == ::getpid();
        },
        8s));
    EXPECT_FALSE(restarted.ended()) << restarted.error();
}

// A node with another secret registers in Redis but is never trusted: its peers list
// it as unproven, offer none of its rooms, forward nothing to it, and refuse what it
// sends; what it forwards and is refused reaches the player as the cluster's fault.
TEST(Cluster, ANodeWithAnotherSecretIsNeverTrusted)
{
    clustertest::RedisProcess redis;
    SecretFile secret, wrong("another-long-cluster-secret");
    Node a("nodeA", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 1; }, 5s));
    Node c("nodeC", redis, wrong);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 5s));
    Player onC(c.port());
    ASSERT_EQ(onC.matchmake("create", "state_handler", "{}").status, 200);
    Player privateOnC(c.port());
    ASSERT_EQ(privateOnC.matchmake("create", "state_handler", R"(["private"])").status, 200);
    Player privateOnA(a.port());
    ASSERT_EQ(privateOnA.matchmake("create", "state_handler", R"(["private"])").status, 200);

    const json view = json::parse(get(a.port(), "/cluster").body);
    for (const auto& n : view["nodes"])
        EXPECT_EQ(n["state"], n["processId"] == "nodeC" ? "unproven" : "serving") << view.dump();
    // C, the younger, sees no node that shares its secret: it tells the proxy it is
    // not ready; A stays ready.
    EXPECT_TRUE(clustertest::waitFor([&] { return get(c.port(), "/readyz").status == 503; }, 3s));
    EXPECT_NE(get(c.port(), "/readyz").body.find("do not share"), std::string::npos);
    EXPECT_EQ(get(a.port(), "/readyz").status, 200) << get(a.port(), "/readyz").body;
    EXPECT_EQ(view["joinable"].size(), 0u) << view.dump();
    // joinOrCreate through A passes C's public room over and makes one of its own.
    Player p(a.port());
    ASSERT_EQ(p.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(p.processId, "nodeA");
    // C's private room cannot be reached through A; A's cannot be reached through C.
    HttpResult toC = request(a.port(), http::verb::post, "/matchmake/joinById/" + privateOnC.roomId, "{}");
    EXPECT_EQ(toC.status, 503);
    EXPECT_EQ(json::parse(toC.body)["code"], 5041) << toC.body;
    HttpResult fromC = request(c.port(), http::verb::post, "/matchmake/joinById/" + privateOnA.roomId, "{}");
    EXPECT_EQ(fromC.status, 503);
    EXPECT_EQ(json::parse(fromC.body)["code"], 5041) << fromC.body;
    // C picks A's public room neither (it cannot prove A either).
    Player q(c.port());
    ASSERT_EQ(q.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(q.processId, "nodeC");

    const std::string ma = get(a.port(), "/metrics").body;
    EXPECT_GE(metricValue(ma, "burrow_cluster_auth_refusals_total{reason=\"unproven_peer\"}"), 1) << ma;
}

// Anyone who can write to Redis can name a room's owner and its address. An entry
// without the proof of the secret gets nothing (not a reconnect's seat token); a
// request to a proven one names that node, and its refusal of the signature comes
// to the player as the cluster's fault, not as the owner's 4030.
TEST(Cluster, ForwardsGoOnlyToProvenNodesAndNameThem)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 1; }, 5s));
    testsupport::ScriptedPeer listener;
    const std::string address = "127.0.0.1:" + std::to_string(listener.port()), inst = "0123456789abcdef";
    auto enter = [&](const std::string& proof) {
        redisCli(redis, "ZADD burrow:nodes " + std::to_string(server::cluster::unixMillisNow() + 60000) + " nodeX");
        redisCli(redis, "HSET burrow:node:nodeX address " + address + " instance " + inst + " proof " + proof +
                            " state serving");
        redisCli(redis, "HSET burrow:room:RXRXRX owner nodeX private 1 created 1");
    };
    const std::string reconnect = json{{"sessionId", "s1"}, {"seatToken", "secret-seat-token"}}.dump();
    enter(std::string(64, 'a'));
    HttpResult unproven = request(a.port(), http::verb::post, "/matchmake/joinById/RXRXRX", reconnect);
    EXPECT_EQ(unproven.status, 503);
    EXPECT_EQ(json::parse(unproven.body)["code"], 5041) << unproven.body;
    EXPECT_TRUE(clustertest::waitFor(
        [&] { return json::parse(get(a.port(), "/cluster").body)["nodes"][1]["state"] == "unproven"; }, 3s));
    EXPECT_FALSE(listener.waitHttpRequest(300ms)) << "a forward reached an entry without a proof";

    enter(server::cluster::registrationProof("a-long-enough-cluster-secret", "nodeX", inst, address));
    listener.answerHttp(403, R"({"code":4030,"error":"the request's signature does not match"})");
    HttpResult refused = request(a.port(), http::verb::post, "/matchmake/joinById/RXRXRX", reconnect);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(json::parse(refused.body)["code"], 5040) << refused.body;
    auto sent = listener.waitHttpRequest(1s);
    ASSERT_TRUE(sent);
    const std::int64_t now = server::cluster::unixMillisNow();
    auto verdict = [&](const std::string& node) {
        server::cluster::NodeAuth auth("a-long-enough-cluster-secret", node);
        return auth.verify(sent->header("X-Burrow-Cluster"), "POST", sent->target, sent->header("X-Burrow-Client"),
                           sent->body, now);
    };
    EXPECT_EQ(verdict("nodeX/" + inst), server::cluster::NodeAuth::Verdict::Ok);
    EXPECT_EQ(verdict("nodeA/" + inst), server::cluster::NodeAuth::Verdict::BadSignature);
    const std::string metrics = get(a.port(), "/metrics").body;
    EXPECT_EQ(metricValue(metrics, "burrow_cluster_auth_refusals_total{reason=\"peer_refused\"}"), 1) << metrics;
    EXPECT_GE(metricValue(metrics, "burrow_cluster_auth_refusals_total{reason=\"unproven_peer\"}"), 1);
    // A refusal from another run of the owner's id (restarted since Redis heard of
    // it): the room is gone with the old run, and the player is told the server went down.
    listener.answerHttp(403, R"({"code":4030,"error":"no","process":"nodeX","instance":"fedcba9876543210"})");
    HttpResult restarted = request(a.port(), http::verb::post, "/matchmake/joinById/RXRXRX", reconnect);
    EXPECT_EQ(restarted.status, 503);
    EXPECT_EQ(json::parse(restarted.body)["code"], 5031) << restarted.body;
}

TEST(Cluster, WithoutRedisANodeServesItsOwnRoomsAndPublishesThemAgainLater)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret), b("nodeB", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 5s));
    Player onA(a.port());
    ASSERT_EQ(onA.matchmake("create", "state_handler", R"(["private"])").status, 200);
    onA.connect();
    ASSERT_TRUE(joined(onA));

    EXPECT_EQ(get(b.port(), "/readyz").status, 200);
    redis.kill();
    ASSERT_TRUE(
        clustertest::waitFor([&] { return json::parse(get(b.port(), "/health").body)["redis"] == "down"; }, 5s));
    // Alive (its matches run on) but not ready for new players.
    HttpResult ready = get(b.port(), "/readyz");
    EXPECT_EQ(ready.status, 503);
    EXPECT_NE(ready.body.find("Redis does not answer"), std::string::npos) << ready.body;
    EXPECT_EQ(get(b.port(), "/livez").status, 200);
    EXPECT_EQ(request(b.port(), http::verb::post, "/matchmake/joinById/" + onA.roomId, "{}").status, 404);
    EXPECT_EQ(request(a.port(), http::verb::post, "/matchmake/joinById/" + onA.roomId, "{}").status, 200);
    Player local(b.port());
    ASSERT_EQ(local.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(local.processId, "nodeB");
    EXPECT_EQ(get(b.port(), "/cluster").status, 503);

    redis.start();
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 3s));
    ASSERT_TRUE(clustertest::waitFor(
        [&] { return request(b.port(), http::verb::post, "/matchmake/joinById/" + onA.roomId, "{}").status == 200; },
        3s));
    EXPECT_TRUE(clustertest::waitFor([&] { return get(b.port(), "/readyz").status == 200; }, 3s));
    // The match itself never noticed: the socket is still in its room.
    onA.sendRaw(nameMessage("Ann"));
    EXPECT_TRUE(onA.readUntil([&] { return onA.me() && std::get<std::string>(onA.me()->at("name")) == "Ann"; }));
}

// Nodes of three event loops each: rooms of every loop are found by id, filled by
// joinOrCreate through either node, counted, and published again after Redis
// restarts.
TEST(Cluster, RoomsOfEveryLoopAreSharedAndPublishedAgain)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret, 3), b("nodeB", redis, secret, 3);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 5s));

    // A private room on each of A's loops, joined by id and rejoined through B.
    std::vector<std::unique_ptr<Player>> seated;
    std::vector<std::string> privateRooms;
    for (const std::string& source : clustertest::sourcesOnEveryLoop(3, 1, 1)) {
        auto owner = std::make_unique<Player>(a.port(), source);
        ASSERT_EQ(owner->matchmake("create", "state_handler", R"(["private"])").status, 200);
        owner->connect();
        ASSERT_TRUE(joined(*owner));
        auto guest = std::make_unique<Player>(a.port(), source);
        HttpResult viaB = seatVia(*guest, b.port(), source, "joinById", owner->roomId, "{}");
        ASSERT_EQ(viaB.status, 200) << viaB.body;
        EXPECT_EQ(guest->processId, "nodeA");
        guest->connect();
        ASSERT_TRUE(joined(*guest)) << source;
        HttpResult again =
            request(b.port(), http::verb::post, "/matchmake/joinById/" + owner->roomId,
                    json{{"sessionId", guest->sessionId}, {"seatToken", guest->seatToken}}.dump(), source);
        EXPECT_EQ(again.status, 200) << again.body;
        privateRooms.push_back(owner->roomId);
        seated.push_back(std::move(owner));
        seated.push_back(std::move(guest));
    }

    // A public room on each of A's loops and one on B; sixteen joinOrCreate through
    // both nodes fill exactly these four, the seventeenth makes a new room.
    std::map<std::string, std::string> owners; // room id -> node
    for (const std::string& source : clustertest::sourcesOnEveryLoop(3, 1, 2)) {
        Player p(a.port(), source);
        ASSERT_EQ(p.matchmake("create", "state_handler", "{}").status, 200);
        owners[p.roomId] = "nodeA";
    }
    Player onB(b.port(), "127.0.2.200");
    ASSERT_EQ(onB.matchmake("create", "state_handler", "{}").status, 200);
    owners[onB.roomId] = "nodeB";
    std::map<std::string, int> joins;
    for (int i = 0; i < 16; ++i) {
        Player p(i % 2 ? a.port() : b.port(), "127.0.3." + std::to_string(i + 1));
        ASSERT_EQ(p.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
        ASSERT_TRUE(owners.count(p.roomId)) << "joinOrCreate " << i << " made room " << p.roomId;
        EXPECT_EQ(p.processId, owners[p.roomId]);
        ++joins[p.roomId];
    }
    for (const auto& [id, n] : joins)
        EXPECT_EQ(n, 4) << id;
    Player last(b.port(), "127.0.3.100");
    ASSERT_EQ(last.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_FALSE(owners.count(last.roomId));
    EXPECT_EQ(last.processId, "nodeB");

    // The lease, /health and /metrics count every loop's rooms.
    const std::map<std::string, int> expected{{"nodeA", 6}, {"nodeB", 2}};
    EXPECT_TRUE(clustertest::waitFor([&] { return roomsPerNode(b.port()) == expected; }, 3s))
        << get(b.port(), "/cluster").body;
    json health;
    EXPECT_TRUE(clustertest::waitFor(
        [&] {
            health = json::parse(get(a.port(), "/health").body);
            return health["rooms"] == 6 && health["clients"] == 6;
        },
        2s))
        << health.dump();
    EXPECT_EQ(health["threads"], 3);
    std::string metrics = get(a.port(), "/metrics").body;
    EXPECT_NE(metrics.find("burrow_rooms 6"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("burrow_redis_up 1"), std::string::npos);

    // After a Redis restart the rooms of every loop are known again (the private
    // ones are on three loops).
    redis.kill();
    ASSERT_TRUE(
        clustertest::waitFor([&] { return json::parse(get(a.port(), "/health").body)["redis"] == "down"; }, 5s));
    redis.start();
    for (const std::string& id : privateRooms)
        EXPECT_TRUE(clustertest::waitFor(
            [&] { return request(b.port(), http::verb::post, "/matchmake/joinById/" + id, "{}").status == 200; }, 3s))
            << id;
    for (auto& p : seated) {
        p->sendRaw(nameMessage("Ann"));
        EXPECT_TRUE(p->readUntil([&] { return p->me() && std::get<std::string>(p->me()->at("name")) == "Ann"; }));
    }
}

// Rooms of every loop leave Redis when they close: public rooms whose seats were
// never taken close, and are neither offered nor found any more.
TEST(Cluster, ClosedRoomsOfEveryLoopLeaveTheDirectory)
{
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret, 3, 0.3), b("nodeB", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 5s));
    std::vector<std::string> ids;
    for (const std::string& source : clustertest::sourcesOnEveryLoop(3, 1, 7)) {
        Player p(a.port(), source);
        ASSERT_EQ(p.matchmake("create", "state_handler", "{}").status, 200);
        ids.push_back(p.roomId);
    }
    EXPECT_EQ(redisCli(redis, "ZCARD burrow:joinable"), "3\n");
    // The unclaimed seats expire, the rooms close and the next full sync removes them.
    EXPECT_TRUE(clustertest::waitFor(
        [&] {
            return redisCli(redis, "ZCARD burrow:joinable") == "0\n" &&
                   redisCli(redis, "SCARD burrow:node-rooms:nodeA") == "0\n";
        },
        3s))
        << redisCli(redis, "ZRANGE burrow:joinable 0 -1");
    for (const std::string& id : ids)
        EXPECT_EQ(request(b.port(), http::verb::post, "/matchmake/joinById/" + id, "{}").status, 404) << id;
}

// Five lines per ten seconds; the first line after a refusal says how many were left out.
TEST(LogBudget, WritesAFewLinesPerWindowAndCountsTheRest)
{
    server::cluster::LogBudget budget(5, 10s);
    const auto t0 = server::cluster::LogBudget::Clock::time_point{} + 1h;
    std::uint64_t leftOut = 99;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(budget.take(t0 + std::chrono::milliseconds(i), leftOut));
        EXPECT_EQ(leftOut, 0u);
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(budget.take(t0 + 9s, leftOut));
    ASSERT_TRUE(budget.take(t0 + 10s, leftOut));
    EXPECT_EQ(leftOut, 7u);
    ASSERT_TRUE(budget.take(t0 + 11s, leftOut));
    EXPECT_EQ(leftOut, 0u);
}

TEST(ClientAddress, TrustsForwardedForOnlyFromTheConfiguredProxies)
{
    using server::resolveClientAddress;
    const std::vector<std::string> proxies = {"10.0.0.1", "::1", "192.168.0.0/16", "fd00::/8", "172.16.5.0/24"};
    struct Case {
        const char *peer, *header, *expected;
    } cases[] = {
        {"10.0.0.1", "203.0.113.5", "203.0.113.5"},
        {"10.0.0.1", "1.2.3.4, 203.0.113.5", "203.0.113.5"}, // the proxy's own entry is the last one
        {"::1", " 2001:db8::7 ", "2001:db8::7"},
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.1", "not-an-address", "10.0.0.1"},
        {"198.51.100.9", "203.0.113.5", "198.51.100.9"}, // not a trusted proxy: header ignored
        {"192.168.200.7", "203.0.113.5", "203.0.113.5"}, // inside a range
        {"192.169.0.1", "203.0.113.5", "192.169.0.1"},   // just outside it
        {"172.16.5.255", "203.0.113.5", "203.0.113.5"},
        {"172.16.6.0", "203.0.113.5", "172.16.6.0"},
        {"fd12:3456::9", "203.0.113.5", "203.0.113.5"},
        {"fe80::1", "203.0.113.5", "fe80::1"},
        {"::ffff:10.0.0.1", "203.0.113.5", "203.0.113.5"}, // an IPv4 peer on a dual-stack listener
        {"::ffff:192.168.1.1", "203.0.113.5", "203.0.113.5"},
        {"10.0.0.2", "203.0.113.5", "10.0.0.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveClientAddress(c.peer, c.header, proxies), c.expected) << c.header;
}

TEST(ClusterFlags, AreReadAndCheckedTogether)
{
    auto parse = [](std::vector<std::string> args) { return parseCommandLine(args, "maps"); };
    CommandLine c = parse({"--process-id", "node-1", "--redis", "127.0.0.1:6379", "--cluster-secret-file", "/s",
                           "--advertise", "10.0.0.2:2601", "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "::1"});
    EXPECT_EQ(c.server.processId, "node-1");
    EXPECT_EQ(c.server.redis, "127.0.0.1:6379");
    EXPECT_EQ(c.server.advertise, "10.0.0.2:2601");
    EXPECT_EQ(c.server.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(c.server.drainSeconds, 120);
    CommandLine d = parse({"--redis", "127.0.0.1:6379", "--cluster-secret-file", "/s", "--redis-password-file", "/p",
                           "--drain-seconds", "30"});
    EXPECT_EQ(d.server.redisPasswordFile, "/p");
    EXPECT_EQ(d.server.drainSeconds, 30);
    const std::vector<std::string> cluster = {"--redis", "10.0.0.1:6380", "--cluster-secret-file", "/s"};
    auto withCluster = [&](std::vector<std::string> more) {
        more.insert(more.begin(), cluster.begin(), cluster.end());
        return parse(more);
    };
    CommandLine t = withCluster({"--redis-tls-ca", "/ca", "--cluster-ca", "/cca", "--cluster-tls-cert", "/n.crt",
                                 "--cluster-tls-key", "/n.key", "--cluster-bind", "10.0.0.2:2700"});
    EXPECT_EQ(t.server.redisTlsCa, "/ca");
    EXPECT_EQ(t.server.clusterBind, "10.0.0.2:2700");
    EXPECT_EQ(t.server.clusterTlsKey, "/n.key");
    const std::vector<std::vector<std::string>> badTls = {
        {"--redis-tls-cert", "/c", "--redis-tls-key", "/k"},                            // no CA
        {"--redis-tls-ca", "/ca", "--redis-tls-cert", "/c"},                            // a certificate without its key
        {"--cluster-ca", "/ca", "--cluster-bind", "10.0.0.2:2700"},                     // no certificate of its own
        {"--cluster-ca", "/ca", "--cluster-tls-cert", "/c", "--cluster-tls-key", "/k"}, // no node port
        {"--cluster-ca", "/ca", "--cluster-tls-cert", "/c", "--cluster-tls-key", "/k", "--cluster-bind", "x"},
    };
    for (const auto& args : badTls)
        EXPECT_THROW(withCluster(args), UsageError) << args[0] << " " << args.back();
    EXPECT_THROW(parse({"--redis-tls-ca", "/ca"}), UsageError); // no Redis
    for (const char* range : {"10.0.0.0/8", "0.0.0.0/0", "10.1.2.3/32", "fd00::/8", "::/0", "::ffff:10.0.0.0/104"})
        EXPECT_EQ(parse({"--trusted-proxy", range}).server.trustedProxies, (std::vector<std::string>{range}));
    const std::vector<std::vector<std::string>> bad = {
        {"--redis", "127.0.0.1:6379"},   // no secret file
        {"--cluster-secret-file", "/s"}, // no Redis
        {"--redis", "localhost", "--cluster-secret-file", "/s"},
        {"--process-id", "a/b"},
        {"--redis-password-file", "/p"}, // no Redis
        {"--drain-seconds", "-1"},
        {"--trusted-proxy", "proxy.example"},
        {"--trusted-proxy", "10.0.0.1/8"}, // address bits past the prefix
        {"--trusted-proxy", "10.0.0.0/33"},
        {"--trusted-proxy", "10.0.0.0/"},
        {"--trusted-proxy", "10.0.0.0/8x"},
        {"--trusted-proxy", "/8"},
        {"--trusted-proxy", "fd00::/129"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(parse(args), UsageError) << args.back();
}
