// The error the decoder raises when a message does not fit its buffer or its
// records: a value that runs past the end, a position outside an array or a key
// snapshot, an unknown field index, a record that cannot be created. Raised on
// the decoding thread; it reaches the caller of the outermost decode.
#pragma once

#include <stdexcept>
#include <string>

namespace netsync::schema {

class DecodeError : public std::out_of_range {
public:
    // The message reads "<problem> at offset <offset>".
    DecodeError(const std::string& problem, int offset)
        : std::out_of_range(problem + " at offset " + std::to_string(offset)), offset_(offset)
    {
    }

    // Position in the message where the problem was found.
    int offset() const noexcept { return offset_; }

private:
    int offset_;
};

} // namespace netsync::schema
