#include "engine/ui/Store.h"

#include "engine/core/Log.h"
#ifdef __EMSCRIPTEN__
#include "engine/backends/web/WebStorage.h"
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

namespace engine {

struct Store::Data {
    nlohmann::json values = nlohmann::json::object();
};

namespace {
std::unique_ptr<Store>& storeSlot()
{
    static std::unique_ptr<Store> store;
    return store;
}

// Writes bytes to a temporary file next to `path`, syncs it and renames it over `path`.
bool writeAtomically(const std::string& path, const std::string& bytes, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(path);
    // The error code is not checked: if the folder is still absent, the open below fails and
    // reports it.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // Staying in the target's folder keeps both names on one file system, which rename needs; the
    // process id keeps two running programs from writing the same temporary file.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    // write() may take fewer bytes than asked. With 100 bytes and 60 accepted, the next call
    // starts at offset 60 and sends the other 40; a call interrupted by a signal is repeated from
    // the same offset.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The message is built before the clean-up, since close and unlink may change errno.
            error = std::string("cannot write ") + temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += std::size_t(n);
    }
    // Synced before the rename, so that the final name does not come to point at data that a power
    // loss could still drop.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = std::string("cannot finish ") + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace ") + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
} // namespace

Store* Store::getInstance()
{
    auto& slot = storeSlot();
    if (!slot) {
        slot.reset(new Store());
        // Only the path is set here; no file is opened until a value is used or setPath() is
        // called.
        slot->path_ = defaultPath();
    }
    return slot.get();
}

void Store::destroyInstance() { storeSlot().reset(); }

std::string Store::defaultPath()
{
    // A variable that is set but empty counts as unset, which avoids a path starting at the root
    // folder.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return std::string(xdg) + "/burrowrun/store.json";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.config/burrowrun/store.json";
    return "burrowrun-store.json";
}

Store::Store() : data_(std::make_unique<Data>()) {}
Store::~Store() = default;

void Store::setPath(const std::string& file)
{
    // Reads the new file at once and drops the values held in memory, including those an earlier
    // failed flush left only there.
    path_ = file;
    load();
}

void Store::load() const
{
    loaded_ = true;
    data_->values = nlohmann::json::object();
#ifdef __EMSCRIPTEN__
    // In the browser the store is the page's storage, under the file's name.
    if (auto text = web::storageRead(web::PageStorage::Local, path_)) {
        nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object())
            data_->values = std::move(parsed);
        else
            log("Store: the page's stored values under %s are not valid; started empty", path_.c_str());
    }
    return;
#endif
    std::error_code ec;
    if (std::filesystem::is_directory(path_, ec)) {
        log("Store: %s is a folder, not a store file; started empty", path_.c_str());
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return; // no file yet: an empty store
    std::stringstream buffer;
    buffer << in.rdbuf();
    in.close();
    const std::string text = buffer.str();
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        data_->values = std::move(parsed);
        return;
    }
    const std::string aside = path_ + ".corrupt";
    if (::rename(path_.c_str(), aside.c_str()) == 0)
        log("Store: %s is not a valid store file; kept it as %s and started empty", path_.c_str(), aside.c_str());
    else
        log("Store: %s is not a valid store file (and could not be renamed: %s); started empty", path_.c_str(),
            std::strerror(errno));
}

bool Store::flush()
{
    ensureLoaded();
    std::string error;
    // Text that is not valid UTF-8 (a typed name, say) is written with U+FFFD in place
    // of the bad bytes rather than failing the write.
    const std::string text = data_->values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
#ifdef __EMSCRIPTEN__
    if (!web::storageWrite(web::PageStorage::Local, path_, text)) {
        log("Store: the browser refused to keep the values; they stay in memory only");
        return false;
    }
    return true;
#endif
    if (!writeAtomically(path_, text, error)) {
        log("Store: %s; the values stay in memory only", error.c_str());
        return false;
    }
    return true;
}

std::string Store::getStringForKey(const std::string& key, const std::string& defaultValue) const
{
    ensureLoaded();
    auto it = data_->values.find(key);
    // The type is tested first because get() throws on a mismatch.
    return (it != data_->values.end() && it->is_string()) ? it->get<std::string>() : defaultValue;
}

void Store::setStringForKey(const std::string& key, const std::string& value)
{
    ensureLoaded();
    data_->values[key] = value;
    flush();
}

int Store::getIntegerForKey(const std::string& key, int defaultValue) const
{
    ensureLoaded();
    auto it = data_->values.find(key);
    if (it == data_->values.end() || !it->is_number())
        return defaultValue;
    // A hand-edited file may hold any number: saturate instead of overflowing.
    const double value = it->get<double>();
    if (std::isnan(value))
        return defaultValue;
    return static_cast<int>(
        std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

void Store::setIntegerForKey(const std::string& key, int value)
{
    ensureLoaded();
    data_->values[key] = value;
    flush();
}

bool Store::getBoolForKey(const std::string& key, bool defaultValue) const
{
    ensureLoaded();
    auto it = data_->values.find(key);
    return (it != data_->values.end() && it->is_boolean()) ? it->get<bool>() : defaultValue;
}

void Store::setBoolForKey(const std::string& key, bool value)
{
    ensureLoaded();
    data_->values[key] = value;
    flush();
}

float Store::getFloatForKey(const std::string& key, float defaultValue) const
{
    ensureLoaded();
    auto it = data_->values.find(key);
    return (it != data_->values.end() && it->is_number()) ? it->get<float>() : defaultValue;
}

void Store::setFloatForKey(const std::string& key, float value)
{
    ensureLoaded();
    data_->values[key] = value;
    flush();
}

bool Store::hasKey(const std::string& key) const
{
    ensureLoaded();
    // True for a value of any type, so a typed getter may still return its default for this key.
    return data_->values.contains(key);
}

void Store::deleteValueForKey(const std::string& key)
{
    ensureLoaded();
    // Deleting an absent key changes nothing and writes no file.
    if (data_->values.erase(key) > 0)
        flush();
}

} // namespace engine
