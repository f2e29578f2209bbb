/*
 * Walks a node tree depth first and builds one nested JSON object per node, which is returned as
 * text or written to a file. Without a given root it starts at the running scene and adds the
 * Director's modal boxes after the scene's own children. The ordered JSON type keeps keys in the
 * order they are set.
 */
#include "engine/ui/SceneDump.h"

#include "engine/ui/Button.h"
#include "engine/ui/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <typeinfo>

namespace engine {

namespace {

std::string fileName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

nlohmann::ordered_json describe(const Node* node)
{
    nlohmann::ordered_json j;
    j["class"] = demangledClassName(typeid(*node));
    if (auto* sprite = dynamic_cast<const Sprite*>(node))
        j["image"] = fileName(sprite->getTextureFile());
    else if (auto* button = dynamic_cast<const Button*>(node))
        j["image"] = fileName(button->getNormalFile());
    // Tested apart from the picture types, so a text entry doesn't depend on the outcome of those
    // casts.
    if (auto* label = dynamic_cast<const Label*>(node))
        j["text"] = label->getString();
    const Size size = node->getContentSize();
    // Half the content size is the centre in the node's own space, e.g. (50, 20) for 100x40, so
    // the anchor needs no separate handling.
    const Vec2 centre = node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    j["x"] = centre.x;
    j["y"] = centre.y;
    j["visible"] = node->isVisible();
    j["opacity"] = static_cast<int>(node->getOpacity());
    nlohmann::ordered_json children = nlohmann::ordered_json::array();
    for (const Node* child : node->getChildren())
        children.push_back(describe(child));
    j["children"] = std::move(children);
    return j;
}

} // namespace

std::string dumpScene(const Node* root)
{
    Director* d = Director::getInstance();
    const bool running = root == nullptr;
    if (running)
        root = d->getRunningScene();
    // Leaves before the modals are read: with no scene running, open boxes are not listed either.
    if (!root)
        return "{}";
    nlohmann::ordered_json j = describe(root);
    if (running)
        for (const Node* box : d->modals())
            j["children"].push_back(describe(box));
    return j.dump();
}

bool dumpSceneToFile(const std::string& file)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << dumpScene() << '\n';
    // Buffered output may fail only when it reaches the disk, so the result is taken after the
    // flush.
    return static_cast<bool>(out.flush());
}

} // namespace engine
