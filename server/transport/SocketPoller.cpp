#include "server/transport/SocketPoller.h"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace server {

namespace {
constexpr int kBatch = 256; // events taken per system call
constexpr std::size_t kReadBytes = 16384;

std::uint64_t key(int fd, std::uint32_t gen)
{
    return (static_cast<std::uint64_t>(gen) << 32) | static_cast<std::uint32_t>(fd);
}
} // namespace

SocketPoller::SocketPoller(boost::asio::io_context& io)
    : io_(io), epfd_(::epoll_create1(EPOLL_CLOEXEC)), set_(io), events_(kBatch), readBuf_(kReadBytes)
{
    if (epfd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot make an epoll set for the room sockets");
    set_.assign(epfd_);
    doWait();
}

SocketPoller::~SocketPoller()
{
    boost::system::error_code ignored;
    set_.close(ignored); // closes epfd_
}

bool SocketPoller::add(int fd, Watcher& watcher)
{
    if (fd < 0)
        return false;
    if (static_cast<std::size_t>(fd) >= entries_.size())
        entries_.resize(static_cast<std::size_t>(fd) + 1024);
    Entry& e = entries_[static_cast<std::size_t>(fd)];
    e.watcher = &watcher;
    e.writing = false;
    ++e.gen;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = key(fd, e.gen);
    if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) == 0)
        return true;
    e.watcher = nullptr;
    return false;
}

void SocketPoller::modify(int fd, const Entry& e)
{
    epoll_event ev{};
    ev.events = EPOLLIN | (e.writing ? EPOLLOUT : 0u);
    ev.data.u64 = key(fd, e.gen);
    ::epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
}

void SocketPoller::wantWrite(int fd, bool on)
{
    if (fd < 0 || static_cast<std::size_t>(fd) >= entries_.size())
        return;
    Entry& e = entries_[static_cast<std::size_t>(fd)];
    if (!e.watcher || e.writing == on)
        return;
    e.writing = on;
    modify(fd, e);
}

void SocketPoller::remove(int fd)
{
    if (fd < 0 || static_cast<std::size_t>(fd) >= entries_.size())
        return;
    Entry& e = entries_[static_cast<std::size_t>(fd)];
    if (!e.watcher)
        return;
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
    e.watcher = nullptr;
    e.writing = false;
    ++e.gen;
}

// Wait until some room socket is ready.
void SocketPoller::doWait()
{
    set_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                    [this](const boost::system::error_code& ec) { onWait(ec); });
}

// Some socket is ready: wait again first, then take the events. The loop's reactor
// reports the set's descriptor once per change (edge-triggered), so a socket that
// becomes ready while the events are handled completes the new wait; nothing
// that arrives in between is missed.
void SocketPoller::onWait(const boost::system::error_code& ec)
{
    if (ec)
        return; // the loop is stopping
    doWait();
    drain();
}

void SocketPoller::drain()
{
    int n;
    do {
        n = ::epoll_wait(epfd_, events_.data(), kBatch, 0);
        ++pollCalls_;
    } while (n < 0 && errno == EINTR);
    for (int i = 0; i < n; ++i) {
        const epoll_event& ev = events_[static_cast<std::size_t>(i)];
        const int fd = static_cast<int>(static_cast<std::uint32_t>(ev.data.u64));
        const auto gen = static_cast<std::uint32_t>(ev.data.u64 >> 32);
        if (fd < 0 || static_cast<std::size_t>(fd) >= entries_.size())
            continue;
        const Entry& e = entries_[static_cast<std::size_t>(fd)];
        if (!e.watcher || e.gen != gen)
            continue; // removed by an earlier event of this batch
        Watcher* w = e.watcher;
        const bool readable = (ev.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
        const bool writable = e.writing && (ev.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0;
        w->onReady(readable, writable);
    }
    // A full batch may have left ready sockets behind: they stay ready (the set is
    // level-triggered) but would not change the set's readiness again, so take them
    // after the other handlers queued meanwhile.
    if (n == kBatch && !drainPosted_) {
        drainPosted_ = true;
        boost::asio::post(io_, [this] {
            drainPosted_ = false;
            drain();
        });
    }
}

} // namespace server
