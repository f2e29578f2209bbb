#include "bench/server/CeilingSender.h"

#include "protocol/Limits.h"
#include "protocol/WsFrames.h"
#include "server/transport/WsHandshake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <liburing.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

namespace {

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Client {
    int fd = -1; // -1: the slot is free
    int room = -1;
    bool upgraded = false;
    std::string in;
    protocol::ws::FrameReader<protocol::ws::Side::Server> parser{protocol::kMaxClientMessage};
};

// Rooms are never erased, even when empty, because Client::room and bucketOf refer to them by
// index.
struct Room {
    std::vector<int> fds;
    std::string tokens; // move tokens since the last patch
    double credit = 0;  // patches owed to reach the share of ticks that carry one
};

// Splits a period into slots so that rooms don't all send at once: at 20 ticks a second, one
// bucket is due every 5 ms.
constexpr int kBuckets = 10;

} // namespace

struct CeilingSender::Impl {
    std::size_t patchBytes;
    double period;
    double share = 1; // of a room's ticks that carry a patch
    int listenFd = -1, epfd = -1, wakeFd = -1;
    unsigned short port = 0;
    std::atomic<bool> stopping{false};
    io_uring ring{};
    bool uring = false;
    std::vector<Client> clients; // by descriptor
    std::vector<Room> rooms;
    std::vector<int> bucketOf; // room -> bucket
    // Starts at a full room's count so that the first client opens room 0.
    int joinedInRoom = 5;      // seats taken in the last room

    void addFd(int fd)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev);
    }

    void drop(int fd)
    {
        epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
        Client& c = clients[static_cast<std::size_t>(fd)];
        if (c.room >= 0) {
            auto& fds = rooms[static_cast<std::size_t>(c.room)].fds;
            fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
        }
        ::close(fd);
        c = Client{};
    }

    void onReadable(int fd)
    {
        if (static_cast<std::size_t>(fd) >= clients.size() || clients[static_cast<std::size_t>(fd)].fd < 0)
            return;
        Client& c = clients[static_cast<std::size_t>(fd)];
        char buf[4096];
        for (bool more = true; more;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            more = n == static_cast<ssize_t>(sizeof buf); // a short read took all there was
            if (n == 0)
                return drop(fd);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                return drop(fd);
            }
            if (!c.upgraded) {
                c.in.append(buf, static_cast<std::size_t>(n));
                std::size_t end = c.in.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                std::size_t k = c.in.find("Sec-WebSocket-Key: ");
                if (k == std::string::npos)
                    return drop(fd);
                std::string key = c.in.substr(k + 19, 24);
                std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Accept: " +
                                     server::wsAcceptKey(key) + "\r\n\r\n";
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                std::string joined = "\x82\x02\x0a";
                joined.push_back('\0');
                ::send(fd, joined.data(), joined.size(), MSG_NOSIGNAL);
                c.upgraded = true;
                // Rooms of five, in order of arrival.
                if (joinedInRoom == 5) {
                    rooms.emplace_back();
                    bucketOf.push_back(static_cast<int>(rooms.size() * 7 % kBuckets));
                    joinedInRoom = 0;
                }
                ++joinedInRoom;
                c.room = static_cast<int>(rooms.size()) - 1;
                rooms.back().fds.push_back(fd);
                std::string rest = c.in.substr(end + 4);
                c.in.clear();
                if (!rest.empty())
                    c.parser.feed(rest.data(), rest.size());
            } else {
                c.parser.feed(buf, static_cast<std::size_t>(n));
            }
            using Kind = decltype(c.parser)::Event::Kind;
            for (auto e = c.parser.next(); e.kind != Kind::None; e = c.parser.next()) {
                if (e.kind == Kind::Error || e.kind == Kind::Close)
                    return drop(fd);
                if (e.kind != Kind::Message)
                    continue;
                // The move's "name" value is its token: the next patch carries it as our
                // state does, a string's length byte and then its bytes.
                std::string_view p = e.payload;
                std::size_t at = p.find("\xa4name");
                if (at == std::string_view::npos || at + 6 > p.size())
                    continue;
                std::size_t len = static_cast<unsigned char>(p[at + 5]) & 0x1F;
                if (at + 6 + len > p.size())
                    continue;
                Room& r = rooms[static_cast<std::size_t>(c.room)];
                r.tokens.append(p.substr(at + 5, len + 1));
            }
        }
    }

    // One patch for each room of the bucket, both frames in one buffer, all the
    // sends in one submission.
    void tickBucket(int b, std::vector<std::string>& keep)
    {
        keep.clear();
        std::size_t queued = 0;
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            if (bucketOf[i] != b || rooms[i].fds.empty())
                continue;
            Room& r = rooms[i];
            // Like our server, a room gets a patch when something changed: always
            // when a move came in, otherwise as often as ours sent one.
            r.credit = std::min(r.credit + share, 2.0);
            if (r.tokens.empty() && r.credit < 1)
                continue;
            r.credit -= 1;
            std::string payload = r.tokens;
            r.tokens.clear();
            if (payload.size() < patchBytes)
                payload.resize(patchBytes, '\x7f');
            std::string wire;
            namespace ws = protocol::ws;
            ws::appendFrame<ws::Side::Server>(wire, ws::kBinary, "\x0f");
            ws::appendFrame<ws::Side::Server>(wire, ws::kBinary, payload);
            keep.push_back(std::move(wire));
            const std::string& w = keep.back();
            for (int fd : r.fds) {
                if (uring) {
                    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
                    if (!sqe) {
                        io_uring_submit_and_wait(&ring, static_cast<unsigned>(queued));
                        reap();
                        queued = 0;
                        sqe = io_uring_get_sqe(&ring);
                    }
                    io_uring_prep_send(sqe, fd, w.data(), w.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    ++queued;
                } else {
                    ::send(fd, w.data(), w.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            }
        }
        if (uring && queued) {
            io_uring_submit_and_wait(&ring, static_cast<unsigned>(queued));
            reap();
        }
    }
    void reap()
    {
        io_uring_cqe* cqe;
        unsigned head, n = 0;
        io_uring_for_each_cqe(&ring, head, cqe) { ++n; }
        io_uring_cq_advance(&ring, n);
    }
};

CeilingSender::CeilingSender(std::size_t patchBytes, double share, int rate) : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.patchBytes = patchBytes;
    s.share = share;
    s.period = 1.0 / rate;
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s.listenFd, 4096);
    socklen_t len = sizeof a;
    ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    s.port = ntohs(a.sin_port);
    s.epfd = ::epoll_create1(0);
    s.wakeFd = ::eventfd(0, EFD_NONBLOCK);
    s.addFd(s.listenFd);
    s.addFd(s.wakeFd);
}

CeilingSender::~CeilingSender()
{
    Impl& s = *impl_;
    for (const Client& c : s.clients)
        if (c.fd >= 0)
            ::close(c.fd);
    if (s.uring)
        io_uring_queue_exit(&s.ring);
    ::close(s.listenFd);
    ::close(s.epfd);
    ::close(s.wakeFd);
}

unsigned short CeilingSender::port() const { return impl_->port; }
// The choice is made when run() starts; until then this answers "plain send()".
const char* CeilingSender::sendPath() const { return impl_->uring ? "io_uring" : "plain send()"; }

void CeilingSender::run()
{
    Impl& s = *impl_;
    s.uring = io_uring_queue_init(4096, &s.ring, 0) == 0; // the ring is made on the sending thread
    std::vector<epoll_event> events(1024);
    std::vector<std::string> keep;
    double periodStart = nowSeconds();
    int next = 0;
    while (!s.stopping) {
        const double due = periodStart + next * (s.period / kBuckets);
        const int wait = std::max(0, static_cast<int>(std::ceil((due - nowSeconds()) * 1000)));
        int n = ::epoll_wait(s.epfd, events.data(), static_cast<int>(events.size()), wait);
        for (int i = 0; i < n; ++i) {
            int fd = events[static_cast<std::size_t>(i)].data.fd;
            if (fd == s.wakeFd)
                continue;
            if (fd == s.listenFd) {
                for (int c; (c = ::accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    if (static_cast<std::size_t>(c) >= s.clients.size())
                        s.clients.resize(static_cast<std::size_t>(c) * 2 + 1);
                    s.clients[static_cast<std::size_t>(c)].fd = c;
                    s.addFd(c);
                }
                continue;
            }
            s.onReadable(fd);
        }
        const double t = nowSeconds();
        if (t - due > s.period) { // fell behind: start afresh
            periodStart = t;
            next = 0;
        }
        while (t >= periodStart + next * (s.period / kBuckets)) {
            s.tickBucket(next, keep);
            if (++next == kBuckets) {
                next = 0;
                periodStart += s.period;
            }
        }
    }
}

void CeilingSender::stop()
{
    impl_->stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(impl_->wakeFd, &one, sizeof one);
}

} // namespace bench
