// WebStorage: the page's persistent storage (the browser's localStorage) for the
// engine's Store, which keeps its one JSON text there instead of in a file. It stays
// across reloads and visits of the same address. Main thread only.
#pragma once

#include <optional>
#include <string>

namespace engine::web {

// The text kept under key, or nullopt when there is none (or storage is disabled).
std::optional<std::string> storageRead(const std::string& key);
// false when the browser refused (storage full or disabled).
bool storageWrite(const std::string& key, const std::string& text);

} // namespace engine::web
