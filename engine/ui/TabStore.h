// TabStore: values kept for this browser tab only: the page's sessionStorage, which a
// reload keeps and another tab, a new visit or a closed tab does not have. A native
// program keeps them in memory for its own run. For secrets that must never reach a
// URL or outlive the tab (a seat token). Main thread only.
#pragma once

#include <string>

namespace engine {

class TabStore {
public:
    // The value under key, or "" when there is none (or storage is switched off).
    static std::string get(const std::string& key);
    static void set(const std::string& key, const std::string& value);
    static void remove(const std::string& key);
};

} // namespace engine
