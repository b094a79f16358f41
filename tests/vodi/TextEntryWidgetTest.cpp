// Text entries driven frame by frame on the test backend: typing, input
// method composition, deleting, the storage kinds and their growth, the
// clipboard commands, password masking, filtering and the cursor moves the
// entry queues for its layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi::test {
namespace {

struct TextEntries : WindowFixture {
    TextEntryInitOptions init;
    Options options;
    std::function<void(TextEntryWidget&)> after;  // after draw, before deinit

    // What the last frame showed.
    std::string text;
    std::uint64_t len = 0;
    std::size_t capacity = 0;
    bool enter = false;
    bool changed = false;
    Selection sel;
    Rect cursor;
    WidgetId id = 0;
    ScrollInfo scroll;

    void draw() {
        TextEntryWidget& te = textEntry(std::source_location::current(), init, options);
        text.assign(te.text.data(), te.len);
        len = te.len;
        capacity = te.text.size();
        enter = te.enter_pressed;
        changed = te.text_changed;
        sel = *te.layout.sel;
        cursor = te.layout.cursor_rect;
        id = te.wd.id;
        scroll = *te.scroll.si;
        if (after) after(te);
        textEntryDeinit(te);
    }
    void step(std::int64_t ns = 16 * kMs) { frame(ns, [&] { draw(); }); }
    void focus() {
        step();
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, id, std::nullopt, std::nullopt);
        });
        step();
    }
    void type(std::string_view t, bool selected = false) {
        ASSERT_TRUE(addEventText(win, t, std::nullopt, selected));
    }
    void press(Key k, Mod mod = 0, KeyAction a = KeyAction::down) { ASSERT_TRUE(addEventKey(win, KeyEvent{mod, k, a})); }
    void key(std::string_view binding, KeyAction a = KeyAction::down) {
        ASSERT_TRUE(addEventKey(win, keyForBinding(win, binding, a)));
    }
    Mod modsOf(std::string_view binding) {
        const KeyBind& b = win.keybinds.at(binding);
        Mod mod = 0;
        if (b.control.value_or(false)) mod |= mods::lcontrol;
        if (b.alt.value_or(false)) mod |= mods::lalt;
        if (b.command.value_or(false)) mod |= mods::lcommand;
        return mod;
    }
};

// A fixed buffer the test owns.
struct FixedEntries : TextEntries {
    char buffer[8] = {};
    void use(std::string_view initial, std::size_t size = 8) {
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, initial.data(), initial.size());
        init.text = TextStorage::ofFixed(std::span<char>(buffer, size));
    }
};

// ---- Size -----------------------------------------------------------------------------------

// Mend: a caller that asked for a width only ({160, 0}, as a form's short
// field does) replaced the entry's one-line height with 0, and a single-line
// entry may not grow past its minimum: the entry was its padding tall and
// the typed text could not be seen. Likewise a font larger than the theme's
// outgrew the theme's line. Whatever the caller asks, the entry's content is
// at least one line of its own font tall.
TEST_F(TextEntries, AnEntryIsAtLeastOneLineOfItsFontTall) {
    Font big = win.theme.font_body;
    big.size *= 2;
    struct Case {
        const char* what;
        Options options;
        bool multiline = false;
    };
    Options width_only;
    width_only.min_size_content = Size{160, 0};
    Options max_width_only;
    max_width_only.max_size_content = Size{300, 0};
    Options large_font;
    large_font.font = big;
    Options large_font_width_only = width_only;
    large_font_width_only.font = big;
    const Case cases[] = {
        {"a width-only minimum", width_only},
        {"a width-only maximum", max_width_only},
        {"a font twice the theme's", large_font},
        {"a large font and a width-only minimum", large_font_width_only},
        {"a multi-line entry with a width-only minimum", width_only, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options = c.options;
        options.id_extra = ++n;  // a fresh entry, sized from its first frame
        init.multiline = c.multiline;
        float content_h = 0, line_h = 0;
        after = [&](TextEntryWidget& te) {
            content_h = contentRect(te.layout.wd).h;
            line_h = fontSizeOfM(te.layout.wd.options.font.value_or(win.theme.font_body), 1).h;
        };
        for (int i = 0; i < 4; ++i) step();
        EXPECT_GT(line_h, 0);
        EXPECT_GE(content_h + 0.01f, line_h);
    }
}

// ---- Typing ---------------------------------------------------------------------------------

TEST_F(TextEntries, TypedTextGoesInAtTheCursorAndTheBufferGrowsInHundreds) {
    focus();
    type("hello");
    step();
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(sel.cursor, 5u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(capacity, 100u) << "the first character makes a 100-byte buffer";
    type(std::string(245, 'x'));
    step();
    EXPECT_EQ(len, 250u);
    EXPECT_EQ(capacity, 300u) << "250 bytes of text in a 300-byte buffer";
    key("select_all");
    press(Key::backspace);
    step();
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(capacity, 0u) << "deleting back to empty frees it";
    step();
    EXPECT_FALSE(changed) << "the flag is the frame's";
}

TEST_F(TextEntries, ACompositionStaysSelectedUntilTheCommitReplacesIt) {
    focus();
    type("ab", true);
    step();
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(sel.start, 0u);
    EXPECT_EQ(sel.end, 2u) << "the composition is selected";
    type("c", true);
    step();
    EXPECT_EQ(text, "c");
    type("\xE6\xBC\xA2");  // the committed character
    step();
    EXPECT_EQ(text, "\xE6\xBC\xA2");
    EXPECT_EQ(sel.start, 3u);
    EXPECT_EQ(sel.end, 3u);
}

TEST_F(TextEntries, AnEmptyCompositionRemovesTheSelectedOneOnlyInAMultiLineEntry) {
    for (bool multiline : {true, false}) {
        SCOPED_TRACE(multiline);
        init.multiline = multiline;
        options.id_extra = multiline ? 1 : 2;
        focus();
        type("ab", true);
        step();
        type("", true);
        step();
        EXPECT_EQ(text, multiline ? "" : "ab");
    }
}

TEST_F(TextEntries, CarriageReturnsAreDroppedAndSingleLineEntriesDropNewlines) {
    for (bool multiline : {true, false}) {
        SCOPED_TRACE(multiline);
        init.multiline = multiline;
        options.id_extra = multiline ? 1 : 2;
        focus();
        type("x\r\ny");
        step();
        EXPECT_EQ(text, multiline ? "x\ny" : "xy");
    }
}

// Mend: a clipboard (X11's holds any bytes) or a backend could hand over bytes
// that are not UTF-8; they reached the buffer as they were, and the layout,
// which cleans what it draws, then counted other offsets than the buffer.
TEST_F(TextEntries, BytesThatAreNotUtf8EnterAsReplacementCharacters) {
    init.multiline = true;
    focus();
    backend.clipboard = std::string("a\xFF" "b\xE2\x82", 5);
    key("paste");
    step();
    EXPECT_EQ(text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(sel.cursor, len) << "the cursor after the pasted text, on a character boundary";
    type(std::string("\xC0\xAF", 2));
    step();
    EXPECT_EQ(text, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "one per ill-formed byte";
}

// A buffer that already holds bytes that are not UTF-8 (a file name read from
// disk) is shown with one U+FFFD per ill-formed run; the moves the layout
// resolves in the shown text land on the buffer's own offsets.
TEST_F(TextEntries, MovesOverBytesThatAreNotUtf8LandOnTheBuffersOffsets) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t cursor;
        std::vector<std::string_view> moves;
        std::string want;
    } cases[] = {
        {"one step right over a stray byte", "\x80" "abc", 0, {"char_right"}, "\x80" "Xabc"},
        {"two steps right", "\x80" "abc", 0, {"char_right", "char_right"}, "\x80" "aXbc"},
        {"left from the end over a cut sequence", "a\xE2\x82" "b", 4, {"char_left", "char_left"}, "aX\xE2\x82" "b"},
        {"right from the start over two runs", "\xFF\xFE" "z", 0, {"char_right", "char_right"}, "\xFF\xFE" "Xz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16] = {};
        std::memcpy(buffer, c.text.data(), c.text.size());
        init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
        options.id_extra = reinterpret_cast<std::uintptr_t>(&c);
        focus();
        after = [&](TextEntryWidget& te) { *te.layout.sel = Selection{c.cursor, c.cursor, c.cursor, true}; };
        step();
        after = nullptr;
        for (std::string_view move : c.moves) {
            key(move);
            step();
        }
        type("X");
        step();
        EXPECT_EQ(text, c.want);
        EXPECT_EQ(sel.cursor, c.want.find('X') + 1);
    }
}

// ---- A fixed buffer ---------------------------------------------------------------------------

TEST_F(FixedEntries, AFullFixedBufferTakesWhatFitsInWholeCharacters) {
    use("abcdefg");
    focus();
    sel = {};
    key("text_end");
    step();
    type("ab");
    step();
    EXPECT_EQ(text, "abcdefga") << "a only";
    EXPECT_EQ(len, 8u);

    use("abcdefg");
    step();
    type("\xC3\xA9");  // two bytes, one byte of room
    step();
    EXPECT_EQ(text, "abcdefg") << "a two-byte character does not go in";
}

TEST_F(FixedEntries, TheInitialLengthStopsAtAZeroByteAndAPartialCharacter) {
    const char five[8] = {'a', 'b', 0, 'c', 'd'};
    std::memcpy(buffer, five, sizeof five);
    init.text = TextStorage::ofFixed(std::span<char>(buffer, 5));
    step();
    EXPECT_EQ(len, 2u);

    std::memcpy(buffer, "ab\xE2\x82", 4);
    init.text = TextStorage::ofFixed(std::span<char>(buffer, 4));
    step();
    EXPECT_EQ(len, 2u) << "the first two bytes of a three-byte character are cut";

    // Ended by its zero byte, the text was not cut by the buffer: its last
    // byte, not UTF-8, stays and is still there after the frame.
    const char named[8] = {'c', 'a', 'f', '\xE9', 0};
    std::memcpy(buffer, named, sizeof named);
    init.text = TextStorage::ofFixed(std::span<char>(buffer, 8));
    step();
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::string(buffer, 4), "caf\xE9");
}

TEST(TextEntryBoundary, OffsetsInsideACharacterMoveBackToItsStart) {
    const std::string_view t = "a\xE2\x82\xAC" "b";  // a, euro sign, b
    const std::uint64_t want[] = {0, 1, 1, 1, 4, 5, 5};
    for (std::uint64_t p = 0; p < 7; ++p) EXPECT_EQ(utf8Boundary(t, p), want[p]) << p;
    EXPECT_EQ(utf8Boundary("\x80\x80", 2), 0u) << "stray continuation bytes alone have length 0";
}

// ---- Deleting ------------------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    std::string text;
    std::uint64_t cursor;
    Key key;
    bool word;
    std::string left;
};

TEST_F(TextEntries, DeletingCharactersAndWords) {
    const DeleteCase cases[] = {
        {"word back takes trailing spaces with the word", "ab  ", 4, Key::backspace, true, ""},
        {"word back stops at the separator before", "x ab  ", 6, Key::backspace, true, "x "},
        {"word forward", "  ab cd", 0, Key::del, true, " cd"},
        {"backspace after a three-byte character", "a\xE2\x82\xAC", 4, Key::backspace, false, "a"},
        {"delete before a lone continuation byte", "a\x80z", 1, Key::del, false, "az"},
        {"backspace at the start does nothing", "ab", 0, Key::backspace, false, "ab"},
        // Bytes that are not UTF-8 go one shown character (one U+FFFD) at a time.
        {"backspace after a stray byte takes it alone", "a\x80z", 2, Key::backspace, false, "az"},
        {"delete before a cut sequence takes just its bytes", "\xE2\x82(", 0, Key::del, false, "("},
        {"delete before a bad lead byte leaves what follows", "\xC3(", 0, Key::del, false, "("},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16] = {};
        std::memcpy(buffer, c.text.data(), c.text.size());
        init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
        options.id_extra = reinterpret_cast<std::uintptr_t>(&c);
        focus();
        after = [&](TextEntryWidget& te) { *te.layout.sel = Selection{c.cursor, c.cursor, c.cursor, true}; };
        step();
        after = nullptr;
        press(c.key, c.word ? modsOf(c.key == Key::backspace ? "delete_prev_word" : "delete_next_word") : 0);
        step();
        EXPECT_EQ(text, c.left);
    }
}

// ---- Keys -------------------------------------------------------------------------------------------

TEST_F(TextEntries, EnterHeldDownInASingleLineEntryCountsOnce) {
    focus();
    press(Key::enter);
    step();
    EXPECT_TRUE(enter);
    press(Key::enter, 0, KeyAction::repeat);
    step();
    EXPECT_FALSE(enter);
    EXPECT_EQ(text, "");

    init.multiline = true;
    options.id_extra = 7;
    focus();
    press(Key::enter);
    press(Key::enter, 0, KeyAction::repeat);
    step();
    EXPECT_EQ(text, "\n\n") << "every repeat inserts a newline";
    EXPECT_FALSE(enter);
}

TEST_F(TextEntries, KeysNeverReachTheParentsButThePageKeysAndTabMoves) {
    focus();
    bool reached = false;
    press(Key::f5);
    press(Key::page_down);
    frame(16 * kMs, [&] {
        draw();
        for (const Event& e : win.events)
            if (const KeyEvent* k = e.key(); k && !e.handled) reached = reached || k->code == Key::f5;
        std::size_t page_left = 0;
        for (const Event& e : win.events)
            if (const KeyEvent* k = e.key(); k && k->code == Key::page_down && !e.handled) ++page_left;
        EXPECT_EQ(page_left, 0u) << "the scroll container takes the page key at its end";
    });
    EXPECT_FALSE(reached);
    key("next_widget");
    step();
    EXPECT_FALSE(widgetIsFocused(win, id)) << "tab moves the focus on";
}

TEST_F(TextEntries, ARightMoveOverAWrappedLineEndTakesAnExtraStepToTheNextLine) {
    init.multiline = true;
    init.break_lines = true;
    init.horizontal_scroll = false;  // lines wrap at the view's width
    options.min_size_content = Size{100, 60};
    options.max_size_content = Size{100, 60};
    focus();
    type("alpha beta gamma delta epsilon");
    step();
    step();
    key("text_start");
    step();
    std::vector<std::pair<std::uint64_t, bool>> seen;
    for (int i = 0; i < 24; ++i) {
        key("char_right");
        step();
        seen.emplace_back(sel.cursor, sel.affinity);
    }
    // Somewhere a step leaves the cursor on the same byte with affinity
    // false, and the next only flips the affinity.
    bool extra = false;
    for (std::size_t i = 1; i < seen.size(); ++i)
        if (seen[i].first == seen[i - 1].first && !seen[i - 1].second && seen[i].second) extra = true;
    EXPECT_TRUE(extra);
}

TEST_F(TextEntries, UpAndDownLandInTheNextFrameOnTheNearestCharacter) {
    init.multiline = true;
    focus();
    type("abcdef\nabcdef\nab");
    step();
    key("text_start");
    step();
    key("char_right");
    key("char_right");
    key("char_right");
    step();
    EXPECT_EQ(sel.cursor, 3u);
    key("char_down");
    step();
    EXPECT_EQ(sel.cursor, 3u) << "the move waits for the next frame's layout";
    step();
    EXPECT_EQ(sel.cursor, 10u);
    key("char_up");
    step();
    step();
    EXPECT_EQ(sel.cursor, 3u);
}

// Dragging a selection past the bottom scrolls: 200 units a second on the
// first drag of a frame, 5 units on each later one in the same frame.
TEST_F(TextEntries, DragSelectingPastTheBottomScrollsTheView) {
    init.multiline = true;
    options.min_size_content = Size{200, 60};
    options.max_size_content = Size{200, 60};
    options.rect = Rect{10, 10, 240, 90};
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
    focus();
    type(lines);
    step();
    key("text_start");
    step();
    step();
    const float before = scroll.view_rect.y;
    ASSERT_EQ(before, 0);
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{40, 30}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    step();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{40, 120}));
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{40, 125}));
    step(20 * kMs);
    EXPECT_NEAR(scroll.view_rect.y - before, 200 * 0.020f + 5, 0.01f);
    EXPECT_GT(sel.end, 0u) << "and the selection follows";
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
}

// With the layout cache, what the entry reports of its own edits is laid out
// afresh; an edit made after the entry was drawn is not known to that
// frame's layout, so the next frame lays everything out again.
TEST_F(TextEntries, TheCacheFollowsTheEntrysOwnEditsAndDropsAfterOnesMadeLate) {
    ridaz::test::LogCapture log;
    init.multiline = true;
    init.break_lines = true;
    init.horizontal_scroll = false;
    init.cache_layout = true;
    options.rect = Rect{0, 0, 300, 200};
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\n";
    focus();
    type(lines);
    step();
    step();
    key("text_end");
    step();
    bool cached = false;
    after = [&](TextEntryWidget& te) { cached = te.init_opts.cache_layout; };
    type("\nmore\nlines");  // the height grows, as reported
    step();
    EXPECT_TRUE(cached);
    EXPECT_EQ(log.lines.find("CacheLayoutError"), std::string::npos) << "a reported change is no broken promise";

    after = [&](TextEntryWidget& te) { textEntryTextTyped(te, "late", false); };
    step();
    after = [&](TextEntryWidget& te) { cached = te.init_opts.cache_layout; };
    step();
    EXPECT_FALSE(cached) << "laid out without the cache";
    EXPECT_TRUE(changed);
    EXPECT_EQ(text.substr(text.size() - 4), "late");
}

TEST_F(TextEntries, SelectAllThenCopyInOneFrame) {
    focus();
    type("copy me");
    step();
    key("select_all");
    key("copy");
    step();
    EXPECT_EQ(backend.clipboard, "copy me");
}

// ---- The clipboard and masking ------------------------------------------------------------------------

// Mend: copy and cut put the passphrase of a masked entry on the clipboard,
// where any program could read it.
TEST_F(TextEntries, APasswordEntryNeverPutsThePassphraseOnTheClipboard) {
    init.password_mask = "*";
    focus();
    type("secret");
    step();
    backend.clipboard = "before";
    key("select_all");
    key("copy");
    step();
    EXPECT_EQ(backend.clipboard, "before");
    key("select_all");
    key("cut");
    step();
    EXPECT_EQ(backend.clipboard, "before");
    EXPECT_EQ(text, "secret") << "cut does nothing at all";
}

TEST_F(TextEntries, ThePasswordMaskMapsTheSelectionCharacterByCharacter) {
    init.password_mask = "*";
    focus();
    type("h\xC3\xA9llo");  // 6 bytes, 5 characters
    step();
    backend.draws.clear();
    step();
    std::vector<std::string> drawn;
    for (const RecordedDraw& d : backend.draws)
        if (d.kind == RenderCommandKind::text) drawn.push_back(d.text);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "*****");

    key("text_start");
    key("char_right");
    step();
    EXPECT_EQ(sel.cursor, 1u);
    key("char_right_select");
    step();
    EXPECT_EQ(sel.start, 1u);
    EXPECT_EQ(sel.end, 3u) << "the second asterisk is the two bytes of e-acute";
    Rect start_rect, end_rect;
    after = [&](TextEntryWidget& te) {
        start_rect = te.layout.sel_start_rect;
        end_rect = te.layout.sel_end_rect;
    };
    step();
    float one = 0, two = 0;
    frame(0, [&] {
        one = fontMeasureTextEx(win.theme.font_body, "*").w;
        two = fontMeasureTextEx(win.theme.font_body, "**").w;
    });
    EXPECT_NEAR(start_rect.x, one, 0.01f) << "shown over the second asterisk";
    EXPECT_NEAR(end_rect.x, two, 0.01f);
}

TEST_F(TextEntries, PastingIntoASingleLineEntryDropsNewlinesAndALimitCutsIt) {
    init.text = TextStorage::ofInternal(10);
    focus();
    backend.clipboard = std::string(20, 'p');
    key("paste");
    step();
    EXPECT_EQ(text, std::string(10, 'p')) << "the first ten bytes";
}

// ---- Caller storage -------------------------------------------------------------------------------------

// Mend: a caller's growable buffer holding more text than its limit was
// reallocated to the limit, smaller than its text; the free room then
// underflowed and the insert wrote past the new buffer.
TEST_F(TextEntries, AGrowableBufferLongerThanItsLimitIsNeverShrunkBelowItsText) {
    const ByteAllocator heap = heapByteAllocator();
    std::span<char> buffer = *heap.realloc(nullptr, {}, 30);
    std::memset(buffer.data(), 'g', buffer.size());
    init.text = TextStorage::ofGrowable(buffer, heap, 10);
    focus();
    key("text_end");
    type("x");
    step();
    EXPECT_EQ(buffer.size(), 30u) << "not reallocated to the limit";
    EXPECT_EQ(len, 30u);
    EXPECT_EQ(text, std::string(30, 'g')) << "at the limit nothing goes in";
    heap.free(nullptr, buffer);
}

TEST_F(TextEntries, AListGrowsWithHalfAgainAndHoldsExactlyTheText) {
    const ByteAllocator heap = heapByteAllocator();
    ByteList list;
    init.text = TextStorage::ofList(list, heap, 1000);
    focus();
    const std::string typed(120, 'l');
    type(typed);
    step();
    // Grown to 200 + 100 + 128, then given back down to the next hundred.
    EXPECT_EQ(list.capacity, 200u);
    EXPECT_EQ(std::string(list.items.data(), list.items.size()), typed);
    heap.free(nullptr, std::span<char>(list.items.data(), list.capacity));
}

// ---- Filtering ---------------------------------------------------------------------------------------------

struct FilterCase {
    const char* name;
    std::string text;
    Selection before;
    std::string left;
    Selection after;
};

// Mend: the selection moved by the read position, so "xy1" with the cursor at 2
// kept the cursor at 1, past the digit it stood before.
TEST_F(TextEntries, FilteringMovesTheSelectionWithTheBytesKeptBeforeIt) {
    const FilterCase cases[] = {
        {"a letter between digits", "1a2", {3, 3, 3, true}, "12", {2, 2, 2, true}},
        {"letters before the cursor", "xy1", {2, 2, 2, true}, "1", {0, 0, 0, true}},
        {"a selection around the removed bytes", "1ab2", {1, 0, 3, true}, "12", {1, 0, 1, true}},
        {"nothing removed", "123", {1, 1, 2, true}, "123", {1, 1, 2, true}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        options.id_extra = reinterpret_cast<std::uintptr_t>(&c);
        step();
        frame(kMs, [&] {
            TextEntryWidget& te = textEntry(std::source_location::current(), init, options);
            textEntryTextTyped(te, c.text, false);
            *te.layout.sel = c.before;
            textEntryFilterIn(te, "0123456789");
            EXPECT_EQ(std::string(te.text.data(), te.len), c.left);
            EXPECT_EQ(*te.layout.sel, c.after);
            EXPECT_EQ(te.text_changed, true);
            textEntryDeinit(te);
        });
    }
}

// ---- Helpers ---------------------------------------------------------------------------------------------------

TEST(BufPrintFloat, ThreeDigitsAfterThePointAndAZeroByte) {
    char buffer[20];
    std::span<char, 20> b(buffer);
    EXPECT_EQ(*bufPrintFloat(1.5f, b), "1.500");
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(*bufPrintFloat(-0.0004f, b), "-0.000");
    EXPECT_EQ(*bufPrintFloat(1234567.0f, b), "1234567.000");
    EXPECT_EQ(bufPrintFloat(1e30f, b).error(), Error::NoSpaceLeft) << "31 digits and more do not fit";
}

}  // namespace
}  // namespace ridaz::vodi::test

namespace ridaz::vodi::test {
namespace {

// Touch editing on an entry: taps with a finger, a pause between press and
// release, and the menu's buttons pressed with the mouse.
struct TouchEntries : TextEntries {
    FrameProbe probe;
    void SetUp() override {
        TextEntries::SetUp();
        win.probe = &probe;
    }
    void finger(MouseAction a, Point p) {
        // The finger's own point comes with the button event; a moving finger
        // would be a drag.
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::touch0, Point{p.x / 800, p.y / 600}));
    }
    void tap(Point p) {
        finger(MouseAction::press, p);
        step();
        testAdvance(backend, 120 * kMs);  // the finger rests a moment
        finger(MouseAction::release, p);
        step();
    }
    std::vector<const ProbeWidget*> buttons() {
        std::vector<const ProbeWidget*> out;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "Button") out.push_back(&w);
        return out;
    }
    void clickAt(const ProbeWidget& w) {
        const Point p{w.rect.x + w.rect.w / 2, w.rect.y + w.rect.h / 2};
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        step();
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    }
};

TEST_F(TouchEntries, ATapOnTheFocusedEntryStartsTouchEditingAndShowsTheMenu) {
    char buffer[16] = "one two";
    init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
    focus();
    const ProbeWidget* entry = probeFind(probe, "TextEntry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text, "one two") << "screens are tested by what the entry shows";
    tap(Point{entry->rect.x + 12, entry->rect.y + entry->rect.h / 2});
    step();
    EXPECT_EQ(buttons().size(), 4u) << "paste, select all, cut, copy";
}

TEST_F(TouchEntries, AMaskedEntrysMenuLeavesOutCutAndCopy) {
    char buffer[16] = "secret";
    init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
    init.password_mask = "*";
    focus();
    const ProbeWidget* entry = probeFind(probe, "TextEntry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text, "") << "a masked entry shows the probe no text";
    tap(Point{entry->rect.x + 12, entry->rect.y + entry->rect.h / 2});
    step();
    EXPECT_EQ(buttons().size(), 2u) << "paste and select all only";
}

// Mend: each handle's outline went from the arc's right end back across the
// middle to its left end and from there to the tip, so a line crossed the
// teardrop and the edge between the tip and the arc's end below it was
// missing. Each outline is now convex (all its turns go one way) and holds
// the half disc and the triangle between the arc's ends and the tip.
TEST_F(TouchEntries, TheSelectionHandlesAreWholeTeardrops) {
    char buffer[16] = "one two";
    init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
    focus();
    const ProbeWidget* entry = probeFind(probe, "TextEntry");
    ASSERT_NE(entry, nullptr);
    tap(Point{entry->rect.x + 12, entry->rect.y + entry->rect.h / 2});
    backend.draws.clear();
    step();

    const float side = kTouchHandleSize, r = side / 2;
    std::vector<std::vector<Point>> outlines;
    for (const RecordedDraw& d : backend.draws) {
        if (d.kind != RenderCommandKind::stroke || d.outline.empty()) continue;
        float x0 = d.outline[0].x, x1 = x0, y0 = d.outline[0].y, y1 = y0;
        for (const Point& p : d.outline) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        if (std::abs(x1 - x0 - side) < 0.5f && std::abs(y1 - y0 - side) < 0.5f) outlines.push_back(d.outline);
    }
    ASSERT_EQ(outlines.size(), 2u) << "the start and the end handle";
    for (std::size_t h = 0; h < outlines.size(); ++h) {
        SCOPED_TRACE(h == 0 ? "start handle" : "end handle");
        const std::vector<Point>& o = outlines[h];
        const std::size_t n = o.size();
        double area = 0;
        int left_turns = 0, right_turns = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = o[i], b = o[(i + 1) % n], c = o[(i + 2) % n];
            area += double(a.x) * b.y - double(b.x) * a.y;
            const double turn = double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x);
            if (turn > 1e-3) ++left_turns;
            if (turn < -1e-3) ++right_turns;
        }
        EXPECT_TRUE(left_turns == 0 || right_turns == 0) << left_turns << " turns one way, " << right_turns
                                                         << " the other";
        // Half the disc and the triangle from the arc's ends to the tip; the
        // arc's chords cut a little off.
        const double want = 3.14159265 / 2 * r * r + r * r;
        EXPECT_NEAR(std::abs(area) / 2, want, want * 0.02);
    }
}

// Mend: the menu's cut ran before the selection was moved onto whole
// characters, so a selection ending inside a character cut it in two and
// left bytes that are not UTF-8 in the buffer.
TEST_F(TouchEntries, TheMenusCutWorksOnWholeCharacters) {
    char buffer[16] = "a\xE2\x82\xAC" "bc";  // a, euro sign, b, c
    init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
    focus();
    const ProbeWidget* entry = probeFind(probe, "TextEntry");
    ASSERT_NE(entry, nullptr);
    tap(Point{entry->rect.x + 12, entry->rect.y + entry->rect.h / 2});
    for (int i = 0; i < 3; ++i) step();  // the menu measures itself, then is placed
    std::vector<const ProbeWidget*> b = buttons();
    ASSERT_EQ(b.size(), 4u);
    const ProbeWidget cut = *b[2];
    // A selection from inside the euro sign to after b, as a caller might leave it.
    after = [](TextEntryWidget& te) { *te.layout.sel = Selection{5, 2, 5, true}; };
    clickAt(cut);
    after = nullptr;
    step();
    EXPECT_EQ(std::string(buffer, std::strlen(buffer)), "ac") << "the euro sign and b go whole";
}

}  // namespace
}  // namespace ridaz::vodi::test
