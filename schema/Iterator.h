// The read cursor of one decode pass, shared by a record and every child record
// that its decode descends into. Used only on the thread that runs the decode.
#pragma once

namespace netsync::schema {

struct Iterator {
    int offset = 0; // position in the message of the next byte to read
};

} // namespace netsync::schema
