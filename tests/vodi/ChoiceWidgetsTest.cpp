// Separator, checkbox, radio and expander, frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/widgets/ExpanderWidget.hpp"
#include "vodi/widgets/RadioWidget.hpp"
#include "vodi/widgets/SeparatorWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// Draws with a probe attached, which tells where the widgets are, and copies the frame's strokes,
// which tell what was drawn on them. `collect` has to be called inside the frame body, after the
// widgets whose strokes it should see.
struct Choices : WindowFixture {
    FrameProbe probe;
    std::vector<StrokeCommand> strokes;  // this frame's, read before it ends

    // The one-point strokes: a radio's dot.
    std::size_t dots() {
        std::size_t n = 0;
        for (const StrokeCommand& s : strokes) n += s.points.size() == 1;
        return n;
    }

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void collect() {
        strokes.clear();
        for (const RenderCommand& c : win.subwindows.front().render_cmds)
            if (const auto* s = std::get_if<StrokeCommand>(&c.payload)) strokes.push_back(*s);
    }
    // Queues a whole click, so that the next frame sees motion, press and release together and the
    // widget reacts within that one frame.
    void clickAt(Point p) {
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    }
    // Reads what the probe saw, so a frame must have been drawn before. A function with a result
    // cannot use ASSERT; when the widget is missing the failure is noted and the origin returned.
    Point centreOf(std::string_view kind) {
        const ProbeWidget* w = probeFind(probe, kind);
        EXPECT_NE(w, nullptr) << kind;
        return w ? Point{w->rect.x + w->rect.w / 2, w->rect.y + w->rect.h / 2} : Point{};
    }
};

TEST_F(Choices, ASeparatorInAVerticalBoxIsAFullWidthLineOneUnitHigh) {
    WidgetData line;
    auto draw = [&] {
        Options bo;
        // The minimum gives the box its 300 units of width; the separator brings no width of its
        // own and only expands to it.
        bo.min_size_content = Size{300, 0};
        BoxWidget& b = box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false}, bo);
        Options so;
        so.expand = Expand::horizontal;
        line = separator(std::source_location::current(), so);
        boxDeinit(b);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    // The box is as wide as its minimum of 300, the line takes all of it, and its height stays 1
    // because it expands only horizontally. This is the second frame's record, as the first may
    // come before the sizes are settled.
    EXPECT_EQ(line.rect, (Rect{0, 0, 300, 1}));
    EXPECT_EQ(line.options.color_fill, win.theme.separator);
}

TEST_F(Choices, ACheckboxToggledOnceByAClickReturnsTrueOnce) {
    // Starts checked, so the first click clears the value and the second sets it again. The result
    // tells that the value changed, not what it is: it is true in both click frames.
    bool value = true;
    std::vector<bool> results;
    auto draw = [&] { results.push_back(checkboxEx(std::source_location::current(), &value, "Remember")); };
    frame(kMs, draw);
    clickAt(centreOf("Checkbox"));
    frame(kMs, draw);
    EXPECT_FALSE(value);
    frame(kMs, draw);
    clickAt(centreOf("Checkbox"));
    frame(kMs, draw);
    EXPECT_TRUE(value);
    EXPECT_EQ(results, (std::vector<bool>{false, true, false, true}));
    EXPECT_NE(probeFind(probe, "Label", "Remember"), nullptr);
}

TEST_F(Choices, ALabelStandsApartFromItsSquareOrCircle) {
    bool value = false;
    std::vector<TextCommand> texts;
    auto draw = [&] {
        BoxWidget& b = box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false}, {});
        checkboxEx(std::source_location::current(), &value, "Remember");
        radio(std::source_location::current(), true, "Dark");
        boxDeinit(b);
        texts.clear();
        for (const RenderCommand& c : win.subwindows.front().render_cmds)
            if (const auto* t = std::get_if<TextCommand>(&c.payload)) texts.push_back(*t);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    std::vector<const ProbeWidget*> marks;
    // The square of the checkbox and the circle of the radio both appear in the probe as a Spacer.
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == "Spacer") marks.push_back(&w);
    ASSERT_EQ(marks.size(), 2u);
    ASSERT_EQ(texts.size(), 2u);
    // Marks and texts are paired by index, which holds because both lists follow the drawing
    // order: the checkbox first, then the radio.
    for (std::size_t i = 0; i < 2; ++i) {
        // A text with an origin starts there; without one it starts at the left edge of its
        // rectangle. The gap is measured from the mark's right edge to that point.
        const float textX = texts[i].options.origin ? texts[i].options.origin->x : texts[i].options.rs.r.x;
        EXPECT_GE(textX - (marks[i]->rect.x + marks[i]->rect.w), 6.0f) << texts[i].text;
    }
}

TEST_F(Choices, ACheckboxWithoutTextDrawsOnlyItsSquare) {
    bool value = true;
    auto draw = [&] {
        checkboxEx(std::source_location::current(), &value);
        collect();
    };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(probeFind(probe, "Label"), nullptr);
    ASSERT_NE(probeFind(probe, "Spacer"), nullptr);
    // The square itself adds no stroke, so the count is that of the tick alone: one line through
    // three points.
    ASSERT_EQ(strokes.size(), 1u) << "the tick of a checked box";
    EXPECT_EQ(strokes[0].points.size(), 3u);
    EXPECT_EQ(strokes[0].options.endcap_style, EndcapStyle::square);
    value = false;
    frame(kMs, draw);
    EXPECT_TRUE(strokes.empty()) << "no tick when unchecked";
}

// The focus outline goes round the square, not the whole row.
TEST_F(Choices, AFocusedCheckboxOutlinesItsSquare) {
    bool value = false;
    WidgetId row = 0;
    // Hands the id of the whole row to the test, since the focus belongs to the row although the
    // outline is drawn round the square.
    auto draw = [&] {
        Options o;
        WidgetData wd;
        o.data_out = &wd;
        checkboxEx(std::source_location::current(), &value, "A label that makes the row wide", o);
        row = wd.id;
    };
    frame(kMs, draw);
    // The focus is set after the checkbox was drawn in this frame, so the outline is looked for in
    // the next one.
    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, row, std::nullopt, std::nullopt);
    });
    frame(kMs, [&] {
        draw();
        collect();
    });
    const ProbeWidget* square = probeFind(probe, "Spacer");
    ASSERT_NE(square, nullptr);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].options.color, win.theme.focus);
    EXPECT_TRUE(strokes[0].options.closed);
    // Only the horizontal extent is checked: the label lies beside the square, so an outline round
    // the whole row would reach past the square's right edge.
    for (Point p : strokes[0].points) {
        EXPECT_GE(p.x, square->rect.x - 0.01f);
        EXPECT_LE(p.x, square->rect.x + square->rect.w + 0.01f);
    }
}

// The caller owns the selection. The radio reports the click and shows its dot in that frame ahead
// of the caller's answer, and from the next frame on draws just what `active` says. Since the test
// first leaves it false, the dot goes away again.
TEST_F(Choices, ARadioClickedThisFrameIsDrawnSelectedAndReportsTheClick) {
    bool clicked = false;
    bool active = false;
    auto draw = [&] {
        clicked = radio(std::source_location::current(), active, "Choice");
        collect();
    };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(dots(), 0u) << "no dot while not active";
    clickAt(centreOf("Radio"));
    frame(kMs, draw);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(dots(), 1u);
    frame(kMs, draw);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(dots(), 0u) << "the caller did not make it active";
    active = true;
    frame(kMs, draw);
    EXPECT_EQ(dots(), 1u);
}

TEST_F(Choices, AnExpanderWithoutAFlagKeepsItsStateUnderItsOwnId) {
    bool open = false;
    // With no flag to write to, the expander has to store its state itself. The default of false
    // is passed in every frame, yet the expander stays open after the click, so the stored state
    // wins over the default.
    auto draw = [&] { open = expander(std::source_location::current(), "Details", nullptr, false); };
    frame(kMs, draw);
    EXPECT_FALSE(open);
    EXPECT_NE(probeFind(probe, "Icon", "right_arrow"), nullptr);
    clickAt(centreOf("Expander"));
    // The click is handled before the result is returned, so the content can already be drawn in
    // the frame of the click.
    frame(kMs, draw);
    EXPECT_TRUE(open);
    frame(kMs, draw);
    EXPECT_TRUE(open) << "kept across frames";
    EXPECT_NE(probeFind(probe, "Icon", "down_arrow"), nullptr);
}

TEST_F(Choices, AnExpanderWithAFlagTogglesItAndStoresIt) {
    // The flag is true and the default false, so the open first frame shows that the flag decides.
    bool flag = true;
    bool open = false;
    bool stored = false;
    auto draw = [&] {
        WidgetId id = 0;
        open = expander(std::source_location::current(), "Details", &flag, false);
        if (const ProbeWidget* w = probeFind(probe, "Expander")) id = w->id;
        // Falls back to true, so that a state that was never stored, or an id left at 0, fails the
        // last check instead of passing for closed.
        stored = dataGet<bool>(id, kExpandedKey).value_or(true);
    };
    frame(kMs, draw);
    EXPECT_TRUE(open);
    clickAt(centreOf("Expander"));
    frame(kMs, draw);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(open);
    EXPECT_FALSE(stored);
}

TEST_F(Choices, TheDefaultOpensAnExpanderSeenForTheFirstTime) {
    bool open = false;
    // One frame is enough: nothing is stored for this expander yet, so the default decides at
    // once.
    frame(kMs, [&] { open = expander(std::source_location::current(), "Details", nullptr, true); });
    EXPECT_TRUE(open);
}

}  // namespace
}  // namespace ridaz::vodi::test
