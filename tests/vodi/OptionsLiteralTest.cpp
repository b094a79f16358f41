// Options as record-literal text, byte for byte, and the copy to the
// clipboard with its toast and the copy buttons' tooltip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/debug/OptionsLiteral.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::vodi::test {
namespace {

// A failed write is reported here without ending the test, and the text as it stands is still
// returned for the caller to compare. The string starts empty because the writers append to what
// they are given.
std::string literalOf(const Options& o) {
    std::string out;
    EXPECT_TRUE(formatOptionsLiteral(o, out));
    return out;
}

// Serves both as a row of the published examples and as the value the clipboard tests copy, so
// changing a field here also changes the text expected in the first test.
Options buttonExample() {
    Options o;
    o.name = "Button";
    o.label = AccessibleLabel{LabelSibling::next};
    o.expand = Expand::horizontal;
    o.gravity_y = 0.5f;
    o.tab_index = 3;
    o.color_text = kWhite;
    o.background = true;
    return o;
}

// Unset fields leave no trace, so a fresh Options shrinks to ".{ }". A record puts a comma after
// its last field too and ends in ", }", while the label is a union with one member and closes with
// " }" and no comma.
TEST(OptionsLiteral, ThePublishedExamples) {
    Options tooltip_own;
    tooltip_own.role = AccessibilityRole::tooltip;
    tooltip_own.padding = Rect{6, 6, 6, 6};
    struct Row {
        const char* name;
        Options options;
        std::string want;
    } rows[] = {
        {"nothing set", Options{}, ".{ }"},
        {"the tooltip's own options", tooltip_own,
         ".{ .role = .tooltip, .padding = .{ .x = 6, .y = 6, .w = 6, .h = 6, }, }"},
        {"a button", buttonExample(),
         ".{ .name = \"Button\", .label = .{ .label_widget = .next }, .expand = .horizontal, .gravity_y = 0.5, "
         ".tab_index = 3, .color_text = .{ .r = 255, .g = 255, .b = 255, .a = 255, }, .background = true, }"},
    };
    for (const Row& r : rows) EXPECT_EQ(literalOf(r.options), r.want) << r.name;
}

// Every field, set, in declaration order; references are never written.
TEST(OptionsLiteral, EveryFieldInOrderAndNoReferences) {
    // The theme and out_wd exist to give o.theme and o.data_out real addresses. The expected text
    // ends with .box_shadow, so those two and ninepatch_fill have to stay out of it even when they
    // are set.
    static const Theme theme{};
    WidgetData out_wd;
    Options o;
    // The largest unsigned 64-bit value: a writer that went through a signed or floating-point
    // type would get its digits wrong.
    o.id_extra = 18446744073709551615ull;
    o.tag = "t";
    o.name = "n";
    o.role = AccessibilityRole::none;
    o.label = AccessibleLabel{std::string_view("Name")};
    o.rect = Rect{1, 2, 3, 4};
    o.expand = Expand::ratio;
    o.gravity_x = 1;
    // Zero is a set value here, as are the all-zero text colour, the zero margin and background =
    // false further down. All of them must appear in the text; only an unset field is left out.
    o.gravity_y = 0;
    o.tab_index = 65535;
    o.color_fill = Color{1, 2, 3, 4};
    o.color_fill_hover = Color{5, 6, 7, 8};
    o.color_fill_press = Color{9, 10, 11, 12};
    o.color_text = Color{0, 0, 0, 0};
    o.color_text_hover = Color{13, 14, 15, 16};
    o.color_text_press = Color{17, 18, 19, 20};
    o.color_border = Color{21, 22, 23, 24};
    o.style = StyleKind::app3;
    Font f = fontNamed("Sans", 9, FontWeight::bold, FontStyle::italic, 1.25f);
    // Only the underline is set, so the font's text has .underline and no .strike. The strike line
    // has its turn in SubRecordsAndUnionMembers.
    f.underline = FontLine{0.1f};
    o.font = f;
    o.rotation = -3;
    o.margin = Rect{0, 0, 0, 0};
    o.border = Rect{1, 1, 1, 1};
    o.padding = Rect{0.25f, 1.2f, 2, 3};
    o.corners = Corners{Corner{CornerKind::round, 4, 4}, Corner{}, Corner{}, Corner{}};
    o.min_size_content = Size{20, 20};
    o.max_size_content = Size{2000000, 1.5f};
    o.background = false;
    // The second member, the shadow's corners, is unset and so missing from the nested record,
    // whose text goes from .color straight to .shrink.
    o.box_shadow = BoxShadow{kBlack, std::nullopt, 2, Point{1, -1}, 4, 0.5f};
    o.theme = &theme;
    o.ninepatch_fill = NinepatchRef::none();
    o.data_out = &out_wd;
    EXPECT_EQ(literalOf(o),
              ".{ .id_extra = 18446744073709551615, .tag = \"t\", .name = \"n\", .role = .none, "
              ".label = .{ .text = \"Name\" }, .rect = .{ .x = 1, .y = 2, .w = 3, .h = 4, }, .expand = .ratio, "
              ".gravity_x = 1, .gravity_y = 0, .tab_index = 65535, "
              ".color_fill = .{ .r = 1, .g = 2, .b = 3, .a = 4, }, "
              ".color_fill_hover = .{ .r = 5, .g = 6, .b = 7, .a = 8, }, "
              ".color_fill_press = .{ .r = 9, .g = 10, .b = 11, .a = 12, }, "
              ".color_text = .{ .r = 0, .g = 0, .b = 0, .a = 0, }, "
              ".color_text_hover = .{ .r = 13, .g = 14, .b = 15, .a = 16, }, "
              ".color_text_press = .{ .r = 17, .g = 18, .b = 19, .a = 20, }, "
              ".color_border = .{ .r = 21, .g = 22, .b = 23, .a = 24, }, .style = .app3, "
              ".font = .{ .family = \"Sans\", .size = 9, .weight = .bold, .style = .italic, "
              ".line_height_factor = 1.25, .underline = .{ .thick = 0.1, }, }, .rotation = -3, "
              ".margin = .{ .x = 0, .y = 0, .w = 0, .h = 0, }, .border = .{ .x = 1, .y = 1, .w = 1, .h = 1, }, "
              ".padding = .{ .x = 0.25, .y = 1.2, .w = 2, .h = 3, }, "
              ".corners = .{ .tl = .{ .kind = .round, .rx = 4, .y = 4, }, "
              ".tr = .{ .kind = .square, .rx = 0, .y = 0, }, .br = .{ .kind = .square, .rx = 0, .y = 0, }, "
              ".bl = .{ .kind = .square, .rx = 0, .y = 0, }, }, "
              ".min_size_content = .{ .w = 20, .h = 20, }, .max_size_content = .{ .w = 2000000, .h = 1.5, }, "
              ".background = false, "
              ".box_shadow = .{ .color = .{ .r = 0, .g = 0, .b = 0, .a = 255, }, .shrink = 2, "
              ".offset = .{ .x = 1, .y = -1, }, .fade = 4, .alpha = 0.5, }, }");
}

// Floats come from the 32-bit value: 1.2f is "1.2", not its widened digits;
// never an exponent.
TEST(OptionsLiteral, FloatsInTheirShortestPlainForm) {
    struct Row {
        float value;
        const char* want;
    } rows[] = {
        {1, "1"},
        {0.25f, "0.25"},
        {1.2f, "1.2"},
        {-3, "-3"},
        {-0.0f, "-0"},
        {1e-7f, "0.0000001"},
        {3e10f, "30000000000"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "nan"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    // The rotation is the one field set, so the literal is the number in a fixed frame: 0.25f
    // gives ".{ .rotation = 0.25, }". The sign is kept for negative zero and negative infinity but
    // dropped for a NaN. Comparing texts also avoids comparing floats, where a NaN would not equal
    // itself.
    for (const Row& r : rows) {
        Options o;
        o.rotation = r.value;
        EXPECT_EQ(literalOf(o), std::string(".{ .rotation = ") + r.want + ", }") << r.want;
    }
}

TEST(OptionsLiteral, SubRecordsAndUnionMembers) {
    // Each call passes a different alternative of the union, which converts to AccessibleLabel on
    // the way in, so only the label can differ between the results.
    auto labelled = [](AccessibleLabel l) {
        Options o;
        o.label = l;
        return literalOf(o);
    };
    // The two special widget ids are written by name, .zero and .undef, not as numbers.
    EXPECT_EQ(labelled(LabelById{kWidgetIdZero}), ".{ .label = .{ .by_id = .zero }, }");
    EXPECT_EQ(labelled(LabelForId{kWidgetIdUndef}), ".{ .label = .{ .for_id = .undef }, }");
    EXPECT_EQ(labelled(LabelSibling::prev), ".{ .label = .{ .label_widget = .prev }, }");
    // Texts are written exactly as stored, quotes and backslashes included.
    EXPECT_EQ(labelled(std::string_view("say \"hi\"\\")), ".{ .label = .{ .text = \"say \"hi\"\\\" }, }");

    // With its corners set, the shadow writes them between .color and .shrink. The zero shrink,
    // offset and fade are written as well, since inside the shadow only the corners were seen to
    // drop out.
    BoxShadow shadow{Color{1, 2, 3, 4}, cornersAll(Corner{CornerKind::chamfer, 2, 3}), 0, Point{}, 0, 1};
    Options o;
    o.box_shadow = shadow;
    EXPECT_EQ(literalOf(o),
              ".{ .box_shadow = .{ .color = .{ .r = 1, .g = 2, .b = 3, .a = 4, }, .corners = .{ "
              ".tl = .{ .kind = .chamfer, .rx = 2, .y = 3, }, .tr = .{ .kind = .chamfer, .rx = 2, .y = 3, }, "
              ".br = .{ .kind = .chamfer, .rx = 2, .y = 3, }, .bl = .{ .kind = .chamfer, .rx = 2, .y = 3, }, }, "
              ".shrink = 0, .offset = .{ .x = 0, .y = 0, }, .fade = 0, .alpha = 1, }, }");

    // A family filling all 50 bytes of its name is written whole.
    Font f = fontNamed(std::string(60, 'F'), 9);
    // The name asked for has 60 letters and the text holds 50, so the family is cut when the font
    // is made. The strike line follows the line height, and the unset underline leaves no gap
    // before it.
    f.strike = FontLine{1};
    // Starts over, because o still holds the shadow from the check above and would write it after
    // the font.
    o = Options{};
    o.font = f;
    EXPECT_EQ(literalOf(o), ".{ .font = .{ .family = \"" + std::string(50, 'F') +
                                "\", .size = 9, .weight = .normal, .style = .normal, .line_height_factor = 1.2, "
                                ".strike = .{ .thick = 1, }, }, }");

    // The leading "x" would be lost if a writer assigned instead of appending. The three calls
    // share one string, so a failed one stops the test before the joined text is compared.
    std::string out = "x";
    ASSERT_TRUE(formatCornerLiteral(Corner{CornerKind::angular, 1, 2}, out));
    ASSERT_TRUE(formatRectLiteral(Rect{1, 2, 3, 4}, out));
    ASSERT_TRUE(formatColorLiteral(Color{1, 2, 3, 4}, out));
    EXPECT_EQ(out, "x.{ .kind = .angular, .rx = 1, .y = 2, }.{ .x = 1, .y = 2, .w = 3, .h = 4, }"
                   ".{ .r = 1, .g = 2, .b = 3, .a = 4, }")
        << "each writer appends";
}

// The cast makes a value that no member of Expand has. The death test runs the call in a child
// process, so the abort does not take the other tests with it, and the message must turn up on its
// error output.
TEST(OptionsLiteral, AnEnumByteBeyondItsMembersIsAProgrammingFault) {
    Options o;
    o.expand = static_cast<Expand>(5);
    std::string out;
    EXPECT_DEATH((void)formatOptionsLiteral(o, out), "invalid enum value");
}

struct CopyOptions : WindowFixture {
    FrameProbe probe;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    // Both the call site and the 42 are the same whenever a test copies through this helper, which
    // is what lets a second copy count as coming from the same place. The copy runs inside a frame
    // that starts after the clock has moved on by advance_ns.
    void copy(std::int64_t advance_ns = kMs) {
        frame(advance_ns, [&] { copyOptionsToClipboard(42, buttonExample()); });
    }
};

TEST_F(CopyOptions, TheLiteralGoesOnTheClipboardWithAToast) {
    copy();
    // Has to end the test on failure, because the next line reads through the optional.
    ASSERT_TRUE(backend.clipboard);
    EXPECT_EQ(*backend.clipboard, literalOf(buttonExample()));
    EXPECT_EQ(listed(win.toasts), 1u);
    // The message is kept in the data store under the toast's id, so it is looked up in a further
    // frame, with the toast list locked while its entry is read. A failed ASSERT in here leaves
    // the lambda only, not the test.
    frame(kMs, [&] {
        std::lock_guard lock(win.toasts.mutex);
        ASSERT_EQ(win.toasts.entries.size(), 1u);
        EXPECT_EQ(dataGetSlice(win.toasts.entries[0].id, "_message"), "Options copied to clipboard");
    });
}

// A second copy from the same place replaces the toast and starts its five
// seconds anew.
TEST_F(CopyOptions, CopyingAgainRestartsTheOneToast) {
    copy();
    // The second copy falls at 4 seconds and the next check at 8. A toast still timed from the
    // first copy would have run out at 5, so finding it at 8 shows that the time was restarted.
    copy(4000 * kMs);
    EXPECT_EQ(listed(win.toasts), 1u);
    frame(4000 * kMs);
    EXPECT_EQ(listed(win.toasts), 1u) << "eight seconds after the first copy, four after the second";
    // Two more seconds in steps of 100 ms: the first brings the toast to its five seconds, and the
    // other leaves the fade several frames to run in.
    for (int i = 0; i < 20; ++i) frame(100 * kMs);
    EXPECT_EQ(listed(win.toasts), 0u) << "gone after five seconds and the fade";
}

TEST_F(CopyOptions, ARefusingClipboardEndsTheCopyNormally) {
    // Set before the copy, so that the backend turns down this very request; the optional then
    // stays empty while the frame still runs to its end.
    backend.clipboard_refuses = true;
    copy();
    EXPECT_FALSE(backend.clipboard);
    EXPECT_EQ(listed(win.toasts), 1u) << "the toast was queued first";
}

TEST_F(CopyOptions, TheButtonsTooltipShowsWhileThePointerRestsOnTheButton) {
    const RectPhysical button{100, 100, 80, 30};
    // The call sits on one source line, so the tooltip is the same widget from frame to frame. The
    // recorded draws are cleared first; otherwise text left over from an earlier frame could be
    // taken for this one's.
    auto step = [&] {
        backend.draws.clear();
        frame(16 * kMs, [&] { copyOptionsTooltip(std::source_location::current(), button); });
        for (const RecordedDraw& d : backend.draws)
            if (d.kind == RenderCommandKind::text && d.text == "Copy Options struct to clipboard") return true;
        return false;
    };
    EXPECT_FALSE(step());
    // The point lies inside the button, which spans 100 to 180 across and 100 to 130 down. Before
    // this event the pointer was not over it, and the step above found no tooltip text.
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{120, 110}));
    step();  // the tooltip learns its size
    EXPECT_TRUE(step());
    ASSERT_NE(probeFind(probe, "FloatingTooltip"), nullptr);
}

}  // namespace
}  // namespace ridaz::vodi::test
