// Test fixtures for the engine UI tests: a temporary asset folder with small generated
// images, and the path of a TrueType font (the game's, else a system one).
#pragma once

#include "engine/ui/Types.h"

#include <string>

namespace enginetest {

class TempAssets {
public:
    TempAssets();
    ~TempAssets();
    const std::string& dir() const { return dir_; }
    // Writes a w x h PNG of one colour under the folder; returns its name.
    std::string image(const std::string& name, int w, int h, engine::Color4B color) const;

private:
    std::string dir_;
    std::string oldRoot_;
};

// Absolute path of a usable font, or "" when none is installed.
std::string fontPath();

} // namespace enginetest
