// The per-widget data store: what must outlive a frame (a scroll offset, an
// expanded flag, a dialog's text) lives here under (widget id, key text).
//
// A value nobody reads or writes during a whole frame is dropped at the start
// of the next frame, so state disappears with the widget that stopped being
// drawn. Values are untyped byte blocks; the typed helpers below copy
// trivially copyable values in and out. One lock guards the store because
// other threads put dialog and toast texts into it.
//
// Lifetime rule: a block handed out during a frame stays valid until the next
// Window begin, even when the value is replaced or removed meanwhile.
#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <source_location>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;

// One aligned heap block, freed with the alignment it was made with.
struct DataBlock {
    std::byte* ptr = nullptr;
    std::size_t size = 0;
    std::size_t alignment = 1;

    DataBlock() = default;
    DataBlock(DataBlock&& other) noexcept;
    DataBlock& operator=(DataBlock&& other) noexcept;
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;
    ~DataBlock();
};

struct Data {
    struct Entry {
        DataBlock block;
        bool used = false;
    };
    std::mutex mutex;
    std::unordered_map<std::uint64_t, Entry> entries;
    std::vector<DataBlock> trash;  // retired this frame, freed at the next reset
};

// What a write does with the given bytes.
enum class DataWrite : std::uint8_t {
    always,    // copy them in, replacing a value of another size
    if_absent, // copy them in only when the key is absent; keep any existing value
    if_absent_keep_size,  // the same, and keep an existing value of another size too
};

struct DataSlot {
    std::span<std::byte> bytes;
    bool found = false;  // the key was already there (and was kept)
};

// The core of every write, done whole under the lock so that no other thread
// sees a block before its bytes are in. OutOfMemory.
Result<DataSlot> dataPut(Data& data, std::uint64_t key, std::span<const std::byte> bytes,
                         std::size_t alignment, DataWrite mode);

// The stored bytes, marked used; none when absent.
std::optional<std::span<std::byte>> dataLookup(Data& data, std::uint64_t key);

// Copies bytes the store handed out while holding its lock. A same-size set
// from another thread writes in place under that lock, so a copy made without
// it could read half of the old value and half of the new one.
void dataCopyOut(Data& data, std::span<const std::byte> stored, std::span<std::byte> out);

// Drops the entry; its block stays valid until the next reset. OutOfMemory.
Status dataRemoveKey(Data& data, std::uint64_t key);

// The sweep at Window begin.
void dataReset(Data& data);

// ---- Window-level operations ----------------------------------------------
// The overloads without a window use the current one; the ones with a window
// may run on any thread (the returned views must not be kept there: the GUI
// thread's next sweep may free them).

Data& windowData(Window* win);  // stops the process when neither is available

void dataSetBytes(Window* win, WidgetId id, std::string_view key, std::span<const std::byte> bytes,
                  std::size_t alignment, std::string_view what);

template <class T>
void dataSet(Window& win, WidgetId id, std::string_view key, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    dataSetBytes(&win, id, key, std::as_bytes(std::span(&value, 1)), alignof(T), "data.set key ");
}
template <class T>
void dataSet(WidgetId id, std::string_view key, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    dataSetBytes(nullptr, id, key, std::as_bytes(std::span(&value, 1)), alignof(T), "data.set key ");
}

void dataSetSlice(Window& win, WidgetId id, std::string_view key, std::string_view bytes);
void dataSetSlice(WidgetId id, std::string_view key, std::string_view bytes);

// Stores `count` copies of `element` as one slice.
template <class T>
void dataSetSliceCopies(WidgetId id, std::string_view key, const T& element, std::size_t count);

// The stored slice as records of T; none when absent or not a whole number of them.
template <class T>
std::optional<std::span<T>> dataGetSliceOf(WidgetId id, std::string_view key);

// A copy of the stored value, none when absent or of another size.
template <class T>
std::optional<T> dataGet(WidgetId id, std::string_view key);

// A pointer into the stored value, null when absent or of another size.
template <class T>
T* dataGetPtr(WidgetId id, std::string_view key);

// The stored bytes, none when absent.
std::optional<std::string_view> dataGetSlice(WidgetId id, std::string_view key);

// A pointer to the stored value, storing the default first when absent; stops
// the process when the store cannot make room.
std::span<std::byte> dataGetPtrDefaultBytes(Window* win, WidgetId id, std::string_view key,
                                            std::span<const std::byte> def, std::size_t alignment);
template <class T>
T* dataGetPtrDefault(WidgetId id, std::string_view key, const T& def) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto bytes = dataGetPtrDefaultBytes(nullptr, id, key, std::as_bytes(std::span(&def, 1)), alignof(T));
    return reinterpret_cast<T*>(bytes.data());
}

// The stored value, storing the default when absent. The default is stored
// only when the key is still absent under the lock, so a value another thread
// put meanwhile wins; a value of another size is kept too, and the default
// returned. A failed store is logged and the default returned.
std::optional<std::span<std::byte>> dataGetDefaultBytes(WidgetId id, std::string_view key,
                                                         std::span<const std::byte> def, std::size_t alignment);
template <class T>
T dataGetDefault(WidgetId id, std::string_view key, const T& def) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto bytes = dataGetDefaultBytes(id, key, std::as_bytes(std::span(&def, 1)), alignof(T));
    if (!bytes || bytes->size() != sizeof(T)) return def;
    T out;
    dataCopyOut(windowData(nullptr), *bytes, std::as_writable_bytes(std::span(&out, 1)));
    return out;
}

// The stored bytes, storing a copy of the default when absent; an existing
// entry is kept whatever its length.
std::string_view dataGetSliceDefault(WidgetId id, std::string_view key, std::string_view def);

void dataRemove(WidgetId id, std::string_view key);

// The error lines of a value that could not be stored or read with its
// default, for callers that store through dataPut themselves.
void logDataSetFailed(std::uint64_t key, Error e, std::source_location where = std::source_location::current());
void logGetDefaultFailed(std::uint64_t key, Error e, std::source_location where = std::source_location::current());

// ---- Template bodies -------------------------------------------------------

std::optional<std::span<std::byte>> dataLookupCurrent(WidgetId id, std::string_view key);

// The error line of a failed store operation: `what` and the key in hex.
void logDataKeyFailure(std::string_view what, std::uint64_t key, Error e,
                       std::source_location where = std::source_location::current());

template <class T>
std::optional<T> dataGet(WidgetId id, std::string_view key) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto bytes = dataLookupCurrent(id, key);
    if (!bytes || bytes->size() != sizeof(T)) return std::nullopt;
    T out;
    dataCopyOut(windowData(nullptr), *bytes, std::as_writable_bytes(std::span(&out, 1)));
    return out;
}

template <class T>
void dataSetSliceCopies(WidgetId id, std::string_view key, const T& element, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> copies;
    try {
        copies.assign(count, element);
    } catch (const std::bad_alloc&) {
        logDataKeyFailure("setSliceCopies key ", widgetKey(id, key), Error::OutOfMemory);
        return;
    }
    dataSetBytes(nullptr, id, key, std::as_bytes(std::span(copies)), alignof(T), "setSliceCopies key ");
}

template <class T>
std::optional<std::span<T>> dataGetSliceOf(WidgetId id, std::string_view key) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto bytes = dataLookupCurrent(id, key);
    if (!bytes || bytes->size() % sizeof(T) != 0) return std::nullopt;
    return std::span<T>(reinterpret_cast<T*>(bytes->data()), bytes->size() / sizeof(T));
}

template <class T>
T* dataGetPtr(WidgetId id, std::string_view key) {
    static_assert(std::is_trivially_copyable_v<T>);
    auto bytes = dataLookupCurrent(id, key);
    if (!bytes || bytes->size() != sizeof(T)) return nullptr;
    return reinterpret_cast<T*>(bytes->data());
}

}  // namespace ridaz::vodi
