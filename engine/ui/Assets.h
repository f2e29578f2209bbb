// Assets: where image and font files are found.
//
// Every file name the engine is given (sprites, buttons, fonts) is relative to one asset
// root. The root defaults to the repository's assets/ folder (compiled in), is replaced
// by the environment variable BURROW_ASSETS when set, and by setRoot() (the program's
// --assets option).
//
// A root may hold its pictures at another resolution than they are drawn at (the
// browser's copy is made smaller for phones): its file design-sizes.txt then lists
// "NAME WIDTH HEIGHT [STORED]" per picture, the size in design units it stands for
// and, when the picture was written in another format (the browser's are WebP), the
// file under the root that holds it. In the browser the assets arrive in numbered
// parts, the home menu's (0) first and the others after it: present(part) says
// whether a part is in, and showWaiting() shows the page's small progress bar while
// a scene waits for one. Main thread only.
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
    // The file that holds picture `name`: its STORED name in design-sizes.txt, else
    // the name itself.
    static std::string storedAs(const std::string& name);
    // False while asset part `part` is still on its way (browser); true natively.
    static bool present(int part);
    // Shows (or hides) the page's progress bar of part `part`.
    static void showWaiting(bool waiting, int part);
};

} // namespace engine
