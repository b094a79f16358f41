/*
 * Checks how a caller's options are laid over a widget's defaults, how the merged sizes add up,
 * and how corners marked as the theme's get their values. The merge tests share one set of
 * defaults and show that being set, not being non-zero, decides which side wins. Most checks work
 * on plain values; resolving corners without a theme runs inside a window's frame, because the
 * window then supplies the theme. The last tests tie the accessibility role names to their numbers
 * and to the end of the enumeration.
 */
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "vodi/core/Options.hpp"
#include "vodi/core/Theme.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi {
namespace {

Options buttonDefaults() {
    Options o;
    o.name = "Button";
    o.id_extra = 5;
    o.tag = "default-tag";
    o.margin = Rect{6, 6, 6, 6};
    o.padding = Rect{8, 4, 8, 4};
    o.font = fontNamed("DejaVu Sans", 9, FontWeight::normal, FontStyle::normal, 1.2f);
    o.color_fill = colorHex(0x112233ff);
    o.background = true;
    return o;
}

TEST(OptionsMerge, EmptyOverDefaultsAndDefaultsOverThemselvesChangeNothing) {
    Options d = buttonDefaults();
    // Nothing is set on the caller's side here, so each compared field must come from the
    // defaults; in the next merge both sides agree, and it must not matter which one is taken.
    Options a = optionsMergeOver(d, Options{});
    Options b = optionsMergeOver(d, d);
    for (const Options* m : {&a, &b}) {
        EXPECT_EQ(m->name, d.name);
        EXPECT_EQ(m->id_extra, d.id_extra);
        EXPECT_EQ(m->margin, d.margin);
        EXPECT_EQ(m->font, d.font);
        EXPECT_EQ(m->color_fill, d.color_fill);
        EXPECT_EQ(m->background, d.background);
    }
}

TEST(OptionsMerge, SetFieldsWinAndCompoundFieldsAreReplacedWhole) {
    Options caller;
    // Over the default margin {6, 6, 6, 6} this gives {4, 0, 0, 0} and not {4, 6, 6, 6}: the
    // rectangle is one value, and its zero sides are not filled in from below.
    caller.margin = Rect{4, 0, 0, 0};
    caller.id_extra = 0;  // set to zero still replaces the default 5
    caller.font = fontNamed("DejaVu Sans Mono", 12, FontWeight::bold, FontStyle::normal, 1.0f);
    caller.background = false;
    Options m = optionsMergeOver(buttonDefaults(), caller);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(m.margin, (Rect{4, 0, 0, 0}));
    EXPECT_EQ(m.id_extra, 0u);
    EXPECT_EQ(m.font->line_height_factor, 1.0f);
    EXPECT_EQ(fontFamily(*m.font), "DejaVu Sans Mono");
    EXPECT_EQ(m.background, false);
    EXPECT_EQ(m.tag, "default-tag");  // unset keeps the default; it cannot be cleared
    EXPECT_EQ(m.padding, (Rect{8, 4, 8, 4}));
}

// Unset keeps the default's image, none() removes it, and of() replaces it. The reference holds
// the image's address, as the pointer comparisons show, so an image must outlive the options that
// name it.
TEST(OptionsMerge, NinepatchHasThreeStates) {
    Ninepatch image{ImageFile{}, Rect{1, 1, 1, 1}};
    Options d;
    d.ninepatch_fill = NinepatchRef::of(image);
    Options unset;
    Options none;
    none.ninepatch_fill = NinepatchRef::none();
    EXPECT_EQ(optionsMergeOver(d, unset).ninepatch_fill.image, &image);
    Options cleared = optionsMergeOver(d, none);
    EXPECT_EQ(cleared.ninepatch_fill.state, NinepatchRef::State::none);
    EXPECT_EQ(cleared.ninepatch_fill.image, nullptr);
    Ninepatch other{ImageFile{}, Rect{}};
    Options set;
    set.ninepatch_fill = NinepatchRef::of(other);
    EXPECT_EQ(optionsMergeOver(none, set).ninepatch_fill.image, &other);
}

TEST(OptionsOuterMinSize, AddsPaddingBorderAndMarginOnBothSides) {
    Options o;
    o.min_size_content = Size{10, 10};
    o.padding = Rect{1, 2, 3, 4};
    o.border = Rect{1, 1, 1, 1};
    // Width is 10 + 1 + 3 of padding + 1 + 1 of border = 16, and height is 10 + 2 + 4 + 1 + 1 =
    // 18. The rectangle's w and h count as the right and bottom sides. The margin set below adds 5
    // + 5 to the width alone.
    EXPECT_EQ(optionsOuterMinSize(o), (Size{16, 18}));
    EXPECT_EQ(optionsOuterMinSize(Options{}), (Size{0, 0}));
    o.margin = Rect{5, 0, 5, 0};
    EXPECT_EQ(optionsOuterMinSize(o), (Size{26, 18}));
}

TEST(CornersResolve, OnlyThemeCornersTakeTheThemeValues) {
    Theme t = themeBuiltIn();
    t.default_corner = Corner{CornerKind::round, 5, 5};
    // In a theme corner a negative amount takes the theme's, while one that is given stays: {-1,
    // 3} becomes {5, 3} and {2, -1} becomes {2, 5}. A round corner keeps even its -1.
    Corners c{Corner{CornerKind::theme, -1, 3}, Corner{CornerKind::round, -1, 0}, Corner{CornerKind::theme, 2, -1},
              Corner{CornerKind::square, 0, 0}};
    Corners r = cornersResolve(c, t);
    EXPECT_EQ(r.tl, (Corner{CornerKind::round, 5, 3}));
    EXPECT_EQ(r.tr, (Corner{CornerKind::round, -1, 0}));
    EXPECT_EQ(r.br, (Corner{CornerKind::round, 2, 5}));
    EXPECT_EQ(r.bl, (Corner{CornerKind::square, 0, 0}));
    // A theme whose own default corner is of kind theme is not resolved again, so the kind comes
    // through as it is.
    t.default_corner = Corner{CornerKind::theme, 4, 4};
    EXPECT_EQ(cornersResolve(c, t).tl.kind, CornerKind::theme);
}

using CornersResolveInAFrame = test::WindowFixture;

// A null theme falls back to the window's, so the call needs a frame in progress; passing a theme
// overrides the window's.
TEST_F(CornersResolveInAFrame, WithoutAThemeTheWindowsThemeServes) {
    Theme own = themeBuiltIn();
    own.default_corner = Corner{CornerKind::chamfer, 3, 3};
    Corners c{Corner{CornerKind::theme, -1, -1}, Corner{CornerKind::theme, -1, -1}, Corner{CornerKind::square, 0, 0},
              Corner{CornerKind::square, 0, 0}};
    frame(test::kMs, [&] {
        EXPECT_EQ(cornersResolve(c, nullptr).tl, (Corner{CornerKind::round, 8, 8}));
        EXPECT_EQ(cornersResolve(c, &own).tr, (Corner{CornerKind::chamfer, 3, 3}));
    });
}

// The numbering follows the list, which is not alphabetical.
TEST(AccessibilityRole, NamesByValue) {
    struct Row {
        int value;
        std::string_view name;
    } rows[] = {
        {0, "none"},          {1, "unknown"},   {19, "button"},          {30, "ak_switch"},
        {58, "editable_combo_box"}, {59, "complementary"}, {73, "figure_caption"}, {74, "figure"},
        {129, "tooltip"},     {182, "terminal"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(roleName(static_cast<AccessibilityRole>(r.value)), r.name) << r.value;
}

TEST(AccessibilityRole, The183NamesAreDistinctLowercaseWords) {
    std::set<std::string_view> seen;
    // A name used twice would leave the set smaller than 183, and the character check also rejects
    // an empty name.
    for (std::size_t i = 0; i < kAccessibilityRoleCount; ++i) {
        std::string_view n = roleName(static_cast<AccessibilityRole>(i));
        EXPECT_TRUE(!n.empty() && n.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos) << i;
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 183u);
}

TEST(AccessibilityRole, AByteBeyondTheEnumerationIsAProgrammingFault) {
    // The 183 values run from 0 to 182, so 183 is the first one past the end.
    EXPECT_DEATH((void)roleName(static_cast<AccessibilityRole>(183)), "invalid enum value");
}

}  // namespace
}  // namespace ridaz::vodi
