#include "server/room/StateEncoder.h"

#include "server/room/WireWriter.h"

namespace server {
namespace {

template <class R>
void writeAllFields(const R& rec, std::string& out)
{
    for (const FieldSpec& f : R::kFields) {
        out.push_back(static_cast<char>(f.index));
        rec.writeField(f.index, out);
    }
    out.push_back(static_cast<char>(protocol::RECORD_END));
}

template <class R>
void writeDirtyFields(const R& rec, std::string& out)
{
    const std::uint32_t mask = rec.dirty();
    for (const FieldSpec& f : R::kFields) {
        if (mask & (1u << f.index)) {
            out.push_back(static_cast<char>(f.index));
            rec.writeField(f.index, out);
        }
    }
    out.push_back(static_cast<char>(protocol::RECORD_END));
}

template <class R>
void writeFullMap(const RecordMap<R>& map, std::string& out)
{
    wire::writeInt(out, static_cast<std::int64_t>(map.size()));
    for (const auto& e : map.entries()) {
        wire::writeShortString(out, e.key);
        writeAllFields(*e.record, out);
    }
}

template <class R>
void writeMapPatch(const RecordMap<R>& map, std::string& out)
{
    std::size_t count = map.removed().size();
    for (const auto& e : map.entries())
        if (e.fresh || e.record->dirty())
            ++count;
    wire::writeInt(out, static_cast<std::int64_t>(count));

    // Removals first, by position in the order the clients hold.
    for (const std::string& key : map.removed()) {
        wire::writeInt(out, map.sentPosition(key));
        out.push_back(static_cast<char>(protocol::NIL_VALUE));
    }
    // Then updates and additions in the server's order, so the clients append the
    // new keys in the same order the server holds them.
    for (const auto& e : map.entries()) {
        if (e.fresh) {
            wire::writeShortString(out, e.key);
            writeAllFields(*e.record, out);
        } else if (e.record->dirty()) {
            wire::writeInt(out, map.sentPosition(e.key));
            writeDirtyFields(*e.record, out);
        }
    }
}

} // namespace

std::string encodeFull(const StateRecord& state)
{
    std::string out;
    out.reserve(512);
    out.push_back(static_cast<char>(StateRecord::kPlayersIndex));
    writeFullMap(state.players, out);
    out.push_back(static_cast<char>(StateRecord::kMushroomsIndex));
    writeFullMap(state.mushrooms, out);
    for (const FieldSpec& f : StateRecord::kFields) {
        if (f.type == "map")
            continue;
        out.push_back(static_cast<char>(f.index));
        state.writeField(f.index, out);
    }
    return out;
}

std::string encodePatch(const StateRecord& state)
{
    std::string out;
    if (state.players.changed()) {
        out.push_back(static_cast<char>(StateRecord::kPlayersIndex));
        writeMapPatch(state.players, out);
    }
    if (state.mushrooms.changed()) {
        out.push_back(static_cast<char>(StateRecord::kMushroomsIndex));
        writeMapPatch(state.mushrooms, out);
    }
    const std::uint32_t mask = state.dirty();
    for (const FieldSpec& f : StateRecord::kFields) {
        if (f.type == "map" || !(mask & (1u << f.index)))
            continue;
        out.push_back(static_cast<char>(f.index));
        state.writeField(f.index, out);
    }
    return out;
}

void commit(StateRecord& state)
{
    state.players.commit();
    state.mushrooms.commit();
    state.clearDirty();
}

} // namespace server
