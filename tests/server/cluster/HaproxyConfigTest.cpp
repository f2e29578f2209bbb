// The generated haproxy configuration: CPU lists for pinning haproxy's threads,
// and the configurations with and without pinning accepted by haproxy itself
// (`haproxy -c`, when haproxy is installed).
#include "server/cluster/HaproxyConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace server::cluster;

namespace {

// One row of the table below: the text handed to parseCpuList, whether it must be accepted, and
// the CPUs expected in the order they were written. cpus is compared only when ok is true, so
// refused rows leave it empty.
struct CpuCase {
    const char* text;
    bool ok;
    std::vector<int> cpus;
};

TEST(HaproxyConfig, CpuLists)
{
    const CpuCase cases[] = {
        {"3", true, {3}},      {"2,3", true, {2, 3}},  {"4-7,9", true, {4, 5, 6, 7, 9}},
        {"9,2", true, {9, 2}}, {"1023", true, {1023}}, {"", false, {}},
        {"1024", false, {}},   {"2,", false, {}},      {",2", false, {}},
        {"7-4", false, {}},    {"2-", false, {}},      {"a", false, {}},
        {"-1", false, {}},     {"2,2", false, {}},     {"1-3,2", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> cpus;
        std::string error;
        EXPECT_EQ(parseCpuList(c.text, cpus, error), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(cpus, c.cpus) << '"' << c.text << '"';
        else
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
}

TEST(HaproxyConfig, NodesWithOneIdOrOneAddressAreRefused)
{
    struct Case {
        std::vector<HaproxyNode> nodes;
        const char* says; // empty: accepted
    } cases[] = {
        {{{"a", "10.0.0.1:1"}, {"b", "10.0.0.2:1"}, {"c", "10.0.0.1:2"}}, ""},
        {{{"a", "10.0.0.1:1"}, {"b", "10.0.0.2:1"}, {"a", "10.0.0.3:1"}}, "node a is given twice"},
        {{{"a", "10.0.0.1:1"}, {"b", "10.0.0.1:1"}}, "nodes a and b have the same address 10.0.0.1:1"},
    };
    for (const Case& c : cases) {
        const std::string why = duplicateNodeError(c.nodes);
        if (*c.says == 0)
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

HaproxySettings settings(int threads, std::vector<int> cpus)
{
    HaproxySettings s;
    s.bind = "127.0.0.1:1";
    s.nodes = {{"node1", "127.0.0.1:2"}, {"node2", "127.0.0.1:3"}};
    s.mapFile = "/nonexistent/nodes.map";
    s.threads = threads;
    s.cpus = std::move(cpus);
    return s;
}

// Cuts the text just before the defaults section, so a match in a later section cannot satisfy a
// check meant for the global one.
std::string global(const std::string& config) { return config.substr(0, config.find("\ndefaults")); }

TEST(HaproxyConfig, ThreadsAndPinning)
{
    EXPECT_EQ(global(haproxyConfig(settings(0, {}))).find("nbthread"), std::string::npos);
    EXPECT_NE(global(haproxyConfig(settings(2, {}))).find("nbthread 2\n"), std::string::npos);
    EXPECT_EQ(global(haproxyConfig(settings(2, {}))).find("cpu-map"), std::string::npos);
    // One thread per CPU listed, each on its own.
    std::string g = global(haproxyConfig(settings(0, {4, 6})));
    EXPECT_NE(g.find("nbthread 2\n"), std::string::npos) << g;
    EXPECT_NE(g.find("cpu-map auto:1/1-2 4 6\n"), std::string::npos) << g;
    // More threads than CPUs: all of them share the CPUs.
    g = global(haproxyConfig(settings(3, {4, 6})));
    EXPECT_NE(g.find("nbthread 3\n"), std::string::npos) << g;
    EXPECT_NE(g.find("cpu-map 1/all 4 6\n"), std::string::npos) << g;
}

TEST(HaproxyConfig, HaproxyAcceptsIt)
{
    if (std::system("haproxy -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "haproxy is not installed";
    char dir[] = "/tmp/burrow-haproxy-config-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string map = std::string(dir) + "/nodes.map";
    const std::string cfg = std::string(dir) + "/haproxy.cfg";
    // The operations' settings too: error files, a stats socket, TLS with a redirect.
    HaproxySettings full = settings(2, {});
    full.errorDir = dir;
    for (int status : kHaproxyErrorStatuses)
        std::ofstream(std::string(dir) + "/" + std::to_string(status) + ".http") << haproxyErrorFile(status);
    full.statsSocket = std::string(dir) + "/haproxy.sock";
    full.maxconn = 5000;
    const std::string cert = std::string(dir) + "/cert.pem";
    const bool tls = std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                                  cert + " -out " + cert + ".crt >/dev/null 2>&1 && cat " + cert + ".crt >> " + cert)
                                     .c_str()) == 0;
    if (tls) {
        full.tlsCert = cert;
        full.httpBind = "127.0.0.1:4";
    }
    for (const auto& s : {settings(0, {}), settings(0, {0}), settings(2, {0}), settings(1, {}), full}) {
        HaproxySettings t = s;
        t.mapFile = map;
        std::ofstream(map) << haproxyMap(t.nodes);
        std::ofstream(cfg) << haproxyConfig(t);
        EXPECT_EQ(std::system(("haproxy -c -q -f " + cfg + " >/dev/null 2>&1").c_str()), 0) << haproxyConfig(t);
    }
    const std::string text = haproxyConfig(full);
    for (const char* line : {"    log stdout format raw local0", "    option httplog", "    maxconn 5000",
                             "    hard-stop-after 30m", "    stats socket ", "    errorfile 503 "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    if (tls) {
        EXPECT_NE(text.find(" ssl crt " + cert), std::string::npos);
        EXPECT_NE(text.find("http-request redirect scheme https"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

// Regenerating the configuration (the add-node step) keeps the operator's file.
TEST(HaproxyConfig, RegenerationKeepsTheOperatorsFile)
{
    const char* bin = std::getenv("BURROW_BIN_DIR");
    const std::string tool = std::string(bin ? bin : "build/bin") + "/burrow-haproxy-config";
    if (::access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << tool << " is not built";
    char dir[] = "/tmp/burrow-haproxy-config-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string run = tool + " --dir " + dir + " --node a=127.0.0.1:2 >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0);
    const std::string mine = std::string(dir) + "/operator.cfg";
    std::ofstream(mine, std::ios::app) << "# my own line\n";
    ASSERT_EQ(std::system((tool + " --dir " + dir + " --node a=127.0.0.1:2 --node b=127.0.0.1:3 >/dev/null").c_str()),
              0);
    std::ifstream in(mine);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("# my own line"), std::string::npos);
    EXPECT_NE(std::system((tool + " --dir " + dir + " --node a=127.0.0.1:2 --node a=127.0.0.1:3 2>/dev/null").c_str()),
              0);
    std::filesystem::remove_all(dir);
}

} // namespace
