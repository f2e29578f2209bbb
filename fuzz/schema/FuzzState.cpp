// Fuzz target: splits its input into a sequence of state messages and applies
// them to one State whose listeners log, replace themselves and change the maps
// while the decoder runs. Input: one byte of listener flags, then messages, each
// a two-byte little-endian length and that many bytes (the last one may be
// short). Decode errors are expected; crashes and sanitizer reports are not.
#include "schema/State.h"
#include "tools/burrowctl/StateJson.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using netsync::schema::DataChange;

namespace {

enum Flags : std::uint8_t {
    kLog = 1,         // every listener, records added to the maps included
    kMutate = 2,      // map listeners erase entries and clear the map
    kSelfReplace = 4, // the state's onChange clears itself while it runs
    kBudget = 8,      // decode within tight limits, which must then hold
};

struct Harness {
    State state;
    std::uint8_t flags;
    std::size_t events = 0;

    explicit Harness(std::uint8_t f) : flags(f)
    {
        if (flags & kLog) {
            state.onChange = [this](std::vector<DataChange> c) {
                events += c.size() + 1;
                if (this->flags & kSelfReplace)
                    state.onChange = nullptr;
            };
            watch(*state.players);
            watch(*state.mushrooms);
        }
    }

    template <class R>
    void watch(netsync::schema::MapSchema<R*>& map)
    {
        map.onAdd = [this, &map](R* record, std::string key) {
            events += key.size();
            record->onChange = [this](std::vector<DataChange> c) { events += c.size(); };
            record->onRemove = [this] { ++events; };
            if ((flags & kMutate) && map.items.size() > 3)
                map.items.erase(std::string(map.items.begin()->first));
        };
        map.onChange = [this, &map](R* record, std::string) {
            if (record != nullptr)
                events += static_cast<std::size_t>(record->x != 0);
            if ((flags & kMutate) && !map.items.empty())
                map.items.erase(std::string(map.items.nth(map.items.size() - 1)->first));
        };
        map.onRemove = [this, &map](R*, std::string) {
            ++events;
            if (flags & kMutate)
                map.items.clear();
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Harness h(data[0]);
    netsync::schema::DecodeBudget budget;
    budget.limits.maxEntries = 4;
    budget.limits.maxStateBytes = 16 << 10;
    netsync::schema::DecodeBudget* limits = (data[0] & kBudget) ? &budget : nullptr;
    std::size_t at = 1;
    while (at < size) {
        std::size_t length = data[at];
        if (at + 1 < size)
            length |= static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        if (at > size)
            break;
        if (length > size - at)
            length = size - at;
        try {
            h.state.decode(data + at, static_cast<int>(length), nullptr, limits);
        } catch (const std::exception&) {
            // Rejected input; the state keeps what was written and takes the next message.
        }
        if (limits && (h.state.players->items.size() > 4 || h.state.mushrooms->items.size() > 4 ||
                       budget.usedBytes > budget.limits.maxStateBytes))
            __builtin_trap(); // a limit did not hold
        at += length;
    }
    const std::string json = burrowctl::stateJson(h.state);
    return json.empty() ? -1 : 0;
}
