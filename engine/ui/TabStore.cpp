#include "engine/ui/TabStore.h"

#ifdef __EMSCRIPTEN__
#include "engine/backends/web/WebStorage.h"
#else
#include <map>
#endif

namespace engine {

#ifdef __EMSCRIPTEN__
std::string TabStore::get(const std::string& key)
{
    return web::storageRead(web::PageStorage::Session, key).value_or(std::string());
}

void TabStore::set(const std::string& key, const std::string& value)
{
    (void)web::storageWrite(web::PageStorage::Session, key, value);
}

void TabStore::remove(const std::string& key) { web::storageRemove(web::PageStorage::Session, key); }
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
