/*
 * Gathers the sends of many connections and hands them to the kernel as one batch. send() fills a
 * ring entry, records the connection and buffer in pending_, and posts a flush() to the io_context
 * unless one is already marked as posted. flush() submits the batch, matches each result to its
 * pending_ index and passes it to that connection's onSendDone(). Without BURROW_HAVE_URING,
 * create() only gives a reason and returns null.
 */
#include "server/UringSendPath.h"

#include "server/WsConnection.h"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#ifdef BURROW_HAVE_URING
#include <liburing.h>
#endif

namespace server {

namespace {
constexpr unsigned kEntries = 4096; // sends per submission at most; more are submitted in rounds
}

#ifdef BURROW_HAVE_URING

struct UringSendPath::Ring {
    io_uring ring{};
    bool live = false;
    // live stays false when the ring's setup failed, so a ring that was never set up is not torn
    // down.
    ~Ring() {
        if (live) io_uring_queue_exit(&ring);
    }
};

std::unique_ptr<UringSendPath> UringSendPath::create(boost::asio::io_context& io, std::string& why) {
    auto r = std::make_unique<Ring>();
    int rc = io_uring_queue_init(kEntries, &r->ring, 0);
    if (rc < 0) {
        why = std::string("io_uring unavailable: ") + std::strerror(-rc);
        return nullptr;
    }
    r->live = true;
    return std::unique_ptr<UringSendPath>(new UringSendPath(io, std::move(r)));
}

UringSendPath::UringSendPath(boost::asio::io_context& io, std::unique_ptr<Ring> ring)
    : io_(io), ring_(std::move(ring)) {
    pending_.reserve(256);
}

UringSendPath::~UringSendPath() = default;

void UringSendPath::send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
                         std::size_t length, double now) {
    // The batch is kept within the ring's size; a full one goes out at once instead of waiting for
    // the posted flush.
    if (pending_.size() >= kEntries) flush();
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
    if (!sqe) {
        flush();
        sqe = io_uring_get_sqe(&ring_->ring);
    }
    io_uring_prep_send(sqe, conn.fd(), buf->data() + offset, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The tag is the index this send is about to get in pending_, so flush() can match completions
    // arriving in any order.
    io_uring_sqe_set_data64(sqe, pending_.size());
    // Holding the connection and the buffer keeps both alive until the result is in; the kernel
    // reads the bytes after this call has returned.
    pending_.push_back({conn.shared_from_this(), buf, offset, length, now});
    if (!flushPosted_) {
        flushPosted_ = true;
        boost::asio::post(io_, [this] { flush(); });
    }
}

void UringSendPath::flush() {
    // Cleared before the callbacks run, so a send made from one of them posts a flush of its own.
    flushPosted_ = false;
    const std::size_t n = pending_.size();
    if (n == 0) return;
    results_.assign(n, -ECANCELED);
    // One system call submits every send and waits for all their results; with
    // MSG_DONTWAIT none of them blocks.
    int rc;
    do {
        rc = io_uring_submit_and_wait(&ring_->ring, static_cast<unsigned>(n));
        ++calls_;
    } while (rc == -EINTR);
    std::size_t seen = 0;
    while (seen < n) {
        io_uring_cqe* cqe = nullptr;
        unsigned head, count = 0;
        io_uring_for_each_cqe(&ring_->ring, head, cqe) {
            const auto idx = static_cast<std::size_t>(io_uring_cqe_get_data64(cqe));
            if (idx < n) results_[idx] = cqe->res;
            ++count;
        }
        io_uring_cq_advance(&ring_->ring, count);
        seen += count;
        if (seen < n) {
            if (rc < 0 || io_uring_wait_cqe(&ring_->ring, &cqe) < 0) break; // results stay -ECANCELED
        }
    }
    // The callbacks may queue new sends: these start at index 0 of an empty pending_, and the loop
    // below walks a vector that does not grow.
    std::vector<Pending> done;
    done.swap(pending_);
    pending_.reserve(done.size());
    // A send the ring could not run is retried as a plain one.
    for (std::size_t i = 0; i < done.size(); ++i) {
        Pending& p = done[i];
        long res = results_[i];
        if (res == -ECANCELED) {
            ssize_t s = ::send(p.conn->fd(), p.buf->data() + p.offset, p.length, MSG_NOSIGNAL | MSG_DONTWAIT);
            ++calls_;
            res = s < 0 ? -static_cast<long>(errno) : static_cast<long>(s);
        }
        p.conn->onSendDone(p.buf, p.offset, p.length, res, p.now);
    }
}

#else

// Empty, but complete, as destroying the unique_ptr member requires.
struct UringSendPath::Ring {};

std::unique_ptr<UringSendPath> UringSendPath::create(boost::asio::io_context&, std::string& why) {
    why = "built without liburing";
    return nullptr;
}
UringSendPath::UringSendPath(boost::asio::io_context& io, std::unique_ptr<Ring> ring) : io_(io), ring_(std::move(ring)) {}
UringSendPath::~UringSendPath() = default;
void UringSendPath::send(WsConnection&, const std::shared_ptr<const std::string>&, std::size_t, std::size_t, double) {}
void UringSendPath::flush() {}

#endif

} // namespace server
