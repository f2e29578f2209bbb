// ClusterTestNodes: server nodes of a cluster run inside a test (each on its own
// thread, against the test's redis-server), a secret file, and the HTTP helpers
// the cluster tests share (/cluster, /metrics, seats asked through a node).
//
// Used by the cluster tests, from the test's thread.
#pragma once

#include "server/Server.h"
#include "server/cluster/NodeMode.h"
#include "tests/server/TestClient.h"
#include "tests/server/cluster/RedisProcess.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace clustertest {

using namespace server;
using namespace testclient;
using nlohmann::json;

class SecretFile {
public:
    explicit SecretFile(const std::string& secret = "a-long-enough-cluster-secret")
    {
        char tmpl[] = "/tmp/burrow-secret-XXXXXX";
        int fd = ::mkstemp(tmpl);
        ::close(fd);
        path_ = tmpl;
        std::ofstream(path_) << secret << "\n";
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
        : Node(id, redis, secret, [&](ServerOptions& o) {
              o.threads = threads;
              o.room.claimSeconds = claimSeconds;
          })
    {
    }
    // `tweak` sets what a test needs on top of the usual options.
    Node(const std::string& id, const clustertest::RedisProcess& redis, const SecretFile& secret,
         const std::function<void(ServerOptions&)>& tweak)
        : maps_(loadMaps("maps"))
    {
        ServerOptions o;
        o.threads = 1;
        o.room.claimSeconds = 4;
        o.port = 0;
        o.quiet = true;
        o.processId = id;
        o.redis = redis.address();
        o.clusterSecretFile = secret.path();
        o.clusterMode = server::cluster::clusterMode();
        o.room.bots = false;
        o.limits.liftPerAddress(); // every player of these tests comes from 127.0.0.1
        tweak(o);
        server_ = std::make_unique<Server>(o, maps_);
        thread_ = std::thread([this] {
            try {
                server_->run();
            } catch (const ServerError& e) {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = e.what();
            }
            ended_ = true;
        });
    }
    ~Node()
    {
        server_->stop();
        thread_.join();
    }
    unsigned short port() const { return server_->port(); }
    bool ended() const { return ended_; }
    std::string error() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    MapSet maps_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    mutable std::mutex mutex_;
    std::string error_;
};

// One redis-cli command against the test's Redis; its output.
inline std::string redisCli(const clustertest::RedisProcess& redis, const std::string& args)
{
    std::string out;
    FILE* f = ::popen(("redis-cli -p " + std::to_string(redis.port()) + " " + args + " 2>&1").c_str(), "r");
    if (!f)
        return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        out += buf;
    ::pclose(f);
    return out;
}

inline std::string instanceOf(unsigned short port)
{
    return json::parse(request(port, http::verb::get, "/health", "").body)["instance"];
}

// The value of one metric line (name and labels as written), -1 when absent.
inline long long metricValue(const std::string& metrics, const std::string& line)
{
    std::size_t at = metrics.find("\n" + line + " ");
    if (at == std::string::npos)
        return -1;
    return std::stoll(metrics.substr(at + line.size() + 2));
}

inline HttpResult get(unsigned short port, const std::string& target)
{
    return request(port, http::verb::get, target, "");
}

inline std::size_t liveNodes(unsigned short port)
{
    HttpResult r = get(port, "/cluster");
    if (r.status != 200)
        return 0;
    return json::parse(r.body)["nodes"].size();
}

inline bool joined(Player& p) { return p.frame() == std::string("\x0a\x00", 2); }

// A seat asked for through node `via` (from p's source address); p keeps the ids and
// its socket goes to its own node, as the proxy would send it to the room's owner.
inline HttpResult seatVia(Player& p, unsigned short via, const std::string& source, const std::string& method,
                          const std::string& name, const std::string& body)
{
    HttpResult r = request(via, http::verb::post, "/matchmake/" + method + "/" + name, body, source);
    if (r.status != 200)
        return r;
    auto j = json::parse(r.body);
    p.roomId = j["room"]["roomId"];
    p.processId = j["room"]["processId"];
    p.sessionId = j["sessionId"];
    p.seatToken = j.value("seatToken", "");
    return r;
}

// The rooms /cluster lists for each node.
inline std::map<std::string, int> roomsPerNode(unsigned short port)
{
    std::map<std::string, int> out;
    HttpResult r = get(port, "/cluster");
    if (r.status != 200)
        return out;
    const json view = json::parse(r.body);
    for (const auto& n : view["nodes"])
        out[n["processId"].get<std::string>()] = n["rooms"].get<int>();
    return out;
}

} // namespace clustertest
