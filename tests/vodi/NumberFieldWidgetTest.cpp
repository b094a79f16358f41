// Number field rows frame by frame: each editor kind writing into the field,
// rows lining up, read-only and hidden rows, and the options refused before
// anything is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/vodi/FieldEditorFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/editors/NumberFieldWidget.hpp"
#include "vodi/editors/NumberEntryWidget.hpp"

namespace ridaz::vodi::test {
namespace {

using Strings = std::vector<std::string>;

NumberFieldOptions numberOptions(NumberWidget widget, std::optional<double> min = {}, std::optional<double> max = {},
                                 FieldDisplay display = FieldDisplay::editable) {
    return NumberFieldOptions{std::nullopt, min, max, display, widget};
}

struct NumberFields : FieldEditorFixture {
    WidgetId watched = 0;    // a number entry of an f32 field whose text is read every frame
    std::string entry_text;  // as it stood at the frame's end

    // One row in its own scope, as a record of one field.
    template <class T>
    void show(T& value, FieldOptions options, std::string_view name = "value") {
        draw = [this, &value, options, name] {
            AlignScope scope = alignScopeInit();
            numberFieldWidget(std::source_location::current(), name, &value, options, scope);
            alignScopeDeinit(scope);
            if (watched) {
                auto bytes = dataGetSlice(fnv1aContinue(watched, "f32"), kNumberEntryBufferKey);
                entry_text = bytes ? std::string(bytes->substr(0, bytes->find('\0'))) : "<none>";
            }
        };
    }
    // From the next frame on, entry_text follows the row's entry.
    void watchEntry() { watched = find("TextEntry").id; }
    void selectAllAndType(std::string_view text) {
        ASSERT_TRUE(addEventKey(win, keyForBinding(win, "select_all")));
        type(text);
    }
};

// A hidden row adds no widget at all.
TEST_F(NumberFields, AHiddenRowDrawsNothing) {
    float v = 1;
    draw = [] {};
    settle();
    const std::size_t without = probeLastFrame(probe).size();
    show(v, numberOptions(NumberWidget::entry, {}, {}, FieldDisplay::hidden));
    settle();
    EXPECT_EQ(probeLastFrame(probe).size(), without);
}

// A read-only row shows the label and the value, whatever its editor kind.
TEST_F(NumberFields, ReadOnlyRowsShowOnlyTheLabelAndTheValue) {
    for (NumberWidget kind : {NumberWidget::entry, NumberWidget::slider, NumberWidget::slider_entry,
                              NumberWidget::entry_on_enter}) {
        float v = 2.5;
        show(v, numberOptions(kind, 0, 10, FieldDisplay::read_only));
        settle();
        EXPECT_EQ(texts("Label"), (Strings{"value", "2.5"})) << int(kind);
        EXPECT_EQ(probeCount(probe, "TextEntry") + probeCount(probe, "Slider") + probeCount(probe, "SliderEntry"), 0u);
    }
    std::uint8_t b = 200;
    show(b, numberOptions(NumberWidget::slider_entry, {}, {}, FieldDisplay::read_only_all));
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"value", "200"}));
}

// Labels of different widths: the editors start at the same x once the
// scope has learnt the widths.
TEST_F(NumberFields, RowsOfOneRecordLineUp) {
    float a = 1, b = 2;
    const FieldOptions ro = numberOptions(NumberWidget::entry, {}, {}, FieldDisplay::read_only);
    draw = [&] {
        AlignScope scope = alignScopeInit();
        numberFieldWidget(std::source_location::current(), "a", &a, ro, scope);
        numberFieldWidget(std::source_location::current(), "a much longer label", &b, ro, scope);
        alignScopeDeinit(scope);
    };
    settle();
    const float x1 = find("Label", "1").rect.x;
    const float x2 = find("Label", "2").rect.x;
    EXPECT_EQ(x1, x2);
    EXPECT_GT(x1, find("Label", "a much longer label").rect.x + find("Label", "a much longer label").rect.w - 1);
}

// The entry shows 12.5 beside the label 12.5; typing 13 updates both in the
// frame of typing.
TEST_F(NumberFields, TheEntryAndTheValueLabelFollowTyping) {
    float v = 12.5f;
    show(v, StandardFieldOptions{});
    settle();
    watchEntry();
    step();
    EXPECT_EQ(entry_text, "12.5");
    EXPECT_EQ(texts("Label"), (Strings{"value", "12.5"}));
    clickAt(centreOf(find("TextEntry").rect));
    step();
    selectAllAndType("13");
    step();
    EXPECT_EQ(v, 13);
    EXPECT_EQ(entry_text, "13");
    EXPECT_EQ(texts("Label"), (Strings{"value", "13"}));
}

// A byte in a slider entry shows two digits after the point; dragging past
// the right end writes 255.
TEST_F(NumberFields, AByteSliderEntryShowsTwoDigitsAndDragsToTheTop) {
    std::uint8_t channel = 128;
    show(channel, numberOptions(NumberWidget::slider_entry, 0, 255));
    settle();
    const RectPhysical r = find("SliderEntry").rect;
    EXPECT_NE(probeFind(probe, "Label", "128.00"), nullptr);
    move(centreOf(r));
    mouse(MouseAction::press);
    move(Point{r.x + r.w + 50, r.y + r.h / 2});
    step();
    mouse(MouseAction::release);
    settle();
    EXPECT_EQ(channel, 255);
    EXPECT_NE(probeFind(probe, "Label", "255.00"), nullptr);
}

// Without limits a byte slider entry runs from 0 to 255: typing 300 gives
// 255 instead of ending the process. Focused, it hints at Enter.
TEST_F(NumberFields, AByteSliderEntryWithoutLimitsClampsTypedNumbers) {
    std::uint8_t channel = 10;
    show(channel, numberOptions(NumberWidget::slider_entry));
    settle();
    EXPECT_EQ(probeFind(probe, "FloatingTooltip"), nullptr);
    clickAt(centreOf(find("SliderEntry").rect));
    step();
    EXPECT_NE(probeFind(probe, "FloatingTooltip"), nullptr) << "the focused entry's hint, fading in";
    type("300");
    step();
    EXPECT_EQ(channel, 255);
    type("-4");
    step();
    EXPECT_EQ(channel, 0);
}

// Limits 0 and 10 with 2.5: the knob at a quarter of its travel; a press in
// the middle writes 5.
TEST_F(NumberFields, AnF32SliderPlacesTheKnobAndWritesThePressedValue) {
    float v = 2.5f;
    show(v, numberOptions(NumberWidget::slider, 0, 10));
    settle();
    const ProbeWidget& s = find("Slider");
    const float pad = 2 * win.natural_scale;
    const ProbeWidget* knob = nullptr;
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == "Box" && w.rect.y >= s.rect.y && w.rect.x >= s.rect.x && w.rect.w < s.rect.w / 2) knob = &w;
    ASSERT_NE(knob, nullptr);
    const float travel = s.rect.w - 2 * pad - knob->rect.w;
    EXPECT_NEAR((knob->rect.x - s.rect.x - pad) / travel, 0.25f, 1e-4f);
    clickAt(centreOf(s.rect));
    step();
    EXPECT_NEAR(v, 5, 1e-4f);
    EXPECT_NE(probeFind(probe, "Label", "5"), nullptr);
}

// Shown but not moved, a slider leaves the field alone: a byte 13 between 0
// and 22 would come back from its fraction as 12.999999, truncated to 12, and
// an f32 value beyond the limits would be pulled inside.
TEST_F(NumberFields, AnUntouchedSliderLeavesTheFieldAsItWas) {
    std::uint8_t b = 13;
    show(b, numberOptions(NumberWidget::slider, 0, 22));
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(b, 13);
    float f = 20;
    show(f, numberOptions(NumberWidget::slider, 0, 10));
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(f, 20);
}

// A byte beyond the slider's limits is clamped into them.
TEST_F(NumberFields, AByteSliderClampsTheFieldIntoItsLimits) {
    std::uint8_t b = 250;
    show(b, numberOptions(NumberWidget::slider, 10, 200));
    step();
    EXPECT_EQ(b, 200);
}

// Limits 4 and 100: 150 and Enter writes 100; the next frame shows an empty
// entry whose placeholder is the new value.
TEST_F(NumberFields, EnterCommitsTheClampedNumberAndEmptiesTheEntry) {
    float v = 50;
    show(v, numberOptions(NumberWidget::entry_on_enter, 4, 100));
    settle();
    watchEntry();
    clickAt(centreOf(find("TextEntry").rect));
    step();
    type("150");
    step();
    EXPECT_EQ(v, 50) << "nothing is written before Enter";
    EXPECT_NE(probeFind(probe, "FloatingTooltip"), nullptr) << "the hint while the pointer rests on it";
    key(Key::enter);
    step();
    EXPECT_EQ(v, 100);
    EXPECT_EQ(entry_text, "150") << "the committing frame still shows the typed text";
    step();
    EXPECT_EQ(entry_text, "");
    EXPECT_EQ(texts("Label").at(1), "100");
}

// Options that no row can show are refused before anything is drawn.
TEST_F(NumberFields, UnshowableOptionsAreRefusedAtSetUp) {
    struct Case {
        const char* name;
        FieldOptions options;
        bool byte;
        const char* message;
    };
    const Case cases[] = {
        {"f32 slider without limits", numberOptions(NumberWidget::slider), false, "needs both limits"},
        {"f32 slider with one limit", numberOptions(NumberWidget::slider, 0), false, "needs both limits"},
        {"f32 slider over every float", numberOptions(NumberWidget::slider, -3.4e38, 3.4e38), false,
         "a finite distance apart"},
        {"f32 slider with equal limits", numberOptions(NumberWidget::slider, 3, 3), false, "below its upper one"},
        {"byte slider with equal limits", numberOptions(NumberWidget::slider, 7, 7), true, "below its upper one"},
        {"byte limit of 256", numberOptions(NumberWidget::entry, 0, 256), true, "256 or more"},
        {"byte limit of -1", numberOptions(NumberWidget::entry, -1), true, "-1 or less"},
        {"enter entry with crossed limits", numberOptions(NumberWidget::entry_on_enter, 5, 4), false, "lies above"},
    };
    for (const Case& c : cases) {
        float f = 0;
        std::uint8_t b = 0;
        if (c.byte)
            show(b, c.options);
        else
            show(f, c.options);
        EXPECT_DEATH(step(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
