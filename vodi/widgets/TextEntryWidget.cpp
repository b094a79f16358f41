/*
 * Runs a text entry for one frame: textEntryInit opens the caller's or an internal byte buffer and
 * nests a scroll area and a text layout in the entry, textEntryProcessEvent edits or queues cursor
 * moves, textEntryDraw hands the text to the layout, and textEntryDeinit closes everything in
 * reverse. The selection lives in the layout and counts bytes of the buffer, except while a masked
 * or repaired text is being laid out. Typing and deleting note the changed range for the layout's
 * cache and settle length, zero byte and storage size in textEntrySetLen. Either may move the
 * buffer, so `te.text` must be read afresh afterwards.
 */
#include "vodi/widgets/TextEntryWidget.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options text_entry = [] {
    Options o = optionsNamed("TextEntry");
    o.margin = Rect{4, 4, 4, 4};
    o.border = Rect{1, 1, 1, 1};
    o.padding = Rect{6, 6, 6, 6};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::content;
    o.role = AccessibilityRole::text_input;
    o.background = true;
    return o;
}();
}  // namespace defaults

namespace {

// Doubles as an offset past the end of any text: select-all and text_end store it in the
// selection, and clampSelection later brings it down to the length.
constexpr std::uint64_t kNoChange = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kBufferKey = "_buffer";
constexpr std::string_view kEditedOutsideKey = "_edited_outside";

Selection& selectionOf(TextEntryWidget& te) { return *te.layout.sel; }

std::string_view textOf(const TextEntryWidget& te) {
    return std::string_view(te.text.data(), static_cast<std::size_t>(te.len));
}

// Has to run before an offset is used as a byte index, since some commands store offsets far past
// the end. With a length of 5, kNoChange becomes 5 and 3 stays 3.
void clampSelection(TextEntryWidget& te) {
    Selection& s = selectionOf(te);
    s.start = std::min(s.start, te.len);
    s.cursor = std::min(s.cursor, te.len);
    s.end = std::min(s.end, te.len);
}

std::size_t initialLength(std::span<const char> bytes) {
    // A text that fills its buffer has no zero byte, so the buffer's end ends it too: `ab`, zero,
    // `cd` give 2, and five letters give 5. An empty span is answered first, as memchr must not
    // get a null pointer.
    if (bytes.empty()) return 0;
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()) : bytes.size();
}

// How many bytes a UTF-8 lead byte starts; 0 for one that cannot start a character.
std::size_t sequenceLength(std::uint8_t b) {
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 would pass U+10FFFF, so
    // they give 0, as do continuation bytes.
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

bool continuation(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// The capacity the storage's limit allows; fixed storage has none but its size.
std::uint64_t limitOf(const TextEntryWidget& te) {
    return te.init_opts.text.kind == TextStorageKind::fixed ? te.text.size() : te.init_opts.text.limit;
}

std::span<char> internalBuffer(WidgetId id) {
    auto got = dataGetSliceOf<char>(id, kBufferKey);
    return got ? *got : std::span<char>{};
}

// Replaces the internal buffer by one of `size` zero bytes holding what fits
// of the old one; a failed store keeps the old one.
void internalResize(TextEntryWidget& te, std::size_t size) {
    // The old span is kept because its bytes are copied after the store; this needs the data store
    // to leave the replaced slice readable until then. A changed pointer with the wanted size is
    // the sign that the store took place.
    const std::span<char> old = te.text;
    dataSetSliceCopies<char>(te.wd.id, kBufferKey, 0, size);
    const std::span<char> now = internalBuffer(te.wd.id);
    if (now.data() != old.data() && now.size() == size) {
        if (!old.empty() && !now.empty()) std::memcpy(now.data(), old.data(), std::min(old.size(), now.size()));
        te.text = now;
    }
}

void listRegion(TextEntryWidget& te) {
    ByteList& l = *te.init_opts.text.list;
    // The region covers the list's spare capacity too, so typing can go on without a reallocation.
    // A capacity of 428 under a limit of 300 gives 300 bytes. It must be taken again whenever the
    // list's block changes.
    te.text = std::span<char>(l.items.data(), std::min<std::size_t>(te.init_opts.text.limit, l.capacity));
}

void logRealloc(const TextEntryWidget& te, std::string_view what, std::size_t from, std::size_t to,
                std::source_location where = std::source_location::current()) {
    logCallSiteError("textTyped", Error::OutOfMemory,
                     hexId(te.wd.id) + " TextEntryWidget.textTyped failed to realloc " + std::string(what) +
                         " (current size " + std::to_string(from) + ", new size " + std::to_string(to) + ")",
                     where);
}

// Grows the region to hold at least `wanted` bytes, within the limit; never
// below the text it holds.
void grow(TextEntryWidget& te, std::uint64_t wanted) {
    TextStorage& st = te.init_opts.text;
    const std::uint64_t m = std::min<std::uint64_t>(wanted, st.limit);
    switch (st.kind) {
        case TextStorageKind::fixed:
            return;
        case TextStorageKind::growable: {
            // A caller's text longer than the limit keeps its buffer: a smaller
            // one could not hold what is already there.
            if (m <= te.text.size()) return;
            auto got = st.allocator.realloc(st.allocator.context, *st.growable, m);
            if (!got) {
                logRealloc(te, "backing", te.text.size(), m);
                return;
            }
            *st.growable = *got;
            te.text = *got;
            return;
        }
        case TextStorageKind::list: {
            ByteList& l = *st.list;
            if (l.capacity < m) {
                // Half as much again and 128 bytes keep single typed characters from reallocating
                // each time: 200 wanted bytes ask for 200 + 100 + 128 = 428. The test before it
                // catches a sum that would pass the 64-bit range.
                const std::uint64_t target = m > (kNoChange - 128) / 3 * 2 ? kNoChange : m + m / 2 + 128;
                std::span<char> block(l.items.data(), l.capacity);
                auto got = st.allocator.realloc(st.allocator.context, block, target);
                if (!got) {
                    logRealloc(te, "ArrayList backing", l.capacity, m);
                } else {
                    l.items = std::span<char>(got->data(), l.items.size());
                    l.capacity = got->size();
                }
            }
            listRegion(te);
            return;
        }
        case TextStorageKind::internal:
            if (m > te.text.size()) internalResize(te, m);
            return;
    }
}

void deleteRange(TextEntryWidget& te, std::uint64_t a, std::uint64_t b) {
    Selection& s = selectionOf(te);
    // The tail moves down before textEntrySetLen runs, because that call may shrink or free the
    // storage. Deleting 1 to 3 from `hello` moves `lo` to 1 and leaves `hlo`, noted as a change of
    // -2. An empty range leaves the text alone and just collapses the selection at `a`.
    if (a < b) {
        textEntryNoteChange(te, a, b, static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b));
        std::memmove(te.text.data() + a, te.text.data() + b, te.len - b);
        textEntrySetLen(te, te.len - (b - a));
    }
    s.cursor = s.start = s.end = a;
    te.layout.scroll_to_cursor = true;
}

bool isSeparator(char c) { return c == ' ' || c == '\n'; }

void typeSplitAtNewlines(TextEntryWidget& te, std::string_view text, bool selected) {
    while (true) {
        const std::size_t nl = text.find('\n');
        textEntryTextTyped(te, text.substr(0, nl), selected);
        if (nl == std::string_view::npos) return;
        text.remove_prefix(nl + 1);
    }
}

bool masked(const TextEntryWidget& te) { return te.init_opts.password_mask.has_value(); }

// ---- Bytes that are not UTF-8 ------------------------------------------------------------

constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// One character of the buffer as the layout shows it: a UTF-8 sequence, or a
// maximal run of bytes that are not UTF-8, shown as one U+FFFD.
struct CharStep {
    std::uint64_t length = 1;
    bool replaced = false;
};

CharStep charAt(std::string_view t, std::uint64_t at) {
    // Bad bytes and a real U+FFFD in the text decode to the same code point, so the bytes
    // themselves decide: EF BF BD stands as it is, anything else decoded that way is a replaced
    // run.
    const Utf8Step u = utf8DecodeLenient(t, static_cast<std::size_t>(at));
    const bool replaced = u.codepoint == 0xFFFD && t.substr(at, u.length) != kReplacementBytes;
    return CharStep{u.length, replaced};
}

// Where the character that ends at `c` starts; the walk begins at the text's
// start, since only there does the division into characters begin for sure.
std::uint64_t charStartBefore(std::string_view t, std::uint64_t c) {
    // `c` has to be a character boundary. In `a` followed by a two-byte letter, c = 3 steps over 0
    // and 1 and returns 1, so Backspace removes both bytes of the letter.
    std::uint64_t at = 0, last = 0;
    while (at < c) {
        last = at;
        at += charAt(t, at).length;
    }
    return last;
}

// An offset on the characters the layout shows: one inside a character moves
// back to its start. For UTF-8 that is the boundary rule; bytes that are not
// UTF-8 divide into the runs shown as one U+FFFD each, which that rule, made
// for a character cut at the end, would step over as if they belonged to
// the character before.
std::uint64_t shownBoundary(std::string_view t, std::uint64_t p) {
    const std::uint64_t q = std::min<std::uint64_t>(p, t.size());
    // The quick test looks only at the character before `q` and spares the walk for whole UTF-8.
    // Otherwise the text is divided from its start: offset 1 inside a two-byte letter goes back to
    // 0, while the end of a bad run is kept.
    if (utf8Boundary(t, q) == q) return q;
    std::uint64_t at = 0;
    while (at < q) {
        const std::uint64_t next = at + charAt(t, at).length;
        if (next > q) return at;
        at = next;
    }
    return q;
}

// The buffer as the layout is handed it when it holds bytes that are not
// UTF-8: each maximal run of them becomes the three bytes of U+FFFD, so the
// offsets of the two differ after it. The cursor and the selection go over
// into the shown text's offsets for the layout and come back after it.
struct ShownText {
    std::string text;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // buffer offset and length of each replaced run

    std::uint64_t toShown(std::uint64_t off) const {
        // With `a`, one bad byte and `b`, the run is (1, 1) and the shown text has five bytes:
        // offset 1 stays 1, and offset 2, where `b` begins, gains 3 - 1 and becomes 4. The runs
        // ascend, so the loop can stop at the first one at or after the offset.
        std::uint64_t shift = 0;  // the shown text is longer by this much so far
        for (const auto& [at, n] : runs) {
            if (off <= at) break;
            if (off < at + n) return at + shift;  // inside a run: at its start
            shift += kReplacementBytes.size() - n;
        }
        return off + shift;
    }
    std::uint64_t fromShown(std::uint64_t off) const {
        // For the same text, 4 lies past the marker and returns 4 - 2 = 2, while 2 and 3, inside
        // the marker, return the run's start at 1. Offsets past the shown text are not cut here;
        // textEntryDraw does that.
        std::uint64_t shift = 0;
        for (const auto& [at, n] : runs) {
            const std::uint64_t shown_at = at + shift;
            if (off <= shown_at) break;
            if (off < shown_at + kReplacementBytes.size()) return at;
            shift += kReplacementBytes.size() - n;
        }
        return off - shift;
    }
};

// None when the buffer is UTF-8 and goes to the layout as it is.
std::optional<ShownText> shownText(std::string_view t) {
    std::string scratch;
    // sanitizeUtf8 serves only as the test: a result that still points at the input means nothing
    // was replaced. Its cleaned copy does not tell where the runs were, so the loop below builds
    // the text again and records them. When cleaning fails, the text goes to the layout unchanged.
    if (Result<std::string_view> clean = sanitizeUtf8(t, scratch); !clean || clean->data() == t.data())
        return std::nullopt;
    ShownText shown;
    shown.text.reserve(scratch.size());
    for (std::uint64_t at = 0; at < t.size();) {
        const CharStep step = charAt(t, at);
        if (step.replaced) {
            shown.runs.emplace_back(at, step.length);
            shown.text += kReplacementBytes;
        } else {
            shown.text += t.substr(at, step.length);
        }
        at += step.length;
    }
    return shown;
}

// ---- Touch menu --------------------------------------------------------------------------

void touchMenu(TextEntryWidget& te) {
    // Called from textEntryInit, ahead of the entry's events and drawing, so what its buttons
    // change is shown in the same frame. The row is closed before the floating widget that holds
    // it.
    FloatingWidget* menu = textLayoutTouchEditing(te.layout);
    if (!menu) return;
    BoxWidget& bx = touchMenuRow();
    const Options icon = touchMenuIcon();
    Selection& s = selectionOf(te);
    if (buttonIcon(std::source_location::current(), "paste", kIconPaste, icon)) textEntryPaste(te);
    if (buttonIcon(std::source_location::current(), "select all", kIconSelectAll, icon))
        s = Selection{0, 0, kNoChange, s.affinity};
    // A passphrase never goes to the clipboard: no cut, no copy.
    if (!masked(te)) {
        if (buttonIcon(std::source_location::current(), "cut", kIconCut, icon)) textEntryCut(te);
        if (buttonIcon(std::source_location::current(), "copy", kIconCopy, icon)) textEntryCopy(te);
    }
    boxDeinit(bx);
    floatingWidgetDeinit(*menu);
}

}  // namespace

// ---- Helpers kept with the entry -------------------------------------------------------------

std::uint64_t utf8Boundary(std::string_view t, std::uint64_t p) {
    // Steps back to the last lead byte and keeps `q` only when that character is complete. For `a`
    // and a two-byte letter cut after 2 bytes, the lead byte at 1 needs 2 bytes and has 1, so the
    // result is 1; with all 3 bytes it is 3. Characters further back are not examined.
    const std::uint64_t q = std::min<std::uint64_t>(p, t.size());
    if (q == 0) return 0;
    std::uint64_t i = q - 1;
    while (i > 0 && continuation(static_cast<std::uint8_t>(t[i]))) --i;
    const std::size_t need = sequenceLength(static_cast<std::uint8_t>(t[i]));
    return need != 0 && need == q - i ? q : i;
}

void textEntryStrokeErrorOutline(const TextEntryWidget& te, bool after) {
    const Window& win = currentWindow();
    const ScaledRect b = borderScaledRect(te.wd);
    const RectPhysical grown{b.r.x - 1, b.r.y - 1, b.r.w + 2, b.r.h + 2};
    const std::optional<Color>& themed = win.theme.styles[static_cast<std::size_t>(StyleKind::err) - 1].fill;
    StrokeOptions stroke;
    stroke.after = after;
    stroke.thickness = 3 * b.s;
    stroke.color = themed.value_or(Color{255, 0, 0, 255});
    stroke.closed = true;
    rectStrokeRounded(grown, cornersScaled(te.wd.options.corners.value_or(Corners{}), b.s), stroke);
}

std::span<char> getSliceDefault(WidgetId id, std::string_view key, std::string_view def) {
    Window& win = currentWindow();
    const std::uint64_t k = widgetKey(id, key);
    // The default is written only while the key is absent, so text from earlier frames is kept.
    // Writing through the returned span changes the stored bytes. `fatal` must not return, since
    // the result is read straight after it.
    auto slot = dataPut(win.data, k, std::as_bytes(std::span(def)), 1, DataWrite::if_absent_keep_size);
    if (!slot) {
        logCallSiteError("vodi", slot.error(), "data.getSliceDefault key " + hexId(k) + " " +
                                                   std::string(errorName(slot.error())));
        fatal("data.getSliceDefault failed");
    }
    return std::span<char>(reinterpret_cast<char*>(slot->bytes.data()), slot->bytes.size());
}

void dataSetSlice(WidgetId id, std::span<const char, 20> buffer) {
    dataSetSlice(id, kEntrySliceKey, std::string_view(buffer.data(), buffer.size()));
}

// Writes three decimals and a closing zero byte: 1.5 gives `1.500`, and the returned view leaves
// the zero out. Nineteen characters is the most that fits, so 1e20, with 21 digits before the
// point, gives NoSpaceLeft.
Result<std::string_view> bufPrintFloat(float value, std::span<char, 20> buffer) {
    // The zero byte needs its place too.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size() - 1, value,
                                   std::chars_format::fixed, 3);
    if (ec != std::errc{}) return fail(Error::NoSpaceLeft);
    *end = 0;
    return std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

ByteAllocator heapByteAllocator() {
    ByteAllocator a;
    a.realloc = [](void*, std::span<char> old, std::size_t size) -> std::optional<std::span<char>> {
        // What std::realloc does for a size of zero is up to the C library, so that case frees the
        // block outright. In the other case a failure leaves the old block untouched and still
        // owned by the caller.
        if (size == 0) {
            std::free(old.data());
            return std::span<char>{};
        }
        void* p = std::realloc(old.data(), size);
        if (!p) return std::nullopt;
        return std::span<char>(static_cast<char*>(p), size);
    };
    // A smaller block keeps its place: the heap frees it whole later.
    a.resizeInPlace = [](void*, std::span<char> block, std::size_t size) { return size <= block.size(); };
    a.free = [](void*, std::span<char> block) { std::free(block.data()); };
    return a;
}

// ---- Life ----------------------------------------------------------------------------------------

void textEntryInit(TextEntryWidget& te, CallSite src, const TextEntryInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    // Each frame starts from a freshly constructed entry; the internal buffer and the
    // edited-outside flag last in the data store instead. `in_arena` is carried across because
    // textEntry sets it before this call and textEntryDeinit decides by it whether to release the
    // memory.
    const bool in_arena = te.in_arena;
    te.~TextEntryWidget();
    new (&te) TextEntryWidget{};
    te.in_arena = in_arena;
    te.init_opts = init;

    // Options: the minimum width is 14 M's of the theme's font, whatever font the caller asks for.
    Options o1 = defaults::text_entry;
    o1.min_size_content = fontSizeOfM((o1.theme ? *o1.theme : win.theme).font_body, 14);
    if (init.password_mask) o1.role = AccessibilityRole::password_input;
    else if (init.multiline) o1.role = AccessibilityRole::multiline_text_input;
    Options o = optionsMergeOver(o1, options);
    // A caller's size replaces the default whole, so one that sets a width
    // alone ({160, 0}) would leave no room for the text, and a font larger
    // than the theme's would outgrow the theme's line: whatever is asked,
    // the entry holds one line of its own font.
    const Theme& look_theme = o.theme ? *o.theme : win.theme;
    const float line = fontSizeOfM(o.font ? *o.font : look_theme.font_body, 1).h;
    const Size asked_min = o.min_size_content.value_or(Size{});
    o.min_size_content = Size{asked_min.w, std::max(asked_min.h, line)};
    if (o.max_size_content) o.max_size_content->h = std::max(o.max_size_content->h, line);
    if (!init.multiline && !o.max_size_content) o.max_size_content = o.min_size_content.value_or(Size{});
    // The padding moves from the entry to the text layout, so it scrolls with the text and the
    // scroll area reaches to the border. The minimum and maximum grow to make up for it: the
    // default 6 on each side adds 12 to width and height.
    te.padding = o.padding.value_or(Rect{});
    o.padding.reset();
    const Size pad{te.padding.x + te.padding.w, te.padding.y + te.padding.h};
    if (o.min_size_content) o.min_size_content = Size{o.min_size_content->w + pad.w, o.min_size_content->h + pad.h};
    if (o.max_size_content) o.max_size_content = Size{o.max_size_content->w + pad.w, o.max_size_content->h + pad.h};
    te.wd = widgetDataInit(src, false, o);
    const WidgetId id = te.wd.id;

    TextStorage& st = te.init_opts.text;
    // A list carries its own length, cut to the region; the other kinds end at the first zero
    // byte. The growable span and the list are held by pointer, so a later change of block reaches
    // the caller.
    switch (st.kind) {
        case TextStorageKind::fixed:
            te.text = st.fixed;
            te.len = initialLength(te.text);
            break;
        case TextStorageKind::growable:
            te.text = *st.growable;
            te.len = initialLength(te.text);
            break;
        case TextStorageKind::list:
            listRegion(te);
            te.len = std::min<std::uint64_t>(st.list->items.size(), te.text.size());
            break;
        case TextStorageKind::internal:
            te.text = getSliceDefault(id, kBufferKey, {});
            te.len = initialLength(te.text);
            break;
    }
    // Only a text that runs to the buffer's end can hold a character the
    // buffer cut; one ended by its zero byte is what its owner wrote, and
    // bytes there that are not UTF-8 stay, shown as U+FFFD: a name shown for
    // editing must not lose its last byte before anyone typed.
    const bool ranToEnd = st.kind == TextStorageKind::list || te.len == te.text.size();
    if (ranToEnd) te.len = utf8Boundary(textOf(te), te.len);

    widgetDataRegister(te.wd);
    // Screens are tested by what they show; a masked entry shows no text.
    widgetProbe(win, te.wd, te.init_opts.password_mask ? std::string_view{} : textOf(te));
    tabIndexSetEx(id, te.wd.options.tab_index, te.wd.rect_scale);
    win.current_parent = widgetOf(te, kDefaultWidgetOps);
    widgetPaintBorderAndFill(te.wd);

    // Three clips are kept from here on: this one to restore at the end, the scroll area's for the
    // cursor and the layout's for the text.
    te.prev_clip = win.clip_rect;
    const RectPhysical border_clip = rectIntersect(win.clip_rect, borderScaledRect(te.wd).r);
    win.clip_rect = border_clip;

    // The scroll container must see the focus arrive inside it, so that the
    // page keys the entry leaves reach it.
    const bool focus_here = win.focused_widget_seen == id;
    if (focus_here) win.focused_widget_seen.reset();
    ScrollAreaInitOptions sa;
    sa.focus_target = id;
    const bool vertical = init.vertical_scroll.value_or(init.multiline);
    sa.vertical_mode = vertical ? ScrollMode::from_children : ScrollMode::off;
    sa.vertical_bar = init.vertical_bar.value_or(ScrollBarShow::when_needed);
    sa.horizontal_mode = init.horizontal_scroll.value_or(true) ? ScrollMode::from_children : ScrollMode::off;
    sa.horizontal_bar =
        init.horizontal_bar.value_or(init.multiline ? ScrollBarShow::when_needed : ScrollBarShow::never);
    sa.keep_first_visible = false;
    sa.handle_events_after = true;
    sa.with_container = true;
    // The entry paints its own rounded box; a square fill inside it would
    // cover the border's corners.
    sa.container_background = false;
    Options look = optionsLook(te.wd.options);
    look.rotation = te.wd.options.rotation;
    look.background = false;
    Options sa_options = look;
    sa_options.expand = Expand::both;
    sa_options.role = AccessibilityRole::none;
    scrollAreaInit(te.scroll, std::source_location::current(), sa, sa_options);
    if (focus_here) win.focused_widget_seen = id;
    te.scroll_clip = win.clip_rect;

    te.edited_outside = dataGetPtrDefault<bool>(id, kEditedOutsideKey, false);
    // textEntryNoteChange raises the stored flag for an edit made after the layout had finished,
    // which last frame's cache therefore misses. Laying the whole text out once brings the two
    // together again.
    if (te.init_opts.cache_layout && *te.edited_outside) {
        te.init_opts.cache_layout = false;
        *te.edited_outside = false;
        te.text_changed = true;
    }

    te.focused = widgetIsFocused(win, id);
    TextLayoutInitOptions tli;
    tli.break_lines = init.break_lines;
    tli.cache_layout = te.init_opts.cache_layout;
    tli.touch_edit_on_tap = false;
    tli.kerning = init.kerning;
    tli.focused = te.focused;
    tli.show_touch_handles = te.len > 0;
    Options lo = look;
    lo.padding = te.padding;
    lo.expand = Expand::both;
    lo.role = AccessibilityRole::none;
    textLayoutInit(te.layout, std::source_location::current(), tli, lo);
    te.init_opts.cache_layout = te.layout.init_opts.cache_layout;
    te.text_clip = win.clip_rect;

    // The selection lands on whole characters before anything edits with it,
    // the touch menu's paste and cut included.
    Selection& s = selectionOf(te);
    const std::string_view t = textOf(te);
    s.start = shownBoundary(t, s.start);
    s.cursor = shownBoundary(t, s.cursor);
    s.end = shownBoundary(t, s.end);
    touchMenu(te);

    win.clip_rect = border_clip;
}

void textEntryDraw(TextEntryWidget& te) {
    Window& win = currentWindow();
    if (te.focused) {
        const RectPhysical r = borderScaledRect(te.wd).r;
        const float ns = win.natural_scale;
        win.text_input_rect = Rect{r.x / ns, r.y / ns, r.w / ns, r.h / ns};
    }
    win.clip_rect = te.text_clip;
    if (te.init_opts.cache_layout)
        textLayoutVisibleRange(te.layout, te.change_start, te.change_end, te.change_added);

    Options text_options = optionsLook(te.wd.options);
    text_options.rotation = te.wd.options.rotation;
    text_options.background = false;
    // The placeholder goes to the layout only and does not enter the buffer. Its colour is the
    // text's at 65 percent opacity: alpha 255 gives 165.75, cut to 165.
    if (te.len == 0 && te.init_opts.placeholder) {
        const Options& lo = te.layout.wd.options;
        Color c = lo.color_text ? *lo.color_text : themeStyleColor(lo.theme ? *lo.theme : win.theme,
                                                                   lo.style.value_or(StyleKind::content),
                                                                   ColorKind::text);
        c.a = static_cast<std::uint8_t>(std::clamp(std::trunc(c.a * 0.65f), 0.0f, 255.0f));
        Options po = text_options;
        po.color_text = c;
        textLayoutAddText(te.layout, *te.init_opts.placeholder, po);
    }

    Selection& s = selectionOf(te);
    if (te.init_opts.password_mask) {
        const std::string_view mask = *te.init_opts.password_mask;
        const std::string_view t = textOf(te);
        // Character starts; a byte that cannot start a character counts as one.
        std::vector<std::uint64_t> starts;
        // The step is held between 1 and what is left, so a stray byte still advances and a
        // character cut at the end does not run past it.
        for (std::size_t i = 0; i < t.size();) {
            starts.push_back(i);
            const std::size_t n = sequenceLength(static_cast<std::uint8_t>(t[i]));
            i += std::clamp<std::size_t>(n, 1, t.size() - i);
        }
        const std::uint64_t c = starts.size(), m = mask.size();
        // The layout sees only masks, so an offset becomes a character count times the mask's
        // length. With a three-byte mask and starts 0 and 1, the cursor at 1 becomes 3 and the end
        // of the text 6.
        const auto toMasked = [&](std::uint64_t off) -> std::uint64_t {
            if (off >= te.len) return c * m;
            const auto it = std::lower_bound(starts.begin(), starts.end(), off);
            return static_cast<std::uint64_t>(it - starts.begin()) * m;
        };
        s.start = toMasked(s.start);
        s.cursor = toMasked(s.cursor);
        s.end = toMasked(s.end);
        std::string shown;
        try {
            shown.reserve(c * m);
            for (std::uint64_t i = 0; i < c; ++i) shown.append(mask);
        } catch (const std::bad_alloc&) {
            logVodi(LogLevel::warning, "Could not allocate password_str, falling back to one single password_str");
            shown.assign(mask);
        }
        textLayoutAddText(te.layout, shown, text_options);
        textLayoutAddTextDone(te.layout);
        // With the same mask, offset 4 falls in the second mask and gives starts[1]. An empty mask
        // is caught first, as it would divide by zero.
        const auto fromMasked = [&](std::uint64_t off) -> std::uint64_t {
            if (m == 0 || off >= c * m) return te.len;
            return starts[off / m];
        };
        s.start = fromMasked(s.start);
        s.cursor = fromMasked(s.cursor);
        s.end = fromMasked(s.end);
    } else if (std::optional<ShownText> shown = shownText(textOf(te))) {
        // Last frame's layout counted other offsets than the changes noted
        // in the buffer's.
        te.layout.init_opts.cache_layout = false;
        const std::uint64_t len = te.len;
        const auto toShown = [&](std::uint64_t off) { return off >= len ? shown->text.size() : shown->toShown(off); };
        s.start = toShown(s.start);
        s.cursor = toShown(s.cursor);
        s.end = toShown(s.end);
        textLayoutAddText(te.layout, shown->text, text_options);
        textLayoutAddTextDone(te.layout);
        s.start = std::min(shown->fromShown(s.start), len);
        s.cursor = std::min(shown->fromShown(s.cursor), len);
        s.end = std::min(shown->fromShown(s.end), len);
    } else {
        textLayoutAddText(te.layout, textOf(te), text_options);
        textLayoutAddTextDone(te.layout);
    }
    textEntryFinishDraw(te);
}

void textEntryFinishDraw(TextEntryWidget& te) {
    Window& win = currentWindow();
    // The cursor is drawn inside the entry's clips and the focus ring under the outer one, since
    // the ring may reach beyond the border box.
    if (te.focused) {
        textEntryDrawCursor(te);
        win.clip_rect = te.prev_clip;
        widgetDataDrawFocusRing(te.wd);
    } else {
        win.clip_rect = te.prev_clip;
    }
}

void textEntryDrawCursor(TextEntryWidget& te) {
    Window& win = currentWindow();
    clampSelection(te);
    const Selection& s = selectionOf(te);
    if (s.start != s.end) return;
    const RectPhysical saved = win.clip_rect;
    win.clip_rect = te.scroll_clip;
    const ScaledRect c = contentScaledRect(te.layout.wd);
    const Rect r = te.layout.cursor_rect;
    // Two units wide and centred on the cursor's place: at scale 2, a place of 10 starts 18 pixels
    // into the content and is 4 wide.
    const RectPhysical bar{c.r.x + (r.x - 1) * c.s, c.r.y + r.y * c.s, 2 * c.s, r.h * c.s};
    rectFillRounded(bar, Corners{}, FillConvexOptions{win.theme.focus, 1.0f, std::nullopt});
    win.clip_rect = saved;
}

void textEntryDeinit(TextEntryWidget& te) {
    Window& win = currentWindow();
    // Closes in the reverse order of textEntryInit, with the layout's clip in force for its end.
    // An arena entry was built with placement new, so its destructor is called by hand, and the
    // caller must not use `te` after that.
    win.clip_rect = te.text_clip;
    textLayoutDeinit(te.layout);
    scrollAreaDeinit(te.scroll);
    win.clip_rect = te.prev_clip;
    widgetReportMinSize(te.wd);
    restoreParentWidget(win, te.wd.id, te.wd.parent);
    if (te.in_arena) {
        te.~TextEntryWidget();
        widgetArenaRelease(te);
    }
}

TextEntryWidget& textEntry(CallSite src, const TextEntryInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    void* mem = widgetArenaAlloc(win.widget_arena, sizeof(TextEntryWidget), alignof(TextEntryWidget));
    auto* te = new (mem) TextEntryWidget{};
    widgetStackPush(win.widget_arena, te);
    // Set before textEntryInit, which keeps the flag through its rebuild. Events run between init
    // and draw, so a typed character is in the buffer before the layout gets the text. The caller
    // still has to end the entry with textEntryDeinit.
    te->in_arena = true;
    textEntryInit(*te, src, init, options);
    for (Event& e : win.events)
        if (textEntryMatchEvent(*te, e)) textEntryProcessEvent(*te, e);
    textEntryDraw(*te);
    return *te;
}

// ---- Events --------------------------------------------------------------------------------------

bool textEntryMatchEvent(TextEntryWidget& te, Event& e) {
    Window& win = currentWindow();
    bool hit = eventTargetsWidget(win, e, EventTargetOptions{te.wd.id, std::nullopt, std::nullopt,
                                                             borderScaledRect(te.wd).r, false});
    ScrollContainerWidget& sc = te.scroll.container;
    if (const MouseEvent* m = e.mouse(); m && buttonIsTouch(m->button)) {
        if (m->action == MouseAction::press) sc.finger_down = true;
        if (m->action == MouseAction::release) sc.finger_down = false;
    }
    // The calls stand left of `||` so that the container and the layout each see the event even
    // after an earlier match.
    if (te.scroll.has_container)
        hit = eventTargetsWidget(win, e, EventTargetOptions{sc.wd.id, std::nullopt, std::nullopt,
                                                            sc.init_opts.event_rect.value_or(borderScaledRect(sc.wd).r),
                                                            false}) ||
              hit;
    return textLayoutMatchEvent(te.layout, e) || hit;
}

void textEntryProcessEvent(TextEntryWidget& te, Event& e) {
    Window& win = currentWindow();
    if (te.scroll.has_container) {
        scrollContainerProcessEvent(te.scroll.container, e);
        if (e.handled) return;
    }
    Selection& s = selectionOf(te);
    switch (e.kind()) {
        case EventKind::mouse:
            if (e.mouse()->action == MouseAction::focus) {
                eventMarkHandled(e);
                setFocusedWidget(win, te.wd.id, std::nullopt, e.num);
            }
            break;
        case EventKind::text: {
            eventMarkHandled(e);
            const TextEvent& t = std::get<TextEvent>(e.evt);
            std::string_view text = t.text;
            text = text.substr(0, text.find('\0'));
            if (te.init_opts.multiline) textEntryTextTyped(te, text, t.selected);
            else if (!text.empty()) typeSplitAtNewlines(te, text, t.selected);
            break;
        }
        case EventKind::key: {
            const KeyEvent& k = *e.key();
            if (k.action == KeyAction::up) break;
            // Commands tested with `down` act once per press; the cursor moves, both delete keys
            // and a multi-line Enter also act on repeats. The chain takes the first match, so a
            // key bound to two commands runs the earlier one.
            const bool down = k.action == KeyAction::down;
            const auto is = [&](std::string_view name) { return keyBindMatches(win.keybinds, k, name); };
            SelectionMove& mv = te.layout.sel_move;
            const auto handled = [&] { eventMarkHandled(e); };
            if (is("next_widget")) {
                handled();
                focusNextInTabOrder(win, e.num, win.tab_index_prev, false);
            } else if (is("prev_widget")) {
                handled();
                focusPrevInTabOrder(win, e.num, win.tab_index_prev, false);
            } else if (down && is("paste")) {
                handled();
                textEntryPaste(te);
            } else if (down && is("cut")) {
                handled();
                textEntryCut(te);
            } else if (down && is("copy")) {
                handled();
                textEntryCopy(te);
            } else if (down && is("text_start")) {
                handled();
                s = Selection{0, 0, 0, true};
                te.layout.scroll_to_cursor = true;
            } else if (down && is("text_end")) {
                handled();
                s = Selection{kNoChange, kNoChange, kNoChange, true};
                te.layout.scroll_to_cursor = true;
            } else if (down && (is("line_start") || is("line_end"))) {
                handled();
                // Where a line starts or ends depends on the wrapping, which the layout works out,
                // so the move is queued for it. A move already waiting is left in place.
                if (std::holds_alternative<std::monostate>(mv)) {
                    MoveExpand x;
                    x.unit = is("line_start") ? ExpandUnit::line_start : ExpandUnit::line_end;
                    mv = x;
                }
            } else if (is("word_left") || is("char_left")) {
                handled();
                // With text selected, a step left only collapses the selection to its start, and a
                // step right to its end: 2 to 6 gives 2 or 6. Without a selection the step is
                // queued for the layout.
                if (s.start == s.end) {
                    if (is("word_left")) selectionMoveQueue<MoveWordLeftRight>(mv, -1, false);
                    else selectionMoveQueue<MoveCharLeftRight>(mv, -1, false);
                } else {
                    s.cursor = s.end = s.start;
                    s.affinity = true;
                }
            } else if (is("word_right") || is("char_right")) {
                handled();
                if (s.start == s.end) {
                    if (is("word_right")) selectionMoveQueue<MoveWordLeftRight>(mv, 1, false);
                    else selectionMoveQueue<MoveCharLeftRight>(mv, 1, false);
                } else {
                    s.cursor = s.start = s.end;
                    s.affinity = false;
                }
            } else if (is("char_up") || is("char_down")) {
                handled();
                selectionMoveQueue<MoveCursorUpDown>(mv, is("char_up") ? -1 : 1, false);
            } else if (k.code == Key::enter) {
                handled();
                // In a single-line entry the flag is the whole effect and the text stays as it is;
                // the flag lasts until the next textEntryInit rebuilds the entry.
                if (te.init_opts.multiline) {
                    textEntryTextTyped(te, "\n", false);
                } else if (down) {
                    te.enter_pressed = true;
                    refreshFrame(win);
                }
            } else if (k.code == Key::backspace || k.code == Key::del) {
                handled();
                // Clamped first, as `t` is indexed with these offsets. A selection is deleted by
                // either key; without one, Backspace at 0 and Delete at the end change nothing,
                // though the key still counts as handled.
                clampSelection(te);
                const std::string_view t = textOf(te);
                const std::uint64_t c = s.cursor;
                if (s.start != s.end) {
                    deleteRange(te, s.start, s.end);
                } else if (k.code == Key::backspace) {
                    if (c == 0) break;
                    std::uint64_t a = c;
                    // Separators next to the cursor go first, then the word before them: in `foo
                    // bar` with two spaces after it, 9 goes to 7 and then to 4.
                    if (is("delete_prev_word")) {
                        while (a > 0 && isSeparator(t[a - 1])) --a;
                        while (a > 0 && !isSeparator(t[a - 1])) --a;
                    } else {
                        a = charStartBefore(t, c);
                    }
                    deleteRange(te, a, c);
                } else {
                    if (c >= te.len) break;
                    std::uint64_t b = c;
                    if (is("delete_next_word")) {
                        while (b < te.len && isSeparator(t[b])) ++b;
                        while (b < te.len && !isSeparator(t[b])) ++b;
                    } else {
                        b = c + charAt(t, c).length;
                    }
                    deleteRange(te, c, b);
                }
            }
            break;
        }
        case EventKind::window:
        case EventKind::app:
        case EventKind::drop:
            break;
    }
    if (e.handled) return;
    textLayoutProcessEvent(te.layout, e);
    if (e.handled) return;
    // The entry keeps even the keys it had no use for, so they do not act on other widgets; Page
    // Up and Page Down stay open for a scroll container.
    if (const KeyEvent* k = e.key(); k && k->code != Key::page_up && k->code != Key::page_down) eventMarkHandled(e);
}

// ---- Editing -------------------------------------------------------------------------------------

void textEntryTextTyped(TextEntryWidget& te, std::string_view bytes, bool selected) {
    // Carriage returns are dropped by typing the pieces between them: `a`, CR, LF, `b` goes in as
    // `a`, then LF and `b`. The recursion is one level deep, since no piece holds another CR.
    if (bytes.find('\r') != std::string_view::npos) {
        while (true) {
            const std::size_t cr = bytes.find('\r');
            textEntryTextTyped(te, bytes.substr(0, cr), selected);
            if (cr == std::string_view::npos) return;
            bytes.remove_prefix(cr + 1);
        }
    }
    // Clipboards may hold any bytes: what enters the buffer is valid UTF-8,
    // so that the layout's offsets and the buffer's agree.
    std::string clean;
    if (auto r = sanitizeUtf8(bytes, clean)) bytes = *r;
    else bytes = {};  // nothing that could not be cleaned goes in

    Window& win = currentWindow();
    Selection& s = selectionOf(te);
    clampSelection(te);
    // `te.len` is changed directly here instead of through textEntrySetLen, which could shrink the
    // storage just before the insertion needs it.
    if (s.start != s.end) {
        textEntryNoteChange(te, s.start, s.end, static_cast<std::int64_t>(s.start) - static_cast<std::int64_t>(s.end));
        std::memmove(te.text.data() + s.start, te.text.data() + s.end, te.len - s.end);
        te.len -= s.end - s.start;
        s.cursor = s.end = s.start;
    }
    const std::uint64_t size = bytes.size();
    // Asks for the next multiple of 100 above the new length: 95 bytes and 10 more ask for 200.
    // Growth may fail or stop at the limit, so the room is measured afterwards.
    if (te.text.size() - te.len < size) grow(te, (te.len + size) / 100 * 100 + 100);
    const std::uint64_t limit = limitOf(te);
    const std::uint64_t room =
        te.len >= limit ? 0 : std::min<std::uint64_t>(te.text.size(), limit) - te.len;
    // Text that does not fit is cut at a whole character, not refused: with room for 5 bytes,
    // three two-byte letters go in as two.
    const std::uint64_t n = utf8Boundary(bytes, std::min(size, room));
    const std::uint64_t at = s.cursor;
    if (n > 0) {
        if (at + n < te.text.size()) std::memmove(te.text.data() + at + n, te.text.data() + at, te.len - at);
        textEntryNoteChange(te, at, at, static_cast<std::int64_t>(n));
    }
    // The length is settled before the new bytes are written, since textEntrySetLen may exchange
    // the storage; the copy then goes to the `te.text` in force.
    textEntrySetLen(te, te.len + n);
    if (n > 0) std::memcpy(te.text.data() + at, bytes.data(), n);
    if (selected) {
        s.start = at;
        s.cursor = s.end = at + n;
    } else {
        s.cursor = s.start = s.end = at + n;
    }
    if (bytes.substr(0, n).find('\n') != std::string_view::npos) s.affinity = true;
    te.layout.scroll_to_cursor_next = true;
    refreshFrame(win);
}

void textEntrySetLen(TextEntryWidget& te, std::uint64_t n) {
    te.len = n;
    if (n < te.text.size()) te.text[n] = 0;
    TextStorage& st = te.init_opts.text;
    const std::uint64_t cap = te.text.size();
    // Shrinks to the next hundred above the text, and only when that is a real gain: 250 bytes in
    // 500 shrink to 300, while 250 in 300 stay. For a text that is not empty the target lies above
    // `n`, so the zero byte fits.
    if (n == 0 || n / 100 + 1 < cap / 100) {
        const std::uint64_t t = n == 0 ? 0 : (n / 100 + 1) * 100;
        switch (st.kind) {
            case TextStorageKind::fixed:
                break;
            case TextStorageKind::growable:
                // An emptied text gives its block back and leaves the caller an empty span.
                // Otherwise the block is narrowed in place, and a refusal is logged while the
                // larger block stays in use.
                if (t == 0) {
                    if (!st.growable->empty()) st.allocator.free(st.allocator.context, *st.growable);
                    *st.growable = std::span<char>{};
                    te.text = {};
                } else if (st.allocator.resizeInPlace(st.allocator.context, *st.growable, t)) {
                    *st.growable = std::span<char>(st.growable->data(), t);
                    te.text = *st.growable;
                } else {
                    logRealloc(te, "backing", cap, t);
                }
                break;
            case TextStorageKind::list: {
                ByteList& l = *st.list;
                // A list shrinks only to less than half its capacity, which preserves the spare
                // room from growing: in 428 bytes, a text of 150 goes to 200, while 250 would need
                // 300 and stays. A failed realloc keeps the block.
                if (t < l.capacity / 2) {
                    std::span<char> block(l.items.data(), l.capacity);
                    if (t == 0) {
                        if (l.capacity != 0) st.allocator.free(st.allocator.context, block);
                        l.items = {};
                        l.capacity = 0;
                    } else if (auto got = st.allocator.realloc(st.allocator.context, block, t)) {
                        l.items = std::span<char>(got->data(), l.items.size());
                        l.capacity = got->size();
                    }
                    listRegion(te);
                }
                break;
            }
            case TextStorageKind::internal:
                if (t != cap) internalResize(te, t);
                break;
        }
    }
    // Done whether or not the storage shrank, because the item count is how the caller's list
    // tells the text's length.
    if (st.kind == TextStorageKind::list) st.list->items = std::span<char>(st.list->items.data(), te.len);
}

void textEntryNoteChange(TextEntryWidget& te, std::uint64_t a, std::uint64_t b, std::int64_t d) {
    // Merges edits into one range counted in the text as it was before them; `a` and `b` are
    // offsets just before this edit. An end past the noted start is taken back by what was added:
    // with start 5, end 5 and 3 added, deleting 8 to 10 gives end 10 - 3 = 7 and 1 added.
    te.text_changed = true;
    if (te.change_start != kNoChange && b > te.change_start)
        te.change_end = std::max<std::uint64_t>(te.change_end, static_cast<std::uint64_t>(
                                                                   static_cast<std::int64_t>(b) - te.change_added));
    else
        te.change_end = std::max(te.change_end, b);
    te.change_start = std::min(te.change_start, a);
    te.change_added += d;
    if (te.layout.text_done && te.edited_outside) *te.edited_outside = true;
}

void textEntryCopy(TextEntryWidget& te) {
    if (masked(te)) return;  // a passphrase never goes to the clipboard
    clampSelection(te);
    const Selection& s = selectionOf(te);
    if (s.start != s.end) clipboardTextSet(textOf(te).substr(s.start, s.end - s.start));
}

void textEntryCut(TextEntryWidget& te) {
    // Leaving here matters: textEntryCopy would refuse a masked text, and the deletion after it
    // would lose the bytes.
    if (masked(te)) return;
    clampSelection(te);
    const Selection& s = selectionOf(te);
    if (s.start == s.end) return;
    textEntryCopy(te);
    deleteRange(te, s.start, s.end);
}

void textEntryPaste(TextEntryWidget& te) {
    const std::string_view text = clipboardText();
    if (te.init_opts.multiline) textEntryTextTyped(te, text, false);
    else if (!text.empty()) typeSplitAtNewlines(te, text, false);
}

void textEntryFilterIn(TextEntryWidget& te, std::string_view allowed) {
    Selection& s = selectionOf(te);
    // Packs the allowed bytes to the front in place, `w` being the next place to write. From
    // `a1b2` with `12` allowed and the cursor at 3, `12` remains and the cursor lands at 1, behind
    // the one kept byte before it.
    const std::uint64_t before = te.len;
    std::uint64_t w = 0;
    // Offsets move by the bytes kept before them, counted where they are
    // written, not where they were read.
    std::uint64_t start = 0, cursor = 0, end = 0;
    for (std::uint64_t j = 0; j < before; ++j) {
        if (s.start > j) start = w + 1;
        if (s.cursor > j) cursor = w + 1;
        if (s.end > j) end = w + 1;
        if (allowed.find(te.text[j]) != std::string_view::npos) {
            te.text[w++] = te.text[j];
        } else {
            if (s.start > j) start = w;
            if (s.cursor > j) cursor = w;
            if (s.end > j) end = w;
        }
    }
    // An offset past the old text keeps its distance past the new one, so kNoChange stays beyond
    // the end and can still be clamped later.
    const auto past = [&](std::uint64_t off, std::uint64_t mapped) { return off > before ? off - before + w : mapped; };
    if (w != before) {
        te.text_changed = true;
        s.start = past(s.start, start);
        s.cursor = past(s.cursor, cursor);
        s.end = past(s.end, end);
    }
    te.len = w;
    if (te.len < te.text.size()) te.text[te.len] = 0;
    // The caller's list holds exactly the text, as after every edit.
    if (te.init_opts.text.kind == TextStorageKind::list)
        te.init_opts.text.list->items = std::span<char>(te.init_opts.text.list->items.data(), te.len);
}

}  // namespace ridaz::vodi
