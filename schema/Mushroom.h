// Mushroom: one item on the map, an entry of State::mushrooms. Written by the
// decoder, read by the scenes as public fields. Main thread only.
#pragma once

#include "schema/Schema.h"

#include <string>

class Mushroom final : public netsync::schema::Schema {
public:
    float x = 0;
    float y = 0;
    float type = 0;
    bool isEat = false;

    Mushroom();

    float getNumber(std::string field) override;
    bool getBoolean(std::string field) override;
    void setNumber(std::string field, float value) override;
    void setBoolean(std::string field, bool value) override;
};
