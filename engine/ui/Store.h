// Store: the persistent key-value store (the last player name and other settings).
//
// One JSON object in a file, by default $XDG_CONFIG_HOME/burrowrun/store.json (else
// ~/.config/burrowrun/store.json); setPath() (the program's --store option) overrides it
// and reloads. Every set writes the whole file atomically (temporary file in the same
// folder, then rename), so a crash never leaves half a file. A file that is not valid
// JSON (or not an object) is renamed to <file>.corrupt, a warning is logged and the store
// starts empty. The file is read at the first use of a value, so a path set before
// that is the only file ever opened. Write failures are logged; the values stay in
// memory. Main thread only.
#pragma once

#include <memory>
#include <string>

namespace engine {

class Store {
public:
    static Store* getInstance();
    // Drops the instance (tests); the next getInstance() reloads from the default path.
    static void destroyInstance();
    static std::string defaultPath();

    void setPath(const std::string& file);
    const std::string& getPath() const { return path_; }

    std::string getStringForKey(const std::string& key, const std::string& defaultValue = "") const;
    void setStringForKey(const std::string& key, const std::string& value);
    int getIntegerForKey(const std::string& key, int defaultValue = 0) const;
    void setIntegerForKey(const std::string& key, int value);
    bool getBoolForKey(const std::string& key, bool defaultValue = false) const;
    void setBoolForKey(const std::string& key, bool value);
    float getFloatForKey(const std::string& key, float defaultValue = 0) const;
    void setFloatForKey(const std::string& key, float value);
    bool hasKey(const std::string& key) const;
    void deleteValueForKey(const std::string& key);
    // Writes now (every set already does); false when the write failed.
    bool flush();

    ~Store();

private:
    Store();
    void load() const;
    // Reads the file on the first use of a value.
    void ensureLoaded() const
    {
        if (!loaded_)
            load();
    }
    struct Data;
    std::unique_ptr<Data> data_;
    std::string path_;
    mutable bool loaded_ = false;
};

} // namespace engine
