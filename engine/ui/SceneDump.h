// SceneDump: the running scene's node tree as one JSON object, so that a test or a tool
// outside the process can see what is on the screen.
//
// Each node: "class" (its C++ class without namespaces), "image" (the picture's file
// name, for sprites and buttons), "text" (labels), "x" and "y" (the world centre of
// the node in design units), "visible", "opacity" (its own, 0-255) and "children".
// The message boxes shown over the scene are appended to the root's children. Used by
// the script driver's "dump FILE". Main thread only.
#pragma once

#include <string>

namespace engine {

class Node;

// The tree under `root` as JSON text (the running scene and its boxes when null).
std::string dumpScene(const Node* root = nullptr);
// Writes dumpScene() to `file`; false when the file cannot be written.
bool dumpSceneToFile(const std::string& file);

} // namespace engine
