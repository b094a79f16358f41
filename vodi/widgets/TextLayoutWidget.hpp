// A text view that its caller hands over span by span, every frame, between
// init and deinit. Spans flow into lines (wrapped at spaces when asked), may
// mix fonts on one line with their baselines aligned, flow around up to four
// children in the corners, and are drawn with the selection marked.
//
// The widget never holds its whole text, so every cursor or selection change
// that depends on the text (a click, a drag, a double click, moving by
// characters, words or lines) waits as a pending `SelectionMove` and is
// resolved while the text flows past, piece by piece. Up and down need the
// layout of another line: they store a point and land in the next frame.
//
// Long unchanging texts may set `cache_layout`: the flow then starts at a
// checkpoint kept from the last frame just above the visible band and carries
// the rest of last frame's layout over, so only the visible band is measured.
//
// On a touch screen a tap selects the word under the finger, two handles hang
// below the selection's ends and a small floating menu offers "select all"
// and "copy".
//
// Life: newTextLayout (or textLayoutInit and the caller's own event loop),
// textLayoutAddText or textLayoutFormat any number of times,
// textLayoutAddTextDone (the deinit calls it when the caller did not),
// textLayoutDeinit.
//
// Sections: selection and moves, options, the record, life, cache window,
// events, touch editing.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vodi/core/Event.hpp"
#include "vodi/core/PrintText.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWidget.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

// ---- Selection and pending moves ---------------------------------------------

// Byte offsets into the frame's whole text, start <= end. At the boundary of
// two visual lines (the end of a wrapped line is the start of the next),
// `affinity` true shows the cursor at the start of the later line, false at
// the end of the earlier one.
struct Selection {
    std::uint64_t cursor = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool affinity = true;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// What a double click (word), a triple click (line) or the line keys expand to.
enum class ExpandUnit : std::uint8_t { word = 0, line = 1, line_start = 2, line_end = 3 };

// A press, a tap or a drag: the byte under the press once found.
struct MoveMouse {
    std::optional<std::uint64_t> byte;
    std::optional<Point> down_pt;
    std::optional<Point> drag_pt;
};

struct MoveExpand {
    std::array<std::uint64_t, 2> bytes{};  // the unit found first, kept while dragging
    std::uint64_t last_word_start = 0;
    std::uint64_t word_start_before = 0;
    std::optional<Point> pt;
    bool select = false;
    bool bytes_known = false;
    bool done = false;
    ExpandUnit unit = ExpandUnit::word;
};

// Moving by characters; going left steps back through the last 20 bytes seen.
struct MoveCharLeftRight {
    std::int8_t count = 0;  // negative: left
    bool select = false;
    std::array<std::uint8_t, 20> before{};
    std::uint8_t before_len = 0;
};

struct MoveCursorUpDown {
    std::optional<Point> pt;
    std::int8_t count = 0;  // negative: up
    bool select = false;
};

struct MoveWordLeftRight {
    std::array<std::uint64_t, 5> word_starts{};  // before the cursor, newest first
    std::int8_t count = 0;
    bool select = false;
    bool inside_word = false;
    bool progressed = false;  // the step under way has passed a byte: a break now ends it
};

// The alternatives in tag order: none 0, mouse 1, expand_pt 2,
// char_left_right 3, cursor_updown 4, word_left_right 5.
using SelectionMove =
    std::variant<std::monostate, MoveMouse, MoveExpand, MoveCharLeftRight, MoveCursorUpDown, MoveWordLeftRight>;

// Adds one step to a move count; the count stays at its limit once reached.
std::int8_t moveCountAdd(std::int8_t count, int step);

// Queues a move of kind M by one step: a new move when none is pending, one
// more step of the pending move when it is of the same kind, else nothing.
template <class M>
void selectionMoveQueue(SelectionMove& mv, int step, bool select) {
    if (std::holds_alternative<std::monostate>(mv)) {
        M m;
        m.select = select;
        m.count = moveCountAdd(0, step);
        mv = m;
    } else if (M* m = std::get_if<M>(&mv)) {
        m->count = moveCountAdd(m->count, step);
    }
}

// Moves the cursor to `p`; selecting, the end of the selection that was at
// the cursor follows it. Sets `affinity` true.
void selectionMoveTo(Selection& sel, std::uint64_t p, bool select);

// ---- Options ---------------------------------------------------------------------

struct TextLayoutInitOptions {
    Selection* selection = nullptr;  // none: the widget keeps its own
    bool break_lines = false;
    bool cache_layout = false;       // the text is last frame's, but for what visibleRange is told
    bool touch_edit_on_tap = false;  // a tap on an unfocused layout starts touch editing
    std::optional<bool> kerning;
    std::optional<bool> focused;     // none: the focused widget of the focused subwindow
    bool show_touch_handles = false;
    // Spans pass through the text display hook: offsets are then the shown
    // text's. Off for a caller that counts in its own bytes (a text entry).
    bool display_hook = false;
};

// The largest ascent on one line, when a later span raised it.
struct LineAscent {
    std::uint64_t line = 0;
    float ascent = 0;
};

// A line start the cached layout may begin at; y relative to the content.
struct LayoutCheckpoint {
    std::uint64_t byte = 0;
    std::uint64_t line = 0;
    float y = 0;
};

// The part of the text this frame lays out when the cache is used.
struct CacheWindow {
    std::uint64_t handed = 0;  // bytes handed over so far
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool valid = false;
};

// The bytes of a copy asked for this frame, gathered as the text flows.
struct CopyGather {
    std::string bytes;
    std::optional<Selection> snapshot;  // set while a copy is requested
    bool out_of_memory = false;         // a piece could not be kept: the copy is dropped
};

// Touch-editing state kept between frames.
struct TouchFlags {
    bool editing = false;
    bool first_tap_pending = true;
    bool show_menu = true;
    bool focused_at_touch_down = false;
};

// ---- The record --------------------------------------------------------------------

struct TextLayoutWidget {
    WidgetData wd;
    TextLayoutInitOptions init_opts;
    SelectionMove sel_move;

    // Line ascents: last frame's, this frame's, and where last frame's is read.
    std::vector<LineAscent> prev_ascents;
    std::vector<LineAscent> ascents;
    std::size_t prev_ascent_at = 0;

    // The layout cache.
    std::vector<LayoutCheckpoint> prev_checkpoints;
    std::vector<LayoutCheckpoint> checkpoints;
    std::optional<LayoutCheckpoint> pending_checkpoint;
    std::optional<CacheWindow> cache;
    std::optional<std::size_t> stop_checkpoint;  // index into prev_checkpoints
    bool cache_told_change = false;              // the caller reported a change of the text this frame
    Size prev_min_size;                           // last frame's, for the skipped parts

    FloatingWidget touch_menu;
    CopyGather copy;

    // The flow, in content coordinates (natural units).
    std::uint64_t line_count = 0;
    std::uint64_t byte_pos = 0;
    std::uint64_t line_start = 0;
    float x = 0;
    float y = 0;
    float line_height = 0;
    float line_ascent = 0;       // largest ascent so far on this line
    float line_ascent_prev = 0;  // last frame's for this line, 0 when none
    bool line_has_piece = false;
    float line_width = 0;

    Selection own_selection;
    Selection* sel = nullptr;

    Rect cursor_rect;
    Rect sel_start_rect;  // as kept from last frame
    Rect sel_end_rect;
    std::optional<Rect> sel_start_found;
    std::optional<Rect> sel_end_found;

    std::optional<Point> handle_start_pt;
    std::optional<Point> handle_end_pt;

    std::array<std::optional<Rect>, 4> corner_rects{};
    std::array<std::optional<Size>, 4> corner_sizes{};
    std::optional<std::size_t> corner_last;

    RectPhysical saved_clip;

    bool focused = false;
    bool kerning = true;
    bool scroll_to_cursor = false;
    bool scroll_to_cursor_next = false;
    bool cursor_seen = false;
    bool text_done = false;
    bool stopped = false;  // a fixed rect's layout reached below the clip
    bool piece_newline = false;
    std::uint8_t click_num = 0;
    Point click_pt;  // physical pixels
    TouchFlags touch;
    bool in_arena = false;
    Pinned pinned;
};

namespace defaults {
// Padding 6, style content, role group, background on.
extern Options text_layout;
}  // namespace defaults

// ---- Life ----------------------------------------------------------------------------

// The layout in the widget arena with the usual options (own selection, lines
// broken, touch editing on tap, handles), its touch menu, and the frame's
// events that it takes already processed.
TextLayoutWidget& newTextLayout(CallSite src, const Options& options = {});

void textLayoutInit(TextLayoutWidget& tl, CallSite src, const TextLayoutInitOptions& init,
                    const Options& options = {});

// Lays out and draws one span; `options` (font, colour, style) apply to this span.
void textLayoutAddText(TextLayoutWidget& tl, std::string_view text, const Options& options = {});

// Prints the format with its arguments (PrintText's placeholders) and lays
// the result out as one span. When it cannot be printed the failure is
// logged at the caller's position and the format itself is shown.
void textLayoutFormat(TextLayoutWidget& tl, std::string_view format, std::initializer_list<PrintArg> args,
                      const Options& options = {}, std::source_location src = std::source_location::current());

// Ends the frame's text: clamps the selection, finishes pending moves and the copy.
void textLayoutAddTextDone(TextLayoutWidget& tl, const Options& options = {});

void textLayoutDeinit(TextLayoutWidget& tl);

Rect textLayoutRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
ScaledRect textLayoutScaledRectFor(void* self, Rect rect);
void textLayoutMinSizeFromChild(void* self, Size child_min);
inline constexpr WidgetOps kTextLayoutOps{defaultWidgetData, textLayoutRectFor, textLayoutScaledRectFor,
                                          textLayoutMinSizeFromChild};

// ---- Cache window ----------------------------------------------------------------------

// The bytes [a, b] changed by `delta` since last frame (a = the largest value
// when nothing changed): sets the frame's cache window and moves the flow to
// the checkpoint it starts at. Not valid without last frame's checkpoints.
CacheWindow textLayoutVisibleRange(TextLayoutWidget& tl, std::uint64_t a, std::uint64_t b, std::int64_t delta);

// ---- Events ------------------------------------------------------------------------------

bool textLayoutMatchEvent(TextLayoutWidget& tl, Event& e);
void textLayoutProcessEvent(TextLayoutWidget& tl, Event& e);

// Hit test of a point against a measured piece: the byte at the point and
// whether the cursor there belongs to the later of two visual lines.
struct TextHit {
    std::uint64_t byte = 0;
    bool affinity = true;
};
std::optional<TextHit> textLayoutHitTest(Rect piece, std::uint64_t first, std::string_view bytes, const Font& font,
                                         std::optional<bool> kerning, Point p);

// Whether a byte ends a word for double clicks and word moves.
bool isWordBreak(std::uint8_t b);

// ---- Touch editing -------------------------------------------------------------------

// The square of a touch handle, natural units.
inline constexpr float kTouchHandleSize = 36;

// The touch menu's floating widget when it shows this frame, else null; the
// caller fills it and ends it.
FloatingWidget* textLayoutTouchEditing(TextLayoutWidget& tl);
// The layout's own menu: "select all" and "copy".
void textLayoutTouchEditingMenu(TextLayoutWidget& tl);
// The touch menus' bordered row, to be ended with boxDeinit, and the options
// of their icon buttons; the text entry's menu is built of the same.
BoxWidget& touchMenuRow();
Options touchMenuIcon();

}  // namespace ridaz::vodi
