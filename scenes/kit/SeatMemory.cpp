#include "scenes/kit/SeatMemory.h"

#include "engine/ui/TabStore.h"
#include "net/Room.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/MatchSession.h"
#include "schema/State.h"

#include <nlohmann/json.hpp>

namespace matchsession::seat {

void remember(const Room<State>* room)
{
    engine::TabStore::set(
        kSeatKey,
        nlohmann::json{{"roomId", room->roomId}, {"sessionId", room->sessionId}, {"seatToken", room->seatToken}}
            .dump());
}

void forget(const Room<State>* room)
{
    if (!room || room == ConfigUtil::room)
        engine::TabStore::remove(kSeatKey);
}

bool recall(std::string& roomId, std::string& sessionId, std::string& token)
{
    const nlohmann::json seat = nlohmann::json::parse(engine::TabStore::get(kSeatKey), nullptr, false);
    if (!seat.is_object() || !seat.value("roomId", nlohmann::json()).is_string() ||
        !seat.value("sessionId", nlohmann::json()).is_string() ||
        !seat.value("seatToken", nlohmann::json()).is_string())
        return false;
    roomId = seat["roomId"];
    sessionId = seat["sessionId"];
    token = seat["seatToken"];
    return !roomId.empty() && !sessionId.empty();
}

} // namespace matchsession::seat
