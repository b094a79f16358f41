// Number text entries driven frame by frame on the test backend: the text
// shown from the variable, write-back as the user types, the characters let
// through, the statuses with their outline, and the number parsers and
// printers behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/editors/NumberEntryWidget.hpp"
#include "vodi/editors/NumberText.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// One entry of number type T at one call site; what the last frame showed.
template <class T>
struct NumberEntries : WindowFixture {
    FrameProbe probe;
    T variable{};
    // Settings a test edits between frames; draw() passes them on anew each time, so a change
    // shows from the next step.
    NumberTextEntryOptions<T> init;
    Options options;
    WidgetData wd;
    NumberTextEntryResult<T> result;
    std::string text;
    std::vector<std::string> texts_drawn;
    std::vector<StrokeOptions> strokes;

    // The window keeps a pointer to the probe and init one to the variable, so both live in the
    // fixture and outlast the frames. A test that wants an entry without a variable sets
    // init.value to null before its first frame.
    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
        init.value = &variable;
    }
    // Draws the entry, then reads back the kept text and the recorded commands inside the same
    // frame. The two lists are cleared first, so they hold the last frame only and a text that is
    // no longer drawn cannot satisfy a later check.
    void draw() {
        Options o = options;
        o.data_out = &wd;
        result = numberTextEntry<T>(std::source_location::current(), init, o);
        // The entry registered last frame under the id it reports now.
        const WidgetId data_id = fnv1aContinue(wd.id, std::is_same_v<T, float> ? "f32" : sizeof(T) == 1 ? "u8" : "u16");
        // The buffer is stored under the entry's id continued with a suffix for its type, not
        // under the id itself. Any T that is neither float nor one byte wide is looked up as
        // "u16", so a further type needs its own suffix here.
        auto kept = dataGetSlice(data_id, kNumberEntryBufferKey);
        text = kept ? std::string(kept->data(), ::strnlen(kept->data(), kept->size())) : std::string("<none>");
        texts_drawn.clear();
        strokes.clear();
        for (const RenderCommand& c : win.subwindows.front().render_cmds) {
            if (const auto* t = std::get_if<TextCommand>(&c.payload)) texts_drawn.push_back(t->text);
            if (const auto* s = std::get_if<StrokeCommand>(&c.payload)) strokes.push_back(s->options);
        }
    }
    NumberTextEntryResult<T> step() {
        frame(kMs, [&] { draw(); });
        return result;
    }
    // Needs no earlier step: focusDrawn draws the entry and focuses it through wd. The extra step
    // makes result and text those of a frame drawn after that.
    void focus() {
        focusDrawn([&] { draw(); }, wd);
        step();
    }
    // Only queues the event. The entry sees it in the next step, so text and result are unchanged
    // until then.
    void type(std::string_view t) { ASSERT_TRUE(addEventText(win, t)); }
    void key(std::string_view binding) { ASSERT_TRUE(addEventKey(win, keyForBinding(win, binding))); }
    void press(Key k) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, KeyAction::down})); }
    // Replaces the whole text by typing.
    void retype(std::string_view t) {
        // Both events are queued before one step: the selection comes first, so what follows
        // replaces the old text. An empty string has no character to type over the selection,
        // hence the backspace.
        key("select_all");
        if (t.empty()) press(Key::backspace);
        else type(t);
    }
    // The theme's own error fill, 3 units thick.
    bool outlined() {
        // The style table has no slot for the kind numbered 0, so kind k sits at index k - 1. The
        // fill is optional and is read unchecked: the theme must set one for the error style.
        const Color err = *win.theme.styles[static_cast<std::size_t>(StyleKind::err) - 1].fill;
        return std::any_of(strokes.begin(), strokes.end(),
                           [&](const StrokeOptions& s) { return s.color == err && s.thickness == 3; });
    }
};

using FloatEntries = NumberEntries<float>;
using ByteEntries = NumberEntries<std::uint8_t>;

TEST_F(FloatEntries, TheTextComesFromTheVariableAndAnEqualNumberIsNotWritten) {
    variable = 1.5f;
    EXPECT_FALSE(step().changed);
    EXPECT_EQ(text, "1.5");
    EXPECT_EQ(result.status, NumberEntryStatus::valid);
    focus();
    // The caret has to stand behind the 5, so that the 0 gives 1.50 and not another number.
    key("line_end");
    step();
    type("0");
    step();
    EXPECT_EQ(text, "1.50");
    EXPECT_FALSE(result.changed) << "1.50 reads as the 1.5 the variable holds";
    EXPECT_EQ(variable, 1.5f);
}

TEST_F(FloatEntries, TypingWritesAtOnceAndKeepsTheUsersText) {
    variable = 1;
    focus();
    key("select_all");
    type("2");
    EXPECT_TRUE(step().changed);
    EXPECT_EQ(variable, 2);
    // "2e" is made of allowed characters but is no number yet. It stays in the entry as a step
    // towards "2e3", while the variable keeps the 2 written before.
    type("e");
    step();
    EXPECT_EQ(result.status, NumberEntryStatus::parse_error);
    EXPECT_FALSE(result.changed);
    EXPECT_TRUE(outlined());
    type("3");
    EXPECT_TRUE(step().changed);
    EXPECT_EQ(variable, 2000);
    EXPECT_EQ(text, "2e3") << "the user's text stays";
    // Printed afresh, 2000 would read "2000". A further frame shows that the text is left alone as
    // long as it reads as the number the variable holds.
    step();
    EXPECT_EQ(text, "2e3");
    press(Key::enter);
    step();
    EXPECT_TRUE(result.enter_pressed);
    EXPECT_FALSE(result.changed) << "already written as it was typed";
}

TEST_F(FloatEntries, AVariableChangedFromOutsideReplacesTheText) {
    variable = 3;
    focus();
    retype("4.");
    step();
    EXPECT_EQ(variable, 4);
    EXPECT_EQ(text, "4.") << "a trailing point survives the write-back";
    // The text "4." reads as 4, which no longer equals the variable, so this time the text is
    // printed anew.
    variable = 0.1f;
    step();
    EXPECT_EQ(text, "0.1");
    variable = 1e30f;
    step();
    EXPECT_EQ(text, "1e+30") << "31 digits do not fit 30 bytes: the exponent form";
    EXPECT_EQ(result.status, NumberEntryStatus::valid);
    EXPECT_EQ(result.value, 1e30f);
}

TEST_F(FloatEntries, LimitsGiveThePlaceholderAndTheStatuses) {
    init.min = 4;
    init.max = 100;
    init.show_min_max = true;
    focus();
    retype("");
    step();
    EXPECT_EQ(result.status, NumberEntryStatus::empty);
    EXPECT_NE(std::find(texts_drawn.begin(), texts_drawn.end(), "(min: 4, max: 100)"), texts_drawn.end());
    EXPECT_TRUE(outlined()) << "an entry with a variable outlines the empty text";
    struct Row {
        const char* typed;
        NumberEntryStatus status;
        bool outline;
        float variable;
    } rows[] = {
        {"3", NumberEntryStatus::too_small, true, 0},
        {"300", NumberEntryStatus::too_big, true, 0},
        {"50", NumberEntryStatus::valid, false, 50},
        {"4", NumberEntryStatus::valid, false, 4},
        {"100.5", NumberEntryStatus::too_big, true, 4},
    };
    // The rows share one entry and one variable, so their order matters: 3 and 300 leave the
    // initial 0, 50 is written, 4 is accepted because the limits themselves are allowed, and 100.5
    // leaves that 4. A refused number is not clamped to the nearer limit.
    for (const Row& r : rows) {
        retype(r.typed);
        step();
        EXPECT_EQ(result.status, r.status) << r.typed;
        EXPECT_EQ(outlined(), r.outline) << r.typed;
        EXPECT_EQ(variable, r.variable) << r.typed;
    }
}

TEST_F(FloatEntries, TheLimitsPlaceholderInExponentFormWhenThePlainOnesAreTooLong) {
    // With no variable to print, the entry starts empty, which is when a placeholder is drawn.
    init.value = nullptr;
    init.min = -std::numeric_limits<float>::max();
    init.max = std::numeric_limits<float>::max();
    init.show_min_max = true;
    step();
    step();
    EXPECT_NE(std::find(texts_drawn.begin(), texts_drawn.end(), "(min: -3.4028235e+38, max: 3.4028235e+38)"),
              texts_drawn.end());
    // The limits are still switched on here, yet a placeholder of the caller's own takes
    // precedence over them.
    init.placeholder = "type here";
    step();
    EXPECT_NE(std::find(texts_drawn.begin(), texts_drawn.end(), "type here"), texts_drawn.end());
}

TEST_F(FloatEntries, WithoutAVariableItOnlyReportsAndAnEmptyTextIsNoError) {
    init.value = nullptr;
    focus();
    EXPECT_EQ(result.status, NumberEntryStatus::empty);
    EXPECT_FALSE(outlined());
    type("12");
    step();
    EXPECT_EQ(result.status, NumberEntryStatus::valid);
    EXPECT_EQ(result.value, 12);
    EXPECT_FALSE(result.changed);
}

TEST_F(FloatEntries, OnlyTheCharactersOfANumberGetThrough) {
    variable = 5;
    focus();
    key("line_end");
    step();
    // The "n" matters because parseF32 accepts "inf" and "nan": the filter keeps such words from
    // being typed.
    for (const char* typed : {"x", "n", " ", ","}) {
        type(typed);
        step();
        EXPECT_EQ(text, "5") << typed;
    }
    // Sent as one event, the three characters all pass and make 5e-1, which is 0.5.
    type("e-1");
    step();
    EXPECT_EQ(text, "5e-1");
    EXPECT_EQ(variable, 0.5f);
}

TEST_F(FloatEntries, GivenTextReplacesTheWholeText) {
    variable = 8;
    step();
    // The plain step before shows 8 from the variable; the given text then replaces it and is
    // written like typed text, 16 being different from 8.
    init.text = "16";
    EXPECT_TRUE(step().changed) << "text given is typed";
    EXPECT_EQ(text, "16");
    EXPECT_EQ(variable, 16);
}

TEST_F(FloatEntries, ACharLimitCapsTheTextAndSetsTheWidth) {
    init.char_limit = 4;
    variable = 1;
    focus();
    retype("123456");
    step();
    EXPECT_EQ(text, "1234");
    step();
    // The rectangle and the font size are read inside the frame, right after the draw that fills
    // wd.
    frame(kMs, [&] {
        draw();
        const Size m4 = fontSizeOfM(win.theme.font_body, 4);
        EXPECT_GE(contentRect(wd).w + 12, m4.w) << "four M's wide, the padding around them";
        EXPECT_LT(contentRect(wd).w, fontSizeOfM(win.theme.font_body, 14).w) << "narrower than a plain entry";
    });
}

TEST_F(ByteEntries, ByteTextAndStatuses) {
    variable = 7;
    focus();
    EXPECT_EQ(text, "7");
    struct Row {
        const char* typed;
        NumberEntryStatus status;
        std::uint8_t variable;
    } rows[] = {
        {"255", NumberEntryStatus::valid, 255},
        {"+12", NumberEntryStatus::valid, 12},
        {"256", NumberEntryStatus::parse_error, 12},
        {"+", NumberEntryStatus::parse_error, 12},
        {"", NumberEntryStatus::empty, 12},
    };
    // 256 does not fit a byte, so it is a parse error and not too_big, which is kept for numbers
    // beyond init.max. A leading plus is let through, though "+" alone is no number. The last row
    // leaves the entry empty for the typing below.
    for (const Row& r : rows) {
        retype(r.typed);
        step();
        EXPECT_EQ(result.status, r.status) << r.typed;
        EXPECT_EQ(variable, r.variable) << r.typed;
    }
    type("-5.e");
    step();
    EXPECT_EQ(text, "5") << "no sign, point or exponent in a byte";
}

TEST_F(ByteEntries, ByteLimits) {
    init.min = 4;
    init.max = 100;
    init.show_min_max = true;
    variable = 50;
    focus();
    retype("3");
    step();
    EXPECT_EQ(result.status, NumberEntryStatus::too_small);
    // 101 fits a byte but exceeds the limit of 100, hence too_big here where 256 gave a parse
    // error.
    retype("101");
    step();
    EXPECT_EQ(result.status, NumberEntryStatus::too_big);
    EXPECT_EQ(variable, 50);
    EXPECT_TRUE(outlined());
}

TEST(NumberEntrySixteenBits, ParsesUpTo65535) {
    TestBackend backend;
    Window win;
    ASSERT_TRUE(windowInit(win, WindowInit{testBackendOps(backend), recordingRenderOps()}));
    std::uint16_t tab = 65535;
    // Without the fixture the test opens and closes its frame by hand; both entries must be drawn
    // before windowEnd.
    ASSERT_TRUE(windowBegin(win, windowClockNow(win)));
    NumberTextEntryOptions<std::uint16_t> init;
    init.value = &tab;
    auto r = numberTextEntry<std::uint16_t>(std::source_location::current(), init);
    EXPECT_EQ(r.status, NumberEntryStatus::valid);
    EXPECT_EQ(r.value, 65535);
    // 65536 is one more than sixteen bits hold. The second call stands on another line, so it has
    // a source location of its own, and its failed parse leaves tab as it was.
    init.text = "65536";
    r = numberTextEntry<std::uint16_t>(std::source_location::current(), init);
    EXPECT_EQ(r.status, NumberEntryStatus::parse_error);
    EXPECT_EQ(tab, 65535);
    ASSERT_TRUE(windowEnd(win, WindowEndOptions{false, true}));
}

TEST(NumberTextTest, ParseF32) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* text;
        std::optional<float> want;
    } rows[] = {
        {"1.5", 1.5f}, {"+2", 2}, {"-0.25", -0.25f}, {".5", 0.5f}, {"5.", 5}, {"1e3", 1000}, {"2E-1", 0.2f},
        {"1e50", inf}, {"-1e50", -inf}, {"1e-50", 0}, {"1e400", inf}, {"inf", inf},
        {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"1e", std::nullopt},
        {"1.2.3", std::nullopt}, {" 1", std::nullopt}, {"0x10", std::nullopt}, {"abc", std::nullopt},
    };
    // Too large a number is not a failure: 1e50 gives infinity and 1e-50 gives 0. An empty
    // optional means that the text as a whole is no number, so leftover characters as in "1.2.3"
    // or a leading space refuse it.
    for (const Row& r : rows) EXPECT_EQ(parseF32(r.text), r.want) << r.text;
    // Kept out of the table because NaN never compares equal, not even to itself.
    EXPECT_TRUE(std::isnan(*parseF32("nan")));
}

TEST(NumberTextTest, PrintShortestInPlainDecimals) {
    std::array<char, 64> buf{};
    struct Row {
        float value;
        const char* want;
    } rows[] = {
        {0.1f, "0.1"}, {1e-6f, "0.000001"}, {1.5f, "1.5"}, {250, "250"}, {-3, "-3"}, {1e10f, "10000000000"},
        // The shortest digits padded with zeros, not those of the exact binary value 30000001024.
        {3e10f, "30000000000"},
    };
    for (const Row& r : rows) EXPECT_EQ(printShortest(r.value, buf), r.want) << r.want;
    // 12345 needs five characters and the buffer has four: the printer reports failure instead of
    // returning the digits cut short.
    std::array<char, 4> small{};
    EXPECT_FALSE(printShortest(12345, small)) << "does not fit";
    EXPECT_EQ(printFixed(0.12345f, 3, buf), "0.123");
    EXPECT_EQ(printShortestExponent(-std::numeric_limits<float>::max(), buf), "-3.4028235e+38");
}

}  // namespace
}  // namespace ridaz::vodi::test
