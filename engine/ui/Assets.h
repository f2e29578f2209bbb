// Assets: where image and font files are found.
//
// Every file name the engine is given (sprites, buttons, fonts) is relative to one asset
// root. The root defaults to the repository's assets/ folder (compiled in), is replaced
// by the environment variable BURROW_ASSETS when set, and by setRoot() (the program's
// --assets option). Main thread only.
#pragma once

#include <string>

namespace engine {

class Assets {
public:
    // The current root folder (no trailing slash).
    static const std::string& root();
    static void setRoot(const std::string& folder);
    // root() + "/" + name; absolute names are returned unchanged.
    static std::string resolve(const std::string& name);
    // True when the resolved file exists.
    static bool exists(const std::string& name);
};

} // namespace engine
