#include "engine/ui/MessageBox.h"

#include "engine/ui/Director.h"
#include "engine/ui/View.h"

#include <cstdio>

namespace engine {

namespace {
std::vector<MessageBoxRecord>& history()
{
    static std::vector<MessageBoxRecord> records;
    return records;
}
} // namespace

void messageBox(const char* text, const char* title)
{
    const std::string t = text ? text : "";
    const std::string caption = title ? title : "";
    history().push_back(MessageBoxRecord{t, caption});
    View* view = Director::getInstance()->getView();
    if (view && !view->isHeadless()) {
        view->showMessageBox(caption, t);
        return;
    }
    std::printf("MESSAGE BOX: %s\n", t.c_str());
    std::fflush(stdout);
}

const std::vector<MessageBoxRecord>& messageBoxHistory() { return history(); }

void clearMessageBoxHistory() { history().clear(); }

} // namespace engine
