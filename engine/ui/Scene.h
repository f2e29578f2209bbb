// Scene: the root node of one screen, run by the Director.
//
// Game scenes derive from it, add their elements straight to it in init()/initUI(), and
// tie their scene-wide touch listener to it (it is the bottom of its own tree, so every
// element in it sees a touch first). Its content size is the design size, its anchor
// (0, 0) and position (0, 0): a child at (x, y) sits at design point (x, y).
//
// The Director reports the running scene's className(): by default the class's own name
// without namespace (typeid, demangled), e.g. "Home" for class Home. Override it only to
// report another name. Main thread only.
#pragma once

#include "engine/ui/Node.h"

#include <string>
#include <typeinfo>

namespace engine {

class Scene : public Node {
public:
    static Scene* create();
    // Sets the content size to the design size. Returns false only on failure.
    bool init() override;

    // The name the Director and the script's wait-scene use.
    virtual std::string className() const;

    Scene();
};

// Demangled class name of an object's dynamic type without namespace qualifiers.
std::string demangledClassName(const std::type_info& type);

} // namespace engine
