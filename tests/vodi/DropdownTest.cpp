// Dropdowns frame by frame: the list placed with the selected choice over the
// button, choosing by press, drag and release, the swallowed release of an
// opening click, and the optional choice's clearing entry.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/DropdownWidget.hpp"

namespace ridaz::vodi::test {
namespace {

constexpr std::array<std::string_view, 8> kEntries{"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven"};

struct Dropdowns : WindowFixture {
    FrameProbe probe;
    std::size_t choice = 5;
    std::optional<std::size_t> maybe;
    bool changed = false;
    WidgetData button;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void draw(bool optional = false) {
        Options o;
        o.data_out = &button;
        o.rect = Rect{100, 200, 150, 0};
        changed = optional ? dropdown(std::source_location::current(), kEntries, maybe, o)
                           : dropdown(std::source_location::current(), kEntries, choice, o);
    }
    void step(bool optional = false) { frame(kMs, [&] { draw(optional); }); }
    void settle(bool optional = false) {
        for (int i = 0; i < 4; ++i) step(optional);
    }
    // The label of a choice in the open list: the last one showing the text
    // (the button shows the selected one first).
    const ProbeWidget* choiceLabel(std::string_view text) {
        const ProbeWidget* found = nullptr;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "Label" && w.text == text) found = &w;
        return found;
    }
    Point centreOf(const RectPhysical& r) { return Point{r.x + r.w / 2, r.y + r.h / 2}; }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    void mouse(MouseAction a) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::left)); }
};

// The list opens with the selected choice over the button and focused.
TEST_F(Dropdowns, TheSelectedChoiceLiesOverTheButton) {
    for (std::size_t selected : {std::size_t{5}, std::size_t{0}, std::size_t{3}}) {
        choice = selected;
        settle();
        const RectPhysical b = fillScaledRect(button).r;
        move(centreOf(b));
        mouse(MouseAction::press);
        mouse(MouseAction::release);
        settle();
        const ProbeWidget* l = choiceLabel(kEntries[selected]);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(probeFind(probe, "FloatingMenu"), nullptr);
        const ProbeWidget* label_on_button = probeFind(probe, "Label", kEntries[selected]);
        ASSERT_NE(l, label_on_button) << "the list is open";
        EXPECT_NEAR(l->rect.y, label_on_button->rect.y, 0.01f) << "choice " << selected << " over the button";
        // Close again: escape in the list.
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::escape, KeyAction::down}));
        settle();
        ASSERT_EQ(probeFind(probe, "FloatingMenu"), nullptr) << selected;
    }
}

// Press on the button, move onto another choice, release: chosen in that release.
TEST_F(Dropdowns, PressDragAndReleaseChooses) {
    settle();
    move(centreOf(fillScaledRect(button).r));
    mouse(MouseAction::press);
    settle();
    const ProbeWidget* two = choiceLabel("Two");
    ASSERT_NE(two, nullptr);
    move(centreOf(two->rect));
    step();
    EXPECT_FALSE(changed);
    mouse(MouseAction::release);
    step();
    EXPECT_TRUE(changed);
    EXPECT_EQ(choice, 2u);
    settle();
    EXPECT_EQ(probeFind(probe, "FloatingMenu"), nullptr) << "the list closed";
}

// Chosen, then opened again by key: the new selection lies over the button,
// not the one the list was last placed for.
TEST_F(Dropdowns, ReopenedTheNewSelectionLiesOverTheButton) {
    settle();
    move(centreOf(fillScaledRect(button).r));
    mouse(MouseAction::press);
    mouse(MouseAction::release);
    settle();
    const ProbeWidget* two = choiceLabel("Two");
    ASSERT_NE(two, nullptr);
    move(centreOf(two->rect));
    step();
    mouse(MouseAction::press);
    mouse(MouseAction::release);
    step();
    ASSERT_EQ(choice, 2u);
    step();  // the list is gone; the focus is back on the button
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    settle();
    const ProbeWidget* on = probeFind(probe, "Label", "Two");
    const ProbeWidget* listed = choiceLabel("Two");
    ASSERT_TRUE(on && listed && on != listed);
    EXPECT_NEAR(listed->rect.y, on->rect.y, 0.01f);
}

// A click (press and release without moving) opens the list and it stays
// open: the release lands on the list and is swallowed.
TEST_F(Dropdowns, AClickOpensAndTheReleaseIsSwallowed) {
    settle();
    move(centreOf(fillScaledRect(button).r));
    mouse(MouseAction::press);
    settle();
    mouse(MouseAction::release);
    settle();
    EXPECT_FALSE(changed);
    EXPECT_EQ(choice, 5u);
    EXPECT_NE(probeFind(probe, "FloatingMenu"), nullptr);
}

// An empty optional choice shows "Select ..." dimmed; choosing an entry sets
// it by its own index, and choosing "Select ..." empties it again.
TEST_F(Dropdowns, OptionalChoiceAndItsClearingEntry) {
    settle(true);
    ASSERT_NE(probeFind(probe, "Label", kSelectPlaceholder), nullptr);
    auto pick = [&](std::string_view text) {
        move(centreOf(fillScaledRect(button).r));
        mouse(MouseAction::press);
        mouse(MouseAction::release);
        settle(true);
        const ProbeWidget* l = choiceLabel(text);
        ASSERT_NE(l, nullptr) << text;
        move(centreOf(l->rect));
        step(true);
        mouse(MouseAction::press);
        mouse(MouseAction::release);
        step(true);
        EXPECT_TRUE(changed) << text;
        settle(true);
    };
    pick("Three");
    EXPECT_EQ(maybe, std::optional<std::size_t>(3));
    pick(kSelectPlaceholder);
    EXPECT_EQ(maybe, std::nullopt);
}

}  // namespace
}  // namespace ridaz::vodi::test
