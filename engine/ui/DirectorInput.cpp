// The Director's input routing: a new touch goes to the running scene, or to the top
// modal node while one is shown; moves and ends follow the touch that began; keys go to
// the text field whose keyboard is open. Touches are dropped while a transition runs,
// before a scene runs and (new ones) while the application is in the background.
#include "engine/ui/Director.h"

#include "engine/ui/Scene.h"
#include "engine/ui/TextField.h"

namespace engine {

void Director::touchDown(const Vec2& location, int id)
{
    Scene* running = scenes_.running();
    if (!running || isInTransition() || !animating_)
        return;
    dispatcher_.touchBegan(id, location, modals_.empty() ? static_cast<Node*>(running) : modals_.back());
}

void Director::touchMove(const Vec2& location, int id)
{
    if (isInTransition())
        return;
    dispatcher_.touchMoved(id, location);
}

void Director::touchUp(const Vec2& location, int id)
{
    if (isInTransition())
        return;
    dispatcher_.touchEnded(id, location);
}

void Director::touchCancel(int id) { dispatcher_.touchCancelled(id); }

bool Director::insertText(const std::string& utf8)
{
    TextField* f = TextField::attachedField();
    if (!f)
        return false;
    f->insertText(utf8);
    return true;
}

bool Director::keyEnter()
{
    TextField* f = TextField::attachedField();
    if (!f)
        return false;
    f->detachWithIME();
    return true;
}

bool Director::keyBackspace()
{
    TextField* f = TextField::attachedField();
    if (!f)
        return false;
    f->deleteBackward();
    return true;
}

} // namespace engine
