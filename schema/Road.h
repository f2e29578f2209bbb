// Road: a record type that State::createInstance can make; no field of the
// room state refers to it. Main thread only.
#pragma once

#include "schema/Schema.h"

#include <string>

class Road final : public netsync::schema::Schema {
public:
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;

    Road();

    float getNumber(std::string field) override;
    void setNumber(std::string field, float value) override;
};
