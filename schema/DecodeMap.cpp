// The decoder's maps: a map field's entries by key or by position in the key snapshot
// (the keys as they stood when the map value began, see MapFrame), moved entries, and
// records or values added, changed and removed, each reported to the map's listeners.
#include "schema/DecodeContext.h"

namespace netsync::schema::detail {

int Decoder::map(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field)
{
    const int at = ctx.offset();
    MapSchema<char*>* view = s.getMap(field);
    if (view == nullptr)
        throw DecodeError(recordName(s) + " has no map for field '" + field + "'", at);
    const MapInfo& info = view->elementInfo();
    const int count = toInt(readNumber(ctx));

    auto child = s.childTypes.find(index);
    const bool records = child != s.childTypes.end();
    if (records &&
        (info.records == nullptr || (*info.pointee != typeid(char) && std::type_index(*info.pointee) != child->second)))
        throw DecodeError(
            "the map of field '" + field + "' does not hold " + demangled(child->second.name()) + " records", at);

    MapFrame frame(ctx, view, info);
    bool moved = false;
    bool haveKind = false;
    Kind kind = Kind::String;
    std::string keyText;

    for (int k = 0; k < count; ++k) {
        if (ctx.offset() >= ctx.total || ctx.bytes[ctx.offset()] == protocol::RECORD_END)
            break;

        bool hasPrevious = false;
        int previous = -1;
        if (ctx.at(protocol::INDEX_MOVED)) {
            ++ctx.offset();
            const int previousAt = ctx.offset();
            previous = toInt(readNumber(ctx));
            if (previous < 0 || previous >= frame.size)
                throw DecodeError("previous key position " + std::to_string(previous) +
                                      " is outside the key snapshot (" + std::to_string(frame.size) +
                                      " keys) for field '" + field + "'",
                                  previousAt);
            // An empty previous key means "no previous key", like no INDEX_MOVED at all.
            hasPrevious = !frame.key(previous).empty();
            moved = true;
        }

        ctx.need(1, "map key");
        const int keyAt = ctx.offset();
        const unsigned char first = ctx.bytes[keyAt];
        const bool keyIsNumber = first < 0x80 || (first >= 0xCA && first <= 0xD3);
        int keyPosition = -1;
        if (keyIsNumber) {
            keyPosition = toInt(readNumber(ctx));
            if (keyPosition < 0 || keyPosition >= frame.size)
                throw DecodeError("key position " + std::to_string(keyPosition) + " is outside the key snapshot (" +
                                      std::to_string(frame.size) + " keys) for field '" + field + "'",
                                  keyAt);
        } else {
            readString(ctx, keyText);
        }
        // Resolved at each use: freezing the snapshot moves number keys into it.
        auto key = [&]() -> const std::string& { return keyIsNumber ? frame.key(keyPosition) : keyText; };

        if (!records) {
            const bool isNew = moved ? (!hasPrevious && keyIsNumber) : !info.has(view, key());
            if (!haveKind) {
                auto element = s.elementTypes.find(index);
                if (element == s.elementTypes.end())
                    throw DecodeError("field '" + field + "' of " + recordName(s) + " has no element type", keyAt);
                if (!kindOf(element->second, &kind))
                    invalidType(element->second);
                withKind(kind, [&](auto kk) {
                    using T = typename KindType<decltype(kk)::value>::type;
                    if (*info.element != typeid(T))
                        throw DecodeError(
                            "the map of field '" + field + "' does not hold " + element->second + " values", keyAt);
                });
                haveKind = true;
            }
            withKind(kind, [&](auto kk) {
                valueEntry<decltype(kk)::value>(ctx, view, frame, hasPrevious, previous, key(), isNew, field);
            });
            continue;
        }

        // One lookup of the key serves the whole entry while no map may have changed.
        const MapRecordOps& ops = *info.records;
        bool present = false;
        Schema* existing;
        if (keyIsNumber && !frame.frozen) {
            // The snapshot is still the live map: the position names the entry.
            existing = ops.at(view, keyPosition);
            present = true;
        } else {
            existing = ops.find(view, key(), &present);
        }
        unsigned lookedUp = ctx.epoch;
        bool isNew = moved ? (!hasPrevious && keyIsNumber) : !present;

        Schema* record = nullptr;
        if (isNew) {
            record = create(s, ctx, child->second);
        } else if (hasPrevious) {
            bool found = false;
            record = ops.find(view, frame.key(previous), &found);
            if (!found)
                throw DecodeError(
                    "previous key '" + frame.key(previous) + "' is not in the map of field '" + field + "'", keyAt);
        } else {
            record = existing;
        }

        if (ctx.at(protocol::NIL_VALUE)) {
            ++ctx.offset();
            if (record != nullptr)
                fire(ctx, record->onRemove);
            if (ops.listens(view, Event::Remove)) {
                ctx.freeze();
                ops.notify(view, Event::Remove, record, key());
            }
            ctx.freeze();
            if (info.has(view, key()))
                ctx.refund(DecodeLimits::kEntryBytes + key().size());
            info.erase(view, key());
            continue;
        }
        if (record == nullptr) {
            record = create(s, ctx, child->second);
            isNew = true;
        }
        part(*record, ctx);
        if (lookedUp != ctx.epoch)
            present = info.has(view, key()); // listeners ran: look again
        if (!present) {
            ctx.roomFor(info.size(view), "map", field);
            ctx.charge(DecodeLimits::kEntryBytes + key().size());
            ctx.freeze();
            ops.insert(view, key(), record);
        }
        const Event event = isNew ? Event::Add : Event::Change;
        if (ops.listens(view, event)) {
            ctx.freeze();
            ops.notify(view, event, record, key());
        }
    }
    s.setMap(field, view);
    return count;
}

template <Kind K>
void Decoder::valueEntry(DecodeContext& ctx, MapSchema<char*>* view, MapFrame& frame, bool hasPrevious, int previous,
                         const std::string& keyRef, bool isNew, const std::string& field)
{
    using T = typename KindType<K>::type;
    MapSchema<T>* map = mapOf<T>(view); // the caller checked the element type
    // keyRef may point into the live map; keep positions to re-resolve it.
    const std::string key = keyRef; // NOLINT(performance-unnecessary-copy-initialization): keyRef may move

    T element{};
    if (!isNew) {
        if (hasPrevious) {
            auto it = map->items.find(frame.key(previous));
            if (it == map->items.end())
                throw DecodeError("previous key '" + frame.key(previous) + "' is not in the map", ctx.offset());
            element = it->second;
        } else {
            auto it = map->items.find(key);
            if (it != map->items.end())
                element = it->second;
        }
    }
    if (ctx.at(protocol::NIL_VALUE)) {
        ++ctx.offset();
        fire(ctx, map->onRemove, element, key);
        ctx.freeze();
        if (map->items.erase(key) > 0)
            ctx.refund(DecodeLimits::kEntryBytes + key.size());
        return;
    }
    T value = readValue<K>(ctx);
    if (!map->has(key)) {
        ctx.roomFor(static_cast<int>(map->items.size()), "map", field);
        ctx.charge(DecodeLimits::kEntryBytes + key.size());
    }
    ctx.freeze();
    map->items.insert_or_assign(key, std::move(value));
    fire(ctx, isNew ? map->onAdd : map->onChange, T(map->items.find(key)->second), key);
}

} // namespace netsync::schema::detail
