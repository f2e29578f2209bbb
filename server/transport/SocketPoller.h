// SocketPoller: the readiness of one event loop's room sockets after the WebSocket
// handshake. The sockets sit in an epoll set of their own (level-triggered), and
// the loop's io_context watches only that set's descriptor; when it is readable the
// poller takes the ready sockets from it and tells each socket's watcher once.
//
// Why not the io_context's own reactor for these sockets: after every short read it
// reads again at once when the next read is started, and nearly every client frame
// is a short read, so each frame cost a second recv() that only said EAGAIN. Here a
// socket gets one recv() per readiness; what it leaves unread is reported again.
//
// One per event loop, created and used only on the loop's thread. A watcher must
// remove its descriptor before closing it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/epoll.h>

namespace server {

class SocketPoller {
public:
    class Watcher {
    public:
        virtual ~Watcher() = default;
        // The socket can be read (or has data, an end or an error to report), and/or
        // it takes bytes again (only while writes are wanted).
        virtual void onReady(bool readable, bool writable) = 0;
    };

    // Throws std::system_error when no epoll set can be made (out of descriptors).
    explicit SocketPoller(boost::asio::io_context& io);
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // Watches `fd` for reading; false (errno set) when epoll refuses it.
    bool add(int fd, Watcher& watcher);
    // Also reports the socket writable while `on` (a send queue is waiting).
    void wantWrite(int fd, bool on);
    // Stops watching `fd` (nothing when it is not watched); events of it already
    // taken from the set are skipped.
    void remove(int fd);

    // One buffer for every read of this loop: what a socket reads is handled (or
    // copied by its parser) before the next socket reads.
    char* readBuffer() { return readBuf_.data(); }
    std::size_t readBufferSize() const { return readBuf_.size(); }

    // System calls made to wait for and take events (for the benchmarks).
    std::uint64_t pollCalls() const { return pollCalls_; }

private:
    struct Entry {
        Watcher* watcher = nullptr;
        std::uint32_t gen = 0; // bumped on every add and remove, so stale events are told apart
        bool writing = false;
    };

    void doWait();
    void onWait(const boost::system::error_code& ec);
    void drain();
    void modify(int fd, const Entry& e);

    boost::asio::io_context& io_;
    int epfd_ = -1;
    boost::asio::posix::stream_descriptor set_;
    std::vector<Entry> entries_; // by descriptor
    std::vector<epoll_event> events_;
    std::vector<char> readBuf_;
    bool drainPosted_ = false;
    std::uint64_t pollCalls_ = 0;
};

} // namespace server
