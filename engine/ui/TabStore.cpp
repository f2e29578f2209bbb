#include "engine/ui/TabStore.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

#include <cstdlib>
#else
#include <map>
#endif

namespace engine {

#ifdef __EMSCRIPTEN__
namespace {
// A private window or a page with storage switched off throws on any access.
EM_JS(char*, burrow_tab_read, (const char* key), {
    try {
        var value = window.sessionStorage.getItem(UTF8ToString(key));
        if (value === null) return 0;
        var size = lengthBytesUTF8(value) + 1;
        var out = _malloc(size);
        stringToUTF8(value, out, size);
        return out;
    } catch (e) {
        return 0;
    }
});

EM_JS(void, burrow_tab_write, (const char* key, const char* text, int remove), {
    try {
        if (remove) window.sessionStorage.removeItem(UTF8ToString(key));
        else window.sessionStorage.setItem(UTF8ToString(key), UTF8ToString(text));
    } catch (e) {
    }
});
} // namespace

std::string TabStore::get(const std::string& key)
{
    char* raw = burrow_tab_read(key.c_str());
    if (!raw)
        return {};
    std::string text(raw);
    std::free(raw);
    return text;
}

void TabStore::set(const std::string& key, const std::string& value) { burrow_tab_write(key.c_str(), value.c_str(), 0); }
void TabStore::remove(const std::string& key) { burrow_tab_write(key.c_str(), "", 1); }
#else
namespace {
std::map<std::string, std::string>& values()
{
    static std::map<std::string, std::string> kept;
    return kept;
}
} // namespace

std::string TabStore::get(const std::string& key)
{
    auto it = values().find(key);
    return it == values().end() ? std::string() : it->second;
}

void TabStore::set(const std::string& key, const std::string& value) { values()[key] = value; }
void TabStore::remove(const std::string& key) { values().erase(key); }
#endif

} // namespace engine
