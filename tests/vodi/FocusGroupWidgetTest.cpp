// The focus group: one tab stop for its children, arrow keys inside it, the
// child focused last remembered, and its rectangle from its children.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/FocusGroupWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// A focusable widget before the group, two or three inside, one after.
struct Group : WindowFixture {
    FocusGroupInitOptions init;
    std::size_t inside = 2;
    std::vector<WidgetId> ids;  // before, the members, after
    WidgetData group_wd;

    std::optional<WidgetId> focused() { return subwindowFind(win.subwindows, win.id)->focused_widget; }
    void key(Key k, KeyAction action = KeyAction::down) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, action})); }
    // Lays the group out, then focuses one of its children from inside a frame.
    void focusChild(std::size_t i) {
        settle();
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, ids[i], std::nullopt, std::nullopt);
        });
        step();
    }

    void draw() {
        ids.clear();
        auto stop = [&](std::uint64_t extra) {
            Options o;
            o.id_extra = extra;
            WidgetData wd;
            o.data_out = &wd;
            button(o);
            ids.push_back(wd.id);
        };
        stop(0);
        FocusGroupWidget g;
        Options go;
        go.data_out = &group_wd;
        focusGroupInit(g, std::source_location::current(), init, go);
        for (std::size_t i = 0; i < inside; ++i) stop(1 + i);
        focusGroupDeinit(g);
        stop(100);
    }
    void step() {
        frame(kMs, [&] { draw(); });
    }
    void settle() {
        for (int i = 0; i < 3; ++i) step();
    }
};

TEST_F(Group, TabEntersAtTheFirstChildAndASecondTabLeaves) {
    settle();
    key(Key::tab);
    step();
    EXPECT_EQ(focused(), ids[0]);
    key(Key::tab);
    settle();
    EXPECT_EQ(focused(), ids[1]) << "the group's stop hands focus to its first child";
    key(Key::tab);
    step();
    EXPECT_EQ(focused(), ids.back());
}

TEST_F(Group, ArrowsMoveInsideAndTheLastChildIsRememberedOnReturn) {
    focusChild(1);
    key(Key::right);
    step();
    EXPECT_EQ(focused(), ids[2]);
    key(Key::left);
    step();
    EXPECT_EQ(focused(), ids[1]);
    key(Key::right);
    step();
    EXPECT_EQ(focused(), ids[2]);

    key(Key::tab);
    step();
    EXPECT_EQ(focused(), ids.back());
    // Back to the group's stop by shift+tab lands on the remembered child.
    ASSERT_TRUE(addEventKey(win, KeyEvent{mods::lshift, Key::tab, KeyAction::down}));
    settle();
    EXPECT_EQ(focused(), ids[2]);
}

// Without wrap the focus stays on the edge child; with wrap it goes round.
TEST_F(Group, PastTheEndsWrapOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool wrap;
        Key key;
        std::size_t from, to;
    } cases[] = {
        {"right on the last stays", false, Key::right, 2, 2},
        {"left on the first stays", false, Key::left, 1, 1},
        {"right on the last wraps", true, Key::right, 2, 1},
        {"left on the first wraps", true, Key::left, 1, 2},
    };
    for (const Case& c : cases) {
        init.wrap = c.wrap;
        focusChild(c.from);
        key(c.key);
        step();
        EXPECT_EQ(focused(), ids[c.to]) << c.name;
    }
}

// A vertical menu: left and right do nothing, up on the first item keeps it.
TEST_F(Group, OnlyTheKeysOfItsDirectionWhenLimitedToIt) {
    init = FocusGroupInitOptions{false, Direction::vertical, true};
    focusChild(1);
    key(Key::right);
    step();
    EXPECT_EQ(focused(), ids[1]);
    key(Key::up);
    step();
    EXPECT_EQ(focused(), ids[1]);
    key(Key::down);
    step();
    EXPECT_EQ(focused(), ids[2]);
    key(Key::down, KeyAction::up);
    step();
    EXPECT_EQ(focused(), ids[2]) << "a key release moves nothing";
}

// A group inside an active group is no stop of its own: its children are
// members of the outer group, and the arrows walk them all.
TEST_F(Group, AGroupInsideAnActiveGroupLeavesItsChildrenToTheOuterOne) {
    std::vector<WidgetId> members;
    auto draw = [&] {
        members.clear();
        auto stop = [&](std::uint64_t extra) {
            Options o;
            o.id_extra = extra;
            WidgetData wd;
            o.data_out = &wd;
            button(o);
            members.push_back(wd.id);
        };
        FocusGroupWidget outer;
        focusGroupInit(outer, std::source_location::current(), {});
        stop(1);
        FocusGroupWidget inner;
        focusGroupInit(inner, std::source_location::current(), {});
        EXPECT_FALSE(inner.active);
        stop(2);
        stop(3);
        focusGroupDeinit(inner);
        EXPECT_TRUE(inner.tabs.members.empty());
        EXPECT_EQ(outer.tabs.members.size(), 3u);
        focusGroupDeinit(outer);
    };
    for (int i = 0; i < 3; ++i) frame(kMs, draw);
    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, members[0], std::nullopt, std::nullopt);
    });
    for (std::size_t i = 1; i < 3; ++i) {
        key(Key::right);
        frame(kMs, draw);
        EXPECT_EQ(focused(), members[i]);
    }
}

TEST_F(Group, FillsItsParentFirstThenTheUnionOfItsChildren) {
    step();
    EXPECT_EQ(group_wd.rect, (Rect{0, 0, win.rect.w, win.rect.h}));
    step();
    // The test buttons are 100 x 20 and stack below the one before the group.
    EXPECT_EQ(group_wd.rect, (Rect{0, 20, 100, 40}));
}

}  // namespace
}  // namespace ridaz::vodi::test
