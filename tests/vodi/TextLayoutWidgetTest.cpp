// Text layouts driven frame by frame on the test backend: how spans flow into
// lines, where clicks, drags and key moves put the cursor and selection, the
// copy, the line ascents and the layout cache.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/Click.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz::vodi::test {
namespace {

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
constexpr float kLeft = 10, kTop = 10;  // the layout's rect corner
constexpr float kPad = 6;               // its default padding

// Shared state for the tests. A test sets `spans`, `width`, `init` or `sel`, queues input with the
// helpers below, then calls `step()`, which runs one frame and copies what the layout found into
// the result fields. The widget itself is a local of `draw()`, so these copies are what a test can
// still read afterwards. `sel` is handed over by pointer and carries the selection from frame to
// frame.
struct TextLayouts : WindowFixture {
    Selection sel;
    std::vector<std::string> spans;
    float width = 200;
    float height = 300;
    TextLayoutInitOptions init;
    std::function<void(TextLayoutWidget&, std::size_t)> after_span;  // after span i
    bool fixed_rect = true;  // placed by its rect; else by the window, with `width` as its minimum

    // What the last frame's layout found.
    std::uint64_t lines = 0;
    Rect cursor;
    Rect sel_start;
    Rect sel_end;
    Size min_size;
    std::uint64_t checkpoints = 0;
    std::vector<std::string> pieces;
    WidgetId id = 0;
    bool cache_used = false;     // the layout kept its cache on to the end of the frame
    std::uint64_t laid_out = 0;  // bytes of the cache window, all of them without one

    // The base fixture is set up first. Line breaking is on by default here, and a test that wants
    // it off clears `init.break_lines` itself.
    void SetUp() override {
        WindowFixture::SetUp();
        init.break_lines = true;
    }

    // Runs one whole life of the widget inside a frame: init, events, spans, done, read the
    // results, deinit. Events go in before any text, so clicks and keys are already pending while
    // the spans flow past. The results must be copied after `textLayoutAddTextDone` and before
    // `textLayoutDeinit`.
    void draw() {
        TextLayoutWidget tl;
        Options o;
        // Both ways leave the same room for text: a rect includes the padding, while the minimum
        // content size excludes it. A `width` of 200 gives 200 - 2 * 6 = 188 units either way.
        if (fixed_rect) o.rect = Rect{kLeft, kTop, width, height};
        else o.min_size_content = Size{width - 2 * kPad, 0};
        init.selection = &sel;
        textLayoutInit(tl, std::source_location::current(), init, o);
        for (Event& e : win.events)
            if (textLayoutMatchEvent(tl, e)) textLayoutProcessEvent(tl, e);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            textLayoutAddText(tl, spans[i]);
            if (after_span) after_span(tl, i);
        }
        textLayoutAddTextDone(tl);
        lines = tl.line_count;
        cursor = tl.cursor_rect;
        sel_start = tl.sel_start_rect;
        sel_end = tl.sel_end_rect;
        min_size = tl.wd.min_size;
        checkpoints = tl.checkpoints.size();
        id = tl.wd.id;
        // Read from the widget's options, not from `init`: a test can ask for the cache and still
        // find that the layout went without it in this frame.
        cache_used = tl.init_opts.cache_layout;
        laid_out = cache_used && tl.cache ? tl.cache->end - tl.cache->start : tl.byte_pos;
        textLayoutDeinit(tl);
    }
    // Old draws are cleared first, so `pieces` holds the text of this frame alone, in the order it
    // was drawn. Other kinds of draw command are left out.
    std::optional<std::uint32_t> step() {
        backend.draws.clear();
        auto wake = frame(16 * kMs, [&] { draw(); });
        pieces.clear();
        for (const RecordedDraw& d : backend.draws)
            if (d.kind == RenderCommandKind::text) pieces.push_back(d.text);
        return wake;
    }

    // Measuring needs a frame of its own, with the clock standing still and no layout drawn in it.
    // Take measurements before a press that has to last over several frames.
    float measure(std::string_view s) {
        float w = 0;
        frame(0, [&] { w = fontMeasureTextEx(win.theme.font_body, s).w; });
        return w;
    }
    float lineHeight() {
        float h = 0;
        frame(0, [&] { h = fontLineHeight(win.theme.font_body); });
        return h;
    }
    // A point in the layout's content coordinates, on screen.
    Point at(float x, float y) { return Point{kLeft + kPad + x, kTop + kPad + y}; }
    // `ASSERT_TRUE` in a helper leaves only the helper. The test is marked as failed but its own
    // body carries on.
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    void button(MouseAction a) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::left)); }
    // Queues all three events without running a frame, so the next `step()` sees the motion, press
    // and release together.
    void click(Point p) {
        move(p);
        button(MouseAction::press);
        button(MouseAction::release);
    }
    // Queues a single event, a key down unless told otherwise, and leaves it for the next frame.
    // Several calls before one `step()` therefore land in the same frame.
    void key(std::string_view binding, KeyAction a = KeyAction::down) {
        ASSERT_TRUE(addEventKey(win, keyForBinding(win, binding, a)));
    }
    // Takes two frames: the first fills in `id`, the second draws the layout again and gives that
    // id the focus. Keys meant for the layout are queued after this call. The second frame
    // bypasses `step()`, so `pieces` still shows the first.
    void focusLayout() {
        step();
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, id, std::nullopt, std::nullopt);
        });
    }
    // Equal to the source text when no byte was lost or drawn twice. This does not hold for text
    // with empty lines, since they draw nothing: "a\n\nb" would come back as "a\nb".
    std::string joined() const {
        std::string s;
        for (const auto& p : pieces) s += p;
        return s;
    }
};

// ---- Flow -------------------------------------------------------------------------------

TEST_F(TextLayouts, LineFeedsEndLinesAndAnEmptyLineStillCounts) {
    const float lh = lineHeight();
    float piece_h = 0;
    frame(0, [&] { piece_h = fontMeasureTextEx(win.theme.font_body, "b").h; });
    spans = {"a\n\nb"};
    step();
    EXPECT_EQ(pieces, (std::vector<std::string>{"a\n", "b"})) << "the empty line draws nothing";
    EXPECT_EQ(lines, 2u) << "three lines, the middle one empty";
    // Two full line advances, then the measured height of the last line's text rather than a third
    // advance, plus the padding above and below.
    EXPECT_NEAR(min_size.h, 2 * lh + piece_h + 2 * kPad, 0.01f);

    spans = {"a\n"};
    step();
    EXPECT_NEAR(min_size.h, lh + piece_h + 2 * kPad, 0.01f) << "the empty line after a final line feed has room";
}

TEST_F(TextLayouts, WrappingBreaksAtTheLastSpaceThatFits) {
    spans = {"alpha beta gamma delta epsilon"};
    // Room for the three words and one unit more. The space after "gamma" is not part of the sum,
    // yet it is expected to stay on the first line.
    width = measure("alpha beta gamma") + 2 * kPad + 1;
    step();
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "alpha beta gamma ") << "the space stays at the end of the line";
    EXPECT_EQ(joined(), spans[0]);
}

TEST_F(TextLayouts, AWordLongerThanTheLineBreaksAfterItsLastFittingCharacter) {
    spans = {std::string(60, 'x')};
    width = 120 + 2 * kPad;
    step();
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(joined(), spans[0]);
    // The two checks bracket the break without knowing the glyph width: the first piece fits in
    // 120 units, and one more "x" would not.
    EXPECT_LE(measure(pieces[0]), 120.01f);
    EXPECT_GT(measure(pieces[0] + "x"), 120.0f) << "broken after the last character that fits";
}

// However narrow the line, it breaks between words; a word moves whole to
// the next line when that line holds it, and only a word wider than a line
// is cut.
TEST_F(TextLayouts, LinesBreakBetweenWordsAndAWordThatFitsALineIsNotCut) {
    using Pieces = std::vector<std::string>;
    // `fits` ends partway into the word under test. With "ab c" there is room for the "c" of "cd",
    // so cutting at the last fitting character would give "ab c" and "d"; the expected "ab " and
    // "cd" show that the word moved whole.
    struct Case {
        const char* name;
        std::vector<std::string> spans;
        std::string fits;  // the line is just wide enough for this
        Pieces want;
    } cases[] = {
        {"a narrow line", {"ab cd"}, "ab c", {"ab ", "cd"}},
        {"a span that starts a word", {"aaaa ", "bbbb"}, "aaaa bb", {"aaaa ", "bbbb"}},
        {"a span's word after a line feed", {"a\nbb ", "cccc"}, "bb cc", {"a\n", "bb ", "cccc"}},
        {"a word wider than any line", {"ab ", "cccccccc"}, "ab ccc", {"ab ", "ccc", "ccccc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spans = c.spans;
        // The tiny slack absorbs float rounding without making room for another character.
        width = measure(c.fits) + 2 * kPad + 0.0005f;
        step();
        EXPECT_EQ(pieces, c.want);
    }
}

TEST_F(TextLayouts, ASpanMidLineBreaksAfterItsLastFittingCharacter) {
    // No space separates the spans, so together they form one word of twelve characters, wider
    // than the line. It has to be cut: four and three characters on the first line, the other five
    // on the next.
    spans = {"aaaa", "bbbbbbbb"};
    width = measure("aaaabbb") + 2 * kPad + 0.0005f;
    step();
    EXPECT_EQ(pieces, (std::vector<std::string>{"aaaa", "bbb", "bbbbb"}));

    spans = {"aaaa", "bbbbbbbb"};
    width = measure("aaaa") + 2 * kPad + 0.0005f;
    step();
    EXPECT_EQ(pieces, (std::vector<std::string>{"aaaa", "bbbb", "bbbb"}))
        << "when not even the first character fits the line ends first";
}

TEST_F(TextLayouts, WithoutAWidthYetLinesWrapAt500Units) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word ";
    // Each word is measured with its trailing space; subtracting the bare word gives the width of
    // the space, which the check below takes off the line.
    const float word = measure("word "), space = word - measure("word");
    Size first;
    // Uses its own widget with neither a rect nor a minimum size, and looks at its very first
    // frame, so no earlier width can be picked up.
    frame(kMs, [&] {
        TextLayoutWidget tl;
        TextLayoutInitOptions o;
        o.break_lines = true;
        textLayoutInit(tl, std::source_location::current(), o, {});
        textLayoutAddText(tl, words);
        textLayoutAddTextDone(tl);
        first = tl.wd.min_size;
        textLayoutDeinit(tl);
    });
    EXPECT_LE(first.w - 2 * kPad - space, 500.01f) << "only the space at the line's end passes the width";
    // The other half of the bracket: one more word on the widest line would have passed 500 units,
    // so the lines were not broken too early.
    EXPECT_GT(first.w - 2 * kPad + word, 500.0f);
}

// A larger span later in a line: the first frame draws the line's first span
// at its own baseline and records the larger ascent; the next frame draws
// with it.
TEST_F(TextLayouts, SpansOfDifferentSizesShareABaselineFromTheSecondFrame) {
    std::vector<float> drawn_with;
    std::vector<float> recorded;
    // Both frames run this same lambda, so init gets the same source location each time and the
    // second frame can find what the first recorded. The selection is local and carries nothing
    // over.
    const auto drawFonts = [&] {
        TextLayoutWidget tl;
        Selection s;
        TextLayoutInitOptions o;
        o.selection = &s;
        Options r;
        r.rect = Rect{0, 0, 400, 200};
        textLayoutInit(tl, std::source_location::current(), o, r);
        textLayoutAddText(tl, "small ");
        // Must be read between the two spans: this is the ascent the line starts with, before the
        // larger span has been added.
        drawn_with.push_back(tl.line_ascent_prev);
        Options big;
        big.font = win.theme.font_body;
        big.font->size *= 2;
        textLayoutAddText(tl, "BIG", big);
        // The 0 stands for an empty list and makes the `EXPECT_GT` below fail, where calling
        // `back()` on it would be undefined.
        recorded.push_back(tl.ascents.empty() ? 0 : tl.ascents.back().ascent);
        textLayoutAddTextDone(tl);
        textLayoutDeinit(tl);
    };
    frame(kMs, drawFonts);
    frame(kMs, drawFonts);
    ASSERT_EQ(drawn_with.size(), 2u);
    EXPECT_EQ(drawn_with[0], 0) << "the first frame knows only the small span's ascent";
    EXPECT_GT(recorded[0], 0);
    EXPECT_EQ(drawn_with[1], recorded[0]) << "the second frame draws the small span lower by the difference";
}

// ---- Clicks --------------------------------------------------------------------------------

struct ClickCase {
    const char* name;
    std::string text;
    float wrap_after_width_of;  // 0: wide enough for every line
    const char* point_of;       // the text left of the click, on the click's line
    float extra_x;
    int line;
    std::uint64_t cursor;
    bool affinity;
};

TEST_F(TextLayouts, AClickPutsTheCursorWhereItBelongs) {
    const float lh = lineHeight();
    const ClickCase cases[] = {
        {"inside a word", "hello world", 0, "hel", 1, 0, 3, true},
        {"right of a line ending in a line feed", "ab\ncd", 0, "ab", 40, 0, 2, true},
        {"right of a wrapped line", "", 1, "alpha beta gamma ", 2, 0, 0, false},
        {"below all text", "ab\ncd", 0, "", 5, 5, 5, true},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        sel = Selection{};
        width = 400;
        spans = {c.text};
        std::uint64_t expected = c.cursor;
        // Used only as a flag: a nonzero value replaces the case's text, width and cursor. The
        // expected cursor is then 17, the length of "alpha beta gamma " with its space.
        if (c.wrap_after_width_of) {
            spans = {"alpha beta gamma delta epsilon zeta"};
            width = measure("alpha beta gamma ") + 2 * kPad + 4;
            expected = std::string("alpha beta gamma ").size();
        }
        step();
        step();
        // The measuring frame runs while the argument is worked out, before `click` queues
        // anything, so the events are still waiting for the `step()` below.
        click(at(measure(c.point_of) + c.extra_x, c.line * lh + lh / 2));
        step();
        EXPECT_EQ(sel.cursor, expected);
        EXPECT_EQ(sel.start, expected);
        EXPECT_EQ(sel.end, expected);
        EXPECT_EQ(sel.affinity, c.affinity);
    }
}

TEST_F(TextLayouts, DoubleAndTripleClicksSelectAWordAndAVisualLine) {
    const float lh = lineHeight();
    // Byte offsets: "don't" covers 4 to 9, "stop" 10 to 14, and the line feed is byte 14.
    spans = {"say don't stop\nnext"};
    step();
    step();
    const Point in_word = at(measure("say do") + 1, lh / 2);
    click(in_word);
    step();
    click(in_word);
    step();
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(sel.end, 9u) << "the apostrophe belongs to the word";
    click(in_word);
    step();
    EXPECT_EQ(sel.start, 0u);
    EXPECT_EQ(sel.end, 14u) << "the line up to its line feed";

    // A slow second click on the space right after a word selects that word.
    sel = Selection{};
    step();
    const Point on_space = at(measure("say") + 1, lh / 2);
    click(on_space);
    step();
    // Five seconds pass and the second click still selects a word: time alone does not end a
    // series, while moving away does, as the next test shows.
    testAdvance(backend, 5'000 * kMs);
    click(on_space);
    step();
    EXPECT_EQ(sel.start, 0u);
    EXPECT_EQ(sel.end, 3u);
}

TEST_F(TextLayouts, MovingAwayEndsAClickSeries) {
    const float lh = lineHeight();
    spans = {"one two three"};
    const Point first = at(measure("t"), lh / 2), away = at(measure("one two th"), lh / 2);
    step();
    step();
    click(first);
    step();
    // The motion gets a frame of its own before the click. Were the series to go on, the click
    // would select "three", bytes 8 to 13.
    move(away);
    step();
    click(away);
    step();
    EXPECT_EQ(sel.start, sel.end) << "a single click again, not a double";
}

TEST_F(TextLayouts, DraggingAfterADoubleClickGrowsByWholeWords) {
    const float lh = lineHeight();
    spans = {"one two three four"};
    // Measured first: a frame without the layout would drop its capture.
    const Point p = at(measure("one tw"), lh / 2);
    const Point later = at(measure("one two thr"), lh / 2), before = at(measure("o"), lh / 2);
    step();
    step();
    click(p);
    step();
    // Moving to the same point again does not break the series, so this press counts as the second
    // click. It stays down until the end of the test, which turns the later moves into a drag.
    move(p);
    button(MouseAction::press);
    step();
    EXPECT_EQ(sel.start, 4u);
    EXPECT_EQ(sel.end, 7u);
    // Words lie at 0 to 3, 4 to 7 and 8 to 13. Dragging into "three" stretches the selection from
    // 4 to 13; dragging back into "one" turns it round to 0 to 7.
    move(later);
    step();
    EXPECT_EQ(sel.start, 4u) << "the first word stays";
    EXPECT_EQ(sel.end, 13u);
    move(before);
    step();
    EXPECT_EQ(sel.start, 0u);
    EXPECT_EQ(sel.end, 7u) << "going back before it keeps the first word too";
    button(MouseAction::release);
    step();
}

TEST_F(TextLayouts, DragSelectFollowsThePointerAcrossFrames) {
    const float lh = lineHeight();
    spans = {"abcdef ghijkl"};
    const Point from = at(measure("ab"), lh / 2), to = at(measure("abcdef gh"), lh / 2);
    step();
    step();
    move(from);
    // Press and motion are handled in different frames, each with a new widget, so the drag and
    // its fixed end at byte 2 must survive between frames.
    button(MouseAction::press);
    step();
    move(to);
    step();
    EXPECT_EQ(sel.start, 2u);
    EXPECT_EQ(sel.end, 9u);
    EXPECT_EQ(sel.cursor, 9u);
    button(MouseAction::release);
    step();
    EXPECT_EQ(sel.end, 9u);
}

// ---- Keys ------------------------------------------------------------------------------------

TEST_F(TextLayouts, SelectingRightOverAWrappedLineEndStopsThereThenGoesOn) {
    spans = {"alpha beta gamma delta epsilon"};
    width = measure("alpha beta gamma") + 2 * kPad + 1;
    const std::uint64_t line_end = std::string("alpha beta gamma ").size();
    // Starts at 16, just before the space that ends the wrapped line. The first key reaches 17,
    // the shared offset of line end and next line start, and the second reaches 18 while the
    // selection still begins at 16.
    sel = Selection{line_end - 1, line_end - 1, line_end - 1, true};
    focusLayout();
    key("char_right_select");
    step();
    EXPECT_EQ(sel.cursor, line_end);
    EXPECT_FALSE(sel.affinity) << "shown at the end of the wrapped line";
    key("char_right_select");
    step();
    EXPECT_EQ(sel.cursor, line_end + 1);
    EXPECT_EQ(sel.start, line_end - 1);
    EXPECT_EQ(sel.end, line_end + 1);
}

TEST_F(TextLayouts, WordMovesStopAtWordEndsAndAtMostFiveStartsBack) {
    spans = {"one two three four five six seven"};
    sel = Selection{5, 5, 5, true};  // inside "two"
    focusLayout();
    key("word_right_select");
    step();
    EXPECT_EQ(sel.cursor, 7u) << "inside a word: its end";
    key("word_right_select");
    step();
    EXPECT_EQ(sel.cursor, 13u) << "between words: the next word's end";

    const std::uint64_t end = spans[0].size();
    sel = Selection{end, end, end, true};
    step();
    // All six keys are queued for one frame. Going back from 33, the word starts are 28, 24, 19,
    // 14 and 8; a sixth step would reach 4.
    for (int i = 0; i < 6; ++i) key("word_left_select");
    step();
    EXPECT_EQ(sel.cursor, 8u) << "the fifth word start back (three), not the sixth (two)";
}

TEST_F(TextLayouts, CharDownLandsInTheNextFrame) {
    const float lh = lineHeight();
    // The lines start at bytes 0, 7 and 14. Column 3 of the second line is 7 + 3 = 10; the third
    // line has only two characters, so the next move ends at 16.
    spans = {"abcdef\nabcdef\nab"};
    sel = Selection{3, 3, 3, true};
    focusLayout();
    key("char_down_select");
    step();
    EXPECT_EQ(sel.cursor, 3u) << "the point is stored for the next frame";
    step();
    EXPECT_EQ(sel.cursor, 10u);
    EXPECT_EQ(sel.start, 3u);
    EXPECT_NEAR(cursor.y, lh, 0.5f);
    key("char_down_select");
    step();
    step();
    EXPECT_EQ(sel.cursor, 16u) << "past the last line's end: the text end";
}

TEST_F(TextLayouts, SelectAllThenCopyInOneFramePutsTheWholeText) {
    spans = {"first span, ", "second span"};
    focusLayout();
    // Both keys are processed before the first span is added, when the text length is not yet
    // known. The copy therefore has to gather the spans as they come in.
    key("select_all");
    key("copy");
    step();
    EXPECT_EQ(backend.clipboard, "first span, second span");
    EXPECT_EQ(sel.start, 0u);
    EXPECT_EQ(sel.end, 23u) << "clamped at the end of the frame";
}

// Mend: a copy whose buffer could not grow used to put the part gathered so
// far on the clipboard, passing a truncated text for the copy.
TEST_F(TextLayouts, ACopyThatCouldNotBeKeptLeavesTheClipboardAlone) {
    ridaz::test::LogCapture log;
    spans = {"first span, ", "second span"};
    backend.clipboard = "before";
    focusLayout();
    key("select_all");
    key("copy");
    // Installed after the focus frames, so only the copying frame is affected. The flag is set
    // between the two spans, so one span has already gone by and another still follows when the
    // copy is marked as failed.
    after_span = [](TextLayoutWidget& tl, std::size_t i) {
        if (i == 0) tl.copy.out_of_memory = true;  // as after an append that could not grow the buffer
    };
    step();
    EXPECT_EQ(backend.clipboard, "before");
    EXPECT_NE(log.lines.find("Could not allocate copy slice for text, the clipboard is left unchanged"),
              std::string::npos);
}

// ---- The layout cache ---------------------------------------------------------------------------

std::string manyLines(int n) {
    std::string s;
    // Each line ends with a line feed, so the text closes with an empty line. For 200 lines the
    // length is 10 * 26 + 90 * 27 + 100 * 28 = 5490 bytes.
    for (int i = 0; i < n; ++i) s += "line number " + std::to_string(i) + " of the text\n";
    return s;
}

TEST_F(TextLayouts, TheCacheGivesTheSameLayoutAsWithout) {
    spans = {manyLines(200)};
    fixed_rect = false;
    sel = Selection{500, 450, 500, true};
    step();
    step();
    // The tuple holds copies, so the cached frames below can overwrite the fields without changing
    // what they are compared with.
    const auto plain = std::make_tuple(lines, min_size, sel_start, sel_end, cursor);
    EXPECT_GT(checkpoints, 3u) << "checkpoints at least 200 units apart";

    init.cache_layout = true;
    step();
    step();
    EXPECT_EQ(std::make_tuple(lines, min_size, sel_start, sel_end, cursor), plain);
    EXPECT_TRUE(cache_used);
    EXPECT_LT(laid_out, spans[0].size() / 4) << "only the visible band is laid out";
}

TEST_F(TextLayouts, TheCacheIsOffWhenTheWidthOrLineBreakingChanges) {
    spans = {manyLines(200)};
    fixed_rect = false;
    init.cache_layout = true;
    step();
    step();
    ASSERT_TRUE(cache_used);
    // The new width reaches the rect a frame later, through the minimum size.
    width += 10;
    bool fell_back = false;
    // Either of the two frames may be the one that goes without the cache, so the loop remembers
    // whether it happened at all.
    for (int i = 0; i < 2; ++i) {
        step();
        fell_back = fell_back || !cache_used;
    }
    EXPECT_TRUE(fell_back) << "a new width lays everything out";
    step();
    EXPECT_TRUE(cache_used);
    // Unlike the width, this option is seen by the very next frame, which then has to go through
    // the whole text.
    init.break_lines = false;
    step();
    EXPECT_FALSE(cache_used);
    EXPECT_EQ(laid_out, spans[0].size());
}

TEST_F(TextLayouts, AChangedHeightUnderTheCacheIsLoggedAndTheCacheRebuilt) {
    ridaz::test::LogCapture log;
    spans = {"short\ntext\n"};
    init.cache_layout = true;
    step();
    step();
    EXPECT_TRUE(log.lines.empty());
    // The "o" becomes a line feed, so both texts are 11 bytes long. The byte count gives no hint
    // of the change; it shows up as a different height once the text is done.
    spans = {"sh\nrt\ntext\n"};  // as many bytes, one line more
    step();
    EXPECT_NE(log.lines.find("addTextDone got CacheLayoutError: the height of the processed text changed by"),
              std::string::npos);
    // If the stale cache were kept, the next frames would log the mismatch again and the log would
    // grow.
    const std::size_t logged = log.lines.size();
    step();
    step();
    EXPECT_EQ(log.lines.size(), logged) << "once";
}

}  // namespace
}  // namespace ridaz::vodi::test
