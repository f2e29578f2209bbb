#include "engine/ui/Clipboard.h"

#include "engine/core/Log.h"

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page's clipboard; an older browser without navigator.clipboard gets the hidden
// text-area copy.
// clang-format off
EM_JS(void, burrow_clipboard_write, (const char* text), {
    const t = UTF8ToString(text);
    if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(t).catch(function() {});
        return;
    }
    const area = document.createElement("textarea");
    area.value = t;
    document.body.appendChild(area);
    area.select();
    try { document.execCommand("copy"); } catch (e) {}
    document.body.removeChild(area);
});
// clang-format on
#endif

namespace engine {
namespace {

// The process's own clipboard where there is no system one (and the browser's last
// text, which the page cannot read back without asking the player).
std::string& ownClipboard()
{
    static std::string text;
    return text;
}

} // namespace

bool Clipboard::setText(const std::string& text)
{
    ownClipboard() = text;
#ifdef __EMSCRIPTEN__
    burrow_clipboard_write(text.c_str());
    return true;
#else
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return true; // headless: the process's clipboard only
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        log("Clipboard: cannot copy: %s", SDL_GetError());
        return false;
    }
    return true;
#endif
}

std::string Clipboard::getText()
{
#ifndef __EMSCRIPTEN__
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
    }
#endif
    return ownClipboard();
}

} // namespace engine
