// Compare: the difference between two msgpack maps as a list of patch
// operations ("add", "remove", "replace"), each addressed by the keys leading to
// it from the root; PatchObject is one such operation and msgdebug prints one
// msgpack value. A toolbox for msgpack-encoded states; no part of the game calls
// it. Pure functions; any thread.
#pragma once

#include <msgpack.hpp>

#include <string>
#include <vector>

struct PatchObject {
    std::vector<std::string> path; // keys from the root map; the last names the entry
    std::string op;                // "add", "remove" or "replace"
    msgpack::object value;         // a view into the new state's zone; nil for "remove"

    PatchObject(const std::vector<std::string>& path, const std::string& op, msgpack::object value);
};

class Compare {
public:
    // A map with no entries: the old side when a newly added nested map is expanded.
    static msgpack::object emptyState;

    // The operations that turn oldState into newState (both msgpack maps). A key
    // that is neither a string nor binary raises msgpack::type_error.
    static std::vector<PatchObject> getPatchList(msgpack::object oldState, msgpack::object newState);

    // Appends the operations for one level, whose keys are path, to patches.
    static void generate(msgpack::object oldMap, msgpack::object newMap, std::vector<PatchObject>* patches,
                         std::vector<std::string> path);

    // Whether map holds an entry with the string key of entry (non-string keys
    // are never found).
    static bool containsKey(msgpack::object_map map, msgpack::object_kv entry);
};

// Writes value in msgpack's text form to standard output, then a newline, and flushes.
void msgdebug(msgpack::object value);
