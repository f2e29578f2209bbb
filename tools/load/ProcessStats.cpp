/*
 * Gets figures about other processes from Linux's /proc file system. One part reads a process's
 * CPU time and memory. The other finds which process listens on a TCP port, by matching the socket
 * inodes in the kernel's tables against the open descriptors of each process.
 */
#include "tools/load/ProcessStats.h"

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace load {

std::optional<ProcessSample> sampleProcess(int pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The command name (field 2) may hold spaces: count fields after its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the ')' and the space after it, so the first word read is field 3, which is why the
    // loop counts from 3.
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 250
        // ticks make 2.5 s.
        if (i == 14)
            utime = std::stoull(f);
        else if (i == 15) {
            stime = std::stoull(f);
            break;
        }
    }
    ProcessSample s;
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::ifstream status(base + "/status");
    // stol skips the blanks before the number and stops at the unit after it. If the file can't be
    // read, the memory fields keep their initial values.
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            s.rssKb = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            s.peakRssKb = std::stol(line.substr(6));
    }
    return s;
}

namespace {

// Inodes of listening sockets on port in one /proc/net/tcp* table.
void listeningInodes(const char* table, int port, std::set<std::string>& inodes)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
        if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode))
            continue;
        const auto colon = local.rfind(':');
        // 0A is the kernel's code for a listening socket.
        if (state != "0A" || colon == std::string::npos)
            continue;
        // The port is in hexadecimal: "0100007F:0A08" ends in 0x0A08, which is 2568. The inode is
        // stored in the form a descriptor's link shows, so the two can be compared as plain
        // strings.
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            inodes.insert("socket:[" + inode + "]");
    }
}

} // namespace

// Returns the first matching process, or 0 when there is none to be found.
int findListener(int port)
{
    std::set<std::string> inodes;
    listeningInodes("/proc/net/tcp", port, inodes);
    listeningInodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty())
        return 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    int found = 0;
    while (dirent* e = ::readdir(proc)) {
        const std::string name = e->d_name;
        // Only the all-digit entries of /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fdDir = "/proc/" + name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // Another user's descriptors are usually unreadable, so a listener can exist and still not
        // be found.
        if (!fds)
            continue;
        while (dirent* fd = ::readdir(fds)) {
            char target[128];
            const std::string link = fdDir + "/" + fd->d_name;
            // readlink adds no terminating zero, so the string is built from the returned length.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && inodes.count(std::string(target, static_cast<std::size_t>(n)))) {
                found = std::stoi(name);
                break;
            }
        }
        ::closedir(fds);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}

} // namespace load
