// WebStorage: the page's storages. The browser's localStorage keeps the engine's
// Store (its one JSON text there instead of in a file) across reloads and visits of
// the same address; its sessionStorage keeps TabStore's values for this tab only.
// Main thread only.
#pragma once

#include <optional>
#include <string>

namespace engine::web {

enum class PageStorage {
    Local,   // window.localStorage
    Session, // window.sessionStorage
};

// The text kept under key, or nullopt when there is none (or storage is disabled).
std::optional<std::string> storageRead(PageStorage storage, const std::string& key);
// false when the browser refused (storage full or disabled).
bool storageWrite(PageStorage storage, const std::string& key, const std::string& text);
// Nothing happens when storage is disabled.
void storageRemove(PageStorage storage, const std::string& key);

} // namespace engine::web
