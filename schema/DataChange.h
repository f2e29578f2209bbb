// One entry of the list a record's onChange listener receives: the name of a
// field that a decode pass read. Created by the decoder on the thread that runs it.
#pragma once

#include <string>

namespace netsync::schema {

struct DataChange {
    std::string field; // the field's name; the listener reads the value from the record
};

} // namespace netsync::schema
