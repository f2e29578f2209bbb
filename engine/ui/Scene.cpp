#include "engine/ui/Scene.h"

#include "engine/ui/Director.h"

#include <cctype>
#include <cstring>

namespace engine {

Scene::Scene() { setAnchorPoint(Vec2(0, 0)); }

Scene* Scene::create() { return createAutoreleased<Scene>(); }

bool Scene::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Scene::className() const { return demangledClassName(typeid(*this)); }

// Read from the type's name in the compilers' (Itanium) form, "4Home" or
// "N2ns4HomeE" or "N2ns3BoxIiEE": the last name of the nesting, its template
// arguments dropped; a name in another form is returned as it is. (The C++ runtime's
// whole demangler would add 46 KB to the browser's download for this.)
std::string demangledClassName(const std::type_info& type)
{
    const char* const raw = type.name();
    const char* p = raw;
    const char* const end = raw + std::strlen(raw);
    const bool nested = *p == 'N';
    if (nested)
        ++p;
    std::string last;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        std::size_t n = 0;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
            n = n * 10 + std::size_t(*p++ - '0');
        if (n == 0 || n > std::size_t(end - p))
            return raw;
        last.assign(p, n);
        p += n;
        if (*p != 'I')
            continue;
        // Template arguments: skipped to their closing E (names inside are counted
        // out by their lengths, so their letters are not taken for markers).
        int depth = 0;
        do {
            if (std::isdigit(static_cast<unsigned char>(*p))) {
                std::size_t skip = 0;
                while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
                    skip = skip * 10 + std::size_t(*p++ - '0');
                if (skip > std::size_t(end - p))
                    return raw;
                p += skip;
                continue;
            }
            if (*p == 'L') { // a literal, "Li3E": its digits are no length
                while (p < end && *p != 'E')
                    ++p;
                if (p < end)
                    ++p;
                continue;
            }
            if (*p == 'I' || *p == 'N')
                ++depth;
            else if (*p == 'E')
                --depth;
            ++p;
        } while (p < end && depth > 0);
    }
    if (last.empty() || (nested ? *p != 'E' : p != end))
        return raw;
    return last;
}

} // namespace engine
