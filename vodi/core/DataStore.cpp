/*
 * Keeps byte blocks in a map under a 64-bit key made from widget id and key text, each with a mark
 * telling whether it was used since the last sweep. Writes go through dataPut, which either keeps
 * the block, overwrites it in place or retires it to the trash list and puts a new one in.
 * dataReset then frees the trash and the unmarked entries. The functions that touch the map take
 * the lock themselves, and std::mutex cannot be locked twice by one thread, so none of them may
 * call another while holding it.
 */
#include "vodi/core/DataStore.hpp"

#include <new>
#include <utility>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {

// The source is left null and empty, so its destructor frees nothing and the block has one owner.
DataBlock::DataBlock(DataBlock&& other) noexcept
    : ptr(std::exchange(other.ptr, nullptr)), size(std::exchange(other.size, 0)), alignment(other.alignment) {}

DataBlock& DataBlock::operator=(DataBlock&& other) noexcept {
    if (this != &other) {
        // The old block moves into a local and is freed when that goes out of scope, after the new
        // one is in place. Without the self test, assigning a block to itself would lose it.
        DataBlock old(std::move(*this));
        ptr = std::exchange(other.ptr, nullptr);
        size = std::exchange(other.size, 0);
        alignment = other.alignment;
    }
    return *this;
}

DataBlock::~DataBlock() {
    // Aligned delete must get the same alignment as the allocation, which is why it travels with
    // the pointer.
    if (ptr) ::operator delete(ptr, std::align_val_t(alignment));
}

namespace {

Result<DataBlock> blockWith(std::span<const std::byte> bytes, std::size_t alignment) {
    DataBlock b;
    b.alignment = alignment;
    b.size = bytes.size();
    // Such a block has a null pointer and size 0; it is still a stored value, distinct from an
    // absent key.
    if (bytes.empty()) return b;  // a zero size allocates nothing
    void* p = ::operator new(bytes.size(), std::align_val_t(alignment), std::nothrow);
    if (!p) return fail(Error::OutOfMemory);
    b.ptr = static_cast<std::byte*>(p);
    std::memcpy(b.ptr, bytes.data(), bytes.size());
    return b;
}

std::span<std::byte> view(DataBlock& b) { return {b.ptr, b.size}; }

}  // namespace

// With 4 bytes stored and 8 given, `always` and `if_absent` both replace the block, while
// `if_absent_keep_size` hands back the old 4 bytes. A replacement reports found as false, just
// like a first store.
Result<DataSlot> dataPut(Data& data, std::uint64_t key, std::span<const std::byte> bytes, std::size_t alignment,
                         DataWrite mode) {
    std::lock_guard guard(data.mutex);
    try {
        // Room in the trash list first, so that retiring a block cannot fail
        // after the map has changed.
        data.trash.reserve(data.trash.size() + 1);
        auto [it, inserted] = data.entries.try_emplace(key);
        Data::Entry& entry = it->second;
        entry.used = true;
        if (!inserted) {
            bool same_size = entry.block.size == bytes.size();
            if (mode == DataWrite::if_absent_keep_size || (mode == DataWrite::if_absent && same_size))
                return DataSlot{view(entry.block), true};
            // Writing in place keeps the address, so pointers handed out earlier see the new
            // value. The pointer test covers a caller storing back the very block it was given,
            // and memmove allows a partial overlap.
            if (same_size) {
                if (bytes.data() != entry.block.ptr && !bytes.empty())
                    std::memmove(entry.block.ptr, bytes.data(), bytes.size());
                return DataSlot{view(entry.block), mode == DataWrite::always};
            }
        }
        // The new block is filled before the old one is retired, so a failed allocation leaves an
        // existing value untouched.
        auto block = blockWith(bytes, alignment);
        if (!block) {
            // The entry just made has no block yet; left in the map, it would later be found as an
            // empty value.
            if (inserted) data.entries.erase(it);
            return fail(block.error());
        }
        if (!inserted) data.trash.push_back(std::move(entry.block));
        entry.block = std::move(*block);
        return DataSlot{view(entry.block), false};
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

// A look-up counts as use and so carries the entry through the next sweep. The lock ends with the
// return, so reading the bytes happens outside it unless dataCopyOut is used.
std::optional<std::span<std::byte>> dataLookup(Data& data, std::uint64_t key) {
    std::lock_guard guard(data.mutex);
    auto it = data.entries.find(key);
    if (it == data.entries.end()) return std::nullopt;
    it->second.used = true;
    return view(it->second.block);
}

// Copies as many bytes as `out` holds, so `stored` must be at least that long; the typed getters
// compare sizes first.
void dataCopyOut(Data& data, std::span<const std::byte> stored, std::span<std::byte> out) {
    std::lock_guard guard(data.mutex);
    if (!out.empty()) std::memcpy(out.data(), stored.data(), out.size());
}

Status dataRemoveKey(Data& data, std::uint64_t key) {
    std::lock_guard guard(data.mutex);
    try {
        // Reserving before the entry is touched means the push below cannot fail halfway. Removing
        // an absent key counts as success.
        data.trash.reserve(data.trash.size() + 1);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    auto it = data.entries.find(key);
    if (it == data.entries.end()) return {};
    data.trash.push_back(std::move(it->second.block));
    data.entries.erase(it);
    return {};
}

// A value written in one frame and ignored in the next survives the first sweep, which only clears
// its mark, and is erased by the second. Erased entries free their blocks at once, without passing
// through the trash.
void dataReset(Data& data) {
    std::lock_guard guard(data.mutex);
    for (auto it = data.entries.begin(); it != data.entries.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
        } else {
            it = data.entries.erase(it);
        }
    }
    data.trash.clear();
}

Data& windowData(Window* win) {
    if (win) return win->data;
    Window* current = currentWindowOrNull();
    if (!current)
        fatal("current_window was null, pass a *Window as first parameter if calling from other thread or outside "
              "window.begin()/end()");
    return current->data;
}

void logDataKeyFailure(std::string_view what, std::uint64_t key, Error e, std::source_location where) {
    // The operation's name is the text before the first space: "data.set key " gives "data.set",
    // and the full text followed by the key forms the message.
    logCallSiteError(what.substr(0, what.find(' ')), e, std::string(what) + hexId(key), where);
}

// Handing `where` on keeps the caller's place in the log instead of this wrapper's.
void logDataSetFailed(std::uint64_t key, Error e, std::source_location where) {
    logDataKeyFailure("data.set key ", key, e, where);
}

void logGetDefaultFailed(std::uint64_t key, Error e, std::source_location where) {
    logDataKeyFailure("data.getDefault key ", key, e, where);
}

// The caller learns nothing of a failure beyond the log line, and any earlier value stays stored.
void dataSetBytes(Window* win, WidgetId id, std::string_view key, std::span<const std::byte> bytes,
                  std::size_t alignment, std::string_view what) {
    std::uint64_t k = widgetKey(id, key);
    auto slot = dataPut(windowData(win), k, bytes, alignment, DataWrite::always);
    if (!slot) logDataKeyFailure(what, k, slot.error());
}

// Characters need no alignment beyond 1, and no terminating zero is added, so the length comes
// from the view alone.
void dataSetSlice(Window& win, WidgetId id, std::string_view key, std::string_view bytes) {
    dataSetBytes(&win, id, key, std::as_bytes(std::span(bytes)), 1, "data.setSlice key ");
}

void dataSetSlice(WidgetId id, std::string_view key, std::string_view bytes) {
    dataSetBytes(nullptr, id, key, std::as_bytes(std::span(bytes)), 1, "data.setSlice key ");
}

std::optional<std::span<std::byte>> dataLookupCurrent(WidgetId id, std::string_view key) {
    return dataLookup(windowData(nullptr), widgetKey(id, key));
}

// The view points into the store rather than at a copy. A stored empty text gives an empty view,
// an absent key gives none.
std::optional<std::string_view> dataGetSlice(WidgetId id, std::string_view key) {
    auto bytes = dataLookupCurrent(id, key);
    if (!bytes) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::span<std::byte> dataGetPtrDefaultBytes(Window* win, WidgetId id, std::string_view key,
                                            std::span<const std::byte> def, std::size_t alignment) {
    std::uint64_t k = widgetKey(id, key);
    // `if_absent` replaces a value of another size by the default, so the span is as long as
    // `def`; dataGetPtrDefault relies on this when it casts to T.
    auto slot = dataPut(windowData(win), k, def, alignment, DataWrite::if_absent);
    if (!slot) {
        logDataKeyFailure("data.getPtrDefault key ", k, slot.error());
        fatal("data.getPtrDefault failed");
    }
    return slot->bytes;
}

// The span may be longer or shorter than `def`, so the caller must compare sizes before reading it
// as a type.
std::optional<std::span<std::byte>> dataGetDefaultBytes(WidgetId id, std::string_view key,
                                                         std::span<const std::byte> def, std::size_t alignment) {
    std::uint64_t k = widgetKey(id, key);
    // Look-up and store are one step under the lock: a value another thread
    // put after a separate look-up found nothing would otherwise be
    // overwritten by the default. Whatever is there, of any size, is kept.
    auto slot = dataPut(windowData(nullptr), k, def, alignment, DataWrite::if_absent_keep_size);
    if (!slot) {
        logGetDefaultFailed(k, slot.error());
        return std::nullopt;
    }
    return slot->bytes;
}

std::string_view dataGetSliceDefault(WidgetId id, std::string_view key, std::string_view def) {
    std::uint64_t k = widgetKey(id, key);
    // Keeping any size matters for text: with "hello" stored and "abc" as default, the five stored
    // bytes come back.
    auto slot = dataPut(windowData(nullptr), k, std::as_bytes(std::span(def)), 1, DataWrite::if_absent_keep_size);
    if (!slot) {
        logDataKeyFailure("data.getSliceDefault key ", k, slot.error());
        fatal("data.getSliceDefault failed");
    }
    return std::string_view(reinterpret_cast<const char*>(slot->bytes.data()), slot->bytes.size());
}

void dataRemove(WidgetId id, std::string_view key) {
    std::uint64_t k = widgetKey(id, key);
    if (auto st = dataRemoveKey(windowData(nullptr), k); !st) logDataKeyFailure("data.remove key ", k, st.error());
}

}  // namespace ridaz::vodi
