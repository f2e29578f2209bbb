#include "server/transport/UringSendPath.h"

#include "server/transport/WsConnection.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

#ifdef BURROW_HAVE_URING
#include <liburing.h>
#endif

namespace server {

namespace {

constexpr unsigned kEntries = 4096; // sends per submission at most; more are submitted in rounds
// The result of a send the kernel never took: it goes out as a plain send.
constexpr long kNotTaken = -ECANCELED;

#ifdef BURROW_HAVE_URING

class Liburing final : public SendRing {
public:
    io_uring ring{};
    bool live = false; // the ring was made

    ~Liburing() override
    {
        if (live)
            io_uring_queue_exit(&ring);
    }

    // The ring's table of registered sockets, slot = descriptor: a send on a
    // registered socket skips the kernel's descriptor lookup and reference count.
    // A socket is registered at its first send and taken out before its descriptor
    // closes (the table holds its own reference, which would keep the socket open).
    void registerTable()
    {
        rlimit files{};
        unsigned slots = 1u << 16;
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            slots = static_cast<unsigned>(std::min<rlim_t>(files.rlim_cur, kMaxSlots));
        if (io_uring_register_files_sparse(&ring, slots) == 0)
            fixed.assign(slots, Slot::Free);
    }

    bool queueSend(int fd, const char* data, std::size_t length, std::uint64_t tag) override
    {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        if (!sqe)
            return false;
        if (useSlot(fd)) {
            io_uring_prep_send(sqe, fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            sqe->flags |= IOSQE_FIXED_FILE;
        } else {
            io_uring_prep_send(sqe, fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        io_uring_sqe_set_data64(sqe, tag);
        return true;
    }

    void forget(int fd) override
    {
        if (fd < 0 || static_cast<std::size_t>(fd) >= fixed.size() || fixed[static_cast<std::size_t>(fd)] != Slot::Used)
            return;
        int none = -1;
        // Should the slot not clear, it keeps the old socket: it is never used again,
        // so that a new socket with this descriptor is not sent to through it.
        fixed[static_cast<std::size_t>(fd)] =
            io_uring_register_files_update(&ring, static_cast<unsigned>(fd), &none, 1) == 1 ? Slot::Free : Slot::Broken;
    }

    int submitAndWait(unsigned wait) override { return io_uring_submit_and_wait(&ring, wait); }

    std::size_t reap(const std::function<void(std::uint64_t, long)>& result) override
    {
        io_uring_cqe* cqe = nullptr;
        unsigned head, count = 0;
        io_uring_for_each_cqe(&ring, head, cqe)
        {
            result(io_uring_cqe_get_data64(cqe), cqe->res);
            ++count;
        }
        io_uring_cq_advance(&ring, count);
        return count;
    }

    enum class Slot : std::uint8_t { Free, Used, Broken };
    static constexpr rlim_t kMaxSlots = 1u << 20; // the kernel's most
    std::vector<Slot> fixed;                      // by descriptor; empty when the table could not be had

    // Whether the send can name the socket by its slot, registering it if need be.
    bool useSlot(int fd)
    {
        if (fd < 0 || static_cast<std::size_t>(fd) >= fixed.size())
            return false;
        Slot& slot = fixed[static_cast<std::size_t>(fd)];
        if (slot == Slot::Free)
            slot = io_uring_register_files_update(&ring, static_cast<unsigned>(fd), &fd, 1) == 1 ? Slot::Used
                                                                                                 : Slot::Broken;
        return slot == Slot::Used;
    }

    bool waitResult() override
    {
        io_uring_cqe* cqe = nullptr;
        int rc;
        do
            rc = io_uring_wait_cqe(&ring, &cqe);
        while (rc == -EINTR);
        return rc == 0;
    }

    // A submission publishes every prepared entry; the kernel has read those up to
    // its head and reads the others only at the next submission, so they can still
    // be rewritten here.
    void discardQueued() override
    {
        io_uring_sq& sq = ring.sq;
        const unsigned head = io_uring_smp_load_acquire(sq.khead);
        const unsigned tail = *sq.ktail;
        for (unsigned i = head; i != tail; ++i) {
            io_uring_sqe* sqe = &sq.sqes[sq.array[i & sq.ring_mask]];
            io_uring_prep_nop(sqe);
            io_uring_sqe_set_data64(sqe, kDiscarded);
        }
    }
};

#endif

} // namespace

std::unique_ptr<UringSendPath> UringSendPath::create(boost::asio::io_context& io, std::string& why)
{
#ifdef BURROW_HAVE_URING
    auto r = std::make_unique<Liburing>();
    // One thread submits, and results are only ever collected by it while it waits
    // for them: the kernel can skip its locking for other submitters and run the
    // completion work at that wait instead of interrupting the thread for it.
    int rc = io_uring_queue_init(kEntries, &r->ring, IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN);
    if (rc == -EINVAL)
        rc = io_uring_queue_init(kEntries, &r->ring, 0); // a kernel older than 6.1
    if (rc < 0) {
        why = std::string("io_uring unavailable: ") + std::strerror(-rc);
        return nullptr;
    }
    r->live = true;
    r->registerTable();
    return std::make_unique<UringSendPath>(io, std::move(r));
#else
    (void)io;
    why = "built without liburing";
    return nullptr;
#endif
}

UringSendPath::UringSendPath(boost::asio::io_context& io, std::unique_ptr<SendRing> ring)
    : io_(io), ring_(std::move(ring))
{
    pending_.reserve(256);
}

UringSendPath::~UringSendPath() = default;

void UringSendPath::sendPlain(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
                              std::size_t length, double now)
{
    ssize_t s = ::send(conn.fd(), buf->data() + offset, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    ++calls_;
    conn.onSendDone(buf, offset, length, s < 0 ? -static_cast<long>(errno) : static_cast<long>(s), now);
}

void UringSendPath::send(WsConnection& conn, const std::shared_ptr<const std::string>& buf, std::size_t offset,
                         std::size_t length, double now)
{
    if (pending_.size() >= kEntries)
        flush();
    if (!ring_->queueSend(conn.fd(), buf->data() + offset, length, tag(pending_.size()))) {
        flush();
        if (!ring_->queueSend(conn.fd(), buf->data() + offset, length, tag(pending_.size())))
            return sendPlain(conn, buf, offset, length, now); // a ring full of no-ops
    }
    pending_.push_back({conn.shared_from_this(), buf, offset, length, now});
    if (!flushPosted_) {
        flushPosted_ = true;
        boost::asio::post(io_, [this] { flush(); });
    }
}

void UringSendPath::flush()
{
    flushPosted_ = false;
    const std::size_t n = pending_.size();
    if (n == 0)
        return;
    // One system call submits every send and waits for all their results; with
    // MSG_DONTWAIT none of them blocks.
    int rc;
    do {
        rc = ring_->submitAndWait(static_cast<unsigned>(n + discarded_));
        ++calls_;
    } while (rc == -EINTR);
    // The kernel takes entries in order: the no-ops left by earlier rounds, then ours.
    std::size_t taken = 0;
    if (rc > 0) {
        const std::size_t took = static_cast<std::size_t>(rc);
        const std::size_t noops = std::min(took, discarded_);
        discarded_ -= noops;
        taken = std::min(took - noops, n);
    }
    // A send that was taken but whose result never came cannot be told from one that
    // went out: it ends its connection rather than being sent twice.
    results_.assign(n, kNotTaken);
    std::fill(results_.begin(), results_.begin() + static_cast<std::ptrdiff_t>(taken), -EIO);
    std::size_t seen = 0;
    const auto collect = [&](std::uint64_t t, long res) {
        if (t == SendRing::kDiscarded || (t >> 32) != round_)
            return;
        const auto idx = static_cast<std::size_t>(t & 0xffffffffu);
        if (idx < taken) {
            results_[idx] = res;
            ++seen;
        }
    };
    ring_->reap(collect);
    while (seen < taken && ring_->waitResult())
        ring_->reap(collect);
    if (taken < n) {
        ring_->discardQueued();
        discarded_ += n - taken;
    }
    ++round_;
    // The connections may send again while their results are handed out (a new round,
    // perhaps flushed from in here): this round's sends and results are set aside.
    std::vector<Pending> done;
    done.swap(pending_);
    pending_.swap(spare_); // empty, with the room of an earlier round (no allocation per round)
    std::vector<long> results;
    results.swap(results_);
    // A send the ring did not run goes out as a plain one.
    for (std::size_t i = 0; i < done.size(); ++i) {
        Pending& p = done[i];
        if (results[i] == kNotTaken)
            sendPlain(*p.conn, p.buf, p.offset, p.length, p.now);
        else
            p.conn->onSendDone(p.buf, p.offset, p.length, results[i], p.now);
    }
    if (results_.empty())
        results_.swap(results); // keep the allocations
    done.clear();
    if (done.capacity() > spare_.capacity())
        spare_.swap(done);
}

} // namespace server
