// Record editors frame by frame: a record's rows under its expander, an
// enum's dropdown writing the chosen tag at once, nested records indented
// and lined up, an optional switched between null and its zero value, and
// read-only records shown as text all the way down.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/vodi/FieldEditorFixture.hpp"
#include "vodi/editors/RecordEditors.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz::vodi::test {
namespace {

using Strings = std::vector<std::string>;

constexpr FieldOptions kEditable = StandardFieldOptions{};
constexpr FieldOptions kReadOnlyAll = StandardFieldOptions{std::nullopt, FieldDisplay::read_only_all, std::nullopt};

struct RecordEditors : FieldEditorFixture {};

// A Corner: kind with the six tag names, then rx and y with entries; choosing
// chamfer writes tag 3 in the frame of the choice.
TEST_F(RecordEditors, ACornerShowsItsThreeRowsAndTheChosenTagIsWrittenAtOnce) {
    Corner corner{CornerKind::round, 2, 3};
    bool written_in_that_frame = false;
    draw = [&] {
        displayStruct(std::source_location::current(), "corner", &corner, kEditable);
        written_in_that_frame = corner.kind == CornerKind::chamfer;
    };
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"corner", "kind", "round", "rx", "2", "y", "3"}));
    pick("round", "chamfer");
    step();
    EXPECT_TRUE(written_in_that_frame);
    EXPECT_EQ(corner, (Corner{CornerKind::chamfer, 2, 3}));
    settle();
    EXPECT_NE(probeFind(probe, "Label", "chamfer"), nullptr);
}

// The dropdown lists every tag in declaration order.
TEST_F(RecordEditors, TheEnumDropdownListsTheTagsInOrder) {
    Corner corner{CornerKind::theme, 0, 0};
    draw = [&] { displayStruct(std::source_location::current(), "corner", &corner, kEditable); };
    settle();
    clickAt(centreOf(find("Label", "theme").rect));
    settle();
    // The list follows the button's label "theme" in drawing order.
    Strings labels = texts("Label");
    auto button = std::find(labels.begin(), labels.end(), "theme");
    ASSERT_GE(labels.end() - button, 7);
    Strings listed(button + 1, button + 7);
    EXPECT_EQ(listed, (Strings{"theme", "square", "round", "chamfer", "nudge", "angular"}));
}

// The caller's options reach each field: an offset whose fields are slider
// entries within 0 and 30 takes a typed 50 as 30; an enum given number
// options still shows its dropdown.
TEST_F(RecordEditors, EachFieldTakesTheCallersOptions) {
    Point offset{1, 1};
    FieldOptionsOf<Point> point_fields;
    point_fields.fill(NumberFieldOptions{std::nullopt, 0, 30, FieldDisplay::editable, NumberWidget::slider_entry});
    Corner corner{CornerKind::nudge, 0, 0};
    FieldOptionsOf<Corner> corner_fields;
    corner_fields[0] = NumberFieldOptions{std::nullopt, 0, 1, FieldDisplay::read_only, NumberWidget::slider};
    draw = [&] {
        displayStruct(std::source_location::current(), "offset", &offset, kEditable, point_fields);
        displayStruct(std::source_location::current(), "corner", &corner, kEditable, corner_fields);
    };
    settle();
    EXPECT_EQ(probeCount(probe, "SliderEntry"), 2u);
    EXPECT_NE(probeFind(probe, "Label", "1.00"), nullptr);
    clickAt(centreOf(find("SliderEntry").rect));
    step();
    type("50");
    step();
    EXPECT_EQ(offset.x, 30);
    pick("nudge", "angular");
    step();
    EXPECT_EQ(corner.kind, CornerKind::angular);
}

// Nested rows line up among themselves (their entries start at one x though
// "rx" is wider than "y"), and each level lies 12 units of margin and a
// 1-unit line further in than the one around it.
TEST_F(RecordEditors, NestedRecordsAreIndentedAndTheirRowsLineUp) {
    Corners corners = zeroValue<Corners>();
    draw = [&] { displayStruct(std::source_location::current(), "corners", &corners, kEditable); };
    settle();
    std::vector<const ProbeWidget*> entries, expanders;
    for (const ProbeWidget& w : probeLastFrame(probe)) {
        if (w.kind == "TextEntry") entries.push_back(&w);
        if (w.kind == "Expander") expanders.push_back(&w);
    }
    ASSERT_EQ(entries.size(), 8u);  // rx and y of four corners
    for (const ProbeWidget* e : entries) EXPECT_EQ(e->rect.x, entries[0]->rect.x);
    ASSERT_EQ(expanders.size(), 5u);  // corners, tl, tr, br, bl
    const float step = 13 * win.natural_scale;
    EXPECT_EQ(expanders[1]->rect.x - expanders[0]->rect.x, step);
    EXPECT_EQ(find("Label", "kind").rect.x - expanders[1]->rect.x, step);
}

// Closing the expander hides every row and keeps the record as it was.
TEST_F(RecordEditors, AClosedExpanderHidesTheRows) {
    Point offset{4, 5};
    draw = [&] { displayStruct(std::source_location::current(), "offset", &offset, kEditable); };
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"offset", "x", "4", "y", "5"}));
    clickAt(centreOf(find("Label", "offset").rect));
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"offset"}));
    EXPECT_EQ(offset, (Point{4, 5}));
}

// An expander told to start closed shows only its title.
TEST_F(RecordEditors, ARecordCanStartClosed) {
    Point offset{4, 5};
    const FieldOptions closed = StandardFieldOptions{std::nullopt, FieldDisplay::editable, false};
    draw = [&] { displayStruct(std::source_location::current(), "offset", &offset, closed); };
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"offset"}));
}

// null -> not null sets four theme corners of radius 0 and shows them in the
// same frame; null again clears them and removes the editor.
TEST_F(RecordEditors, AnOptionalSwitchesBetweenNullAndItsZeroValue) {
    std::optional<Corners> corners;
    bool editor_in_frame_of_choice = false;
    draw = [&] {
        AlignScope scope = alignScopeInit();
        optionalFieldWidget(std::source_location::current(), "corner_radius", &corners, kEditable, scope);
        alignScopeDeinit(scope);
        editor_in_frame_of_choice = corners.has_value();
    };
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"corner_radius?", "null"}));
    pick("null", "not null");
    step();
    EXPECT_TRUE(editor_in_frame_of_choice);
    const Corner theme0{CornerKind::theme, 0, 0};
    EXPECT_EQ(corners, (Corners{theme0, theme0, theme0, theme0}));
    EXPECT_NE(probeFind(probe, "Label", "tl"), nullptr) << "the editor shows in the frame of the choice";
    settle();
    pick("not null", "null");
    step();
    EXPECT_EQ(corners, std::nullopt);
    settle();
    EXPECT_EQ(texts("Label"), (Strings{"corner_radius?", "null"}));
}

// read_only_all reaches every field, also inside nested records and against
// a field's own editable options; a hidden field stays hidden.
TEST_F(RecordEditors, ReadOnlyAllShowsEveryFieldAsTextAndKeepsHiddenOnesHidden) {
    Color color{1, 2, 3, 4};
    FieldOptionsOf<Color> fields;
    fields[0] = NumberFieldOptions{std::nullopt, 0, 255, FieldDisplay::editable, NumberWidget::slider_entry};
    fields[3] = StandardFieldOptions{std::nullopt, FieldDisplay::hidden, std::nullopt};
    Corners corners{};
    corners.tr.kind = CornerKind::round;
    draw = [&] {
        displayStruct(std::source_location::current(), "color", &color, kReadOnlyAll, fields);
        displayStruct(std::source_location::current(), "corners", &corners, kReadOnlyAll);
    };
    settle();
    EXPECT_EQ(probeCount(probe, "SliderEntry"), 0u);
    EXPECT_EQ(probeCount(probe, "TextEntry"), 0u);
    EXPECT_EQ(probeCount(probe, "Dropdown"), 0u);
    Strings labels = texts("Label");
    Strings color_rows(labels.begin(), labels.begin() + 7);
    EXPECT_EQ(color_rows, (Strings{"color", "r", "1", "g", "2", "b", "3"}));
    EXPECT_NE(probeFind(probe, "Label", "round"), nullptr) << "a nested enum as its tag name";
}

// A record whose options are not the standard kind, or hidden, shows nothing.
TEST_F(RecordEditors, RecordsWithUnfitOrHiddenOptionsShowNothing) {
    Point offset{};
    std::optional<Corners> corners = zeroValue<Corners>();
    const FieldOptions number = NumberFieldOptions{};
    const FieldOptions hidden = StandardFieldOptions{std::nullopt, FieldDisplay::hidden, std::nullopt};
    draw = [&] {
        AlignScope scope = alignScopeInit();
        displayStruct(std::source_location::current(), "offset", &offset, number);
        displayStruct(std::source_location::current(), "offset", &offset, hidden);
        optionalFieldWidget(std::source_location::current(), "corners", &corners, number, scope);
        alignScopeDeinit(scope);
    };
    settle();
    EXPECT_TRUE(texts("Label").empty());
    EXPECT_TRUE(corners.has_value());
}

}  // namespace
}  // namespace ridaz::vodi::test
