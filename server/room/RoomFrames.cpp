// Room, the frames it sends: JOIN_ERROR, each tick's patch to every synced player
// (one batch, framed once), the full state to those who just joined, and the move
// acknowledgements of steered animals. Loop thread only (see Room.h).
#include "server/room/Room.h"

#include "protocol/Limits.h"
#include "server/room/MoveAckFrame.h"
#include "server/room/StateEncoder.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace server {
namespace {

const Frame kStateCode = std::make_shared<const std::string>(1, static_cast<char>(protocol::ROOM_STATE));
const Frame kPatchCode = std::make_shared<const std::string>(1, static_cast<char>(protocol::ROOM_STATE_PATCH));
const Frame kDataCode = std::make_shared<const std::string>(1, static_cast<char>(protocol::ROOM_DATA));

// While a steered animal walks on, its client hears where it is every this many ticks.
constexpr int kAckEveryTicks = 4;

} // namespace

std::string joinErrorFrame(const std::string& text)
{
    std::string t = text.substr(0, protocol::kMaxJoinErrorText);
    std::string f;
    f.push_back(static_cast<char>(protocol::JOIN_ERROR));
    f.push_back(static_cast<char>(t.size()));
    f += t;
    return f;
}

void Room::flush()
{
    auto t0 = std::chrono::steady_clock::now();
    std::string patch = encodePatch(state_);
    if (metrics_) {
        metrics_->patchEncodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++metrics_->patchesEncoded;
    }
    // One batch per tick for all the players: the network layer frames it once. A
    // player whose move is acknowledged this tick gets the patch and the ack in one
    // batch of its own instead, so both leave in one send (one packet, not two).
    Frame patchFrame = patch.empty() ? nullptr : std::make_shared<const std::string>(std::move(patch));
    const MessageBatch shared{patchFrame ? std::vector<Frame>{kPatchCode, patchFrame} : std::vector<Frame>{}, nullptr};
    for (auto& s : seats_) {
        if (s->conn == 0 || !s->synced)
            continue;
        Frame ack = phase_ == Phase::Playing && s->moveSeq && s->conn == s->movesOn && !s->gone ? moveAck(*s) : nullptr;
        if (!ack) {
            if (patchFrame)
                host_.sendBatch(s->conn, shared);
            continue;
        }
        MessageBatch own{shared.messages, nullptr};
        own.messages.push_back(kDataCode);
        own.messages.push_back(std::move(ack));
        host_.sendBatch(s->conn, own);
    }
    commit(state_);
    std::optional<MessageBatch> full;
    for (auto& s : seats_) {
        if (s->conn != 0 && !s->synced) {
            if (!full)
                full = MessageBatch{{kStateCode, std::make_shared<const std::string>(encodeFull(state_))}, nullptr};
            host_.sendBatch(s->conn, *full);
            s->synced = true;
        }
    }
}

// Sent after the patch that carries its position: the move a predicting client's
// animal follows and its exact motion (rules/MoveAck.h); null when none is due.
Frame Room::moveAck(Seat& s)
{
    // A new move at once; while the animal walks on, a few times a second (the client
    // predicts the walk exactly; this bounds how long a disagreement lasts); at rest
    // nothing.
    ++s.ticksSinceAck;
    const bool moved = s.ackedPos.x != s.pos.x || s.ackedPos.y != s.pos.y;
    if (s.ackedSeq == *s.moveSeq && !(moved && s.ticksSinceAck >= kAckEveryTicks))
        return nullptr;
    s.ticksSinceAck = 0;
    s.ackedSeq = *s.moveSeq;
    s.ackedPos = s.pos;
    rules::MoveAck a;
    a.seq = *s.moveSeq;
    a.age = std::max(0.0, elapsed_ - s.moveSince);
    a.pos = s.pos;
    a.heading = s.heading;
    a.speedFactor = s.speedFactor;
    a.effectLeft = s.effectUntil > 0 ? std::max(0.0, s.effectUntil - last_) : 0;
    if (s.lion)
        a.huntLeft = rules::huntIn(settings_, elapsed_);
    return std::make_shared<const std::string>(encodeMoveAck(a));
}

} // namespace server
