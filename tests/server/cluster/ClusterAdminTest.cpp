// The operator's side of a node: /metrics and /cluster on the admin port only (the
// players' port answers them 404), and /metrics with matchmaking and forwarding
// latencies, every refusal by its code, the process's figures and the build, in a
// form promtool accepts.
#include "tests/server/cluster/ClusterTestNodes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace clustertest;
using namespace std::chrono_literals;

TEST(ClusterAdmin, OperatorPagesAnswerOnTheAdminPortWithTheFiguresPromtoolAccepts)
{
    RedisProcess redis;
    SecretFile secret;
    const unsigned short adminPort = freePort();
    Node a("nodeA", redis, secret, [&](ServerOptions& o) { o.adminBind = "127.0.0.1:" + std::to_string(adminPort); });
    Node b("nodeB", redis, secret);
    ASSERT_TRUE(waitFor([&] { return liveNodes(b.port()) == 2; }, 5s));

    struct Case {
        unsigned short port;
        const char* path;
        int status;
    } cases[] = {
        {a.port(), "/metrics", 404},  {a.port(), "/cluster", 404},  {a.port(), "/readyz", 200},
        {adminPort, "/metrics", 200}, {adminPort, "/cluster", 200}, {adminPort, "/readyz", 200},
        {adminPort, "/livez", 200},   {adminPort, "/", 404},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.port, c.path).status, c.status) << c.port << c.path;
    EXPECT_EQ(request(adminPort, http::verb::post, "/matchmake/create/state_handler", "{}").status, 404);

    // A room on A joined through B (a forward), and two refusals on A.
    Player owner(a.port());
    ASSERT_EQ(owner.matchmake("create", "state_handler", R"(["private"])").status, 200);
    ASSERT_EQ(request(b.port(), http::verb::post, "/matchmake/joinById/" + owner.roomId, "{}").status, 200);
    EXPECT_EQ(request(a.port(), http::verb::post, "/matchmake/joinById/ZZZZZZ", "{}").status, 404);
    EXPECT_EQ(request(a.port(), http::verb::post, "/matchmake/nonsense/state_handler", "{}").status, 404);

    const std::string ma = get(adminPort, "/metrics").body;
    EXPECT_EQ(metricValue(ma, "burrow_matchmake_duration_seconds_count"), 3) << ma;
    EXPECT_EQ(metricValue(ma, "burrow_refusals_total{code=\"4212\"}"), 1) << ma;
    EXPECT_GT(metricValue(ma, "process_resident_memory_bytes"), 1 << 20);
    EXPECT_GT(metricValue(ma, "process_open_fds"), 5);
    EXPECT_GT(metricValue(ma, "process_start_time_seconds"), 1700000000);
    EXPECT_NE(ma.find("\nburrow_build_info{version=\""), std::string::npos);
    const std::string mb = get(b.port(), "/metrics").body;
    EXPECT_EQ(metricValue(mb, "burrow_cluster_forward_duration_seconds_count"), 1) << mb;
    EXPECT_EQ(metricValue(mb, "burrow_cluster_forward_duration_seconds_bucket{le=\"+Inf\"}"), 1);

    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus): /metrics was not checked with it";
    char tmpl[] = "/tmp/burrow-metrics-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::close(fd);
    for (const std::string* text : {&ma, &mb}) {
        std::ofstream(tmpl, std::ios::trunc) << *text;
        EXPECT_EQ(std::system(("promtool check metrics < " + std::string(tmpl)).c_str()), 0) << *text;
    }
    std::remove(tmpl);
}
