/*
 * Gives a scene root the design size and a zero anchor, and turns a runtime type into the bare
 * class name under which scenes are reported.
 */
#include "engine/ui/Scene.h"

#include "engine/ui/Director.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace engine {

Scene::Scene() { setAnchorPoint(Vec2(0, 0)); }

Scene* Scene::create() { return createAutoreleased<Scene>(); }

bool Scene::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Scene::className() const { return demangledClassName(typeid(*this)); }

std::string demangledClassName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates with malloc, hence std::free; if it fails, the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string full = (status == 0 && name) ? name.get() : type.name();
    // Drop template arguments and namespaces: "ns::Home" -> "Home".
    if (auto lt = full.find('<'); lt != std::string::npos)
        full.erase(lt);
    // Must follow the template cut, since arguments may hold "::" too: "ns::Box<a::B>" becomes
    // "ns::Box", then "Box".
    if (auto colon = full.rfind("::"); colon != std::string::npos)
        full.erase(0, colon + 2);
    return full;
}

} // namespace engine
