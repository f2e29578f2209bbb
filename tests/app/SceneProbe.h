// SceneProbe: finds the elements of a running scene for the scene tests.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Node.h"
#include "engine/ui/Sprite.h"

#include <string>
#include <vector>

namespace probe {

// Every node of type T under `root` (depth first, drawing order).
template <class T>
std::vector<T*> all(engine::Node* root)
{
    std::vector<T*> found;
    if (!root)
        return found;
    for (engine::Node* child : root->getChildren()) {
        if (auto* t = dynamic_cast<T*>(child))
            found.push_back(t);
        auto deeper = all<T>(child);
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    return found;
}

// The text must match exactly. The pointers are borrowed and last only as long as the tree keeps
// the nodes.
inline std::vector<engine::Label*> labelsWithText(engine::Node* root, const std::string& text)
{
    std::vector<engine::Label*> out;
    for (auto* l : all<engine::Label>(root))
        if (l->getString() == text)
            out.push_back(l);
    return out;
}

// Returns the first match in tree order, or null when none has that image.
inline engine::Sprite* spriteWithImage(engine::Node* root, const std::string& file)
{
    for (auto* s : all<engine::Sprite>(root))
        if (s->getTextureFile() == file)
            return s;
    return nullptr;
}

inline engine::Button* buttonWithImage(engine::Node* root, const std::string& file)
{
    for (auto* b : all<engine::Button>(root))
        if (b->getNormalFile() == file)
            return b;
    return nullptr;
}

} // namespace probe
