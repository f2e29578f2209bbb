// Two server nodes sharing one real redis-server, in this process: rooms found
// through either node, seats picked across nodes, the secret on internal requests,
// a node without Redis serving only its own rooms and coming back after Redis
// restarts, nodes with several event loops sharing the rooms of every loop; and the
// pure pieces (client address behind a proxy, the flags).
#include "server/CommandLine.h"
#include "server/Server.h"
#include "server/cluster/ClientAddress.h"
#include "server/cluster/NodeAuth.h"
#include "tests/server/TestClient.h"
#include "tests/server/cluster/LoopSources.h"
#include "tests/server/cluster/RedisProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

using namespace server;
using namespace testclient;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class SecretFile {
public:
    SecretFile() {
        char tmpl[] = "/tmp/burrow-secret-XXXXXX";
        int fd = ::mkstemp(tmpl);
        ::close(fd);
        path_ = tmpl;
        std::ofstream(path_) << "a-long-enough-cluster-secret\n";
    }
    ~SecretFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class Node {
public:
    Node(const std::string& id, const clustertest::RedisProcess& redis, const SecretFile& secret, int threads = 1,
         double claimSeconds = 4)
        : maps_(loadMaps("maps")) {
        ServerOptions o;
        o.threads = threads;
        o.room.claimSeconds = claimSeconds;
        o.port = 0;
        o.quiet = true;
        o.processId = id;
        o.redis = redis.address();
        o.clusterSecretFile = secret.path();
        o.room.bots = false;
        o.limits.liftPerAddress(); // every player of these tests comes from 127.0.0.1
        server_ = std::make_unique<Server>(o, maps_);
        thread_ = std::thread([this] { server_->run(); });
    }
    ~Node() {
        server_->stop();
        thread_.join();
    }
    unsigned short port() const { return server_->port(); }

private:
    MapSet maps_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

HttpResult get(unsigned short port, const std::string& target) { return request(port, http::verb::get, target, ""); }

std::size_t liveNodes(unsigned short port) {
    HttpResult r = get(port, "/cluster");
    if (r.status != 200) return 0;
    return json::parse(r.body)["nodes"].size();
}

bool joined(Player& p) { return p.frame() == std::string("\x0a\x00", 2); }

// A seat asked for through node `via` (from p's source address); p keeps the ids and
// its socket goes to its own node, as the proxy would send it to the room's owner.
HttpResult seatVia(Player& p, unsigned short via, const std::string& source, const std::string& method,
                   const std::string& name, const std::string& body) {
    HttpResult r = request(via, http::verb::post, "/matchmake/" + method + "/" + name, body, source);
    if (r.status != 200) return r;
    auto j = json::parse(r.body);
    p.roomId = j["room"]["roomId"];
    p.processId = j["room"]["processId"];
    p.sessionId = j["sessionId"];
    p.seatToken = j.value("seatToken", "");
    return r;
}

// The rooms /cluster lists for each node.
std::map<std::string, int> roomsPerNode(unsigned short port) {
    std::map<std::string, int> out;
    HttpResult r = get(port, "/cluster");
    if (r.status != 200) return out;
    const json view = json::parse(r.body);
    for (const auto& n : view["nodes"]) out[n["processId"].get<std::string>()] = n["rooms"].get<int>();
    return out;
}

} // namespace

TEST(Cluster, RoomsAreFoundAndSeatsGrantedThroughEitherNode) {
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

    auto view = json::parse(get(a.port(), "/cluster").body);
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

TEST(Cluster, RequestsBetweenNodesAreSignedWithTheSecret) {
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret);
    Player p(a.port());
    ASSERT_EQ(p.matchmake("create", "state_handler", "{}").status, 200);
    const std::string reserve = "/internal/reserve/" + p.roomId;
    const std::string key = "a-long-enough-cluster-secret", client = "203.0.113.7";
    EXPECT_EQ(postWithHeaders(a.port(), reserve, "", {}).status, 404);
    const std::int64_t now = server::cluster::unixMillisNow();
    auto signedBy = [&](const std::string& secret, const std::string& target, const std::string& who,
                        std::int64_t at, std::uint64_t nonce = 1) {
        return server::cluster::signNodeRequest(secret, "POST", target, who, "", at, nonce);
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
    };
    for (const Case& c : refused)
        EXPECT_EQ(postWithHeaders(a.port(), c.target, "", {{"X-Burrow-Cluster", c.header}, {"X-Burrow-Client", client}}).status,
                  403)
            << c.what;
    // A well signed request is served once; the same request again is a replay.
    const std::string good = signedBy(key, reserve, client, now, 2);
    HttpResult ok = postWithHeaders(a.port(), reserve, "", {{"X-Burrow-Cluster", good}, {"X-Burrow-Client", client}});
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(postWithHeaders(a.port(), reserve, "", {{"X-Burrow-Cluster", good}, {"X-Burrow-Client", client}}).status, 403);
}

TEST(Cluster, WithoutRedisANodeServesItsOwnRoomsAndPublishesThemAgainLater) {
    clustertest::RedisProcess redis;
    SecretFile secret;
    Node a("nodeA", redis, secret), b("nodeB", redis, secret);
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 5s));
    Player onA(a.port());
    ASSERT_EQ(onA.matchmake("create", "state_handler", R"(["private"])").status, 200);
    onA.connect();
    ASSERT_TRUE(joined(onA));

    redis.kill();
    ASSERT_TRUE(clustertest::waitFor(
        [&] { return json::parse(get(b.port(), "/health").body)["redis"] == "down"; }, 5s));
    EXPECT_EQ(request(b.port(), http::verb::post, "/matchmake/joinById/" + onA.roomId, "{}").status, 404);
    EXPECT_EQ(request(a.port(), http::verb::post, "/matchmake/joinById/" + onA.roomId, "{}").status, 200);
    Player local(b.port());
    ASSERT_EQ(local.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(local.processId, "nodeB");
    EXPECT_EQ(get(b.port(), "/cluster").status, 503);

    redis.start();
    ASSERT_TRUE(clustertest::waitFor([&] { return liveNodes(a.port()) == 2; }, 3s));
    ASSERT_TRUE(clustertest::waitFor(
        [&] {
            return request(b.port(), http::verb::post, "/matchmake/joinById/" + onA.roomId, "{}").status == 200;
        },
        3s));
    // The match itself never noticed: the socket is still in its room.
    onA.sendRaw(nameMessage("Ann"));
    EXPECT_TRUE(onA.readUntil([&] { return onA.me() && std::get<std::string>(onA.me()->at("name")) == "Ann"; }));
}

// Nodes of three event loops each: rooms of every loop are found by id, filled by
// joinOrCreate through either node, counted, and published again after Redis
// restarts.
TEST(Cluster, RoomsOfEveryLoopAreSharedAndPublishedAgain) {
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
        HttpResult again = request(b.port(), http::verb::post, "/matchmake/joinById/" + owner->roomId,
                                   json{{"sessionId", guest->sessionId}, {"seatToken", guest->seatToken}}.dump(),
                                   source);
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
    for (const auto& [id, n] : joins) EXPECT_EQ(n, 4) << id;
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
    ASSERT_TRUE(clustertest::waitFor(
        [&] { return json::parse(get(a.port(), "/health").body)["redis"] == "down"; }, 5s));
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
TEST(Cluster, ClosedRoomsOfEveryLoopLeaveTheDirectory) {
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
    auto joinable = [&] { return json::parse(get(b.port(), "/cluster").body)["joinable"].size(); };
    EXPECT_EQ(joinable(), 3u);
    // The unclaimed seats expire, the rooms close and the next full sync removes them.
    EXPECT_TRUE(clustertest::waitFor([&] { return joinable() == 0 && roomsPerNode(b.port())["nodeA"] == 0; }, 3s))
        << get(b.port(), "/cluster").body;
    for (const std::string& id : ids)
        EXPECT_EQ(request(b.port(), http::verb::post, "/matchmake/joinById/" + id, "{}").status, 404) << id;
}

TEST(ClientAddress, TrustsForwardedForOnlyFromTheConfiguredProxies) {
    using server::cluster::resolveClientAddress;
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
        {"192.168.200.7", "203.0.113.5", "203.0.113.5"},  // inside a range
        {"192.169.0.1", "203.0.113.5", "192.169.0.1"},    // just outside it
        {"172.16.5.255", "203.0.113.5", "203.0.113.5"},
        {"172.16.6.0", "203.0.113.5", "172.16.6.0"},
        {"fd12:3456::9", "203.0.113.5", "203.0.113.5"},
        {"fe80::1", "203.0.113.5", "fe80::1"},
        {"::ffff:10.0.0.1", "203.0.113.5", "203.0.113.5"}, // an IPv4 peer on a dual-stack listener
        {"::ffff:192.168.1.1", "203.0.113.5", "203.0.113.5"},
        {"10.0.0.2", "203.0.113.5", "10.0.0.2"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveClientAddress(c.peer, c.header, proxies), c.expected) << c.header;
}

TEST(ClusterFlags, AreReadAndCheckedTogether) {
    auto parse = [](std::vector<std::string> args) { return parseCommandLine(args, "maps"); };
    CommandLine c = parse({"--process-id", "node-1", "--redis", "127.0.0.1:6379", "--cluster-secret-file", "/s",
                           "--advertise", "10.0.0.2:2601", "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "::1"});
    EXPECT_EQ(c.server.processId, "node-1");
    EXPECT_EQ(c.server.redis, "127.0.0.1:6379");
    EXPECT_EQ(c.server.advertise, "10.0.0.2:2601");
    EXPECT_EQ(c.server.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    for (const char* range : {"10.0.0.0/8", "0.0.0.0/0", "10.1.2.3/32", "fd00::/8", "::/0", "::ffff:10.0.0.0/104"})
        EXPECT_EQ(parse({"--trusted-proxy", range}).server.trustedProxies, (std::vector<std::string>{range}));
    const std::vector<std::vector<std::string>> bad = {
        {"--redis", "127.0.0.1:6379"},                   // no secret file
        {"--cluster-secret-file", "/s"},                 // no Redis
        {"--redis", "localhost", "--cluster-secret-file", "/s"},
        {"--process-id", "a/b"},
        {"--trusted-proxy", "proxy.example"},
        {"--trusted-proxy", "10.0.0.1/8"}, // address bits past the prefix
        {"--trusted-proxy", "10.0.0.0/33"},
        {"--trusted-proxy", "10.0.0.0/"},
        {"--trusted-proxy", "10.0.0.0/8x"},
        {"--trusted-proxy", "/8"},
        {"--trusted-proxy", "fd00::/129"},
    };
    for (const auto& args : bad) EXPECT_THROW(parse(args), UsageError) << args.back();
}
