// The debug window's Layout page, frame by frame on the test backend, under
// a caller that behaves like the options editor.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/vodi/DebugPageFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/debug/LayoutPage.hpp"

namespace ridaz::vodi::test {
namespace {

constexpr float kTwoPi = 6.2831855f;

struct LayoutPages : DebugPageFixture {
    bool drawPage(Options& w, WidgetId id) override {
        WidgetData chosen;
        chosen.options = own;
        return debugLayoutPage(w, id, chosen);
    }
    // The checkbox drawn last before the n-th slider entry: a set field's switch.
    const ProbeWidget* switchOfEntry(std::size_t n) {
        const ProbeWidget* last_box = nullptr;
        for (const ProbeWidget& w : probeLastFrame(probe)) {
            if (w.kind == "Checkbox") last_box = &w;
            if (w.kind == "SliderEntry" && n-- == 0) return last_box;
        }
        return nullptr;
    }
    // Clicks the n-th checkbox labelled `text` and lets the page settle.
    bool check(std::string_view text, std::size_t n = 0) {
        const bool c = click(nth("Label", text, n));
        settle();
        return c;
    }
    // Steps the n-th slider entry right `times` and lets the page settle.
    bool stepEntrySettled(std::size_t n, int times) {
        const bool c = stepEntry(n, times);
        settle();
        return c;
    }
    // Types into the tab index entry; whether that frame changed the record.
    bool typeTabIndex(std::string_view text) {
        const ProbeWidget* e = nth("TextEntry", "");
        EXPECT_NE(e, nullptr);
        if (!e) return false;
        focus(e->id);
        EXPECT_TRUE(addEventText(win, text));
        const bool c = step();
        settle();
        return c;
    }
    bool linkFlag(std::string_view key) {
        bool flag = false;
        frame(kMs, [&] {
            draw();
            flag = *dataGetPtrDefault(page_id, key, true);
        });
        return flag;
    }
    void clearTabIndex() {
        const ProbeWidget* e = nth("TextEntry", "");
        ASSERT_NE(e, nullptr);
        focus(e->id);
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::backspace, KeyAction::down}));
        settle();
    }
};

TEST_F(LayoutPages, ARecordThatSetsNothingShowsSwitchesOnlyAndViewingChangesNothing) {
    EXPECT_FALSE(settle());
    EXPECT_EQ(nth("SliderEntry", ""), nullptr);
    EXPECT_EQ(nth("Slider", ""), nullptr);
    EXPECT_NE(nth("Label", "gravity"), nullptr);
    EXPECT_NE(nth("Label", "rotation"), nullptr);
    EXPECT_NE(nth("Label", "min_size_content"), nullptr);
    EXPECT_NE(nth("Label", "max_size_content"), nullptr);
    EXPECT_EQ(count("Label", "corner_radius"), 5u) << "four corner cells and the link";
    EXPECT_EQ(count("Label", "margin"), 5u) << "four side cells and the link";
    EXPECT_EQ(count("Label", "null"), 1u) << "the dropdown's placeholder";
    EXPECT_FALSE(stored);
}

// Viewing the page of a widget with a tab index neither clears it nor
// stores an override, and another edit stores the override with it.
TEST_F(LayoutPages, TheTabIndexComesFromTheRecordAndSurvivesOtherEdits) {
    own.tab_index = 7;
    EXPECT_FALSE(settle());
    EXPECT_FALSE(stored);
    EXPECT_EQ(working.tab_index, std::optional<std::uint16_t>(7));
    EXPECT_TRUE(check("margin"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tab_index, std::optional<std::uint16_t>(7));

    // Another widget chosen: the entry follows its record.
    stored.reset();
    own.tab_index = 3;
    EXPECT_FALSE(settle());
    EXPECT_EQ(working.tab_index, std::optional<std::uint16_t>(3));
    EXPECT_TRUE(typeTabIndex("1")) << "typing after the refilled 3";
    EXPECT_EQ(stored->tab_index, std::optional<std::uint16_t>(31));
}

TEST_F(LayoutPages, TypedTabIndexTexts) {
    struct Row {
        std::string_view typed;
        std::optional<std::uint16_t> want;
    } rows[] = {
        {"+12", 12},
        {"1a2", 12},  // letters never reach the text
        {"65535", 65535},
        {"70000", std::nullopt},
        {"1+2", std::nullopt},
    };
    for (const Row& r : rows) {
        stored.reset();
        own.tab_index = 99;
        settle();
        clearTabIndex();
        ASSERT_TRUE(stored) << "emptying the text clears the tab index: " << r.typed;
        EXPECT_EQ(stored->tab_index, std::nullopt) << r.typed;
        // Text that gives no number leaves the cleared record as it was.
        EXPECT_EQ(typeTabIndex(r.typed), r.want.has_value()) << r.typed;
        EXPECT_EQ(stored->tab_index, r.want) << r.typed;
        EXPECT_FALSE(settle()) << "nothing typed: " << r.typed;
    }
    // A misplaced plus after a set tab index clears it.
    clearTabIndex();
    EXPECT_TRUE(typeTabIndex("5"));
    EXPECT_EQ(stored->tab_index, std::optional<std::uint16_t>(5));
    EXPECT_TRUE(typeTabIndex("+"));
    EXPECT_EQ(stored->tab_index, std::nullopt);
}

TEST_F(LayoutPages, ASideSwitchedOnTakesTheWidgetsOwnRect) {
    struct Row {
        const char* name;
        std::optional<Rect> own;
        std::size_t cell;  // 0: the top cell's "margin", 1: the left cell's
        Rect want;
    } rows[] = {
        {"own margin, top cell", Rect{2, 3, 4, 5}, 0, Rect{2, 3, 4, 5}},
        {"own margin, left cell", Rect{2, 3, 4, 5}, 1, Rect{2, 3, 4, 5}},
        {"no own margin", std::nullopt, 0, Rect{0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        stored.reset();
        own.margin = r.own;
        Options empty;
        stored = empty;  // the override does not set margin
        settle();
        EXPECT_TRUE(check("margin", r.cell)) << r.name;
        ASSERT_TRUE(stored) << r.name;
        EXPECT_EQ(stored->margin, std::optional<Rect>(r.want)) << r.name;
        EXPECT_EQ(count("Label", "margin"), 1u) << r.name << ": only the link is labelled now";
    }
}

TEST_F(LayoutPages, LinkedSidesMoveTogether) {
    stored = Options{};
    settle();
    check("margin");
    // The top cell's margin entry is the first slider entry of the page.
    EXPECT_TRUE(stepEntrySettled(0, 8));
    EXPECT_EQ(stored->margin, std::optional<Rect>(Rect{8, 8, 8, 8}));

    // Unlinked (which evens out from the left side, 8), only the top moves.
    EXPECT_TRUE(check("margin"));
    EXPECT_FALSE(linkFlag(kLinkMarginKey));
    EXPECT_TRUE(stepEntrySettled(0, 2));
    EXPECT_EQ(stored->margin, std::optional<Rect>(Rect{8, 10, 8, 8}));
}

TEST_F(LayoutPages, ALinkClickEvensOutFromTheLeftSide) {
    Options o;
    o.margin = Rect{1, 2, 3, 4};
    stored = o;
    settle();
    EXPECT_TRUE(check("margin", 0)) << "the link, off";
    EXPECT_EQ(stored->margin, std::optional<Rect>(Rect{1, 1, 1, 1}));
    stored->margin = Rect{1, 2, 3, 4};
    settle();
    EXPECT_TRUE(check("margin", 0)) << "the link, on";
    EXPECT_EQ(stored->margin, std::optional<Rect>(Rect{1, 1, 1, 1}));

    // Without a border set, the click only flips the flag.
    EXPECT_FALSE(check("border", count("Label", "border") - 1)) << "the link, the last one labelled";
    EXPECT_EQ(stored->border, std::nullopt);
}

TEST_F(LayoutPages, CornerRadii) {
    stored = Options{};
    settle();
    EXPECT_TRUE(check("corner_radius", 0));
    EXPECT_EQ(stored->corners, std::optional<Corners>(cornersAll(Corner{CornerKind::theme, 0, 0})));

    // Linked: one corner's entry rounds all four alike.
    EXPECT_TRUE(stepEntrySettled(0, 5));
    EXPECT_EQ(stored->corners, std::optional<Corners>(cornersAll(Corner{CornerKind::round, 5, 5})));

    // The link click evens out from the top-left radius as theme corners.
    stored->corners->tr = Corner{CornerKind::square, 9, 1};
    settle();
    EXPECT_TRUE(check("corner_radius", 0)) << "the link, now off";
    EXPECT_EQ(stored->corners, std::optional<Corners>(cornersAll(Corner{CornerKind::theme, 5, 5})));

    // Unlinked: only that corner's radius moves; its kind stays.
    EXPECT_TRUE(stepEntrySettled(0, 2));
    Corners want = cornersAll(Corner{CornerKind::theme, 5, 5});
    want.tl.rx = 7;
    EXPECT_EQ(stored->corners, std::optional<Corners>(want));
}

TEST_F(LayoutPages, SizeLimitsStartFixedWhateverTheWidgetHas) {
    own.min_size_content = Size{7, 8};
    own.max_size_content = Size{9, 10};
    stored = Options{};
    settle();
    EXPECT_TRUE(check("min_size_content"));
    EXPECT_EQ(stored->min_size_content, std::optional<Size>(Size{100, 100}));
    EXPECT_TRUE(check("max_size_content"));
    EXPECT_EQ(stored->max_size_content, std::optional<Size>(Size{400, 400}));
    EXPECT_TRUE(check("min_size_content"));
    EXPECT_EQ(stored->min_size_content, std::nullopt);
    EXPECT_FALSE(settle());
}

TEST_F(LayoutPages, GravitySwitch) {
    stored = Options{};
    settle();
    EXPECT_TRUE(check("gravity"));
    EXPECT_EQ(stored->gravity_x, std::optional<float>(0));
    EXPECT_EQ(stored->gravity_y, std::optional<float>(0));
    EXPECT_NE(nth("Slider", ""), nullptr);
    EXPECT_TRUE(check("gravity"));
    EXPECT_EQ(stored->gravity_x, std::nullopt);
    EXPECT_EQ(stored->gravity_y, std::nullopt);

    // Only gravity_x set: checked, and gravity_y reads 0 beside it.
    stored->gravity_x = 0.25f;
    settle();
    EXPECT_EQ(working.gravity_x, std::optional<float>(0.25f));
    EXPECT_EQ(working.gravity_y, std::optional<float>(0));
    // A gravity_y that does not survive 1 - (1 - y) is kept as it is while untouched.
    stored->gravity_y = 0.3f;
    EXPECT_FALSE(settle());
    EXPECT_EQ(working.gravity_y, std::optional<float>(0.3f));
}

TEST_F(LayoutPages, TheExpandDropdown) {
    stored = Options{};
    settle();
    auto choose = [&](std::string_view text) {
        EXPECT_FALSE(click(nth("Dropdown", ""))) << "opening the list changes nothing";
        settle();
        std::size_t n = count("Label", text);
        ASSERT_GT(n, 0u) << text;
        const ProbeWidget* choice = nth("Label", text, n - 1);  // the list's, not the button's
        ASSERT_NE(choice, nullptr);
        EXPECT_TRUE(click(choice)) << text;
        settle();
    };
    choose("ratio");
    EXPECT_EQ(stored->expand, std::optional<Expand>(Expand::ratio));
    EXPECT_NE(nth("Label", "ratio"), nullptr);
    choose("null");
    EXPECT_EQ(stored->expand, std::nullopt);
    EXPECT_EQ(count("Label", "null"), 1u);
}

// Presses beyond either end give exactly ±2π; between them the value lands
// on the grid of 1/(2π) from -2π.
TEST_F(LayoutPages, RotationPresses) {
    stored = Options{};
    settle();
    EXPECT_TRUE(check("rotation"));
    EXPECT_EQ(stored->rotation, std::optional<float>(0));
    const ProbeWidget* e = nth("SliderEntry", "");
    ASSERT_NE(e, nullptr);
    const RectPhysical r = e->rect;
    struct Row {
        const char* name;
        float x;
        std::optional<float> want;  // none: on the grid, strictly inside
    } rows[] = {
        {"right end", r.x + r.w - 7, kTwoPi},
        {"left end", r.x + 7, -kTwoPi},
        {"middle", r.x + r.w * 0.4f, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(clickAt(Point{row.x, r.y + r.h / 2})) << row.name;
        settle();
        const float v = stored->rotation.value_or(NAN);
        if (row.want) {
            EXPECT_EQ(v, *row.want) << row.name;
        } else {
            const float k = (v + kTwoPi) / 0.15915494f;
            EXPECT_NEAR(k, std::round(k), 1e-3) << row.name << ": " << v;
            EXPECT_GT(v, -kTwoPi) << row.name;
            EXPECT_LT(v, kTwoPi) << row.name;
        }
    }
    EXPECT_TRUE(click(switchOfEntry(0)));
    EXPECT_EQ(stored->rotation, std::nullopt);
}

}  // namespace
}  // namespace ridaz::vodi::test
