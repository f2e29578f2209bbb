#include "tests/e2e/LocalMatch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

std::string binDir()
{
    // The fallback is relative, as are "maps" and scripts/cluster below, so the tests then have to
    // run from the directory that holds them.
    const char* d = std::getenv("BURROW_BIN_DIR");
    return d ? d : "build/bin";
}

// The game client: BURROW_E2E_CLIENT when set (a client built elsewhere), else the
// build's burrowrun.
std::string clientProgram()
{
    if (const char* c = std::getenv("BURROW_E2E_CLIENT"); c && *c)
        return c;
    return binDir() + "/burrowrun";
}

// Binding to port 0 makes the kernel pick a port and getsockname reads it back. The socket is
// closed before returning, so the port is not reserved; 0 means that a call failed.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A completed TCP connect is the whole check: something listens on the port, whatever it speaks.
bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A base port P such that P..P+span lie below the kernel's ephemeral range and
// nothing listens on them.
int quietBasePort(int span)
{
    int low = 32768;
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    // With low = 32768 and span = 100, top is 32667, so base is at most 32666 and the last port
    // 32766, still below the range.
    const int top = std::min(low, 32768) - span - 1;
    // Mixing in the process id gives test processes started in the same second different sequences
    // of candidates.
    std::srand(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 10000 + std::rand() % (top - 10000);
        bool quiet = true;
        for (int p = base; p <= base + span && quiet; ++p)
            quiet = !answers(p);
        if (quiet)
            return base;
    }
    return freePort();
}

} // namespace

Process::Process(std::string name, std::vector<std::string> argv, std::string logFile)
    : name_(std::move(name)), logFile_(std::move(logFile))
{
    // O_CLOEXEC closes this descriptor at exec, while the dup2 copies on 1 and 2 don't inherit the
    // flag and stay open, so the program's output and errors share the one log.
    const int out = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        throw std::runtime_error("cannot write " + logFile_);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        // execv wants a null-terminated array of mutable pointers; these point into argv, which
        // outlives the call. It does no PATH search, so argv[0] has to be a path. If it fails,
        // _exit(127) ends the child without running the test program's exit handlers or flushing
        // its copied buffers.
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process()
{
    // The wait after the kill reaps the child, so no zombie stays behind.
    if (running()) {
        kill(SIGKILL);
        wait(10s);
    }
}

std::string Process::log() const
{
    std::ifstream in(logFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Process::lines(const std::string& prefix) const
{
    std::vector<std::string> found;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

bool Process::running()
{
    // A pid can be reaped only once and the kernel may reuse it afterwards, so from then on
    // neither waitpid nor kill may touch it.
    if (reaped_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        // A normal exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int Process::wait(std::chrono::milliseconds timeout)
{
    // running() does the reaping and stores the status, so a later wait on an ended process
    // returns the same value at once. A timeout leaves the process running.
    LocalMatch::until([&] { return !running(); }, timeout);
    return reaped_ ? status_ : -1;
}

void Process::kill(int signal)
{
    if (!reaped_)
        ::kill(pid_, signal);
}

LocalMatch::LocalMatch(Settings settings)
{
    char pattern[] = "/tmp/burrow-e2e-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    dir_ = made ? made : "/tmp";
    std::vector<std::string> rules{"--match-seconds",
                                   std::to_string(settings.matchSeconds),
                                   "--lion-countdown",
                                   std::to_string(settings.lionCountdown),
                                   "--bots",
                                   settings.bots ? "on" : "off",
                                   "--maps",
                                   "maps",
                                   "--web",
                                   settings.web};
    cluster_ = settings.clusterNodes > 0;
    if (cluster_) {
        // The script derives its ports from one (nodes P+1..P+N, Redis P+100): take P
        // below the ephemeral range, so no outgoing connection holds one of them.
        port_ = quietBasePort(100);
        std::vector<std::string> argv{"/usr/bin/env",
                                      "BURROW_BUILD_DIR=" + binDir() + "/..",
                                      "BURROW_CLUSTER_DIR=" + dir_ + "/cluster",
                                      "bash",
                                      "scripts/cluster",
                                      std::to_string(settings.clusterNodes),
                                      "--port",
                                      std::to_string(port_),
                                      "--"};
        argv.insert(argv.end(), rules.begin(), rules.end());
        server_ = std::make_unique<Process>("cluster", argv, dir_ + "/server.log");
        up_ = waitLine(*server_, "cluster: " + std::to_string(settings.clusterNodes) + " nodes behind", 30s) != "";
        return;
    }
    // The server takes a port of the kernel's choosing and prints it: a port found free
    // here and handed over could be taken by another test's socket meanwhile.
    std::vector<std::string> argv{binDir() + "/burrowrun-server", "--bind", "127.0.0.1", "--port", "0"};
    argv.insert(argv.end(), rules.begin(), rules.end());
    server_ = std::make_unique<Process>("server", argv, dir_ + "/server.log");
    const std::string listening = "burrowrun-server listening on 127.0.0.1:";
    const std::string line = waitLine(*server_, listening, 20s);
    port_ = line.empty() ? 0 : std::atoi(line.c_str() + listening.size());
    up_ = port_ > 0 && server_->running() && answers(port_);
}

LocalMatch::~LocalMatch()
{
    // Clients end while the server still runs. By default members are destroyed in reverse order
    // of declaration, which would take server_ first.
    clients_.clear();
    // A SIGKILL from ~Process would hit the script alone and leave its nodes running, so it gets
    // up to 20 s to shut them down; the reset below kills it if it is still there.
    if (cluster_ && server_->running()) {
        server_->kill(SIGTERM); // the script stops the processes it started
        server_->wait(20s);
    }
    server_.reset();
    if (!std::getenv("BURROW_E2E_KEEP")) {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. Setting BURROW_E2E_KEEP, even to an empty value, keeps the logs.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string LocalMatch::clientProblem()
{
    const std::string program = clientProgram();
    if (::access(program.c_str(), X_OK) != 0)
        return program + " is missing";
    std::string help;
    if (FILE* p = ::popen((program + " --help 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            help.append(buffer, n);
        ::pclose(p);
    }
    // Only the help text counts, not the exit status, so a client built without the bot is
    // reported up front and not as a timeout later.
    if (help.find("--bot-join") == std::string::npos)
        return program + " has no --bot switch (its main must parse and attach the UI bot)";
    return "";
}

std::string LocalMatch::endpoint() const { return "ws://127.0.0.1:" + std::to_string(port_); }

std::string LocalMatch::page() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

Process& LocalMatch::client(const std::string& name, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {clientProgram(), "--headless", "--endpoint",
                                     endpoint(),      "--store",    dir_ + "/" + name + ".store"};
    argv.insert(argv.end(), args.begin(), args.end());
    clients_.push_back(std::make_unique<Process>(name, argv, dir_ + "/" + name + ".log"));
    return *clients_.back();
}

std::string LocalMatch::script(const std::string& name, const std::string& text) const
{
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // client gets the path.
    std::ofstream(path) << text;
    return path;
}

bool LocalMatch::until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // One more check after the deadline catches a condition that came true during the last
        // sleep.
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string LocalMatch::waitLine(Process& p, const std::string& prefix, std::chrono::milliseconds timeout)
{
    std::string found;
    until(
        [&] {
            const auto l = p.lines(prefix);
            if (!l.empty())
                found = l.front();
            // A process that has ended writes nothing more, so waiting on would only use up the
            // timeout.
            return !found.empty() || !p.running();
        },
        timeout);
    if (found.empty()) {
        // The process can write the line and exit between the read of the log and the running()
        // check above; this last read still finds it.
        const auto l = p.lines(prefix);
        if (!l.empty())
            found = l.front();
    }
    return found;
}

} // namespace e2e
