/*
 * Breaks UTF-8 text into pieces and lines, draws each piece, and works out the selection and
 * cursor while the pieces go by. Event handlers mostly record a pending move in `sel_move`; it is
 * resolved in textLayoutAddText, where the text's positions become known, so events must come
 * before text. A frame runs textLayoutInit, events, textLayoutAddText for each span,
 * textLayoutAddTextDone and textLayoutDeinit, which calls the step before it when the caller has
 * not. Selection, handle places, checkpoints and half-finished moves pass from frame to frame
 * through the data store under the widget's id. With a cached layout, checkpoints from the last
 * frame let the layout start and stop near the visible band.
 */
#include "vodi/widgets/TextLayoutWidget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/ScrollContainerWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options text_layout = [] {
    Options o = optionsNamed("TextLayout");
    o.padding = Rect{6, 6, 6, 6};
    o.style = StyleKind::content;
    o.role = AccessibilityRole::group;
    o.background = true;
    return o;
}();
}  // namespace defaults

namespace {

// Stands for the end of the text while its length is still unknown: select all and the move to the
// text's end store it, and textLayoutAddTextDone brings it down to the real length. Passed as the
// first byte of a range that ends at 0, it tells textLayoutVisibleRange that nothing changed.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// Keys of what the layout keeps between frames.
constexpr std::string_view kSelectionKey = "_selection";
// Kept because the touch handles are placed in textLayoutInit, before this frame's text has been
// measured; they stand where the last frame found the selection's ends.
constexpr std::string_view kSelRectsKey = "_sel_rects";
constexpr std::string_view kCheckpointsKey = "_checkpoints";
constexpr std::string_view kAscentsKey = "_ascents";
constexpr std::string_view kTouchKey = "_touch";
// The byte where a mouse drag began. It is written in textLayoutDeinit while the mouse is
// captured, and takeDrag turns it back into a move in the next frame.
constexpr std::string_view kDragByteKey = "_drag_byte";
constexpr std::string_view kDragExpandKey = "_drag_expand";
constexpr std::string_view kClickNumKey = "_click_num";
constexpr std::string_view kClickPtKey = "_click_num_pt";
// An up or down step takes two frames: the first computes the target point from the cursor's
// place, the second hits the text with it. This carries the point across.
constexpr std::string_view kUpDownPtKey = "_sel_move_cursor_updown_pt";
constexpr std::string_view kUpDownSelectKey = "_sel_move_cursor_updown_select";
constexpr std::string_view kScrollToCursorKey = "_scroll_to_cursor";
// Scale, line breaking and width are what the checkpoints depend on; textLayoutInit compares them
// with the last frame's and lays out everything when one that matters differs.
constexpr std::string_view kScaleKey = "_scale";
constexpr std::string_view kBreakLinesKey = "_break_lines";
constexpr std::string_view kWidthKey = "_width";

// An expand move being dragged: its unit and the unit range found first.
struct DragExpand {
    ExpandUnit unit = ExpandUnit::word;
    // The first and last offset of the word or line first selected. A drag extends the selection
    // from this range and keeps it inside.
    std::array<std::uint64_t, 2> bytes{};
};

struct SelRects {
    Rect start;
    Rect end;
};

const Theme& layoutThemeOf(const Window& win, const Options& o) { return o.theme ? *o.theme : win.theme; }
Font layoutFontOf(const Window& win, const Options& o) { return o.font ? *o.font : layoutThemeOf(win, o).font_body; }

Rect insetOf(const std::optional<Rect>& r) { return r.value_or(Rect{}); }

// A stray continuation byte or a byte from 0xF8 up counts as one byte, so a caller that steps by
// this length moves forward on ill-formed text too. For example 0xE2 gives 3 and 0x80 gives 1. The
// result can reach past the end of the text, so callers cap it.
std::size_t utf8LeadLength(std::uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC0 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF7) return 4;
    return 1;
}

bool continuationByte(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// The content width the text wraps at.
float availableWidth(const TextLayoutWidget& tl) {
    const Options& o = tl.wd.options;
    const Rect m = insetOf(o.margin), b = insetOf(o.border), p = insetOf(o.padding);
    // In an inset Rect, x and w are the left and right widths. Each subtraction stops at zero, so
    // a widget narrower than its insets gives 0, which textLayoutAddText replaces by a fallback
    // width.
    float w = std::max(tl.wd.rect.w - m.x - m.w, 0.0f);
    w = std::max(w - b.x - b.w, 0.0f);
    return std::max(w - p.x - p.w, 0.0f);
}

// The minimum size grows and does not shrink during a frame; w and h are content sizes, and
// margin, border and padding are added here.
void coverMinSize(TextLayoutWidget& tl, float w, float h) {
    const Size pads = optionsPads(tl.wd.options);
    tl.wd.min_size.w = std::max(tl.wd.min_size.w, w + pads.w);
    tl.wd.min_size.h = std::max(tl.wd.min_size.h, h + pads.h);
}

// Turns physical pixels into the content units in which pieces, cursor and pending points are
// kept; everything compared with a piece's rect must pass through this first.
Point contentPoint(const TextLayoutWidget& tl, Point screen) {
    const ScaledRect c = contentScaledRect(tl.wd);
    return Point{(screen.x - c.r.x) / c.s, (screen.y - c.r.y) / c.s};
}

// Measures with the layout's own kerning setting, so that cursor and handle positions agree with
// the glyphs as drawn.
float widthOf(const TextLayoutWidget& tl, const Font& font, std::string_view bytes) {
    if (bytes.empty()) return 0;
    TextMeasureOptions mo;
    mo.kerning = tl.kerning;
    return fontMeasureTextEx(font, bytes, mo).w;
}

// The items are kept as raw bytes, so T must be a plain value without owned memory. An empty
// vector is stored as well and replaces what the last frame left.
template <class T>
void storeSlice(WidgetId id, std::string_view key, const std::vector<T>& items) {
    dataSetBytes(nullptr, id, key, std::as_bytes(std::span(items)), alignof(T), "data.setSlice key ");
}

template <class T>
void loadSlice(WidgetId id, std::string_view key, std::vector<T>& out) {
    out.clear();
    if (auto got = dataGetSliceOf<T>(id, key)) {
        try {
            out.assign(got->begin(), got->end());
        } catch (const std::bad_alloc&) {
            out.clear();  // the layout runs uncached this frame
        }
    }
}

// ---- The copy -------------------------------------------------------------------------

void copyFinish(CopyGather& copy) {
    if (copy.out_of_memory) {
        // A part of the selection is missing: a shorter text on the clipboard
        // would pass for the copy, so the clipboard keeps what it had.
        logCallSiteError("addTextEx", Error::OutOfMemory,
                         "Could not allocate copy slice for text, the clipboard is left unchanged");
    } else {
        clipboardTextSet(copy.bytes);
    }
    // Without a snapshot copyGather returns at once, so the pieces that follow add nothing to a
    // finished copy.
    copy.snapshot.reset();
    copy.out_of_memory = false;
    copy.bytes.clear();
    copy.bytes.shrink_to_fit();
}

// Collects the part of the piece that lies inside the copied range. With a range of 5 to 12 and a
// ten-byte piece at 8, lo is 8 and hi is 12, so the piece's first four bytes are added; its end,
// 18, has reached 12, so the copy is finished there.
void copyGather(TextLayoutWidget& tl, std::uint64_t first, std::string_view piece) {
    CopyGather& copy = tl.copy;
    if (!copy.snapshot) return;
    const std::uint64_t end = first + piece.size();
    const std::uint64_t lo = std::max(first, copy.snapshot->start);
    const std::uint64_t hi = std::min(end, copy.snapshot->end);
    // After a failed allocation nothing more is added, but the range is still followed to its end
    // so that copyFinish can report the failure and reset the state.
    if (lo < hi && !copy.out_of_memory) {
        std::string_view part = piece.substr(lo - first, hi - lo);
        try {
            copy.bytes.append(part);
        } catch (const std::bad_alloc&) {
            copy.out_of_memory = true;
            logCallSiteError("addTextEx", Error::OutOfMemory,
                             "Could not allocate copy slice for text: " + std::string(part));
        }
    }
    if (end >= copy.snapshot->end) copyFinish(copy);
}

// ---- Scrolling the cursor into view ---------------------------------------------------------

void scrollToCursor(TextLayoutWidget& tl) {
    const ScaledRect c = contentScaledRect(tl.wd);
    const Rect p = insetOf(tl.wd.options.padding);
    const Rect r = tl.cursor_rect;
    // The padding is added round the cursor so that it does not come to rest against the edge of
    // the view. With padding 6 on each side, the 1 unit wide cursor asks for 13 units.
    RectPhysical screen{c.r.x + (r.x - p.x) * c.s, c.r.y + (r.y - p.y) * c.s, (r.w + p.x + p.w) * c.s,
                        (r.h + p.y + p.h) * c.s};
    scrollIntoView(screen, true);
}

// ---- Resolving pending moves against the text ----------------------------------------------

void cursorSeen(TextLayoutWidget& tl);

// Resolves moves that need the text's bytes. resolvePiece calls it for the text before the cursor,
// where it gathers what a backward move will need, then lets cursorSeen run, then calls it for the
// text after the cursor, where forward moves are carried out. A move not finished in one piece
// goes on in the next, since its state lives in `sel_move`.
void selMoveText(TextLayoutWidget& tl, std::string_view bytes, std::uint64_t first) {
    Window& win = currentWindow();
    Selection& s = *tl.sel;
    const std::size_t len = bytes.size();
    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };

    if (auto* x = std::get_if<MoveExpand>(&tl.sel_move); x && !x->done) {
        const bool by_line = x->unit == ExpandUnit::line || x->unit == ExpandUnit::line_end;
        const auto ends = [&](std::uint8_t b) { return by_line ? b == '\n' : isWordBreak(b); };
        if (x->unit == ExpandUnit::word || x->unit == ExpandUnit::line) {
            if (!tl.cursor_seen) {
                // The last two unit starts before the cursor: a click right of a
                // wrapped line's end may need the one before the last.
                std::optional<std::size_t> last, before;
                for (std::size_t i = len; i-- > 0;) {
                    if (!ends(byteAt(i))) continue;
                    if (!last) last = i;
                    else {
                        before = i;
                        break;
                    }
                }
                if (last) {
                    // The order of the two assignments matters: when this piece holds a single
                    // unit end, the start known so far becomes the one before the last. In "foo
                    // bar baz" with the cursor at its end, the spaces at 3 and 7 give a last start
                    // of 8 and one before it of 4.
                    x->word_start_before = before ? first + *before + 1 : x->last_word_start;
                    x->last_word_start = first + *last + 1;
                }
                return;
            }
        } else if (x->unit != ExpandUnit::line_end || !tl.cursor_seen) {
            // A move to the line's start is settled in cursorSeen, and one to the line's end has
            // nothing to do until the cursor has been passed.
            return;
        }
        std::size_t i = 0;
        while (i < len && !ends(byteAt(i))) ++i;
        // Without an end in this piece the selection reaches to the piece's end for now and the
        // move stays open, so the next piece extends it further.
        selectionMoveTo(s, first + i, x->select);
        if (i < len) x->done = true;
        if (x->unit == ExpandUnit::line_end) tl.scroll_to_cursor_next = true;
        // While dragging, the range first selected is joined in, so the selection cannot become
        // smaller than that word or line. Before a drag, the end found here becomes part of that
        // range.
        if (x->bytes_known) {
            s.start = std::min(s.start, x->bytes[0]);
            s.end = std::max(s.end, x->bytes[1]);
        } else {
            x->bytes[1] = s.end;
        }
        return;
    }

    if (auto* c = std::get_if<MoveCharLeftRight>(&tl.sel_move)) {
        if (!tl.cursor_seen) {
            // Keep the last 20 bytes before the cursor for steps to the left.
            for (std::size_t i = len > 20 ? len - 20 : 0; i < len; ++i) {
                // When the array is full the oldest byte drops out at the front, so it holds the
                // latest bytes before the cursor in text order, across piece borders.
                if (c->before_len == c->before.size()) {
                    std::move(c->before.begin() + 1, c->before.end(), c->before.begin());
                    --c->before_len;
                }
                c->before[c->before_len++] = byteAt(i);
            }
            return;
        }
        // Steps to the left have a negative count and are done by cursorSeen. A cursor outside
        // this piece means the steps belong to another piece.
        if (c->count <= 0 || s.cursor < first || s.cursor > first + len) return;
        std::size_t k = s.cursor - first;
        while (c->count > 0 && k < len) {
            const bool at_line_start = first + k == tl.line_start;
            // One offset at a wrap has two places: the end of the upper line and the start of the
            // lower one, told apart by `affinity`. A plain step at that offset first changes the
            // place and leaves the offset alone; with selecting, the step moves on at once.
            if (!at_line_start || s.affinity || c->select) {
                const bool newline = byteAt(k) == '\n';
                k += std::min(utf8LeadLength(byteAt(k)), len - k);
                selectionMoveTo(s, first + k, c->select);
                // A step that ends at the piece's end without passing a line feed shows the cursor
                // on this line, not at the start of the next.
                if (!newline && k == len) s.affinity = false;
            } else {
                // Shown at the end of the line above: the step only brings it down.
                s.affinity = true;
            }
            c->count = moveCountAdd(c->count, -1);
            tl.scroll_to_cursor_next = true;
            refreshFrame(win);
        }
        return;
    }

    if (auto* w = std::get_if<MoveWordLeftRight>(&tl.sel_move)) {
        if (!tl.cursor_seen) {
            for (std::size_t i = 0; i < len; ++i) {
                const bool word = !isWordBreak(byteAt(i));
                // A word starts where a non-break byte follows a break. `inside_word` is kept in
                // the move, so a word split over two pieces is counted once.
                if (word && !w->inside_word) {
                    // The newest start is put at index 0 and the oldest drops out: "one two"
                    // leaves 4 at index 0 and 0 at index 1.
                    std::move_backward(w->word_starts.begin(), w->word_starts.end() - 1, w->word_starts.end());
                    w->word_starts[0] = first + i;
                }
                w->inside_word = word;
            }
            return;
        }
        if (w->count <= 0 || s.cursor < first || s.cursor > first + len) return;
        std::size_t k = s.cursor - first;
        while (w->count > 0) {
            bool stopped = false;
            while (k < len) {
                const bool brk = isWordBreak(byteAt(k));
                // A step ends at the end of a word, once it has moved at all. In "one two three"
                // with the cursor at 3, the break at 3 does not stop it because nothing has been
                // passed yet; it crosses "two" and stops at 7.
                if (w->inside_word && brk && w->progressed) {
                    stopped = true;
                    break;
                }
                if (w->inside_word && brk) {
                    w->inside_word = false;  // at a word's end: the step goes to the next word's end
                } else {
                    if (!brk) w->inside_word = true;
                    ++k;
                    w->progressed = true;
                }
            }
            selectionMoveTo(s, first + k, w->select);
            // `inside_word` and `progressed` stay as they are, so the next piece continues this
            // same step; the count goes down when the word's end is found.
            if (!stopped) return;  // the word goes on in a later piece
            w->inside_word = false;
            w->progressed = false;
            w->count = moveCountAdd(w->count, -1);
            tl.scroll_to_cursor_next = true;
            refreshFrame(win);
        }
    }
}

// Runs when the layout reaches the cursor and settles the moves that go backward or depend on the
// cursor's place. Callers set `cursor_rect` first, because up and down moves and scrolling read
// it. `cursor_seen` is set before anything else, which switches selMoveText from gathering to
// moving.
void cursorSeen(TextLayoutWidget& tl) {
    Window& win = currentWindow();
    Selection& s = *tl.sel;
    tl.cursor_seen = true;

    if (auto* x = std::get_if<MoveExpand>(&tl.sel_move); x && !x->done) {
        if (x->unit == ExpandUnit::line_start) {
            selectionMoveTo(s, tl.line_start, x->select);
            x->done = true;
            tl.scroll_to_cursor_next = true;
            refreshFrame(win);
        } else if (x->unit == ExpandUnit::word || x->unit == ExpandUnit::line) {
            // The start is held at the beginning of the shown line, so a word or line selection
            // does not reach back over a wrap. Its end is still open and is found by selMoveText
            // in the text that follows, or by lineDone at the wrap.
            s.start = x->unit == ExpandUnit::word ? std::max(x->last_word_start, tl.line_start) : tl.line_start;
            // The cursor is put at the selection's end, so that the selecting moves in selMoveText
            // push that end and leave the start in place.
            s.cursor = s.end;
            if (x->bytes_known) {
                s.start = std::min(s.start, x->bytes[0]);
                s.end = std::max(s.end, x->bytes[1]);
            } else {
                x->bytes = {s.start, s.end};
            }
            refreshFrame(win);
        }
    } else if (auto* c = std::get_if<MoveCharLeftRight>(&tl.sel_move); c && c->count < 0) {
        // The kept bytes are read from the newest backward, with `idx` and `pos` going down
        // together; `pos` is the offset in the whole text.
        std::size_t idx = c->before_len;
        std::uint64_t pos = s.cursor;
        while (c->count < 0) {
            // At the start of a line without selecting, a step back over a line feed moves one
            // byte, while a step back over a wrap only changes the place where the same offset is
            // shown.
            if (pos == tl.line_start && s.affinity && !c->select) {
                if (idx == 0) break;
                if (c->before[idx - 1] == '\n') {
                    --idx;
                    --pos;
                    selectionMoveTo(s, pos, false);
                } else {
                    s.affinity = false;  // shown at the end of the line above
                }
            } else {
                if (idx == 0) break;
                std::size_t j = idx - 1;
                while (j > 0 && continuationByte(c->before[j])) --j;
                if (continuationByte(c->before[j])) break;  // its lead byte is older than what was kept
                // The whole character is stepped over. For "aé" with the cursor at 3, idx is 3 and
                // the search for the lead byte stops at 1, so the cursor moves two bytes back to
                // offset 1.
                pos -= idx - j;
                idx = j;
                selectionMoveTo(s, pos, c->select);
            }
            c->count = moveCountAdd(c->count, 1);
        }
        // Steps that the kept bytes could not serve are dropped rather than carried over.
        c->count = 0;
        tl.scroll_to_cursor_next = true;
        refreshFrame(win);
    } else if (auto* u = std::get_if<MoveCursorUpDown>(&tl.sel_move); u && u->count != 0) {
        const Rect r = tl.cursor_rect;
        // The point is the middle of the target line, judged by the height of the cursor's line.
        // With the cursor at y 20, height 10 and a count of -1 it is 20 - 10 + 5 = 15, the middle
        // of the line from 10 to 20.
        const Point pt{r.x, r.y + static_cast<float>(u->count) * r.h + r.h / 2};
        // The text above the cursor has already gone by in this frame, so the point is stored and
        // textLayoutInit picks it up as a pending move in the next.
        dataSet(tl.wd.id, kUpDownPtKey, pt);
        dataSet(tl.wd.id, kUpDownSelectKey, u->select);
        u->count = 0;
        tl.scroll_to_cursor_next = true;
        refreshFrame(win);
    } else if (auto* w = std::get_if<MoveWordLeftRight>(&tl.sel_move); w && w->count < 0) {
        // A count of -2 takes index 1, the second nearest word start. More than five steps in one
        // frame are cut to five.
        const int steps = std::min(-static_cast<int>(w->count), 5);
        selectionMoveTo(s, w->word_starts[static_cast<std::size_t>(steps - 1)], w->select);
        w->count = 0;
        tl.scroll_to_cursor_next = true;
        refreshFrame(win);
    }
    if (tl.scroll_to_cursor) scrollToCursor(tl);
}

// The touch handles' points: each finds its byte where it lies, and the
// selection spans the two in text order.
void resolveHandles(TextLayoutWidget& tl, Rect piece, std::uint64_t first, std::string_view bytes, const Font& font) {
    if (!tl.handle_start_pt && !tl.handle_end_pt) return;
    Window& win = currentWindow();
    Selection& s = *tl.sel;
    const std::uint64_t n = bytes.size();
    // Found where the point hits the piece; else at its end for now.
    const auto locate = [&](std::optional<Point>& pt) -> std::uint64_t {
        if (auto h = textLayoutHitTest(piece, first, bytes, font, tl.kerning, *pt)) {
            pt.reset();
            return h->byte;
        }
        return first + n;
    };
    // While both points are open they are ordered, so that the selection stays valid when a handle
    // is dragged past the other. Once one is found it is the earlier in the text and remains the
    // start; the point still open moves just the end.
    if (tl.handle_start_pt && tl.handle_end_pt) {
        const std::uint64_t a = locate(tl.handle_start_pt);
        const std::uint64_t b = locate(tl.handle_end_pt);
        s.cursor = s.start = std::min(a, b);
        s.end = std::max(a, b);
        refreshFrame(win);
    } else if (tl.handle_start_pt) {
        s.end = locate(tl.handle_start_pt);
    } else {
        s.end = locate(tl.handle_end_pt);
    }
}

// Resolves what is pending against one piece: pointer moves first, then handles, then the places
// of the selection's ends, then the moves that start at the cursor. The order matters because a
// pointer hit decides where the cursor is. `piece` is in content units, and `byte_pos` must still
// be the piece's first offset.
void resolvePiece(TextLayoutWidget& tl, Rect piece, std::string_view bytes, const Font& font) {
    Selection& s = *tl.sel;
    const std::uint64_t a = tl.byte_pos;
    const std::uint64_t e = a + bytes.size();
    const auto hit = [&](Point p) { return textLayoutHitTest(piece, a, bytes, font, tl.kerning, p); };

    if (auto* m = std::get_if<MoveMouse>(&tl.sel_move)) {
        if (m->down_pt) {
            if (auto h = hit(*m->down_pt)) {
                m->byte = h->byte;
                s = Selection{h->byte, h->byte, h->byte, h->affinity};
                m->down_pt.reset();
            } else {
                // A later piece may still hit.
                m->byte = e;
                s = Selection{e, e, e, true};
            }
        }
        // A drag needs the byte where it began. With a press at 10 and the pointer over 4, the
        // selection is 4 to 10 and the cursor is at 4; a miss uses the piece's end and keeps the
        // point open for later pieces.
        if (m->drag_pt && m->byte) {
            const auto h = hit(*m->drag_pt);
            const std::uint64_t at = h ? h->byte : e;
            s.cursor = at;
            s.start = std::min(*m->byte, at);
            s.end = std::max(*m->byte, at);
            s.affinity = h ? h->affinity : true;
            if (h) m->drag_pt.reset();
        }
    } else if (auto* x = std::get_if<MoveExpand>(&tl.sel_move); x && x->pt) {
        if (auto h = hit(*x->pt)) {
            s = Selection{h->byte, h->byte, h->byte, h->affinity};
            x->pt.reset();
        } else {
            // As with a press, the piece's end serves until a later piece is hit; lineDone and
            // textLayoutAddTextDone close a point that no piece takes.
            s = Selection{e, e, e, true};
        }
        if (x->bytes_known) {
            s.start = std::min(s.start, x->bytes[0]);
            s.end = std::max(s.end, x->bytes[1]);
        }
    } else if (auto* u = std::get_if<MoveCursorUpDown>(&tl.sel_move); u && u->pt) {
        if (auto h = hit(*u->pt)) {
            selectionMoveTo(s, h->byte, u->select);
            s.affinity = h->affinity;
            u->pt.reset();
        } else {
            selectionMoveTo(s, e, u->select);
        }
    }

    resolveHandles(tl, piece, a, bytes, font);

    // Both ends of the piece count, so an offset on the border of two pieces is found twice and
    // the later piece's place replaces the earlier one.
    if (s.start >= a && s.start <= e)
        tl.sel_start_found = Rect{piece.x + widthOf(tl, font, bytes.substr(0, s.start - a)), piece.y, 1, piece.h};
    if (s.end >= a && s.end <= e)
        tl.sel_end_found = Rect{piece.x + widthOf(tl, font, bytes.substr(0, s.end - a)), piece.y, 1, piece.h};

    // An offset at the piece's end belongs to this piece only when the affinity is false;
    // otherwise it waits for the piece that begins there, or for the end of the text.
    const bool cursor_here = !tl.cursor_seen && ((s.cursor >= a && s.cursor < e) || (s.cursor == e && !s.affinity));
    if (cursor_here) {
        const std::size_t k = s.cursor - a;
        tl.cursor_rect = Rect{piece.x + widthOf(tl, font, bytes.substr(0, k)), piece.y, 1, piece.h};
        // The three calls must keep this order: gather from the text before the cursor, settle
        // backward moves, then run forward moves on the rest. Each of them may move the selection.
        selMoveText(tl, bytes.substr(0, k), a);
        cursorSeen(tl);
        selMoveText(tl, bytes.substr(k), a + k);
    } else {
        selMoveText(tl, bytes, a);
    }

    copyGather(tl, a, bytes);
}

// The end of a wrapped line: what lies right of it belongs to it, not to the
// start of the next line.
void lineDone(TextLayoutWidget& tl, float bottom) {
    Selection& s = *tl.sel;
    const std::uint64_t le = tl.byte_pos;
    // The cursor goes to the end of what the line holds. This works because endLine calls lineDone
    // before it resets x and the line's height.
    const auto seenHere = [&] {
        tl.cursor_rect = Rect{tl.x, tl.y, 1, tl.line_height};
        if (!tl.cursor_seen) cursorSeen(tl);
    };
    if (auto* m = std::get_if<MoveMouse>(&tl.sel_move)) {
        if (m->down_pt && m->down_pt->y < bottom) {
            m->byte = le;
            s = Selection{le, le, le, false};
            m->down_pt.reset();
            seenHere();
        }
        if (m->drag_pt && m->drag_pt->y < bottom && m->byte) {
            s.cursor = le;
            s.start = std::min(*m->byte, le);
            s.end = std::max(*m->byte, le);
            s.affinity = false;
            m->drag_pt.reset();
            seenHere();
        }
    } else if (auto* x = std::get_if<MoveExpand>(&tl.sel_move)) {
        if (x->pt && x->pt->y < bottom) {
            // The line ends with a break, so the last unit would start on the next line. For the
            // line "foo bar " from 0 to 8, the last start is 8; going back to the start at 4 with
            // the cursor at 7 selects "bar" instead.
            if (x->last_word_start == le) {
                x->last_word_start = x->word_start_before;
                const std::uint64_t p = le > 0 ? le - 1 : 0;
                s = Selection{p, p, p, true};
            } else {
                s = Selection{le, le, le, false};
            }
            x->pt.reset();
            seenHere();
        }
        // A wrap ends the search for a word's or line's end: what was reached on the shown line is
        // the end, and `done` keeps the next line from extending it.
        if (!x->done && tl.cursor_seen) {
            if (!x->select) s.start = s.end = s.cursor;
            s.affinity = false;
            if (!x->bytes_known) x->bytes[1] = s.end;
            x->done = true;
        }
    } else if (auto* u = std::get_if<MoveCursorUpDown>(&tl.sel_move); u && u->pt && u->pt->y < bottom) {
        selectionMoveTo(s, le, u->select);
        s.affinity = false;
        u->pt.reset();
        seenHere();
    }
}

// ---- Line ascents ---------------------------------------------------------------------------

float prevAscentFor(TextLayoutWidget& tl, std::uint64_t line) {
    // Lines are asked for in rising order, so the index just moves forward and the list is passed
    // through once in a frame. A line without an entry gives 0, which leaves its height to this
    // frame's spans.
    auto& prev = tl.prev_ascents;
    while (tl.prev_ascent_at < prev.size() && prev[tl.prev_ascent_at].line < line) ++tl.prev_ascent_at;
    if (tl.prev_ascent_at < prev.size() && prev[tl.prev_ascent_at].line == line) return prev[tl.prev_ascent_at].ascent;
    return 0;
}

// Called when a later span on a line rises above the earlier ones; a line whose first span is the
// tallest gets no entry. The current line can only be the last entry, so that is the one updated.
void recordAscent(TextLayoutWidget& tl, float ascent) {
    if (!tl.ascents.empty() && tl.ascents.back().line == tl.line_count) {
        tl.ascents.back().ascent = ascent;
        return;
    }
    try {
        tl.ascents.push_back(LineAscent{tl.line_count, ascent});
    } catch (const std::bad_alloc&) {
        // Without the entry the line is drawn at its first span's baseline.
    }
}

// A line whose largest ascent is not the one it was drawn with is drawn again.
void checkAscent(TextLayoutWidget& tl) {
    // Spans already drawn cannot be moved down, so the larger ascent is used one frame later. If
    // the last frame knew nothing and this one records 14, another frame is asked for; there both
    // are 14 and it settles.
    const float now = !tl.ascents.empty() && tl.ascents.back().line == tl.line_count ? tl.ascents.back().ascent : 0;
    if (now != tl.line_ascent_prev) refreshFrame(currentWindow());
}

// ---- Ending a line --------------------------------------------------------------------------

void endLine(TextLayoutWidget& tl, bool newline, float piece_h) {
    // The ascent check and lineDone need the old line number, x and height, so both come before
    // the reset. `newline` tells a line feed from a wrap, and `piece_h` is the height an empty
    // line after it would have.
    checkAscent(tl);
    const float bottom = tl.y + tl.line_height;
    if (!newline) lineDone(tl, bottom);
    const float old_width = tl.line_width;
    ++tl.line_count;
    tl.y = bottom;
    tl.x = 0;
    tl.line_height = 0;
    tl.line_ascent = 0;
    tl.line_ascent_prev = 0;
    tl.line_has_piece = false;
    tl.line_width = 0;
    tl.line_start = tl.byte_pos;
    if (!newline) return;
    // The empty line after a final line feed still has room.
    coverMinSize(tl, old_width, tl.y + piece_h);
    // Checkpoints are taken after a line feed, more than 200 units apart, where x is 0 and the
    // line owes nothing to the text before. They stay pending until more text arrives, since the
    // end of the text gets a checkpoint of its own.
    const bool far_enough = tl.checkpoints.empty() ? tl.y > 200 : tl.y > tl.checkpoints.back().y + 200;
    if (far_enough) tl.pending_checkpoint = LayoutCheckpoint{tl.byte_pos, tl.line_count, tl.y};
    const Selection& s = *tl.sel;
    // The selection may end on an empty last line where no piece follows; if one does follow,
    // resolvePiece replaces this place.
    if (s.start == tl.byte_pos) tl.sel_start_found = Rect{0, tl.y, 1, piece_h};
    if (s.end == tl.byte_pos) tl.sel_end_found = Rect{0, tl.y, 1, piece_h};
}

Color selectionColor(const Theme& theme) {
    Color c = theme.text_select ? *theme.text_select : themeStyleColor(theme, StyleKind::highlight, ColorKind::fill);
    // Three quarters of the alpha lets what lies beneath show through; 255 becomes 191.
    c.a = static_cast<std::uint8_t>(std::clamp(std::trunc(c.a * 0.75f), 0.0f, 255.0f));
    return c;
}

// Rebuilds last frame's drag so that the next motion has something to extend. The expand move
// comes back as `done`, so it changes nothing until a motion gives it a point and opens it again.
void takeDrag(TextLayoutWidget& tl) {
    const WidgetId id = tl.wd.id;
    if (auto byte = dataGet<std::uint64_t>(id, kDragByteKey)) {
        MoveMouse m;
        m.byte = *byte;
        tl.sel_move = m;
    } else if (auto ex = dataGet<DragExpand>(id, kDragExpandKey)) {
        MoveExpand x;
        x.unit = ex->unit;
        x.bytes = ex->bytes;
        x.bytes_known = true;
        x.done = true;
        x.select = true;
        tl.sel_move = x;
    }
}

// ---- Touch handles ------------------------------------------------------------------------

constexpr std::string_view kHandleOffsetKey = "_handle_offset";

// The teardrop: the tip corner and the lower half of the inscribed circle.
// From the tip the outline runs to the arc's left end, round the bottom to
// its right end, and the closing edge leads back up to the tip: straight
// down the square's side on the tip's side, across to it on the other.
void drawHandle(const TextLayoutWidget& tl, RectPhysical sq, bool start, float scale) {
    Window& win = currentWindow();
    PathBuilder b;
    const float r = sq.w / 2;
    const Point centre{sq.x + r, sq.y + r};
    pathAppendPoint(b, Point{start ? sq.x + sq.w : sq.x, sq.y});
    pathAppendArc(b, centre, r, 3.14159265f, 0, false);
    const Path path = pathBuild(b);
    pathFillConvex(path, FillConvexOptions{optionsResolveColor(Options{}, ColorKind::fill, win.theme), 1, std::nullopt});
    StrokeOptions so;
    so.thickness = scale;
    so.color = optionsResolveColor(tl.wd.options, ColorKind::border, win.theme);
    so.closed = true;
    pathStroke(path, so);
}

void touchHandles(TextLayoutWidget& tl) {
    Window& win = currentWindow();
    // Handles show only in touch editing with focus. They use the selection places of the last
    // frame, and a dragged handle sets points that resolveHandles will look for in this frame's
    // text.
    if (!tl.init_opts.show_touch_handles || !tl.touch.editing || !tl.focused) return;
    const ScaledRect content = contentScaledRect(tl.wd);
    if (rectEmpty(rectIntersect(content.r, win.clip_rect))) return;
    const float s = content.s, ns = win.natural_scale;
    for (const bool start : {true, false}) {
        const Rect sel_rect = start ? tl.sel_start_rect : tl.sel_end_rect;
        Options o;
        // Places the handle below its end of the selection, in the window's natural units. The
        // start handle is moved left by its own size, so its upper right corner is the tip; the
        // end handle's tip is its upper left corner.
        o.rect = Rect{(content.r.x + sel_rect.x * s - win.rect_pixels.x) / ns - (start ? kTouchHandleSize : 0),
                      (content.r.y + (sel_rect.y + sel_rect.h) * s - win.rect_pixels.y) / ns, kTouchHandleSize,
                      kTouchHandleSize};
        o.id_extra = start ? 1 : 2;
        FloatingWidget hw;
        floatingWidgetInit(hw, std::source_location::current(), FloatingInitOptions{std::nullopt, {0.5f, 0.5f}, true},
                           o);
        const RectPhysical sq = borderScaledRect(hw.wd).r;
        Point offset = dataGet<Point>(hw.wd.id, kHandleOffsetKey).value_or(Point{});
        const EventTargetOptions target{hw.wd.id, std::nullopt, std::nullopt, sq, false};
        for (Event& e : win.events) {
            MouseEvent* m = e.mouse();
            if (!m || !eventTargetsWidget(win, e, target)) continue;
            if (m->action == MouseAction::press && buttonIsTouch(m->button)) {
                eventMarkHandled(e);
                mouseCaptureSet(win, &hw.wd, e.num);
                tl.touch.show_menu = false;
                const Point tip{start ? sq.x + sq.w : sq.x, sq.y};
                // Remembers the way from the finger to the tip, raised by half a line so that the
                // drag aims at the middle of the text line. With the tip at y 100, the finger at
                // 110 and a line of 20 pixels, the offset is -20 and the first point lies at 90.
                offset = Point{tip.x - m->point.x, tip.y - m->point.y - sel_rect.h / 2 * s};
            } else if (m->action == MouseAction::release && buttonIsTouch(m->button)) {
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
            } else if (m->action == MouseAction::motion && captured(win, hw.wd.id)) {
                eventMarkHandled(e);
                const Point q{(m->point.x + offset.x - content.r.x) / s, (m->point.y + offset.y - content.r.y) / s};
                const Rect a = tl.sel_start_rect, z = tl.sel_end_rect;
                if (start) {
                    // The dragged point is kept from going below the middle of the other end's
                    // line. The other end gets the middle of its own place as a point, so it is
                    // found again where it was.
                    tl.handle_start_pt = Point{q.x, std::min(q.y, z.y + z.h / 2)};
                    tl.handle_end_pt = Point{z.x, z.y + z.h / 2};
                } else {
                    tl.handle_start_pt = Point{a.x, a.y + a.h / 2};
                    tl.handle_end_pt = Point{q.x, std::max(q.y, a.y + a.h / 2)};
                }
                processScrollDrag(ScrollDragOptions{m->point, sq});
            }
        }
        if (!rectEmpty(rectIntersect(sq, win.clip_rect))) drawHandle(tl, sq, start, hw.scale * ns);
        dataSet(hw.wd.id, kHandleOffsetKey, offset);
        floatingWidgetDeinit(hw);
    }
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------------

std::int8_t moveCountAdd(std::int8_t count, int step) {
    // Stays within the range of the 8-bit count instead of wrapping round: 127 and a step of 1
    // remain 127, so a long run of repeated keys cannot turn the direction.
    return static_cast<std::int8_t>(std::clamp(static_cast<int>(count) + step, -128, 127));
}

void selectionMoveTo(Selection& sel, std::uint64_t p, bool select) {
    sel.affinity = true;
    if (!select) {
        sel.cursor = sel.start = sel.end = p;
        return;
    }
    // The end where the cursor stands is the one that moves, and the two are swapped when they
    // cross. With 5 to 10 selected and the cursor at 10, a move to 3 gives the selection 3 to 5
    // with the cursor at 3.
    if (sel.cursor == sel.start) sel.start = p;
    else sel.end = p;
    sel.cursor = p;
    if (sel.start > sel.end) std::swap(sel.start, sel.end);
}

bool isWordBreak(std::uint8_t b) {
    if (b == ' ' || b == '\n') return true;
    // Control bytes such as tab, the apostrophe and bytes above 0x7E do not break a word, so
    // "don't" and letters outside ASCII stay whole. Other ASCII punctuation, the underscore
    // included, does.
    if (b < 0x21 || b > 0x7E || b == '\'') return false;
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    return !alnum;
}

// An empty result means that the point lies beyond this piece and a later one may take it. Points
// above the piece, or left of it on its line, take its first byte, which suits a caller that goes
// through the pieces in order.
std::optional<TextHit> textLayoutHitTest(Rect piece, std::uint64_t first, std::string_view bytes, const Font& font,
                                         std::optional<bool> kerning, Point p) {
    const std::uint64_t n = bytes.size();
    const bool within = p.y >= piece.y && p.y < piece.y + piece.h;
    if (p.y < piece.y || (within && p.x < piece.x)) return TextHit{first, true};
    if (within && p.x < piece.x + piece.w) {
        std::size_t k = 0;
        TextMeasureOptions mo;
        mo.end_idx = &k;
        mo.max_width = p.x - piece.x;
        mo.closest_end = true;
        mo.kerning = kerning;
        fontMeasureTextEx(font, bytes, mo);
        // A hit at the very end of the piece has false affinity, so the cursor is shown behind
        // this piece and not before the next.
        return TextHit{first + k, k != n};
    }
    // Right of a line that ends with a line feed, the hit is just before the line feed; after it
    // the cursor would appear on the next line.
    if (within && n > 0 && bytes.back() == '\n') return TextHit{first + n - 1, true};
    return std::nullopt;
}

// ---- Life ------------------------------------------------------------------------------------

void textLayoutInit(TextLayoutWidget& tl, CallSite src, const TextLayoutInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    const bool in_arena = tl.in_arena;
    // The record is built anew in place, so nothing from an earlier use remains. `in_arena` is
    // carried over because the creator sets it before this call and textLayoutDeinit depends on
    // it.
    tl.~TextLayoutWidget();
    new (&tl) TextLayoutWidget{};
    tl.in_arena = in_arena;

    tl.wd = widgetDataInit(src, false, optionsMergeOver(defaults::text_layout, options));
    tl.init_opts = init;
    const WidgetId id = tl.wd.id;
    tl.kerning = init.kerning.value_or(win.text_kerning);

    // The caller's selection is used directly and must live until textLayoutDeinit; the layout's
    // own is loaded here and stored back there.
    if (init.selection) {
        tl.sel = init.selection;
    } else {
        tl.own_selection = dataGet<Selection>(id, kSelectionKey).value_or(Selection{});
        tl.sel = &tl.own_selection;
    }

    tl.touch = dataGet<TouchFlags>(id, kTouchKey).value_or(TouchFlags{});
    if (auto r = dataGet<SelRects>(id, kSelRectsKey)) {
        tl.sel_start_rect = r->start;
        tl.sel_end_rect = r->end;
    }
    tl.click_num = dataGet<std::uint8_t>(id, kClickNumKey).value_or(0);
    tl.click_pt = dataGet<Point>(id, kClickPtKey).value_or(Point{});
    loadSlice(id, kCheckpointsKey, tl.prev_checkpoints);
    loadSlice(id, kAscentsKey, tl.prev_ascents);
    // Asked for by the last frame and used once: a move found its new cursor place then, and this
    // frame scrolls to it when cursorSeen runs.
    if (dataGet<bool>(id, kScrollToCursorKey).value_or(false)) {
        dataRemove(id, kScrollToCursorKey);
        tl.scroll_to_cursor = true;
    }
    if (const Size* prev = trackingPeek(win.min_sizes, id)) tl.prev_min_size = *prev;

    // A cached layout is only as good as the scale and width it was made at.
    const float scale = win.current_parent.ops->scaledRectFor(win.current_parent.self, Rect{}).s;
    const float width = tl.wd.rect.w;
    const auto old_scale = dataGet<float>(id, kScaleKey);
    const auto old_break = dataGet<bool>(id, kBreakLinesKey);
    const auto old_width = dataGet<float>(id, kWidthKey);
    // The width matters only with line breaking. Without a stored value, as in the first frame,
    // the layout also runs uncached.
    if (!old_scale || *old_scale != scale || !old_break || *old_break != init.break_lines ||
        (init.break_lines && (!old_width || *old_width != width)))
        tl.init_opts.cache_layout = false;
    dataSet(id, kScaleKey, scale);
    dataSet(id, kBreakLinesKey, init.break_lines);
    dataSet(id, kWidthKey, width);

    tl.focused = init.focused.value_or(widgetIsFocused(win, id));

    widgetDataRegister(tl.wd);
    widgetProbe(win, tl.wd);
    win.current_parent = widgetOf(tl, kTextLayoutOps);

    // An up or down point loaded afterwards replaces a restored drag, because both use the same
    // pending move.
    if (captured(win, id)) takeDrag(tl);
    if (auto pt = dataGet<Point>(id, kUpDownPtKey)) {
        MoveCursorUpDown u;
        u.pt = *pt;
        u.select = dataGet<bool>(id, kUpDownSelectKey).value_or(false);
        tl.sel_move = u;
        dataRemove(id, kUpDownPtKey);
        dataRemove(id, kUpDownSelectKey);
    }

    widgetPaintBorderAndFill(tl.wd);
    // The clip is narrowed here and again in textLayoutAddText; textLayoutDeinit puts this one
    // back, so the two calls must be paired.
    tl.saved_clip = win.clip_rect;
    win.clip_rect = rectIntersect(win.clip_rect, fillScaledRect(tl.wd).r);
    touchHandles(tl);
}

void textLayoutAddText(TextLayoutWidget& tl, std::string_view text_in, const Options& span_options) {
    Window& win = currentWindow();
    // Shown as the display hook turns it (right-to-left lines in visual
    // order); the selection's offsets are those of the shown text, the same
    // in every frame.
    std::optional<std::string> shown;
    if (tl.init_opts.display_hook) shown = text_display_hook(text_in);
    // From here `text_in` may look into `shown`, which therefore lives to the end of the function.
    if (shown) text_in = *shown;
    widgetProbeAddText(win, tl.wd.id, text_in);
    const ScaledRect content = contentScaledRect(tl.wd);
    win.clip_rect = rectIntersect(win.clip_rect, content.r);
    tl.piece_newline = false;
    if (tl.stopped) return;

    std::string_view text = text_in;
    // A caller that knows what changed calls textLayoutVisibleRange itself before adding text;
    // otherwise it is called here with no change. Without checkpoints from the last frame there is
    // no window, and the whole text is laid out.
    if (tl.init_opts.cache_layout && (!tl.cache || !tl.cache->valid)) {
        if (!textLayoutVisibleRange(tl, kAll, 0, 0).valid) tl.init_opts.cache_layout = false;
    }
    // The cut comes before the clean-up: the window's ends are line starts, and
    // cleaning only the visible band keeps an idle frame from reading the
    // whole text.
    if (tl.init_opts.cache_layout) {
        CacheWindow& w = *tl.cache;
        const std::uint64_t handed = w.handed;
        w.handed += text.size();
        // `handed` counts the bytes given so far, so spans can be cut one after another. With a
        // window of 100 to 300, 50 bytes handed before and a span of 100 bytes, the span covers 50
        // to 150 and its last 50 bytes are laid out.
        const std::uint64_t lo = std::max(w.start, handed);
        const std::uint64_t hi = std::min(w.end, handed + text.size());
        if (lo >= hi) return;
        text = text.substr(lo - handed, hi - lo);
    }
    std::string clean;
    if (auto r = sanitizeUtf8(text, clean)) text = *r;
    else logCallSiteError("addTextEx", r.error(), "Failed to convert to utf8");

    const Options o = optionsMergeOver(tl.wd.options, span_options);
    const Theme& theme = layoutThemeOf(win, o);
    const Font font = layoutFontOf(win, o);
    const Size m = fontSizeOfM(font, 1);
    const float font_line_h = font.line_height_factor * m.h;
    const StyleKind style = o.style.value_or(StyleKind::content);
    const Color text_color = o.color_text ? *o.color_text : themeStyleColor(theme, style, ColorKind::text);
    const Color sel_color = selectionColor(theme);
    const bool wrap = tl.init_opts.break_lines;

    float avail = availableWidth(tl);
    // Before the widget has a width, wrapping at zero would put each character on its own line;
    // the caller's minimum width is used, or 500.
    if (avail == 0) {
        const float asked = o.min_size_content ? o.min_size_content->w : 0;
        avail = asked != 0 ? asked : 500;
    }
    if (text.empty()) return;

    const float s = content.s;
    const float content_h = content.r.h / s;
    while (!text.empty()) {
        // More text follows the line feed, so the checkpoint is a place to start from and not the
        // end of the text.
        if (tl.pending_checkpoint) {
            try {
                tl.checkpoints.push_back(*tl.pending_checkpoint);
            } catch (const std::bad_alloc&) {
                // One checkpoint fewer: the next frame starts a little higher.
            }
            tl.pending_checkpoint.reset();
        }
        tl.line_height = std::max(tl.line_height, font_line_h);

        // Children in the corners beside this line shorten it.
        bool corner_beside = false;
        float corner_w = 0, line_left = 0;
        // A corner child counts when its rect overlaps this line. x jumps over one that it stands
        // in, and `line_left` becomes the place where an otherwise empty line would begin.
        for (const auto& r : tl.corner_rects) {
            if (!r || !(r->y < tl.y + tl.line_height && tl.y < r->y + r->h)) continue;
            corner_beside = true;
            corner_w += r->w;
            if (tl.x >= r->x && tl.x < r->x + r->w) tl.x = r->x + r->w;
            if (r->x <= 0) line_left = std::max(line_left, r->x + r->w);
        }
        float ahead_w = 0;
        for (const auto& r : tl.corner_rects)
            if (r && r->y < tl.y + tl.line_height && tl.y < r->y + r->h && tl.x < r->x + r->w) ahead_w += r->w;
        // The small addition absorbs rounding when text fits exactly. With 300 units, a left
        // corner of 50 and a right corner of 40, x becomes 50 and the room is 300 - 50 - 40 = 210,
        // the same as `line_room` for a line with nothing on it yet.
        const float room_left = avail + 0.001f - tl.x - ahead_w;
        const float line_room = avail + 0.001f - corner_w;

        std::array<std::uint32_t, 10> kern{};
        std::size_t end = 0;
        float ascent = 0;
        TextMeasureOptions mo;
        mo.end_idx = &end;
        mo.ascent_out = &ascent;
        mo.kern_out = std::span<std::uint32_t>(kern);
        mo.kerning = tl.kerning;
        if (wrap) mo.max_width = room_left;
        Size ps = fontMeasureTextEx(font, text, mo);
        const bool nothing_fit = end == 0;
        // At least one whole character is taken, so the loop moves on even where the room is too
        // small. The kerning data is cleared and measured again for that character, and `used`
        // keeps the new measurement from overwriting `end`.
        if (nothing_fit) {
            end = std::min(utf8LeadLength(static_cast<std::uint8_t>(text[0])), text.size());
            kern.fill(0);
            mo.max_width.reset();
            std::size_t used = 0;
            mo.end_idx = &used;
            ps = fontMeasureTextEx(font, text.substr(0, end), mo);
        }
        bool newline = text[end - 1] == '\n';
        if (wrap && end < text.size() && !newline) {
            std::optional<std::size_t> space;
            // The search starts at the first byte that did not fit, so a space just beyond the
            // edge still goes on this line. In "hello world" with five bytes fitting, the space at
            // 5 is taken and the piece is six bytes long.
            for (std::size_t j = end + 1; j-- > 0;)
                if (text[j] == ' ') {
                    space = j;
                    break;
                }
            if (space) {
                end = *space + 1;
                kern.fill(0);
                mo.max_width.reset();
                std::size_t used = 0;
                mo.end_idx = &used;
                ps = fontMeasureTextEx(font, text.substr(0, end), mo);
            } else if (!nothing_fit && (corner_beside || tl.x > line_left) &&
                       widthOf(tl, font, text.substr(0, text.find_first_of(" \n"))) <= line_room) {
                // The word would be cut where a line of its own holds it whole.
                endLine(tl, false, ps.h);
                continue;
            }
        }
        // The condition keeps the loop finite: on a fresh line with no corner beside it, both
        // tests fail and the character is drawn although it is too wide. Beside a corner, each new
        // line lies lower until the corner is passed.
        if (wrap && nothing_fit && (corner_beside || tl.x > line_left)) {
            // Not even one character fits behind what the line holds: try
            // again on a line of its own.
            endLine(tl, false, ps.h);
            continue;
        }
        const std::string_view piece = text.substr(0, end);
        tl.piece_newline = newline;

        if (!tl.line_has_piece) {
            tl.line_has_piece = true;
            tl.line_ascent = ascent;
            tl.line_ascent_prev = prevAscentFor(tl, tl.line_count);
        } else if (ascent > tl.line_ascent) {
            tl.line_ascent = ascent;
            recordAscent(tl, ascent);
        }

        // The selection is settled before the piece is drawn, so the highlight shows this frame's
        // move and not the last one's.
        resolvePiece(tl, Rect{tl.x, tl.y, ps.w, ps.h}, piece, font);

        // Puts all spans of a line on one baseline. With a line ascent of 20 and a span ascent of
        // 12, the span is drawn 8 units lower. The previous frame's ascent is included so that
        // spans drawn early allow for a taller one still to come.
        const float top = tl.y + std::max(tl.line_ascent, tl.line_ascent_prev) - ascent;
        RenderTextOptions ro;
        ro.text = piece;
        ro.font = font;
        ro.color = text_color;
        ro.sel_color = sel_color;
        ro.rs = ScaledRect{RectPhysical{content.r.x + tl.x * s, content.r.y + top * s, ps.w * s,
                                        std::min(ps.h, content_h - top) * s},
                           s};
        const std::uint64_t a = tl.byte_pos;
        // Drawing counts from the piece's first byte, so the selection's offsets are made
        // relative; one that lies before the piece becomes 0.
        ro.sel_start = tl.sel->start > a ? tl.sel->start - a : 0;
        ro.sel_end = tl.sel->end > a ? tl.sel->end - a : 0;
        const auto filled = static_cast<std::size_t>(std::count_if(kern.begin(), kern.end(), [](std::uint32_t k) { return k != 0; }));
        if (filled > 0) ro.kern_in = std::span<const std::uint32_t>(kern.data(), filled);
        ro.kerning = tl.kerning;
        if (Status st = renderText(win, ro); !st)
            logCallSiteError("addTextEx", st.error(), "Failed to render text: " + std::string(piece));

        tl.x += ps.w;
        tl.line_width += ps.w;
        coverMinSize(tl, tl.line_width, tl.y + ps.h);
        tl.byte_pos += piece.size();
        // Until the cursor is found, its place follows the end of the text laid out so far.
        if (!tl.cursor_seen) tl.cursor_rect = Rect{tl.x, tl.y, 1, ps.h};
        text.remove_prefix(piece.size());
        // When the span is used up without a line feed, the line stays open and the next
        // textLayoutAddText continues on it.
        if (newline || !text.empty()) endLine(tl, newline, ps.h);

        // Applies only where the caller gave the rect; otherwise the lines below are still needed
        // for the minimum height. Later spans return early, and no checkpoints are kept for the
        // frame.
        if (tl.wd.options.rect && content.r.y + tl.y * s > win.clip_rect.y + win.clip_rect.h) {
            tl.stopped = true;  // the rest would be drawn below what shows
            return;
        }
    }
}

void textLayoutFormat(TextLayoutWidget& tl, std::string_view format, std::initializer_list<PrintArg> args,
                      const Options& options, std::source_location src) {
    Result<std::string> printed = printText(format, std::span<const PrintArg>(args.begin(), args.size()));
    if (!printed) {
        // When printing fails the format string itself is shown, so the place in the layout does
        // not stay empty.
        logCallSiteError("format", printed.error(), "Failed to print", src);
        textLayoutAddText(tl, format, options);
        return;
    }
    textLayoutAddText(tl, *printed, options);
}

void textLayoutAddTextDone(TextLayoutWidget& tl, const Options& options) {
    Window& win = currentWindow();
    Selection& s = *tl.sel;
    tl.text_done = true;
    checkAscent(tl);

    const bool cached = tl.init_opts.cache_layout && !tl.prev_checkpoints.empty() && !tl.stopped;
    if (tl.init_opts.cache_layout && tl.stop_checkpoint && !tl.stopped) {
        // The rest of last frame's layout follows where this frame's stopped.
        auto& prev = tl.prev_checkpoints;
        const std::size_t si = *tl.stop_checkpoint;
        // Copied before the loop, because the loop changes this very entry and the ascents below
        // still need its old line number.
        const LayoutCheckpoint stop = prev[si];
        // The difference is cast to signed, so removed text gives a negative shift. With the stop
        // at byte 500 last frame and 503 reached now, the later checkpoints all move by 3; lines
        // and heights are shifted in the same way.
        const auto db = static_cast<std::int64_t>(tl.byte_pos - stop.byte);
        const auto dl = static_cast<std::int64_t>(tl.line_count - stop.line);
        const float dy = tl.y - stop.y;
        for (std::size_t i = si; i < prev.size(); ++i) {
            prev[i].byte = static_cast<std::uint64_t>(static_cast<std::int64_t>(prev[i].byte) + db);
            prev[i].line = static_cast<std::uint64_t>(static_cast<std::int64_t>(prev[i].line) + dl);
            prev[i].y += dy;
        }
        try {
            // The last checkpoint, the text's end, is left out here because a fresh one is added
            // below for this frame.
            tl.checkpoints.insert(tl.checkpoints.end(), prev.begin() + static_cast<std::ptrdiff_t>(si), prev.end() - 1);
            for (const LineAscent& la : tl.prev_ascents)
                if (la.line >= stop.line)
                    tl.ascents.push_back(
                        LineAscent{static_cast<std::uint64_t>(static_cast<std::int64_t>(la.line) + dl), la.ascent});
        } catch (const std::bad_alloc&) {
            tl.checkpoints.clear();  // rebuilt next frame
        }
        tl.byte_pos = prev.back().byte;
        tl.line_count = prev.back().line;
        coverMinSize(tl, 0, prev.back().y);
        // The window covers the text only when the caller still hands over all of it, the parts
        // that are not laid out too. A mismatch means that the shifted checkpoints would point to
        // wrong bytes.
        require(tl.cache && tl.cache->handed == tl.byte_pos,
                "a cached text layout was handed another number of bytes than it laid out last frame");
    }
    const float content_h = std::max(tl.wd.min_size.h - optionsPads(tl.wd.options).h, 0.0f);
    try {
        tl.checkpoints.push_back(LayoutCheckpoint{tl.byte_pos, tl.line_count, content_h});
    } catch (const std::bad_alloc&) {
        tl.checkpoints.clear();
    }
    // A layout cut off below the clip never saw its end: its checkpoints
    // would promise a tail that was not laid out.
    if (tl.stopped) tl.checkpoints.clear();
    // A change the caller reported may change the height; only an unreported
    // one means the caller's promise was broken.
    if (cached && !tl.cache_told_change) {
        const float old_h = tl.prev_checkpoints.back().y;
        if (content_h < old_h - 1 || content_h > old_h + 1) {
            logCallSiteError("addTextDone", Error::CacheLayoutError,
                             "the height of the processed text changed by " + std::to_string(content_h - old_h) +
                                 ", cache_layout should have been false this frame");
            tl.checkpoints.clear();
            tl.checkpoints.shrink_to_fit();
        }
    }

    // The offsets as asked for are kept, because the handle places below must know whether an end
    // lay beyond the text before it was brought back.
    const Selection asked = s;
    // Brings an end-of-text request down to the real length. It must come before cursorSeen, which
    // counts backward moves from the cursor's offset.
    s.cursor = std::min(s.cursor, tl.byte_pos);
    s.start = std::min(s.start, tl.byte_pos);
    s.end = std::min(s.end, tl.byte_pos);

    const Font font = layoutFontOf(win, optionsMergeOver(tl.wd.options, options));
    const float font_line_h = fontLineHeight(font);
    // The cursor is at the very end, where no further piece could claim it, so backward moves and
    // scrolling are settled here.
    if (!tl.cursor_seen) {
        tl.cursor_rect = Rect{tl.x, tl.y, 1, font_line_h};
        cursorSeen(tl);
    }

    const std::uint64_t bp = tl.byte_pos;
    if (auto* m = std::get_if<MoveMouse>(&tl.sel_move)) {
        // A point below all the text was taken by no piece, so it means the end of the text. The
        // drag after it relies on the byte just set.
        if (m->down_pt) {
            m->byte = bp;
            s = Selection{bp, bp, bp, true};
            m->down_pt.reset();
        }
        if (m->drag_pt && m->byte) {
            s.cursor = bp;
            s.start = std::min(*m->byte, bp);
            s.end = std::max(*m->byte, bp);
            m->drag_pt.reset();
        }
    } else if (auto* x = std::get_if<MoveExpand>(&tl.sel_move); x && !x->done && !x->select) {
        s.start = s.end = s.cursor;
    } else if (auto* u = std::get_if<MoveCursorUpDown>(&tl.sel_move); u && u->pt) {
        selectionMoveTo(s, bp, u->select);
        u->pt.reset();
    }

    // A changed place asks for another frame, because the handles were already put at the old one.
    // An empty text, or an offset beyond the end, has its place at the end of the last line.
    const auto settle = [&](Rect& kept, const std::optional<Rect>& found, std::uint64_t wanted) {
        if (found) {
            if (*found != kept) refreshFrame(win);
            kept = *found;
        }
        if (bp == 0 || bp < wanted) {
            kept = Rect{tl.x, tl.y, 1, font_line_h};
            if (bp < wanted) refreshFrame(win);
        }
    };
    settle(tl.sel_start_rect, tl.sel_start_found, asked.start);
    settle(tl.sel_end_rect, tl.sel_end_found, asked.end);

    // A copied range that reaches past the text, as after select all, is not completed by any
    // piece, so it is finished here.
    if (tl.copy.snapshot) copyFinish(tl.copy);
}

void textLayoutDeinit(TextLayoutWidget& tl) {
    Window& win = currentWindow();
    if (!tl.text_done) textLayoutAddTextDone(tl, {});
    const WidgetId id = tl.wd.id;

    const EventTargetOptions target{id, std::nullopt, std::nullopt, borderScaledRect(tl.wd).r, false};
    for (const Event& e : win.events)
        if (const MouseEvent* m = e.mouse(); m && m->action == MouseAction::position && eventTargetsWidget(win, e, target))
            cursorSet(win, Cursor::ibeam);

    dataSet(id, kTouchKey, tl.touch);
    dataSet(id, kSelRectsKey, SelRects{tl.sel_start_rect, tl.sel_end_rect});
    if (!tl.init_opts.selection) dataSet(id, kSelectionKey, tl.own_selection);
    storeSlice(id, kCheckpointsKey, tl.checkpoints);
    storeSlice(id, kAscentsKey, tl.ascents);
    if (tl.scroll_to_cursor_next) dataSet(id, kScrollToCursorKey, true);

    // Drag state is removed first and written again only under capture, so a drag that has ended
    // leaves nothing for takeDrag in a later frame.
    dataRemove(id, kDragByteKey);
    dataRemove(id, kDragExpandKey);
    if (captured(win, id)) {
        if (const auto* x = std::get_if<MoveExpand>(&tl.sel_move);
            x && (x->unit == ExpandUnit::word || x->unit == ExpandUnit::line))
            dataSet(id, kDragExpandKey, DragExpand{x->unit, x->bytes});
        else if (const auto* m = std::get_if<MoveMouse>(&tl.sel_move); m && m->byte)
            dataSet(id, kDragByteKey, *m->byte);
    }
    if (tl.click_num != 0) {
        dataSet(id, kClickNumKey, tl.click_num);
        dataSet(id, kClickPtKey, tl.click_pt);
    } else {
        dataRemove(id, kClickNumKey);
        dataRemove(id, kClickPtKey);
    }

    win.clip_rect = tl.saved_clip;
    const auto cornerH = [&](std::size_t i) { return tl.corner_sizes[i] ? tl.corner_sizes[i]->h : 0.0f; };
    // Indexes 0 and 2 are the left corners, 1 and 3 the right ones, so the taller side decides.
    // With 30 and 20 on the left and 40 on the right, the height is at least 50.
    const float corners_h = std::max(cornerH(0) + cornerH(2), cornerH(1) + cornerH(3));
    if (corners_h > 0) coverMinSize(tl, 0, corners_h);
    widgetReportMinSize(tl.wd);
    restoreParentWidget(win, id, tl.wd.parent);
    if (tl.in_arena) {
        // The arena's record is destroyed before its memory is released; a reference from
        // newTextLayout must not be used after this.
        tl.~TextLayoutWidget();
        widgetArenaRelease(tl);
    }
}

// ---- Children in the corners -----------------------------------------------------------------

Rect textLayoutRectFor(void* self, WidgetId, Size min_size, Expand expand, Point gravity) {
    auto& tl = *static_cast<TextLayoutWidget*>(self);
    const Options& o = tl.wd.options;
    const Rect m = insetOf(o.margin), b = insetOf(o.border), p = insetOf(o.padding);
    const Size room{std::max(tl.wd.rect.w - m.x - m.w - b.x - b.w, 0.0f),
                    std::max(tl.wd.rect.h - m.y - m.h - b.y - b.h, 0.0f)};
    Rect r = layoutPlaceIn(Rect{0, 0, room.w, room.h}, expand, min_size, gravity);
    // Corner children are placed in the padding too, while child rects count from the content's
    // origin. With padding 6, a child in the upper left begins at -6, -6.
    r.x -= p.x;
    r.y -= p.y;
    // Gravity picks the corner: 1 is added for the right half and 2 for the lower half, so upper
    // right is 1 and lower left is 2. A second child in the same corner replaces the first one's
    // rect. Children must be added before the text that is to flow round them.
    const std::size_t corner = (gravity.x >= 0.5f ? 1u : 0u) + (gravity.y >= 0.5f ? 2u : 0u);
    tl.corner_rects[corner] = r;
    tl.corner_last = corner;
    return r;
}

ScaledRect textLayoutScaledRectFor(void* self, Rect rect) {
    const auto& tl = *static_cast<TextLayoutWidget*>(self);
    const ScaledRect c = contentScaledRect(tl.wd);
    return ScaledRect{RectPhysical{c.r.x + rect.x * c.s, c.r.y + rect.y * c.s, rect.w * c.s, rect.h * c.s}, c.s};
}

void textLayoutMinSizeFromChild(void* self, Size child_min) {
    auto& tl = *static_cast<TextLayoutWidget*>(self);
    // The size is credited to the corner placed last, so a child has to report its size before the
    // next one asks for a rect.
    if (tl.corner_last) tl.corner_sizes[*tl.corner_last] = child_min;
}

// ---- Cache window ----------------------------------------------------------------------------

CacheWindow textLayoutVisibleRange(TextLayoutWidget& tl, std::uint64_t a, std::uint64_t b, std::int64_t delta) {
    CacheWindow w;
    // `a` to `b` is the range the caller changed and `delta` the bytes it added or removed; a
    // range with `a` above `b` means no change. A reported change also excuses a different height
    // in textLayoutAddTextDone.
    tl.cache_told_change = a <= b || delta != 0;
    auto& prev = tl.prev_checkpoints;
    if (prev.empty()) {
        tl.cache = w;
        return w;
    }
    Window& win = currentWindow();
    const ScaledRect content = contentScaledRect(tl.wd);
    const float s = content.s;
    const RectPhysical clip = win.clip_rect;
    float top = std::max((clip.y - content.r.y) / s, 0.0f);
    float bottom = top + std::max(std::min(content.r.h / s, (clip.y - content.r.y + clip.h) / s) - top, 0.0f);

    // Copying reads the bytes as they pass, so the whole copied range must be inside the window
    // even when it is scrolled out of view.
    if (tl.copy.snapshot) {
        a = std::min(a, tl.copy.snapshot->start);
        b = std::max(b, tl.copy.snapshot->end);
    }
    // `needed` keeps a cursor above the window from being taken as passed, and `widen` stretches
    // the window to include it. Moves by character, word or line end need both, since they read
    // the text round the cursor.
    bool needed = tl.scroll_to_cursor;
    bool widen = tl.scroll_to_cursor;
    if (std::holds_alternative<MoveCharLeftRight>(tl.sel_move) ||
        std::holds_alternative<MoveWordLeftRight>(tl.sel_move)) {
        needed = widen = true;
    } else if (const auto* x = std::get_if<MoveExpand>(&tl.sel_move)) {
        needed = widen = tl.scroll_to_cursor || x->unit == ExpandUnit::line_start || x->unit == ExpandUnit::line_end;
    } else if (const auto* u = std::get_if<MoveCursorUpDown>(&tl.sel_move)) {
        if (tl.scroll_to_cursor && u->pt) {
            top = std::min(top, u->pt->y);
            bottom = std::max(bottom, u->pt->y);
        }
    } else if (std::holds_alternative<MoveMouse>(tl.sel_move)) {
        // A pointer move sets the cursor anew where the pointer is, so its old place need not be
        // laid out.
        widen = false;
    }
    if (widen) {
        a = std::min(a, tl.sel->cursor);
        b = std::max(b, tl.sel->cursor);
    }

    const std::size_t count = prev.size();
    const std::size_t f = static_cast<std::size_t>(
        std::partition_point(prev.begin(), prev.end(),
                             [&](const LayoutCheckpoint& c) { return c.byte < a && c.y <= top; }) -
        prev.begin());
    std::optional<std::size_t> ci;
    // Starts at the last checkpoint that is before the change and not below the visible top. With
    // heights 200, 400, 600 and an end at 650, a top of 450 gives f = 2 and a start at 400. When
    // all pass the test, the last is the text's end, so the one before it is used.
    if (f < count) {
        if (f >= 1) ci = f - 1;
    } else if (f >= 2) {
        ci = f - 2;
    }
    if (ci) {
        const LayoutCheckpoint c = prev[*ci];
        tl.byte_pos = c.byte;
        tl.line_count = c.line;
        tl.y = c.y;
        tl.line_start = c.byte;
        if (tl.sel->cursor < c.byte && !needed) {
            tl.cursor_rect = Rect{tl.x, c.y, 1, 10};
            cursorSeen(tl);
        }
        if (auto* wl = std::get_if<MoveWordLeftRight>(&tl.sel_move)) {
            // Word starts above the window are unknown, so a move left that runs out of them stops
            // at the window's first byte.
            wl->word_starts.fill(c.byte);
            wl->inside_word = false;
        }
        coverMinSize(tl, 0, c.y);
        try {
            tl.checkpoints.assign(prev.begin(), prev.begin() + static_cast<std::ptrdiff_t>(*ci) + 1);
            for (const LineAscent& la : tl.prev_ascents)
                if (la.line < c.line) tl.ascents.push_back(la);
        } catch (const std::bad_alloc&) {
            tl.checkpoints.clear();
        }
        w.start = c.byte;
    }
    std::uint64_t end = prev.back().byte;
    // The final checkpoint is the text's end, never a place to stop.
    for (std::size_t i = ci ? *ci + 1 : 0; i + 1 < count; ++i) {
        // The stop must lie below the visible band and after the changed bytes, because the layout
        // from there on is reused with a shift and not computed again.
        if (prev[i].y >= bottom && prev[i].byte > b) {
            end = prev[i].byte;
            tl.stop_checkpoint = i;
            break;
        }
    }
    // Lines outside the window are not measured, so last frame's width is kept as a lower limit;
    // otherwise the width would jump while scrolling.
    tl.wd.min_size.w = std::max(tl.wd.min_size.w, tl.prev_min_size.w);
    // The checkpoints hold offsets from before the change. An end at 500 with three bytes added is
    // 503 in the text handed over now; the start lies before the change and needs no shift.
    w.end = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) + delta);
    w.valid = true;
    tl.cache = w;
    return w;
}

// ---- Events ------------------------------------------------------------------------------------

bool textLayoutMatchEvent(TextLayoutWidget& tl, Event& e) {
    Window& win = currentWindow();
    // Lifting a finger brings the menu back during touch editing, wherever the release happens;
    // this comes before the test whether the event is meant for this widget.
    if (const MouseEvent* m = e.mouse();
        tl.touch.editing && m && m->action == MouseAction::release && buttonIsTouch(m->button)) {
        tl.touch.show_menu = true;
        refreshFrame(win);
    }
    return eventTargetsWidget(win, e, EventTargetOptions{tl.wd.id, std::nullopt, std::nullopt,
                                                         borderScaledRect(tl.wd).r, false});
}

namespace {

MoveExpand expandAt(std::optional<Point> pt, ExpandUnit unit, bool select) {
    MoveExpand x;
    x.pt = pt;
    x.unit = unit;
    x.select = select;
    return x;
}

void touchRelease(TextLayoutWidget& tl, Point p) {
    // A tap on a layout that already had focus switches touch editing: switching on selects the
    // word under the finger, switching off places the cursor there. The first tap, which gives
    // focus, follows the options instead.
    if (tl.touch.focused_at_touch_down) {
        tl.touch.editing = !tl.touch.editing;
        if (tl.touch.editing) {
            tl.sel_move = expandAt(p, ExpandUnit::word, true);
        } else {
            MoveMouse m;
            m.down_pt = p;
            tl.sel_move = m;
        }
    } else {
        if (tl.init_opts.touch_edit_on_tap) tl.touch.editing = true;
        if (tl.touch.first_tap_pending) {
            tl.touch.first_tap_pending = false;
            tl.sel_move = expandAt(p, ExpandUnit::word, true);
        }
    }
    refreshFrame(currentWindow());
}

void processKey(TextLayoutWidget& tl, Event& e, const KeyEvent& k) {
    Window& win = currentWindow();
    if (k.action == KeyAction::up) return;
    // Jumps, copy and select all act on the first press alone, while character, word and up or
    // down moves also act on key repeats. Repeats are marked handled in either case.
    const bool down = k.action == KeyAction::down;
    Selection& s = *tl.sel;
    const auto is = [&](std::string_view name) { return keyBindMatches(win.keybinds, k, name); };
    if (is("text_start_select")) {
        eventMarkHandled(e);
        if (down) {
            selectionMoveTo(s, 0, true);
            tl.scroll_to_cursor = true;
        }
    } else if (is("text_end_select")) {
        eventMarkHandled(e);
        if (down) {
            // The text's length is not known yet; textLayoutAddTextDone brings the offset down to
            // it.
            selectionMoveTo(s, kAll, true);
            tl.scroll_to_cursor = true;
        }
    } else if (is("line_start_select") || is("line_end_select")) {
        eventMarkHandled(e);
        // Set only when no other move is pending, since there is room for one and an earlier key's
        // move would be lost.
        if (down && std::holds_alternative<std::monostate>(tl.sel_move))
            tl.sel_move = expandAt(std::nullopt, is("line_start_select") ? ExpandUnit::line_start : ExpandUnit::line_end,
                                   true);
    } else if (is("word_left_select") || is("word_right_select")) {
        eventMarkHandled(e);
        selectionMoveQueue<MoveWordLeftRight>(tl.sel_move, is("word_left_select") ? -1 : 1, true);
    } else if (is("char_left_select") || is("char_right_select")) {
        eventMarkHandled(e);
        selectionMoveQueue<MoveCharLeftRight>(tl.sel_move, is("char_left_select") ? -1 : 1, true);
    } else if (is("char_up_select") || is("char_down_select")) {
        eventMarkHandled(e);
        selectionMoveQueue<MoveCursorUpDown>(tl.sel_move, is("char_up_select") ? -1 : 1, true);
    } else if (is("copy")) {
        eventMarkHandled(e);
        // Only the range is noted here. copyGather collects the bytes while the text is added, and
        // copyFinish puts them on the clipboard.
        if (down) tl.copy.snapshot = s;
    } else if (is("select_all")) {
        eventMarkHandled(e);
        // The cursor goes to the start of the text, and no scroll is asked for, so the view stays
        // where it is.
        if (down) s = Selection{0, 0, kAll, s.affinity};
    }
}

}  // namespace

void textLayoutProcessEvent(TextLayoutWidget& tl, Event& e) {
    Window& win = currentWindow();
    if (const KeyEvent* k = e.key()) {
        processKey(tl, e, *k);
        return;
    }
    MouseEvent* m = e.mouse();
    if (!m) return;
    const Point p = contentPoint(tl, m->point);
    const bool touch = buttonIsTouch(m->button);
    const bool takes = m->button == MouseButton::left || m->button == MouseButton::middle || touch;
    switch (m->action) {
        case MouseAction::focus:
            eventMarkHandled(e);
            setFocusedWidget(win, tl.wd.id, std::nullopt, e.num);
            break;
        case MouseAction::press:
            if (!takes) break;
            eventMarkHandled(e);
            mouseCaptureSet(win, &tl.wd, e.num);
            dragPrepare(m->point, m->button);
            if (m->button == MouseButton::left) {
                // `click_num` counts finished clicks, so 1 means this is the second press, which
                // selects a word, and 2 the third, which selects a line.
                if (tl.click_num == 1) {
                    tl.sel_move = expandAt(p, ExpandUnit::word, true);
                } else if (tl.click_num == 2) {
                    tl.sel_move = expandAt(p, ExpandUnit::line, true);
                } else {
                    MoveMouse mm;
                    mm.down_pt = p;
                    tl.sel_move = mm;
                }
                tl.scroll_to_cursor = true;
            } else if (touch) {
                // Noted at the press because the focus may change before the finger is lifted, and
                // touchRelease must tell the first tap from a later one.
                tl.touch.focused_at_touch_down = tl.focused;
                if (tl.touch.editing) {
                    tl.touch.show_menu = false;
                    refreshFrame(win);
                }
            }
            break;
        case MouseAction::release:
            if (!takes || !captured(win, tl.wd.id)) break;
            eventMarkHandled(e);
            if (!tl.touch.editing && win.drag.state != DragState::dragging &&
                (m->button == MouseButton::left || touch)) {
                // Clicks count without a time limit: only a drag or moving away ends a series.
                tl.click_num = static_cast<std::uint8_t>(tl.click_num + 1);
                tl.click_pt = m->point;
                // After the third click the series starts again, so a fourth press places the
                // cursor.
                if (tl.click_num >= 3) tl.click_num = 0;
            }
            if (touch) touchRelease(tl, p);
            mouseCaptureSet(win, nullptr, e.num);
            dragStop();
            break;
        case MouseAction::motion:
            if (captured(win, tl.wd.id)) {
                if (!dragging(m->point)) break;
                tl.click_num = 0;
                if (touch) {
                    // A finger drag scrolls the content instead of selecting.
                    mouseCaptureSet(win, nullptr, static_cast<std::uint16_t>(e.num - 1));
                    dragStop();
                    break;
                }
                eventMarkHandled(e);
                if (auto* mm = std::get_if<MoveMouse>(&tl.sel_move)) {
                    mm->drag_pt = p;
                } else if (auto* x = std::get_if<MoveExpand>(&tl.sel_move)) {
                    x->pt = p;
                    x->bytes_known = true;
                    // Opens the move again, so that the unit under the pointer is found and joined
                    // with the range first selected.
                    x->done = false;
                }
                processScrollDrag(ScrollDragOptions{m->point, borderScaledRect(tl.wd).r});
            } else if (tl.click_num != 0) {
                const float dx = (m->point.x - tl.click_pt.x) / win.natural_scale;
                const float dy = (m->point.y - tl.click_pt.y) / win.natural_scale;
                if (std::fabs(dx) > 3 || std::fabs(dy) > 3) tl.click_num = 0;
            }
            break;
        case MouseAction::wheel_x:
        case MouseAction::wheel_y:
        case MouseAction::position:
            break;
    }
}

// Begins the floating menu at the upper right of the visible part. The caller fills it and must
// end it with floatingWidgetDeinit; null means that there is no menu in this frame and nothing to
// end.
FloatingWidget* textLayoutTouchEditing(TextLayoutWidget& tl) {
    Window& win = currentWindow();
    if (!tl.touch.editing || !tl.touch.show_menu || !tl.focused) return nullptr;
    const ScaledRect border = borderScaledRect(tl.wd);
    const RectPhysical visible = rectIntersect(border.r, win.clip_rect);
    if (rectEmpty(visible)) return nullptr;
    const RectPhysical r = tl.wd.rect_scale ? tl.wd.rect_scale->r : border.r;
    const float right = std::max(std::min(r.x + r.w, win.clip_rect.x + win.clip_rect.w), r.x);
    const float top = std::max(r.y, win.clip_rect.y);
    floatingWidgetInit(tl.touch_menu, std::source_location::current(),
                       FloatingInitOptions{Point{right, top}, Point{0, 0}, true});
    return &tl.touch_menu;
}

BoxWidget& touchMenuRow() {
    Options row;
    row.border = Rect{1, 1, 1, 1};
    row.corners = defaults::button.corners;
    row.background = true;
    return box(std::source_location::current(), BoxInitOptions{}, row);
}

Options touchMenuIcon() {
    Options icon;
    icon.margin = Rect{2, 2, 2, 2};
    icon.min_size_content = Size{0, 20};
    return icon;
}

void textLayoutTouchEditingMenu(TextLayoutWidget& tl) {
    BoxWidget& bx = touchMenuRow();
    const Options icon = touchMenuIcon();
    if (buttonIcon(std::source_location::current(), "select all", kIconSelectAll, icon))
        *tl.sel = Selection{0, 0, kAll, tl.sel->affinity};
    if (buttonIcon(std::source_location::current(), "copy", kIconCopy, icon)) tl.copy.snapshot = *tl.sel;
    boxDeinit(bx);
}

TextLayoutWidget& newTextLayout(CallSite src, const Options& options) {
    Window& win = currentWindow();
    void* mem = widgetArenaAlloc(win.widget_arena, sizeof(TextLayoutWidget), alignof(TextLayoutWidget));
    auto* tl = new (mem) TextLayoutWidget{};
    widgetStackPush(win.widget_arena, tl);
    // Must be set before textLayoutInit, which carries it over; it makes textLayoutDeinit destroy
    // and release the record.
    tl->in_arena = true;
    TextLayoutInitOptions init;
    init.break_lines = true;
    init.touch_edit_on_tap = true;
    init.show_touch_handles = true;
    init.display_hook = true;
    textLayoutInit(*tl, src, init, options);
    // The menu and the events come before any text is added, because a copy or a new selection
    // takes effect while the text passes. The menu runs first, so its buttons see a tap before the
    // layout beneath does.
    if (FloatingWidget* menu = textLayoutTouchEditing(*tl)) {
        textLayoutTouchEditingMenu(*tl);
        floatingWidgetDeinit(*menu);
    }
    for (Event& e : win.events)
        if (textLayoutMatchEvent(*tl, e)) textLayoutProcessEvent(*tl, e);
    return *tl;
}

}  // namespace ridaz::vodi
