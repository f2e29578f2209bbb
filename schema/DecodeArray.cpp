// The decoder's arrays: an array field's length and changed positions, its records
// (created, updated in place, removed past the new length) or its values, each change
// checked against the array as it stands and reported to the array's listeners.
#include "schema/DecodeContext.h"

namespace netsync::schema::detail {

int Decoder::array(Schema& s, DecodeContext& ctx, unsigned char index, const std::string& field)
{
    const int at = ctx.offset();
    ArraySchema<char*>* view = s.getArray(field);
    if (view == nullptr)
        throw DecodeError(recordName(s) + " has no array for field '" + field + "'", at);
    const int length = toInt(readNumber(ctx));
    const int count = toInt(readNumber(ctx));
    if (length < 0)
        throw DecodeError("array length for field '" + field + "' is negative", at);

    auto child = s.childTypes.find(index);
    if (child != s.childTypes.end()) {
        recordArray(s, ctx, view, child->second, length, count, field);
    } else if (count > 0 || length < view->elementInfo().size(view)) {
        auto element = s.elementTypes.find(index);
        if (element == s.elementTypes.end())
            throw DecodeError("field '" + field + "' of " + recordName(s) + " has no element type", at);
        Kind kind;
        if (!kindOf(element->second, &kind))
            invalidType(element->second);
        withKind(kind, [&](auto k) {
            using T = typename KindType<decltype(k)::value>::type;
            if (*view->elementInfo().element != typeid(T))
                throw DecodeError("the array of field '" + field + "' does not hold " + element->second + " values",
                                  at);
            valueArray<decltype(k)::value>(ctx, view, length, count, field);
        });
    }
    s.setArray(field, view);
    return count;
}

void Decoder::recordArray(Schema& s, DecodeContext& ctx, ArraySchema<char*>* view, std::type_index type, int length,
                          int count, const std::string& field)
{
    const ArrayInfo& info = view->elementInfo();
    if (info.records == nullptr || (*info.pointee != typeid(char) && std::type_index(*info.pointee) != type))
        throw DecodeError("the array of field '" + field + "' does not hold " + demangled(type.name()) + " records",
                          ctx.offset());
    const ArrayRecordOps& ops = *info.records;

    if (length < ops.size(view)) {
        for (int p = length; p < ops.size(view); ++p) {
            Schema* r = ops.get(view, p);
            if (r != nullptr)
                fire(ctx, r->onRemove);
            if (ops.listens(view, Event::Remove)) {
                ctx.freeze();
                ops.notify(view, Event::Remove, r, p);
            }
        }
        const int before = ops.size(view);
        ops.truncate(view, length);
        if (before > length)
            ctx.refund(DecodeLimits::kElementBytes * static_cast<std::size_t>(before - length));
    }

    bool moved = false;
    for (int k = 0; k < count; ++k) {
        const int positionAt = ctx.offset();
        const int position = toInt(readNumber(ctx));
        int previous = -1;
        int previousAt = -1;
        if (ctx.at(protocol::INDEX_MOVED)) {
            ++ctx.offset();
            previousAt = ctx.offset();
            previous = toInt(readNumber(ctx));
            moved = true;
        }
        int size = ops.size(view);
        if (position < 0 || position > size)
            throw DecodeError("array position " + std::to_string(position) + " is outside 0.." + std::to_string(size) +
                                  " for field '" + field + "'",
                              positionAt);
        if (previous != -1 && (previous < 0 || previous >= size))
            throw DecodeError("previous array position " + std::to_string(previous) + " is not an element (" +
                                  std::to_string(size) + " elements) for field '" + field + "'",
                              previousAt);

        bool isNew = moved ? previous == -1 : position >= size;
        Schema* record = nullptr;
        if (!isNew) {
            record = ops.get(view, previous != -1 ? previous : position);
            isNew = record == nullptr;
        }
        if (isNew)
            record = create(s, ctx, type);

        if (ctx.at(protocol::NIL_VALUE)) {
            ++ctx.offset();
            if (ops.listens(view, Event::Remove)) {
                ctx.freeze();
                ops.notify(view, Event::Remove, record, position);
            }
            continue;
        }
        part(*record, ctx);
        size = ops.size(view); // listeners of the entry may have changed the array
        if (position > size)
            throw DecodeError("array position " + std::to_string(position) + " is outside 0.." + std::to_string(size) +
                                  " for field '" + field + "'",
                              positionAt);
        if (position == size) {
            ctx.roomFor(size, "array", field);
            ctx.charge(DecodeLimits::kElementBytes);
        }
        ops.put(view, position, record);
        const Event event = isNew ? Event::Add : Event::Change;
        if (ops.listens(view, event)) {
            ctx.freeze();
            ops.notify(view, event, ops.get(view, position), position);
        }
    }
}

template <Kind K>
void Decoder::valueArray(DecodeContext& ctx, ArraySchema<char*>* view, int length, int count, const std::string& field)
{
    using T = typename KindType<K>::type;
    ArraySchema<T>* array = arrayOf<T>(view); // the caller checked the element type
    auto& items = array->items;

    if (static_cast<std::size_t>(length) < items.size()) {
        for (std::size_t p = static_cast<std::size_t>(length); p < items.size(); ++p)
            fire(ctx, array->onRemove, T(items[p]), static_cast<int>(p));
        if (items.size() > static_cast<std::size_t>(length)) {
            ctx.refund(DecodeLimits::kElementBytes * (items.size() - static_cast<std::size_t>(length)));
            items.resize(static_cast<std::size_t>(length));
        }
    }

    bool moved = false;
    for (int k = 0; k < count; ++k) {
        const int positionAt = ctx.offset();
        const int position = toInt(readNumber(ctx));
        int previous = -1;
        int previousAt = -1;
        if (ctx.at(protocol::INDEX_MOVED)) {
            ++ctx.offset();
            previousAt = ctx.offset();
            previous = toInt(readNumber(ctx));
            moved = true;
        }
        const int size = static_cast<int>(items.size());
        if (position < 0 || position > size)
            throw DecodeError("array position " + std::to_string(position) + " is outside 0.." + std::to_string(size),
                              positionAt);
        if (previous != -1 && (previous < 0 || previous >= size))
            throw DecodeError("previous array position " + std::to_string(previous) + " is not an element (" +
                                  std::to_string(size) + " elements)",
                              previousAt);
        const bool isNew = moved ? previous == -1 : position >= size;
        T value = readValue<K>(ctx);
        if (position == static_cast<int>(items.size())) {
            ctx.roomFor(position, "array", field);
            ctx.charge(DecodeLimits::kElementBytes);
        }
        array->setAt(position, value);
        fire(ctx, isNew ? array->onAdd : array->onChange, T(items[static_cast<std::size_t>(position)]), position);
    }
}

} // namespace netsync::schema::detail
