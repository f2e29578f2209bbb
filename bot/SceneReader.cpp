#include "bot/SceneReader.h"

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Menu.h"
#include "engine/ui/Node.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/TextField.h"

#include <algorithm>
#include <functional>

namespace burrow::bot {

namespace {

// The size test comes first because the subtraction would wrap round for a text shorter than the
// tail.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Visits every shown node below root (root included), depth first in drawing order.
void walkShown(const engine::Node* root, const std::function<void(const engine::Node*)>& visit)
{
    // Returning before the children are visited drops the whole branch under a hidden or
    // transparent node. Ancestors of root are not looked at; isShown does climb to them.
    if (!root || !root->isVisible() || root->getDisplayedOpacity() == 0)
        return;
    visit(root);
    for (const engine::Node* child : root->getChildren())
        walkShown(child, visit);
}

} // namespace

bool isShown(const engine::Node* node)
{
    if (!node || node->getDisplayedOpacity() == 0)
        return false;
    // Visibility is checked all the way up, while opacity is read from the node itself only.
    for (const engine::Node* n = node; n; n = n->getParent())
        if (!n->isVisible())
            return false;
    return true;
}

engine::Vec2 worldCentre(const engine::Node* node)
{
    const engine::Size s = node->getContentSize();
    // The half size is a point in the node's own space, so the conversion accounts for where the
    // node sits in the tree.
    return node->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

std::optional<engine::Vec2> findButton(const engine::Node* root, const std::string& image)
{
    std::optional<engine::Vec2> found;
    walkShown(root, [&](const engine::Node* n) {
        if (found)
            return;
        if (const auto* b = dynamic_cast<const engine::Button*>(n);
            b && b->isEnabled() && endsWith(b->getNormalFile(), image))
            found = worldCentre(b);
    });
    return found;
}

std::optional<engine::Vec2> findAnyButton(const engine::Node* root) { return findButton(root, ""); }

std::vector<engine::TextField*> findTextFields(const engine::Node* root)
{
    std::vector<engine::TextField*> fields;
    walkShown(root, [&](const engine::Node* n) {
        if (auto* f = dynamic_cast<const engine::TextField*>(n))
            fields.push_back(const_cast<engine::TextField*>(f));
    });
    std::stable_sort(fields.begin(), fields.end(), [](const engine::TextField* a, const engine::TextField* b) {
        return worldCentre(a).y > worldCentre(b).y;
    });
    return fields;
}

engine::MenuItemToggle* findToggle(const engine::Node* root)
{
    engine::MenuItemToggle* found = nullptr;
    walkShown(root, [&](const engine::Node* n) {
        if (!found)
            if (auto* t = dynamic_cast<const engine::MenuItemToggle*>(n))
                found = const_cast<engine::MenuItemToggle*>(t);
    });
    return found;
}

std::optional<std::string> findLabelText(const engine::Node* root, const std::string& prefix)
{
    std::optional<std::string> found;
    walkShown(root, [&](const engine::Node* n) {
        if (found)
            return;
        // The whole text is returned, prefix included; the caller cuts it off.
        if (const auto* l = dynamic_cast<const engine::Label*>(n); l && l->getString().rfind(prefix, 0) == 0)
            found = l->getString();
    });
    return found;
}

bool showsPicture(const engine::Node* root, const std::string& image)
{
    bool found = false;
    walkShown(root, [&](const engine::Node* n) {
        if (const auto* s = dynamic_cast<const engine::Sprite*>(n); s && endsWith(s->getTextureFile(), image))
            found = true;
    });
    return found;
}

} // namespace burrow::bot
