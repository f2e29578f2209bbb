// LocalMatch: the real server and real headless game clients as child processes on
// loopback, for the end-to-end tests.
//
// The server gets a free port and the test's match settings; every client is
// `burrowrun --headless` with its own store and log file, driven by --bot switches
// and/or a UI script. Logs are files under a fresh directory, read while the
// processes run. Waiting means polling those files (and the processes) until a
// condition holds or a generous deadline passes. Everything still running is killed
// when the object goes away. Test thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

using namespace std::chrono_literals;

class Process {
public:
    Process(std::string name, std::vector<std::string> argv, std::string logFile);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }
    std::string log() const;
    // The log's lines that start with prefix.
    std::vector<std::string> lines(const std::string& prefix) const;
    bool running();
    // Waits for the process to end; its exit status, 128 + signal, or -1 on timeout.
    int wait(std::chrono::milliseconds timeout);
    void kill(int signal);

private:
    std::string name_;
    std::string logFile_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

class LocalMatch {
public:
    struct Settings {
        int matchSeconds = 12;
        int lionCountdown = 2;
        bool bots = true;
        std::string web = "none"; // the server's --web folder (the browser client)
        int clusterNodes = 0;     // > 0: that many nodes behind haproxy (scripts/cluster) instead of one server
    };
    explicit LocalMatch(Settings settings);
    ~LocalMatch();

    std::string endpoint() const;
    // The server's own address, where it serves the browser client: http://127.0.0.1:PORT/
    std::string page() const;
    Process& server() { return *server_; }
    bool serverUp() const { return up_; }
    const std::string& dir() const { return dir_; }

    // A headless client: its name (store, log), extra arguments (bot switches, a script).
    Process& client(const std::string& name, const std::vector<std::string>& args);
    // A UI script file in the run's directory.
    std::string script(const std::string& name, const std::string& text) const;

    // "" when the game client exists and has the --bot switch; otherwise what is wrong.
    static std::string clientProblem();

    // Polls until done() holds; false at the deadline.
    static bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s);
    // Waits for a line that starts with prefix in the process's log; the line, or "".
    static std::string waitLine(Process& p, const std::string& prefix, std::chrono::milliseconds timeout = 60s);

private:
    std::string dir_;
    int port_ = 0;
    bool up_ = false;
    bool cluster_ = false;
    std::vector<std::unique_ptr<Process>> clients_;
    std::unique_ptr<Process> server_;
};

} // namespace e2e
