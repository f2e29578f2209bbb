// A node its peers cannot reach (its node address cut, as by a firewall, while it
// still reaches Redis): the peers pass its rooms over after one failed seat
// request each, Redis takes it out of every pick once most of them report it, it
// tells the proxy it is not ready, and all of that ends once it answers again.
#include "tests/server/cluster/ClusterTestNodes.h"
#include "tests/server/cluster/TcpRelay.h"

#include <gtest/gtest.h>

using namespace clustertest;
using namespace std::chrono_literals;

namespace {

std::string stateOf(unsigned short via, const std::string& id)
{
    HttpResult r = get(via, "/cluster");
    if (r.status != 200)
        return "";
    const json view = json::parse(r.body);
    for (const auto& n : view["nodes"])
        if (n["processId"] == id)
            return n["state"];
    return "absent";
}

long long failedForwards(unsigned short port)
{
    return metricValue(get(port, "/metrics").body, "burrow_cluster_forwards_total{result=\"failed\"}");
}

} // namespace

TEST(ClusterReach, ANodeItsPeersCannotReachIsTakenOutUntilItAnswersAgain)
{
    RedisProcess redis;
    SecretFile secret;
    const unsigned short cPort = freePort();
    TcpRelay relay(cPort);
    Node a("nodeA", redis, secret), b("nodeB", redis, secret);
    Node c("nodeC", redis, secret, [&](ServerOptions& o) {
        o.port = cPort;
        o.advertise = "127.0.0.1:" + std::to_string(relay.port()); // the peers reach C through the relay
    });
    ASSERT_TRUE(waitFor([&] { return liveNodes(a.port()) == 3; }, 5s));
    Player onC(c.port());
    ASSERT_EQ(onC.matchmake("create", "state_handler", "{}").status, 200);
    onC.connect();
    ASSERT_TRUE(joined(onC));
    ASSERT_TRUE(waitFor([&] { return json::parse(get(a.port(), "/cluster").body)["joinable"].size() == 1; }, 3s));

    relay.cut(true);
    // A and B each ask C for a seat in its room once, get no answer, and seat the
    // player elsewhere.
    for (unsigned short via : {a.port(), b.port()}) {
        Player p(via);
        ASSERT_EQ(p.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
        EXPECT_NE(p.processId, "nodeC");
    }
    EXPECT_TRUE(waitFor([&] { return stateOf(a.port(), "nodeC") == "unreachable"; }, 4s))
        << get(a.port(), "/cluster").body;
    EXPECT_TRUE(waitFor([&] { return get(c.port(), "/readyz").status == 503; }, 4s));
    EXPECT_NE(get(c.port(), "/readyz").body.find("cannot reach this node"), std::string::npos);
    EXPECT_EQ(get(a.port(), "/readyz").status, 200);
    EXPECT_EQ(get(b.port(), "/readyz").status, 200);
    const json view = json::parse(get(b.port(), "/cluster").body);
    for (const auto& room : view["joinable"])
        EXPECT_NE(room["processId"], "nodeC");

    // Nothing more is sent to C: the players go to the other nodes without a wait.
    const long long failedA = failedForwards(a.port()), failedB = failedForwards(b.port());
    for (int i = 0; i < 6; ++i) {
        Player p(i % 2 ? a.port() : b.port());
        ASSERT_EQ(p.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
        EXPECT_NE(p.processId, "nodeC");
    }
    EXPECT_EQ(failedForwards(a.port()), failedA);
    EXPECT_EQ(failedForwards(b.port()), failedB);

    // C answers again: its peers find out within a few seconds and pick its room again.
    relay.cut(false);
    EXPECT_TRUE(waitFor([&] { return stateOf(a.port(), "nodeC") == "serving"; }, 5s)) << get(a.port(), "/cluster").body;
    EXPECT_TRUE(waitFor([&] { return get(c.port(), "/readyz").status == 200; }, 4s)) << get(c.port(), "/readyz").body;
    EXPECT_TRUE(waitFor(
        [&] {
            return metricValue(get(a.port(), "/metrics").body, "burrow_cluster_peers_unreachable") == 0 &&
                   metricValue(get(b.port(), "/metrics").body, "burrow_cluster_peers_unreachable") == 0;
        },
        4s));
    Player back(b.port());
    ASSERT_EQ(back.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_EQ(back.processId, "nodeC");
    EXPECT_EQ(back.roomId, onC.roomId);
}
