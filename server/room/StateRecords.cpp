#include "server/room/StateRecords.h"

#include "server/room/WireWriter.h"

namespace server {

void PlayerRecord::writeField(std::uint8_t index, std::string& out) const {
    switch (index) {
    case 0: wire::writeNumber(out, x_); break;
    case 1: wire::writeNumber(out, y_); break;
    case 2: wire::writeNumber(out, cha_); break;
    case 3: wire::writeShortString(out, name_); break;
    case 4: wire::writeBool(out, isLionHelper_); break;
    case 5: wire::writeBool(out, isWin_); break;
    case 6: wire::writeNumber(out, idx_); break;
    case 7: wire::writeBool(out, disconnect_); break;
    case 8: wire::writeShortString(out, sessionId_); break;
    case 9: wire::writeBool(out, havePill_); break;
    case 10: wire::writeBool(out, usingPill_); break;
    default: break;
    }
}

void MushroomRecord::writeField(std::uint8_t index, std::string& out) const {
    switch (index) {
    case 0: wire::writeNumber(out, x_); break;
    case 1: wire::writeNumber(out, y_); break;
    case 2: wire::writeNumber(out, type_); break;
    case 3: wire::writeBool(out, isEat_); break;
    default: break;
    }
}

void StateRecord::writeField(std::uint8_t index, std::string& out) const {
    switch (index) {
    case 2: wire::writeNumber(out, countdownTime_); break;
    case 3: wire::writeNumber(out, lionCatchCountdownTime_); break;
    case 4: wire::writeBool(out, gameOver_); break;
    case 5: wire::writeBool(out, startGame_); break;
    case 6: wire::writeBool(out, isPrivate_); break;
    case 7: wire::writeInt(out, mapType_); break;
    case 8: wire::writeNumber(out, startCountdown_); break;
    default: break;
    }
}

} // namespace server
