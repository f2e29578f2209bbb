// Assets: where image and font files are found.
//
// Every file name the engine is given (sprites, buttons, fonts) is relative to one asset
// root. The root defaults to the repository's assets/ folder (compiled in), is replaced
// by the environment variable BURROW_ASSETS when set, and by setRoot() (the program's
// --assets option).
//
// A root may hold its pictures at another resolution than they are drawn at (the
// browser's copy is made smaller for phones): its file design-sizes.txt then lists
// "NAME WIDTH HEIGHT" per picture, the size in design units it stands for. In the
// browser the assets arrive in two parts, the home menu's first: allPresent() says
// whether the rest is in, and showWaiting() shows the page's small progress bar while
// a scene waits for it. Main thread only.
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
    // The design size of a picture listed in design-sizes.txt; false for others.
    static bool designSize(const std::string& name, int& width, int& height);
    // False while part of the assets is still on its way (browser); true natively.
    static bool allPresent();
    static void showWaiting(bool waiting);
};

} // namespace engine
