// Player: one player of the room, an entry of State::players. Written by the
// decoder, read by the scenes as public fields. Main thread only.
#pragma once

#include "schema/Schema.h"

#include <string>

class Player final : public netsync::schema::Schema {
public:
    float x = 0;
    float y = 0;
    float cha = 0;
    std::string name;
    bool isLionHelper = false;
    bool isWin = false;
    float idx = 0;
    bool disconnect = false;
    std::string sessionId;
    bool havePill = false;
    bool usingPill = false;

    Player();

    std::string getString(std::string field) override;
    float getNumber(std::string field) override;
    bool getBoolean(std::string field) override;
    void setString(std::string field, std::string value) override;
    void setNumber(std::string field, float value) override;
    void setBoolean(std::string field, bool value) override;
};
