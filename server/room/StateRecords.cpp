#include "server/room/StateRecords.h"

#include "server/room/WireWriter.h"

namespace server {

void PlayerRecord::writeField(std::uint8_t index, std::string& out) const
{
    switch (index) {
    case k_x_index:
        wire::writeNumber(out, x_);
        break;
    case k_y_index:
        wire::writeNumber(out, y_);
        break;
    case k_cha_index:
        wire::writeNumber(out, cha_);
        break;
    case k_name_index:
        wire::writeShortString(out, name_);
        break;
    case k_isLionHelper_index:
        wire::writeBool(out, isLionHelper_);
        break;
    case k_isWin_index:
        wire::writeBool(out, isWin_);
        break;
    case k_idx_index:
        wire::writeNumber(out, idx_);
        break;
    case k_disconnect_index:
        wire::writeBool(out, disconnect_);
        break;
    case k_sessionId_index:
        wire::writeShortString(out, sessionId_);
        break;
    case k_havePill_index:
        wire::writeBool(out, havePill_);
        break;
    case k_usingPill_index:
        wire::writeBool(out, usingPill_);
        break;
    default:
        break;
    }
}

void MushroomRecord::writeField(std::uint8_t index, std::string& out) const
{
    switch (index) {
    case k_x_index:
        wire::writeNumber(out, x_);
        break;
    case k_y_index:
        wire::writeNumber(out, y_);
        break;
    case k_type_index:
        wire::writeNumber(out, type_);
        break;
    case k_isEat_index:
        wire::writeBool(out, isEat_);
        break;
    default:
        break;
    }
}

void StateRecord::writeField(std::uint8_t index, std::string& out) const
{
    switch (index) {
    case k_countdownTime_index:
        wire::writeNumber(out, countdownTime_);
        break;
    case k_lionCatchCountdownTime_index:
        wire::writeNumber(out, lionCatchCountdownTime_);
        break;
    case k_gameOver_index:
        wire::writeBool(out, gameOver_);
        break;
    case k_startGame_index:
        wire::writeBool(out, startGame_);
        break;
    case k_isPrivate_index:
        wire::writeBool(out, isPrivate_);
        break;
    case k_mapType_index:
        wire::writeInt(out, mapType_);
        break;
    case k_startCountdown_index:
        wire::writeNumber(out, startCountdown_);
        break;
    default:
        break;
    }
}

} // namespace server
