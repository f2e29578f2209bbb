#include "engine/backends/web/WebStorage.h"

#include <emscripten/emscripten.h>

#include <cstdlib>

namespace engine::web {

namespace {
// A private window or a page with storage switched off throws on any access.
// clang-format off
EM_JS(char*, burrow_storage_read, (int session, const char* key), {
    try {
        var storage = session ? window.sessionStorage : window.localStorage;
        var value = storage.getItem(UTF8ToString(key));
        if (value === null) return 0;
        var size = lengthBytesUTF8(value) + 1;
        var out = _malloc(size);
        stringToUTF8(value, out, size);
        return out;
    } catch (e) {
        return 0;
    }
});
// clang-format on

// text null: the key is removed.
// clang-format off
EM_JS(int, burrow_storage_write, (int session, const char* key, const char* text), {
    try {
        var storage = session ? window.sessionStorage : window.localStorage;
        if (text) storage.setItem(UTF8ToString(key), UTF8ToString(text));
        else storage.removeItem(UTF8ToString(key));
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

int isSession(PageStorage storage) { return storage == PageStorage::Session ? 1 : 0; }
} // namespace

std::optional<std::string> storageRead(PageStorage storage, const std::string& key)
{
    char* raw = burrow_storage_read(isSession(storage), key.c_str());
    if (!raw)
        return std::nullopt;
    std::string text(raw);
    std::free(raw);
    return text;
}

bool storageWrite(PageStorage storage, const std::string& key, const std::string& text)
{
    return burrow_storage_write(isSession(storage), key.c_str(), text.c_str()) != 0;
}

void storageRemove(PageStorage storage, const std::string& key)
{
    (void)burrow_storage_write(isSession(storage), key.c_str(), nullptr);
}

} // namespace engine::web
