// MessageBox: the native message box shown to the player (wrong room id).
//
// With a window: SDL's simple message box (modal). Headless or with no view: the line
// "MESSAGE BOX: TEXT" on standard output. Every box is also recorded so that tests can
// read what was shown. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct MessageBoxRecord {
    std::string text;
    std::string title;
};

void messageBox(const char* text, const char* title);
const std::vector<MessageBoxRecord>& messageBoxHistory();
void clearMessageBoxHistory();

} // namespace engine
