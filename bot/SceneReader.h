// SceneReader: what a player can see on the running scene, found by walking its nodes:
// buttons, toggles and text fields by their pictures and places, labels by their text.
//
// Used by UiBot to decide where to tap; it only reads the scene graph (nothing is
// called on a scene). Positions are design (world) coordinates, ready for the touch
// dispatch. Main thread only.
#pragma once

#include "engine/ui/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace engine {
class Node;
class Label;
class TextField;
class MenuItemToggle;
} // namespace engine

namespace burrow::bot {

// True when the node and all its ancestors are visible and it is not fully transparent.
bool isShown(const engine::Node* node);

// World centre of a node.
engine::Vec2 worldCentre(const engine::Node* node);

// The centre of a shown, enabled button whose picture file ends with `image`
// (for example "btn-start-now.png"), or nothing.
std::optional<engine::Vec2> findButton(const engine::Node* root, const std::string& image);

// The centre of the first shown, enabled button under `root`, or nothing.
std::optional<engine::Vec2> findAnyButton(const engine::Node* root);

// Shown text fields, top of the screen first.
std::vector<engine::TextField*> findTextFields(const engine::Node* root);

// The first shown toggle, or null.
engine::MenuItemToggle* findToggle(const engine::Node* root);

// The text of the first shown label whose text starts with `prefix`, or nothing.
std::optional<std::string> findLabelText(const engine::Node* root, const std::string& prefix);

// True when a shown sprite's picture file ends with `image`.
bool showsPicture(const engine::Node* root, const std::string& image);

} // namespace burrow::bot
