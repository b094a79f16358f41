// The toolkit's editable text field, single-line or multi-line: a bordered
// box holding a scroll area whose content is one text layout. The layout
// shows the text, the selection and the touch handles; the entry owns the
// bytes, the editing commands, the cursor bar and the focus outline.
//
// The text lives where the caller says: a fixed caller buffer, a caller
// buffer or byte list that the entry grows through the caller's allocator,
// or a buffer the entry keeps in the window's data store. Text is UTF-8
// without a terminator; callers read the first `len` bytes, never up to a
// zero byte.
//
// Every byte that enters the buffer (typed, composed or pasted) is valid
// UTF-8: each ill-formed sequence becomes U+FFFD first, so the layout's
// offsets and the buffer's always agree.
//
// Usual use: textEntry, read `text`, `len`, `enter_pressed` and
// `text_changed`, textEntryDeinit. Widgets that embed an entry call
// textEntryInit, their own event loop and textEntryDraw.
//
// Sections: storage, options, the record, life, events and editing, helpers
// kept with the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz::vodi {

// ---- Storage ------------------------------------------------------------------------

// A caller's allocator as a table of operations.
struct ByteAllocator {
    void* context = nullptr;
    // A block of `size` bytes holding the first min(old, size) bytes of `old`,
    // the old block given back; none (and `old` untouched) when it cannot.
    std::optional<std::span<char>> (*realloc)(void* context, std::span<char> old, std::size_t size) = nullptr;
    // Shrinks or grows the block where it is; false when it cannot.
    bool (*resizeInPlace)(void* context, std::span<char> block, std::size_t size) = nullptr;
    void (*free)(void* context, std::span<char> block) = nullptr;
};

// The process heap.
ByteAllocator heapByteAllocator();

// A caller's growable list of bytes: `items` is the text, `capacity` what the
// block behind it holds.
struct ByteList {
    std::span<char> items;
    std::size_t capacity = 0;
};

enum class TextStorageKind : std::uint8_t { fixed = 0, growable = 1, list = 2, internal = 3 };

struct TextStorage {
    TextStorageKind kind = TextStorageKind::internal;
    std::span<char> fixed;                   // fixed: never grows
    std::span<char>* growable = nullptr;     // growable: replaced through `allocator`
    ByteList* list = nullptr;                // list
    ByteAllocator allocator;                 // growable, list
    std::size_t limit = 10'000;              // growable, list, internal: at most this many bytes

    static TextStorage ofFixed(std::span<char> buffer) {
        TextStorage t;
        t.kind = TextStorageKind::fixed;
        t.fixed = buffer;
        return t;
    }
    static TextStorage ofGrowable(std::span<char>& buffer, ByteAllocator a, std::size_t limit) {
        TextStorage t;
        t.kind = TextStorageKind::growable;
        t.growable = &buffer;
        t.allocator = a;
        t.limit = limit;
        return t;
    }
    static TextStorage ofList(ByteList& list, ByteAllocator a, std::size_t limit) {
        TextStorage t;
        t.kind = TextStorageKind::list;
        t.list = &list;
        t.allocator = a;
        t.limit = limit;
        return t;
    }
    static TextStorage ofInternal(std::size_t limit) {
        TextStorage t;
        t.limit = limit;
        return t;
    }
};

// ---- Options ----------------------------------------------------------------------------

struct TextEntryInitOptions {
    TextStorage text;
    std::optional<std::string_view> placeholder;    // shown dimmed while the text is empty
    std::optional<std::string_view> password_mask;  // drawn once per character instead of the text
    bool cache_layout = false;
    bool break_lines = false;
    std::optional<bool> kerning;
    std::optional<bool> vertical_scroll;    // none: as `multiline`
    std::optional<ScrollBarShow> vertical_bar;    // none: when_needed
    std::optional<bool> horizontal_scroll;  // none: true
    std::optional<ScrollBarShow> horizontal_bar;  // none: when_needed when multiline, else never
    bool multiline = false;                 // Enter inserts a newline; typed and pasted newlines are kept
};

// ---- The record ----------------------------------------------------------------------------

struct TextEntryWidget {
    WidgetData wd;
    ScrollAreaWidget scroll;
    TextLayoutWidget layout;  // its selection is the entry's
    TextEntryInitOptions init_opts;
    std::span<char> text;  // the writable region; the text is its first `len` bytes
    std::uint64_t len = 0;
    std::uint64_t change_start = ~std::uint64_t{0};  // the largest value: nothing changed
    std::uint64_t change_end = 0;
    std::int64_t change_added = 0;
    bool* edited_outside = nullptr;
    RectPhysical prev_clip;
    RectPhysical scroll_clip;
    RectPhysical text_clip;
    Rect padding;
    bool enter_pressed = false;  // Enter in a single-line entry this frame
    bool text_changed = false;
    bool focused = false;
    bool in_arena = false;
    Pinned pinned;
};

namespace defaults {
// Margin 4, border 1, padding 6, theme corners, style content, role
// text_input, background.
extern Options text_entry;
}  // namespace defaults

// ---- Life --------------------------------------------------------------------------------------

// The entry in the widget arena with this frame's events processed and drawn.
TextEntryWidget& textEntry(CallSite src, const TextEntryInitOptions& init, const Options& options = {});

void textEntryInit(TextEntryWidget& te, CallSite src, const TextEntryInitOptions& init, const Options& options = {});
void textEntryDraw(TextEntryWidget& te);
void textEntryFinishDraw(TextEntryWidget& te);
void textEntryDrawCursor(TextEntryWidget& te);
void textEntryDeinit(TextEntryWidget& te);

// ---- Events and editing -------------------------------------------------------------------------

bool textEntryMatchEvent(TextEntryWidget& te, Event& e);
void textEntryProcessEvent(TextEntryWidget& te, Event& e);

// Inserts at the cursor in place of the selection; with `selected` the new
// text stays selected (an input method's composition).
void textEntryTextTyped(TextEntryWidget& te, std::string_view bytes, bool selected);
void textEntrySetLen(TextEntryWidget& te, std::uint64_t n);
void textEntryNoteChange(TextEntryWidget& te, std::uint64_t start, std::uint64_t end, std::int64_t added);
void textEntryCopy(TextEntryWidget& te);
void textEntryCut(TextEntryWidget& te);
void textEntryPaste(TextEntryWidget& te);
// Keeps only the bytes in `allowed`.
void textEntryFilterIn(TextEntryWidget& te, std::string_view allowed);

// ---- Helpers kept with the entry ------------------------------------------------------------------

// Marks a text the caller cannot use: a closed outline 3 units thick, 1
// pixel outside the entry's border box, with the entry's corners, in the
// theme's own fill colour of the err style or opaque red when the theme sets
// none; with `after`, above the rest of the subwindow's drawing.
void textEntryStrokeErrorOutline(const TextEntryWidget& te, bool after);

// The largest offset at or below `p` that ends on a whole character of `t`;
// an incomplete character at the end does not count.
std::uint64_t utf8Boundary(std::string_view t, std::uint64_t p);

// The byte slice under (id, key), created as a copy of `def` when absent;
// stops the process when the store cannot make it.
std::span<char> getSliceDefault(WidgetId id, std::string_view key, std::string_view def);

// Where dataSetSlice keeps a slider entry's 20-byte text; read it back with
// getSliceDefault under this key.
inline constexpr std::string_view kEntrySliceKey = "_slice";

// Keeps the 20-byte text of a slider entry between frames.
void dataSetSlice(WidgetId id, std::span<const char, 20> buffer);

// The value with exactly three digits after the point and a zero byte after
// it, in the buffer; NoSpaceLeft when that does not fit.
Result<std::string_view> bufPrintFloat(float value, std::span<char, 20> buffer);

}  // namespace ridaz::vodi
