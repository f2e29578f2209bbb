// The event lines of a State's listeners.
#include "tools/burrowctl/StateEvents.h"

#include "schema/State.h"

#include <string>
#include <vector>

using netsync::schema::DataChange;
using netsync::schema::MapSchema;

namespace burrowctl {

namespace {

// Attaches lambdas to the state and its two maps that write one flushed line per call. Each map's
// onAdd in turn attaches listeners to the new record, so records are covered as they arrive. This
// helper joins the changed field names with commas for the lines that list fields.
std::string fieldList(const std::vector<DataChange>& changes)
{
    std::string out;
    for (const DataChange& c : changes) {
        if (!out.empty())
            out += ',';
        out += c.field;
    }
    return out;
}

// "LABEL" followed by " LIST" when the list is not empty.
void printChange(std::ostream& out, const std::string& label, const std::vector<DataChange>& changes)
{
    const std::string list = fieldList(changes);
    // The flush lets a reader at the other end of a pipe see each event as it happens.
    out << label << (list.empty() ? "" : " ") << list << '\n' << std::flush;
}

// mapName: "players"; itemName: "player".
template <class R>
void watchMap(MapSchema<R*>& map, std::ostream& out, const std::string& mapName, const std::string& itemName)
{
    map.onAdd = [&out, mapName, itemName](R* record, std::string key) {
        out << mapName << " onAdd " << key << '\n' << std::flush;
        const std::string label = itemName + " " + key;
        record->onChange = [&out, label](std::vector<DataChange> changes) {
            printChange(out, label + " onChange", changes);
        };
        record->onRemove = [&out, label] { out << label << " onRemove\n" << std::flush; };
    };
    map.onChange = [&out, mapName](R*, std::string key) {
        out << mapName << " onChange " << key << '\n' << std::flush;
    };
    map.onRemove = [&out, mapName](R*, std::string key) {
        out << mapName << " onRemove " << key << '\n' << std::flush;
    };
}

} // namespace

void installStateEventPrinter(State& state, std::ostream& out)
{
    state.onChange = [&out](std::vector<DataChange> changes) { printChange(out, "state onChange", changes); };
    // Both map pointers are dereferenced, so they must be set before this is called.
    watchMap(*state.players, out, "players", "player");
    watchMap(*state.mushrooms, out, "mushrooms", "mushroom");
}

} // namespace burrowctl
