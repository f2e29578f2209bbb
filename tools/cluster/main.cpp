// burrow-haproxy-config: writes haproxy.cfg and nodes.map for a cluster of
// burrowrun-server nodes into a folder; haproxy then runs with -f DIR/haproxy.cfg.
//
//   burrow-haproxy-config --dir DIR [--bind HOST:PORT] [--threads N] [--cpus LIST]
//                         [--tls-cert PEM [--http-bind HOST:PORT]] [--maxconn N] --node ID=HOST:PORT...
// It also writes the error files, and operator.cfg once (never overwritten); haproxy
// runs with -f DIR/haproxy.cfg -f DIR/operator.cfg.
#include "server/cluster/HaproxyConfig.h"
#include "server/cluster/NodeRequest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int usage(const std::string& error)
{
    if (!error.empty())
        std::fprintf(stderr, "burrow-haproxy-config: %s\n", error.c_str());
    std::fprintf(error.empty() ? stdout : stderr,
                 "usage: burrow-haproxy-config --dir DIR [--bind HOST:PORT] [--threads N] [--cpus LIST]\n"
                 "                             [--tls-cert PEM [--http-bind HOST:PORT]] [--maxconn N]\n"
                 "                             --node ID=HOST:PORT...\n"
                 "  --dir DIR            folder for haproxy.cfg and nodes.map (made when missing)\n"
                 "  --bind HOST:PORT     where haproxy listens (default 127.0.0.1:2568)\n"
                 "  --threads N          haproxy threads (default: one per CPU of --cpus, else haproxy's choice)\n"
                 "  --cpus LIST          pin haproxy's threads to these CPUs, e.g. 2,3 or 4-7 (one thread\n"
                 "                       per CPU when as many threads as CPUs)\n"
                 "  --tls-cert PEM       certificate and key: --bind speaks HTTPS (wss:// for the game)\n"
                 "  --http-bind HOST:PORT  with --tls-cert, plain HTTP here redirects to HTTPS\n"
                 "  --maxconn N          connections haproxy holds at most (default: what its descriptor\n"
                 "                       limit allows; raise the limit first, two per player)\n"
                 "  --node ID=HOST:PORT  one node: its --process-id and the address haproxy reaches it at\n"
                 "It writes haproxy.cfg, nodes.map, errors/ and (once, never again) operator.cfg, the\n"
                 "operator's own lines: run haproxy -f DIR/haproxy.cfg -f DIR/operator.cfg.\n");
    return error.empty() ? 0 : 2;
}

bool writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec); // a reload never reads half a file
    return !ec;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace server::cluster;
    HaproxySettings s;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h")
            return usage("");
        if (i + 1 >= argc)
            return usage(a + " needs a value");
        std::string v = argv[++i];
        std::string host;
        unsigned short port = 0;
        if (a == "--dir") {
            dir = v;
        } else if (a == "--bind") {
            if (!splitHostPort(v, host, port))
                return usage("--bind wants HOST:PORT, not \"" + v + "\"");
            s.bind = v;
        } else if (a == "--threads") {
            try {
                s.threads = std::stoi(v);
            } catch (...) {
                s.threads = -1;
            }
            if (s.threads < 1 || s.threads > 64)
                return usage("--threads wants 1 to 64, not \"" + v + "\"");
        } else if (a == "--tls-cert") {
            s.tlsCert = std::filesystem::absolute(v).string();
        } else if (a == "--http-bind") {
            if (!splitHostPort(v, host, port))
                return usage("--http-bind wants HOST:PORT, not \"" + v + "\"");
            s.httpBind = v;
        } else if (a == "--maxconn") {
            try {
                s.maxconn = std::stoi(v);
            } catch (...) {
                s.maxconn = -1;
            }
            if (s.maxconn < 1 || s.maxconn > 10000000)
                return usage("--maxconn wants 1 to 10000000, not \"" + v + "\"");
        } else if (a == "--cpus") {
            std::string error;
            if (!parseCpuList(v, s.cpus, error))
                return usage("--cpus: " + error);
        } else if (a == "--node") {
            std::size_t eq = v.find('=');
            std::string id = v.substr(0, eq);
            if (eq == std::string::npos || id.empty() ||
                id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") !=
                    std::string::npos ||
                !splitHostPort(v.substr(eq + 1), host, port))
                return usage("--node wants ID=HOST:PORT with a process id of letters, digits, '-', '_', not \"" + v +
                             "\"");
            s.nodes.push_back({id, v.substr(eq + 1)});
        } else {
            return usage("unknown option " + a);
        }
    }
    if (dir.empty())
        return usage("--dir is required");
    if (s.nodes.empty())
        return usage("at least one --node is required");
    if (std::string why = duplicateNodeError(s.nodes); !why.empty())
        return usage(why);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path base = std::filesystem::absolute(dir);
    s.mapFile = (base / "nodes.map").string();
    s.errorDir = (base / "errors").string();
    s.statsSocket = (base / "haproxy.sock").string();
    if (!s.httpBind.empty() && s.tlsCert.empty())
        return usage("--http-bind only makes sense with --tls-cert");
    // The operator's file is theirs: written when missing, never replaced.
    if (!std::filesystem::exists(base / "operator.cfg") && !writeFile(base / "operator.cfg", haproxyOperatorFile())) {
        std::fprintf(stderr, "burrow-haproxy-config: cannot write into %s\n", base.c_str());
        return 1;
    }
    std::filesystem::create_directories(s.errorDir, ec);
    bool written = true;
    for (int status : kHaproxyErrorStatuses)
        written = written && writeFile(base / "errors" / (std::to_string(status) + ".http"), haproxyErrorFile(status));
    if (!written || !writeFile(base / "nodes.map", haproxyMap(s.nodes)) ||
        !writeFile(base / "haproxy.cfg", haproxyConfig(s))) {
        std::fprintf(stderr, "burrow-haproxy-config: cannot write into %s\n", base.c_str());
        return 1;
    }
    std::printf("%s\n", (base / "haproxy.cfg").c_str());
    return 0;
}
