// Clipboard: puts a text on the platform's clipboard.
//
// Desktop window: the system clipboard through SDL. Browser: the page's clipboard
// (navigator.clipboard; browsers allow it during a tap). Headless (no display): a
// clipboard of the process's own, so what was copied can still be read back. Used by
// the waiting room's "Copy link". Main thread only.
#pragma once

#include <string>

namespace engine {

class Clipboard {
public:
    // False when the platform refused the text (logged).
    static bool setText(const std::string& text);
    // The clipboard's text ("" when empty or unreadable).
    static std::string getText();
};

} // namespace engine
