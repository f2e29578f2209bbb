// ArraySchema<T>: a synchronised array of records (T a record pointer) or of
// primitive values, kept up to date by the decoder and watched through its three
// listeners. Records hand their arrays to the decoder in the pointer-element form
// ArraySchema<char*>*: every array of another element type derives from that form,
// so it converts to it and back (static_cast, after checking elementInfo()) with no
// cast between unrelated types. Each array also carries a description of its real
// element type so the decoder can reach the elements and listeners with their own
// types. Main thread only, like the decoder that writes it.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace netsync::schema {

class Schema;

namespace detail {

enum class Event { Add, Change, Remove };

// Element access for an array of record pointers, whatever the pointer type. Every
// `array` argument is the array in its pointer-element form (an ArraySchema<char*>*).
struct ArrayRecordOps {
    int (*size)(const void* array);
    Schema* (*get)(const void* array, int position);
    void (*put)(void* array, int position, Schema* record); // appends at position == size
    void (*truncate)(void* array, int length);
    bool (*listens)(const void* array, Event event);
    void (*notify)(void* array, Event event, Schema* record, int position);
};

struct ArrayInfo {
    int (*size)(const void* array);
    const std::type_info* element; // T
    const std::type_info* pointee; // the record type for T = R*, char for the erased form
    const ArrayRecordOps* records; // null unless T points to a record (or is char*)
};

template <class T>
const ArrayInfo& arrayInfo();

template <class T>
void setAt(std::vector<T>& items, int index, const T& value)
{
    if (index < 0 || static_cast<std::size_t>(index) > items.size())
        throw std::out_of_range("array position " + std::to_string(index) + " is outside 0.." +
                                std::to_string(items.size()));
    if (static_cast<std::size_t>(index) == items.size())
        items.push_back(value);
    else
        items[static_cast<std::size_t>(index)] = value;
}

} // namespace detail

template <class T>
class ArraySchema;

// The pointer-element form, and the base of every other ArraySchema<T>: what the
// decoder reads through it (elementInfo) is its own member.
template <>
class ArraySchema<char*> {
public:
    ArraySchema() : info_(&detail::arrayInfo<char*>()) {}

    std::vector<char*> items;
    std::function<void(char*, int)> onAdd;
    std::function<void(char*, int)> onChange;
    std::function<void(char*, int)> onRemove;

    // Appends when index equals the number of elements, else assigns items[index].
    // An index outside 0..size raises std::out_of_range.
    void setAt(int index, char* value) { detail::setAt(items, index, value); }

    // What the decoder needs to know of the real element type behind the
    // pointer-element form.
    const detail::ArrayInfo& elementInfo() const noexcept { return *info_; }

protected:
    explicit ArraySchema(const detail::ArrayInfo& info) : info_(&info) {}

private:
    const detail::ArrayInfo* info_;
};

// An array of T. Its elements and listeners are its own; those it inherits from the
// pointer-element form stay empty.
template <class T>
class ArraySchema : public ArraySchema<char*> {
public:
    ArraySchema() : ArraySchema<char*>(detail::arrayInfo<T>()) {}

    std::vector<T> items;
    std::function<void(T, int)> onAdd;
    std::function<void(T, int)> onChange;
    std::function<void(T, int)> onRemove;

    // Appends when index equals the number of elements, else assigns items[index].
    // An index outside 0..size raises std::out_of_range.
    void setAt(int index, const T& value) { detail::setAt(items, index, value); }
};

// `array` as an array of T, or null when its elements are of another type.
template <class T>
ArraySchema<T>* arrayOf(ArraySchema<char*>* array)
{
    if (array == nullptr || *array->elementInfo().element != typeid(T))
        return nullptr;
    if constexpr (std::is_same_v<T, char*>)
        return array;
    else
        return static_cast<ArraySchema<T>*>(array);
}

namespace detail {

template <class T>
Schema* asRecord(T p)
{
    if constexpr (std::is_same_v<T, char*>)
        return reinterpret_cast<Schema*>(p);
    else
        return static_cast<Schema*>(p);
}

template <class T>
T fromRecord(Schema* r)
{
    if constexpr (std::is_same_v<T, char*>)
        return reinterpret_cast<char*>(r);
    else
        return static_cast<T>(r);
}

template <class T>
constexpr bool isRecordPointer()
{
    if constexpr (!std::is_pointer_v<T>)
        return false;
    else if constexpr (std::is_same_v<T, char*>)
        return true;
    else
        return std::is_base_of_v<Schema, std::remove_cv_t<std::remove_pointer_t<T>>>;
}

// `a` points to the pointer-element form of an array of T (see ArrayRecordOps).
template <class T>
ArraySchema<T>* arraySelf(const void* a)
{
    auto* base = static_cast<ArraySchema<char*>*>(const_cast<void*>(a));
    if constexpr (std::is_same_v<T, char*>)
        return base;
    else
        return static_cast<ArraySchema<T>*>(base);
}

template <class T>
struct ArrayRecordOpsFor {
    static ArraySchema<T>* self(void* a) { return arraySelf<T>(a); }
    static const ArraySchema<T>* self(const void* a) { return arraySelf<T>(a); }
    static int size(const void* a) { return static_cast<int>(self(a)->items.size()); }
    static Schema* get(const void* a, int i) { return asRecord<T>(self(a)->items[static_cast<std::size_t>(i)]); }
    static void put(void* a, int i, Schema* r) { self(a)->setAt(i, fromRecord<T>(r)); }
    static void truncate(void* a, int n)
    {
        if (self(a)->items.size() > static_cast<std::size_t>(n))
            self(a)->items.resize(static_cast<std::size_t>(n));
    }
    static const std::function<void(T, int)>& listener(const void* a, Event e)
    {
        const ArraySchema<T>* s = self(a);
        return e == Event::Add ? s->onAdd : e == Event::Change ? s->onChange : s->onRemove;
    }
    static bool listens(const void* a, Event e) { return static_cast<bool>(listener(a, e)); }
    static void notify(void* a, Event e, Schema* r, int i)
    {
        // Copy: the listener may replace itself while it runs.
        std::function<void(T, int)> f = listener(a, e);
        if (f)
            f(fromRecord<T>(r), i);
    }
    static constexpr ArrayRecordOps ops{&size, &get, &put, &truncate, &listens, &notify};
};

template <class T>
int arraySize(const void* a)
{
    return static_cast<int>(arraySelf<T>(a)->items.size());
}

template <class T>
const ArrayInfo& arrayInfo()
{
    if constexpr (isRecordPointer<T>()) {
        static const ArrayInfo info{&arraySize<T>, &typeid(T), &typeid(std::remove_cv_t<std::remove_pointer_t<T>>),
                                    &ArrayRecordOpsFor<T>::ops};
        return info;
    } else {
        static const ArrayInfo info{&arraySize<T>, &typeid(T), nullptr, nullptr};
        return info;
    }
}

} // namespace detail

} // namespace netsync::schema
