// The cluster with certificates: nodes reach Redis over TLS and each other through
// their TLS node ports, each end checking the other's certificate against the
// cluster's CA. A node whose certificate another CA signed gets nothing across, and
// a signed node request sent to the players' port (in the clear) is refused.
#include "server/cluster/NodeAuth.h"
#include "tests/server/cluster/ClusterTestNodes.h"
#include "tests/server/cluster/TestPki.h"

#include <gtest/gtest.h>

using namespace clustertest;
using namespace std::chrono_literals;

namespace {

std::function<void(ServerOptions&)> withCertificates(const TestPki& pki, const TestPki::Issued& redisClient,
                                                     const std::string& nodeCa, const TestPki::Issued& node)
{
    return [=, ca = pki.ca()](ServerOptions& o) {
        o.redisTlsCa = ca;
        o.redisTlsCert = redisClient.cert;
        o.redisTlsKey = redisClient.key;
        o.clusterCa = nodeCa;
        o.clusterTlsCert = node.cert;
        o.clusterTlsKey = node.key;
        o.clusterBind = "127.0.0.1:0";
    };
}

} // namespace

TEST(ClusterTls, NodesTalkOnlyToCertificatesOfTheClustersCa)
{
    TestPki pki, other;
    const auto redisCert = pki.issue("redis", "IP:127.0.0.1");
    const auto redisClient = pki.issue("redis-client", "DNS:burrow-node");
    const auto nodeCert = pki.issue("node", "IP:127.0.0.1");
    const auto forged = other.issue("forged", "IP:127.0.0.1");
    RedisProcess redis(RedisProcess::Tls{redisCert.cert, redisCert.key, pki.ca()});
    SecretFile secret;
    Node a("nodeA", redis, secret, withCertificates(pki, redisClient, pki.ca(), nodeCert));
    Node b("nodeB", redis, secret, withCertificates(pki, redisClient, pki.ca(), nodeCert));
    // The right secret, the wrong certificate.
    Node c("nodeC", redis, secret, withCertificates(pki, redisClient, pki.ca(), forged));
    ASSERT_TRUE(waitFor([&] { return liveNodes(a.port()) == 3; }, 8s)) << a.error();

    // The peers are told the TLS node ports, not the players' ports.
    const json view = json::parse(get(a.port(), "/cluster").body);
    for (const auto& n : view["nodes"]) {
        const std::string address = n["address"];
        EXPECT_NE(address, "127.0.0.1:" + std::to_string(a.port()));
        EXPECT_NE(address, "127.0.0.1:" + std::to_string(b.port()));
        EXPECT_NE(address, "127.0.0.1:" + std::to_string(c.port()));
    }

    // A private room on A, joined through B (forwarded over TLS), the seat taken on A.
    Player owner(a.port());
    ASSERT_EQ(owner.matchmake("create", "state_handler", R"(["private"])").status, 200);
    Player guest(a.port());
    ASSERT_EQ(seatVia(guest, b.port(), "127.0.0.1", "joinById", owner.roomId, "{}").status, 200);
    EXPECT_EQ(guest.processId, "nodeA");
    guest.connect();
    EXPECT_TRUE(joined(guest));

    // C's certificate is not the cluster's: A refuses its handshakes, so C's
    // forward never arrives and its player hears that the room's server does not answer.
    HttpResult viaC = request(c.port(), http::verb::post, "/matchmake/joinById/" + owner.roomId, "{}");
    EXPECT_EQ(viaC.status, 503) << viaC.body;
    EXPECT_EQ(json::parse(viaC.body)["code"], 5031) << viaC.body;
    const std::string ma = get(a.port(), "/metrics").body;
    EXPECT_GE(metricValue(ma, "burrow_cluster_tls_refused_total"), 1) << ma;

    // A correctly signed node request on A's players' port is refused all the same.
    const std::string reserve = "/internal/reserve/" + owner.roomId, client = "203.0.113.7";
    const std::string header =
        server::cluster::signNodeRequest("a-long-enough-cluster-secret", "nodeA/" + instanceOf(a.port()), "POST",
                                         reserve, client, "", server::cluster::unixMillisNow(), 7);
    HttpResult plain =
        postWithHeaders(a.port(), reserve, "", {{"X-Burrow-Cluster", header}, {"X-Burrow-Client", client}});
    EXPECT_EQ(plain.status, 403) << plain.body;
    EXPECT_EQ(
        metricValue(get(a.port(), "/metrics").body, "burrow_cluster_auth_refusals_total{reason=\"plain_channel\"}"), 1);
}
