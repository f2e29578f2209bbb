// burrowctl decode [--hex HEX | FILE]...: applies state messages in order to one
// fresh State (the first as a full state, the rest as patches), prints a line
// per listener call and, last, the State as JSON.
#include "tools/burrowctl/Commands.h"
#include "tools/burrowctl/StateEvents.h"
#include "tools/burrowctl/StateJson.h"

#include "net/SchemaSerializer.h"
#include "schema/State.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace burrowctl {

namespace {

// Turns each command-line argument into the raw bytes of one state message, then feeds them in
// order to a single serializer whose state has printing listeners attached. Collecting comes first
// and applying second, so a bad argument ends the command with status 2 before any event line is
// printed. A message that fails to decode gives status 1, and the state reached so far is still
// written as JSON.
const char* kUsage = "usage: burrowctl decode [--hex HEX | FILE]...\n"
                     "  each argument is one state message: HEX its bytes as hex digits without spaces,\n"
                     "  FILE a file of raw bytes; the first is applied as the full state, the rest as patches\n";

// Writes to stderr, which keeps stdout for events and JSON, and returns the status so callers can
// return it directly.
int usage(const std::string& problem)
{
    std::fprintf(stderr, "burrowctl decode: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make one byte: "7F" gives 7 * 16 + 15 = 127. Empty text is valid and gives a message
// of zero bytes.
bool parseHex(const std::string& text, std::string* bytes, std::string* problem)
{
    if (text.size() % 2 != 0) {
        *problem = "odd number of hex digits in '" + text + "'";
        return false;
    }
    bytes->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The even length checked above guarantees that text[i + 1] exists.
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            *problem = "not a hex digit in '" + text + "'";
            return false;
        }
        bytes->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

bool readFile(const std::string& path, std::string* bytes, std::string* problem)
{
    std::error_code ec;
    // Checked separately because opening a directory for reading can succeed on Linux. With ec, a
    // missing path gives false instead of throwing and is then reported by the open below.
    if (std::filesystem::is_directory(path, ec)) {
        *problem = "'" + path + "' is a directory, not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = "cannot read file '" + path + "'";
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *problem = "cannot read file '" + path + "'";
        return false;
    }
    return true;
}

} // namespace

int decodeCommand(int argc, char** argv)
{
    // Every argument is checked before the first message is applied.
    std::vector<std::string> messages;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string bytes, problem;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--hex") {
            if (i + 1 >= argc)
                return usage("--hex needs an argument");
            if (!parseHex(argv[++i], &bytes, &problem))
                return usage(problem);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here; it is taken as a file name.
            return usage("unknown option '" + arg + "'");
        } else if (!readFile(arg, &bytes, &problem)) {
            return usage(problem);
        }
        // The serializer takes the length as an int, so a larger size would not survive the cast
        // below.
        if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
            return usage("message too large: '" + arg + "'");
        messages.push_back(std::move(bytes));
    }

    SchemaSerializer<State> serializer;
    // Must come before the first message, or the additions it makes would not be printed.
    installStateEventPrinter(*serializer.getState(), std::cout);
    int status = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::string& m = messages[i];
        try {
            if (i == 0)
                serializer.setState(m.data(), static_cast<int>(m.size()));
            else
                serializer.patch(m.data(), static_cast<int>(m.size()));
        } catch (const std::exception& e) {
            // Goes to stdout so that it stands in sequence after the event lines of the earlier
            // messages.
            std::cout << "error: " << e.what() << '\n';
            status = 1;
            // Later patches build on the state this message should have produced, so they are
            // skipped. Fields written before the failure stay.
            break;
        }
    }
    std::cout << "state " << stateJson(*serializer.getState()) << '\n' << std::flush;
    return status;
}

} // namespace burrowctl
