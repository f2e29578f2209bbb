#include "bench/server/LoadProcesses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

struct Child {
    pid_t pid = -1;
    int in = -1;         // its stdin
    FILE* out = nullptr; // its stdout
    std::string latencies;
    int clients = 0;
    bool ready = false;
};

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Starts one burrow-loadgen with pipes on its stdin and stdout.
bool spawn(Child& c, const std::vector<std::string>& args)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        c.pid = -1;
        return false;
    }
    c.in = in[1];
    c.out = fdopen(out[0], "r");
    return true;
}

} // namespace

// Follows the link to the running program, so burrow-loadgen has to lie in the same directory.
std::string binDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

double threadCpuSeconds(int tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns * 1e-9;
}

std::vector<int> threadIds()
{
    std::vector<int> ids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ids.push_back(std::atoi(e.path().filename().c_str()));
    return ids;
}

LoadResult runLoadProcesses(unsigned short port, int clients, const LoadPlan& plan, const CpuTimes& serverCpu,
                            int* failures)
{
    LoadResult r;
    r.clients = clients;
    int failed = 0;
    const std::string exe = binDir() + "/burrow-loadgen";
    char dirTemplate[] = "/tmp/bench-server-load.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate) ? dirTemplate : "/tmp";

    // Whole rooms of five per process, as even as they go.
    const int procs = std::max<int>(1, std::min<int>(static_cast<int>(plan.cpus.size()), (clients + 4) / 5));
    const int rooms = (clients + 4) / 5;
    std::vector<Child> children(static_cast<std::size_t>(procs));
    int offset = 0;
    for (int k = 0; k < procs; ++k) {
        Child& c = children[static_cast<std::size_t>(k)];
        const int myRooms = rooms / procs + (k < rooms % procs ? 1 : 0);
        c.clients = std::min(myRooms * 5, clients - offset);
        if (c.clients <= 0)
            continue;
        c.latencies = dir + "/latencies" + std::to_string(k);
        std::vector<std::string> args = {exe,
                                         "--endpoint",
                                         "ws://127.0.0.1:" + std::to_string(port),
                                         "--clients",
                                         std::to_string(c.clients),
                                         "--source-offset",
                                         std::to_string(offset),
                                         "--cpu",
                                         std::to_string(plan.cpus[static_cast<std::size_t>(k)]),
                                         "--warmup",
                                         std::to_string(plan.warmupSeconds),
                                         "--seconds",
                                         std::to_string(plan.measureSeconds),
                                         "--latencies",
                                         c.latencies,
                                         "--sync"};
        if (plan.ceiling)
            args.push_back("--ceiling");
        if (plan.staggerSeconds > 0) {
            args.push_back("--stagger");
            args.push_back(std::to_string(plan.staggerSeconds));
        }
        if (!spawn(c, args)) {
            std::fprintf(stderr, "bench-server: cannot start %s\n", exe.c_str());
            failed += c.clients;
        }
        offset += c.clients;
    }
    // Every process says READY once its players are in (or gave up).
    char line[1024];
    for (Child& c : children) {
        if (!c.out)
            continue;
        while (std::fgets(line, sizeof line, c.out)) {
            int joined = 0, wanted = 0;
            if (std::sscanf(line, "READY joined %d of %d", &joined, &wanted) == 2) {
                r.joined += joined;
                c.ready = true;
                break;
            }
        }
    }
    for (Child& c : children)
        if (c.in >= 0) {
            [[maybe_unused]] ssize_t n = ::write(c.in, "go\n", 3);
        }
    // The processes move 0.6 s after the go, then warm up, then measure.
    sleepFor(0.6 + plan.warmupSeconds);
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<double> cpu0 = serverCpu();
    if (plan.atWindowStart)
        plan.atWindowStart();
    sleepFor(plan.measureSeconds);
    const std::vector<double> cpu1 = serverCpu();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (std::size_t i = 0; i < cpu0.size() && i < cpu1.size(); ++i)
        r.serverThreadCpu.push_back((cpu1[i] - cpu0[i]) / r.seconds);
    if (!cpu0.empty() && !cpu1.empty())
        r.serverCpuSeconds = cpu1[0] - cpu0[0];

    for (Child& c : children) {
        if (!c.out)
            continue;
        bool reported = false;
        while (std::fgets(line, sizeof line, c.out)) {
            int cl = 0, jo = 0, fa = 0;
            std::size_t moves = 0;
            unsigned long long late = 0, fin = 0, bin = 0, fout = 0, bout = 0;
            double p50 = 0, p99 = 0, secs = 0;
            unsigned long long patches = 0;
            int started = 0, ended = 0, caught = 0, rejoins = 0, idle = 0;
            long long ignored = -1;
            if (std::sscanf(line,
                            "burrow-loadgen: clients %d joined %d failures %d moves %zu late %llu p50 %lf ms p99 %lf "
                            "ms frames_in %llu bytes_in %llu frames_out %llu bytes_out %llu seconds %lf patches %llu "
                            "matches_started %d matches_ended %d caught %d rejoins %d idle %d ignored %lld",
                            &cl, &jo, &fa, &moves, &late, &p50, &p99, &fin, &bin, &fout, &bout, &secs, &patches,
                            &started, &ended, &caught, &rejoins, &idle, &ignored) == 19) {
                reported = true;
                failed += fa;
                r.framesIn += fin;
                r.bytesIn += bin;
                r.framesOut += fout;
                r.bytesOut += bout;
                r.patches += patches;
                r.matchesStarted += started;
                r.matchesEnded += ended;
                r.caught += caught;
                r.rejoins += rejoins;
                r.idle += idle;
                r.ignored = std::max(r.ignored, ignored); // each process reads the same server's count
            } else if (std::strncmp(line, "burrow-loadgen: first failure", 30) == 0) {
                std::fprintf(stderr, "bench-server: %s", line);
            }
        }
        if (!reported) {
            failed += c.clients;
            r.reportsMissing = true;
        }
        std::fclose(c.out);
        ::close(c.in);
        int status = 0;
        waitpid(c.pid, &status, 0);
        std::ifstream f(c.latencies);
        for (double ms; f >> ms;)
            r.latenciesMs.push_back(ms);
        std::filesystem::remove(c.latencies);
    }
    if (dir != "/tmp")
        std::filesystem::remove(dir);
    if (failures)
        *failures = failed;
    return r;
}

} // namespace bench
