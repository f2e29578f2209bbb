// A whole cluster as separate processes, as an operator runs it: redis-server,
// three burrowrun-server nodes of three event loops each and haproxy in front, all
// on loopback ports of the test's own. Players go through the proxy only. Covered: a private room joined by
// id whichever node takes the request, 100 load clients all in full rooms, and the
// faults: a node killed mid-match, Redis restarted, haproxy reloaded, a node drained;
// and scripts/cluster (./burrow cluster) starting and stopping all of it.
#include "server/cluster/HaproxyConfig.h"
#include "tests/server/TestClient.h"
#include "tests/server/cluster/LoopSources.h"
#include "tests/server/cluster/RedisProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace testclient;
using namespace std::chrono_literals;
using clustertest::Child;
using clustertest::waitFor;
using nlohmann::json;

namespace {

std::string binDir()
{
    const char* d = std::getenv("BURROW_BIN_DIR");
    return d ? d : "build/bin";
}

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/burrow-cluster-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("cannot make a temporary directory");
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

constexpr int kLoops = 3; // event loops of each node

// redis-server, n nodes (node1..nodeN) and haproxy; everything stops with the object.
class ProxyCluster {
public:
    explicit ProxyCluster(int n, int matchSeconds = 30, std::vector<std::string> extraFlags = {})
        : proxyPort_(clustertest::freePort())
    {
        const std::string secret = dir_.path() + "/secret";
        std::ofstream(secret) << this->secret() << "\n";
        server::cluster::HaproxySettings hs;
        hs.bind = "127.0.0.1:" + std::to_string(proxyPort_);
        hs.threads = 2;
        hs.mapFile = dir_.path() + "/nodes.map";
        hs.errorDir = dir_.path();
        for (int status : server::cluster::kHaproxyErrorStatuses)
            std::ofstream(dir_.path() + "/" + std::to_string(status) + ".http", std::ios::binary)
                << server::cluster::haproxyErrorFile(status);
        for (int i = 1; i <= n; ++i) {
            const std::string id = "node" + std::to_string(i);
            const unsigned short port = clustertest::freePort();
            ports_[id] = port;
            const std::string address = "127.0.0.1:" + std::to_string(port);
            std::vector<std::string> argv{binDir() + "/burrowrun-server", "--port", std::to_string(port),
                                          "--process-id", id, "--redis", redis_.address(), "--advertise", address,
                                          "--cluster-secret-file", secret, "--trusted-proxy", "127.0.0.1",
                                          "--match-seconds", std::to_string(matchSeconds), "--lion-countdown", "1",
                                          "--bots", "off", "--maps", "maps", "--threads", std::to_string(kLoops),
                                          // every client of these tests comes from 127.0.0.1
                                          "--address-limits", "off"};
            argv.insert(argv.end(), extraFlags.begin(), extraFlags.end());
            nodes_[id] = std::make_unique<Child>(argv, true);
            hs.nodes.push_back({id, address});
        }
        std::ofstream(hs.mapFile) << server::cluster::haproxyMap(hs.nodes);
        std::ofstream(dir_.path() + "/haproxy.cfg") << server::cluster::haproxyConfig(hs);
        proxy_.start({"haproxy", "-W", "-db", "-f", dir_.path() + "/haproxy.cfg"}, true);
        auto proxyAnswers = [&] {
            try {
                return request(proxyPort_, http::verb::get, "/readyz", "").status == 200;
            } catch (const std::exception&) {
                return false;
            }
        };
        if (!waitFor([&] { return liveNodes() == static_cast<std::size_t>(n) && proxyAnswers(); }, 15s))
            throw std::runtime_error("the cluster did not come up");
    }
    ~ProxyCluster()
    {
        proxy_.stop();
        for (auto& [id, node] : nodes_)
            node->stop(SIGINT);
    }

    unsigned short port() const { return proxyPort_; }
    static std::string secret() { return "test-cluster-secret-0123456789"; }
    unsigned short nodePort(const std::string& id) const { return ports_.at(id); }
    Child& node(const std::string& id) { return *nodes_.at(id); }
    Child& proxy() { return proxy_; }
    clustertest::RedisProcess& redis() { return redis_; }

    // /cluster as the first node that answers it gives it (the proxy keeps it in);
    // null when none does.
    json view()
    {
        for (const auto& [id, port] : ports_) {
            try {
                HttpResult r = request(port, http::verb::get, "/cluster", "");
                if (r.status == 200)
                    return json::parse(r.body);
            } catch (const std::exception&) {
            }
        }
        return nullptr;
    }
    // The live nodes /cluster lists; 0 when no node answers it.
    std::size_t liveNodes()
    {
        const json v = view();
        return v.is_null() ? 0 : v["nodes"].size();
    }

private:
    TempDir dir_;
    clustertest::RedisProcess redis_;
    unsigned short proxyPort_;
    std::map<std::string, unsigned short> ports_;
    std::map<std::string, std::unique_ptr<Child>> nodes_;
    Child proxy_;
};

bool joined(Player& p) { return p.frame() == std::string("\x0a\x00", 2); }

// A boolean of the room state, false until the state has arrived.
bool flag(Player& p, const char* name)
{
    auto it = p.state.root.find(name);
    return it != p.state.root.end() && std::get<bool>(it->second);
}

// A room of two players through the proxy (or straight to a node), the match
// started. The owner's address decides the node's loop for the room.
struct Match {
    std::unique_ptr<Player> owner, guest;
};

Match startMatch(unsigned short port, const std::string& source = "127.0.0.1")
{
    Match m{std::make_unique<Player>(port, source), std::make_unique<Player>(port, source)};
    EXPECT_EQ(m.owner->matchmake("create", "state_handler", R"(["private"])").status, 200);
    m.owner->connect();
    EXPECT_TRUE(joined(*m.owner));
    EXPECT_EQ(m.guest->matchmake("joinById", m.owner->roomId, "{}").status, 200);
    EXPECT_EQ(m.guest->processId, m.owner->processId);
    m.guest->connect();
    EXPECT_TRUE(joined(*m.guest));
    m.owner->sendRaw(floatMap("start_game", 1.0f));
    for (Player* p : {m.owner.get(), m.guest.get()})
        EXPECT_TRUE(p->readUntil([p] { return flag(*p, "startGame"); }));
    return m;
}

// The player still plays: after a step, a few more state patches arrive.
bool stillPlaying(Player& p, int more = 3)
{
    static int turn = 0;
    ++turn;
    p.sendRaw(floatMap(turn % 2 ? "x" : "y", turn % 4 < 2 ? 0.2f : -0.2f));
    const int seen = p.states;
    return p.readUntil([&] { return p.states >= seen + more; });
}

} // namespace

TEST(ClusterThroughProxy, PrivateRoomJoinedByIdWhicheverNodeTakesIt)
{
    ProxyCluster cluster(3);
    Player owner(cluster.port());
    ASSERT_EQ(owner.matchmake("create", "state_handler", R"(["private"])").status, 200);
    owner.connect();
    ASSERT_TRUE(joined(owner));
    // Round-robin sends the four joins to every node in turn; each is answered by the owner.
    std::vector<std::unique_ptr<Player>> guests;
    for (int i = 0; i < 4; ++i) {
        guests.push_back(std::make_unique<Player>(cluster.port()));
        ASSERT_EQ(guests.back()->matchmake("joinById", owner.roomId, "{}").status, 200);
        EXPECT_EQ(guests.back()->processId, owner.processId);
        guests.back()->connect();
        ASSERT_TRUE(joined(*guests.back()));
    }
    ASSERT_TRUE(owner.readUntil([&] { return owner.state.players.entries.size() == 5; }));
    Player late(cluster.port());
    EXPECT_EQ(late.matchmake("joinById", owner.roomId, "{}").status, 409); // full, whoever asks

    // The nodes' own headers never pass the proxy: a wrong secret is not refused
    // (it never arrives), and even the right one does not open the internal paths.
    EXPECT_EQ(postWithHeaders(cluster.port(), "/matchmake/create/state_handler", "{}", {{"X-Burrow-Cluster", "wrong"}})
                  .status,
              200);
    EXPECT_EQ(postWithHeaders(cluster.port(), "/internal/reserve/" + owner.roomId, "",
                              {{"X-Burrow-Cluster", cluster.secret()}, {"X-Burrow-Client", "203.0.113.9"}})
                  .status,
              404);
    // The operator's pages are the nodes' own, not the players'.
    for (const char* path : {"/cluster", "/metrics"}) {
        HttpResult r = request(cluster.port(), http::verb::get, path, "");
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_NE(r.body.find("4040"), std::string::npos) << r.body;
    }
}

TEST(ClusterThroughProxy, HundredLoadClientsAllLandInFullRooms)
{
    ProxyCluster cluster(3);
    TempDir out;
    const std::string log = out.path() + "/load.txt";
    Child load;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string exe = binDir() + "/burrow-load";
        const std::string endpoint = "ws://127.0.0.1:" + std::to_string(cluster.port());
        ::execl(exe.c_str(), exe.c_str(), "--endpoint", endpoint.c_str(), "--clients", "100", "--seconds", "3",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    EXPECT_NE(text.str().find("clients: 100 joined of 100, 100 moving, 20 room(s)"), std::string::npos) << text.str();
    // The rooms spread over the nodes, and no public room is left waiting for players.
    json view = cluster.view();
    int busy = 0;
    for (const auto& n : view["nodes"])
        busy += n["clients"].get<int>() > 0;
    EXPECT_GE(busy, 2) << view.dump();
}

TEST(ClusterFaults, AKilledNodeTakesOnlyItsOwnRooms)
{
    ProxyCluster cluster(3);
    std::vector<Match> matches;
    std::set<std::string> owners;
    while (owners.size() < 2 && matches.size() < 6) { // round-robin: rooms on at least two nodes
        matches.push_back(startMatch(cluster.port()));
        owners.insert(matches.back().owner->processId);
    }
    const std::string victim = matches[0].owner->processId;
    cluster.node(victim).kill();

    // The dead node's players get a JSON answer that names the loss, whether the
    // proxy answers (their socket's path leads to the dead node) or a live node
    // does (their rejoin).
    const Player& lost = *matches[0].guest;
    HttpResult socketPath =
        request(cluster.port(), http::verb::get, "/" + victim + "/" + lost.roomId + "?sessionId=" + lost.sessionId, "");
    EXPECT_EQ(socketPath.status, 503);
    EXPECT_EQ(json::parse(socketPath.body)["code"], 5042) << socketPath.body;
    HttpResult rejoin = request(cluster.port(), http::verb::post, "/matchmake/joinById/" + lost.roomId,
                                json{{"sessionId", lost.sessionId}, {"seatToken", lost.seatToken}}.dump());
    EXPECT_EQ(rejoin.status, 503) << rejoin.body;
    EXPECT_EQ(json::parse(rejoin.body)["code"], 5031) << rejoin.body;

    // The first request after the kill already succeeds: the proxy retries elsewhere.
    Player fresh(cluster.port());
    EXPECT_EQ(fresh.matchmake("joinOrCreate", "state_handler", "{}").status, 200);
    EXPECT_NE(fresh.processId, victim);
    for (auto& m : matches) {
        for (Player* p : {m.owner.get(), m.guest.get()}) {
            if (m.owner->processId == victim)
                EXPECT_FALSE(stillPlaying(*p)) << "on the killed node";
            else
                EXPECT_TRUE(stillPlaying(*p)) << "on " << m.owner->processId;
        }
    }
    // Every node's view (each read at most a second ago) lists the two others only.
    EXPECT_TRUE(waitFor(
        [&] {
            for (int i = 0; i < 6; ++i) { // round-robin over the live nodes
                const json view = cluster.view();
                if (view["nodes"].size() != 2)
                    return false;
                for (const auto& n : view["nodes"])
                    if (n["processId"] == victim)
                        return false;
            }
            return true;
        },
        10s));
}

TEST(ClusterFaults, RedisRestartLosesNoPlayer)
{
    ProxyCluster cluster(3);
    std::vector<Match> matches; // owners whose rooms go to every loop, spread over the nodes
    for (const std::string& source : clustertest::sourcesOnEveryLoop(kLoops, 3, 5))
        matches.push_back(startMatch(cluster.port(), source));
    cluster.redis().kill();
    for (auto& m : matches)
        EXPECT_TRUE(stillPlaying(*m.owner));
    cluster.redis().start();
    EXPECT_TRUE(waitFor([&] { return cluster.liveNodes() == 3; }, 3s));
    std::string seen;
    EXPECT_TRUE(waitFor(
        [&] {
            int rooms = 0;
            json v = cluster.view();
            seen += v.dump() + "\n";
            for (const auto& n : v["nodes"])
                rooms += n["rooms"].get<int>();
            return rooms == 9;
        },
        3s))
        << seen.substr(0, 3000);
    // Rooms are found by id again through any node, and the players never noticed.
    for (auto& m : matches) {
        Player late(cluster.port());
        EXPECT_EQ(late.matchmake("joinById", m.owner->roomId, "{}").status, 409); // started, but found
        EXPECT_TRUE(stillPlaying(*m.owner));
        EXPECT_TRUE(stillPlaying(*m.guest));
    }
}

TEST(ClusterFaults, ProxyReloadLosesNoPlayer)
{
    ProxyCluster cluster(3);
    Match m = startMatch(cluster.port());
    cluster.proxy().signal(SIGUSR2); // master-worker reload: open sockets stay on the old worker
    EXPECT_TRUE(waitFor([&] { return cluster.liveNodes() == 3; }, 5s));
    EXPECT_TRUE(stillPlaying(*m.owner));
    EXPECT_TRUE(stillPlaying(*m.guest));
    Match after = startMatch(cluster.port());
    EXPECT_TRUE(stillPlaying(*after.owner));
}

TEST(ClusterFaults, DrainingNodeTakesNoNewRoomsAndLetsItsMatchEnd)
{
    ProxyCluster cluster(3, 3);
    std::vector<Match> matches;
    matches.push_back(startMatch(cluster.port()));
    const std::string drained = matches[0].owner->processId;
    // More matches on that node, one on each of its loops.
    for (const std::string& source : clustertest::sourcesOnEveryLoop(kLoops, 1, 6)) {
        matches.push_back(startMatch(cluster.nodePort(drained), source));
        EXPECT_EQ(matches.back().owner->processId, drained);
    }
    cluster.node(drained).signal(SIGTERM);
    ASSERT_TRUE(
        waitFor([&] { return request(cluster.nodePort(drained), http::verb::get, "/health", "").status == 503; }, 2s));
    for (int i = 0; i < 6; ++i) {
        Player p(cluster.port());
        ASSERT_EQ(p.matchmake(i % 2 ? "create" : "joinOrCreate", "state_handler", "{}").status, 200);
        EXPECT_NE(p.processId, drained);
    }
    for (auto& m : matches)
        for (Player* p : {m.owner.get(), m.guest.get()})
            EXPECT_TRUE(p->readUntil([p] { return flag(*p, "gameOver"); }));
    // After its match a room waits 15 s for its players to ask for another one.
    EXPECT_TRUE(cluster.node(drained).waitExit(25s));
}

// A drain waits for the matches at most --drain-seconds: a waiting room that would
// stay open for ever is closed with 1001 and the node exits. Meanwhile the node is
// alive but not ready, and the proxy sends new players elsewhere.
TEST(ClusterFaults, ADrainEndsAtItsDeadline)
{
    ProxyCluster cluster(2, 600, {"--drain-seconds", "2"});
    Player owner(cluster.port());
    ASSERT_EQ(owner.matchmake("create", "state_handler", R"(["private"])").status, 200);
    owner.connect();
    ASSERT_TRUE(joined(owner));
    const unsigned short port = cluster.nodePort(owner.processId);
    EXPECT_EQ(request(port, http::verb::get, "/readyz", "").status, 200);
    cluster.node(owner.processId).signal(SIGTERM);
    ASSERT_TRUE(waitFor([&] { return request(port, http::verb::get, "/readyz", "").status == 503; }, 2s));
    EXPECT_NE(request(port, http::verb::get, "/readyz", "").body.find("draining"), std::string::npos);
    EXPECT_EQ(request(port, http::verb::get, "/livez", "").status, 200);
    Player next(cluster.port());
    ASSERT_EQ(next.matchmake("create", "state_handler", "{}").status, 200);
    EXPECT_NE(next.processId, owner.processId);
    EXPECT_TRUE(owner.waitClosed());
    EXPECT_EQ(owner.closeCode, 1001);
    int status = -1;
    ASSERT_TRUE(cluster.node(owner.processId).waitExit(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(BurrowCluster, RunsTheClusterAndStopsExactlyWhatItStarted)
{
    const unsigned short port = clustertest::quietBasePort(100); // the script uses P..P+2 and P+100
    TempDir out;
    const std::string log = out.path() + "/cluster.txt";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const std::string build = binDir() + "/..";
        ::setenv("BURROW_BUILD_DIR", build.c_str(), 1);
        const std::string run = out.path() + "/run";
        ::setenv("BURROW_CLUSTER_DIR", run.c_str(), 1);
        const std::string p = std::to_string(port);
        ::execl("/bin/bash", "bash", "scripts/cluster", "2", "--port", p.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto text = [&] {
        std::ifstream in(log);
        std::stringstream t;
        t << in.rdbuf();
        return t.str();
    };
    const std::string ready = "cluster: 2 nodes behind ws://127.0.0.1:" + std::to_string(port);
    bool up = waitFor([&] { return text().find(ready) != std::string::npos; }, 30s);
    std::string started = text();
    pid_t restarted = 0;
    if (up) {
        Player p(port);
        EXPECT_EQ(p.matchmake("create", "state_handler", "{}").status, 200);
        p.connect();
        EXPECT_TRUE(joined(p));
        // A node killed outright is started again, and joins the cluster once its
        // old lease has run out.
        const std::string tag = "node node1: 127.0.0.1:" + std::to_string(port + 1) + " (pid ";
        const std::size_t at = started.find(tag);
        ASSERT_NE(at, std::string::npos) << started;
        ::kill(static_cast<pid_t>(std::stol(started.substr(at + tag.size()))), SIGKILL);
        const std::string again = "cluster: node1 started again (pid ";
        EXPECT_TRUE(waitFor([&] { return text().find(again) != std::string::npos; }, 10s)) << text();
        if (const std::size_t a = text().find(again); a != std::string::npos)
            restarted = static_cast<pid_t>(std::stol(text().substr(a + again.size())));
        EXPECT_TRUE(waitFor(
            [&] {
                // node2's own /cluster: the proxy keeps it in, and node1 is the one restarting.
                HttpResult r = request(static_cast<unsigned short>(port + 2), http::verb::get, "/cluster", "");
                if (r.status != 200)
                    return false;
                const json view = json::parse(r.body);
                for (const auto& n : view["nodes"])
                    if (n["processId"] == "node1" && n["pid"] == restarted)
                        return true;
                return false;
            },
            15s))
            << text();
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(up) << started;
    for (const char* part : {"redis: ", "node node1: ", "node node2: ", "haproxy: "})
        EXPECT_NE(started.find(part), std::string::npos) << part;
    // Every part it named is gone.
    std::size_t at = 0;
    int parts = 0;
    while ((at = started.find("(pid ", at)) != std::string::npos) {
        const pid_t child = static_cast<pid_t>(std::stol(started.substr(at + 5)));
        EXPECT_TRUE(waitFor([&] { return ::kill(child, 0) != 0; }, 5s)) << "pid " << child << " still runs";
        ++parts;
        at += 5;
    }
    EXPECT_EQ(parts, 4);
    if (restarted > 0) {
        EXPECT_TRUE(waitFor([&] { return ::kill(restarted, 0) != 0; }, 5s)) << "the restarted node runs on";
    }
    EXPECT_NE(text().find("cluster: stopped"), std::string::npos);
    EXPECT_FALSE(clustertest::portOpen(port));
}
