#include "server/room/MoveAckFrame.h"

#include <msgpack.hpp>

namespace server {

std::string encodeMoveAck(const rules::MoveAck& a)
{
    using rules::MoveAck;
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(buf);
    // The time to the hunt only while the lion's countdown runs: nothing for the rest.
    const bool countdown = a.huntLeft > 0;
    pk.pack_map(countdown ? 9 : 8);
    pk.pack(MoveAck::kSeq).pack(a.seq);
    pk.pack(MoveAck::kAge).pack(static_cast<float>(a.age));
    pk.pack(MoveAck::kX).pack(a.pos.x);
    pk.pack(MoveAck::kY).pack(a.pos.y);
    pk.pack(MoveAck::kHeadingX).pack(a.heading.x);
    pk.pack(MoveAck::kHeadingY).pack(a.heading.y);
    pk.pack(MoveAck::kSpeedFactor).pack(a.speedFactor);
    pk.pack(MoveAck::kEffectLeft).pack(static_cast<float>(a.effectLeft));
    if (countdown)
        pk.pack(MoveAck::kHuntLeft).pack(static_cast<float>(a.huntLeft));
    return std::string(buf.data(), buf.size());
}

} // namespace server
