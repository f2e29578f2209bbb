/*
 * Bridges C++ strings to the browser's localStorage through two small JavaScript functions, which
 * turn exceptions into a 0 result that the C++ wrappers report as nullopt or false.
 */
#include "engine/backends/web/WebStorage.h"

#include <emscripten/emscripten.h>

#include <cstdlib>

namespace engine::web {

namespace {
// A private window or a page with storage switched off throws on any access.
EM_JS(char*, burrow_storage_read, (const char* key), {
    try {
        var value = window.localStorage.getItem(UTF8ToString(key));
        if (value === null) return 0;
        // Counts UTF-8 bytes, not characters, plus the terminating zero: "é" needs 3.
        var size = lengthBytesUTF8(value) + 1;
        var out = _malloc(size);
        stringToUTF8(value, out, size);
        return out;
    } catch (e) {
        return 0;
    }
});

EM_JS(int, burrow_storage_write, (const char* key, const char* text), {
    try {
        window.localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
        return 1;
    } catch (e) {
        return 0;
    }
});
} // namespace

std::optional<std::string> storageRead(const std::string& key)
{
    char* raw = burrow_storage_read(key.c_str());
    // Null means no value; a stored empty text still arrives as an allocated string, which must be
    // freed here after copying.
    if (!raw)
        return std::nullopt;
    std::string text(raw);
    std::free(raw);
    return text;
}

bool storageWrite(const std::string& key, const std::string& text)
{
    return burrow_storage_write(key.c_str(), text.c_str()) != 0;
}

} // namespace engine::web
