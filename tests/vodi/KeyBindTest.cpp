/*
 * Checks the tables that tie a key press with its modifiers to named actions. The two table tests
 * hand rows of presses to one helper, which fills a fresh map and asks for each row whether the
 * named binding takes the press. Two further tests cover the lookup that goes by modifiers alone
 * and the refusal of a repeated name. The last one creates a window for each table and asks
 * through calls that take no map, so it has to do so between windowBegin and windowEnd.
 */
#include <gtest/gtest.h>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/KeyBind.hpp"

namespace ridaz::vodi::test {
namespace {

struct KeyCase {
    // Doubles as the binding's name in the map and as the label printed when the row fails.
    const char* name;
    Mod mod;
    Key key;
    bool matches;
};

// Both tables must fill to the same 31 names, so a binding added to just one of them fails here.
// The ASSERT leaves this helper only, not the calling test.
void expectTable(KeyBindTable table, std::initializer_list<KeyCase> cases) {
    KeyBindMap map;
    ASSERT_TRUE(keyBindsFill(map, table));
    EXPECT_EQ(map.size(), 31u);
    for (const KeyCase& c : cases)
        EXPECT_EQ(keyBindMatches(map, keyWord(c.mod, c.key), c.name), c.matches)
            << c.name << " mod " << c.mod << " key " << static_cast<int>(c.key);
}

TEST(KeyBindings, TheCommandKeyTable) {
    // A binding can require a modifier, forbid it or leave it open. Shift plus command plus up
    // gives "text_start_select" but not "text_start", which forbids shift, while
    // "delete_prev_word" takes alt plus backspace with or without shift.
    expectTable(KeyBindTable::command_key, {
        {"prev_widget", mods::lshift, Key::tab, true},
        {"next_widget", mods::lshift, Key::tab, false},
        {"next_widget", mods::lcontrol, Key::tab, true},
        {"activate", mods::rshift, Key::space, true},  // through "activate_1"
        {"activate", 0, Key::enter, true},
        {"activate", 0, Key::a, false},
        {"select_all", mods::lcommand, Key::a, true},
        {"select_all", mods::lcontrol, Key::a, false},
        {"copy", mods::rcommand, Key::c, true},
        {"text_start_select", mods::lshift | mods::lcommand, Key::up, true},
        {"text_start", mods::lshift | mods::lcommand, Key::up, false},
        {"delete_prev_word", mods::lalt, Key::backspace, true},
        {"delete_prev_word", mods::lalt | mods::lshift, Key::backspace, true},
        {"char_left", 0, Key::left, true},
        {"word_left", 0, Key::left, false},
        {"line_start", 0, Key::left, false},
        {"word_left", mods::lalt, Key::left, true},
        {"char_left", mods::lalt, Key::left, false},
        {"line_start", mods::lcommand, Key::left, true},
        {"char_left", mods::lcommand, Key::left, true},   // command is absent from it
        {"char_left", mods::lcontrol, Key::left, true},   // control is absent from every arrow
        {"ctrl/cmd", mods::lcommand, Key::unknown, false},  // no key: never a key match
        {"no_such_binding", 0, Key::a, false},
    });
}

// Ctrl carries the editing commands; Home/End move by lines and, with Ctrl,
// to the ends of the text; Ctrl+arrows move by words.
TEST(KeyBindings, TheControlKeyTable) {
    // The same name can be stricter here than in the other table: "char_left" refuses control,
    // because control plus left belongs to "word_left".
    expectTable(KeyBindTable::control_key, {
        {"copy", mods::lcontrol, Key::c, true},
        {"copy", mods::lcommand, Key::c, false},
        {"cut", mods::rcontrol, Key::x, true},
        {"paste", mods::lcontrol, Key::v, true},
        {"select_all", mods::lcontrol, Key::a, true},
        {"word_left", mods::lcontrol, Key::left, true},
        {"char_left", mods::lcontrol, Key::left, false},
        {"char_left", 0, Key::left, true},
        {"word_right_select", mods::lcontrol | mods::lshift, Key::right, true},
        {"line_start", 0, Key::home, true},
        {"line_end", 0, Key::end, true},
        {"line_end_select", mods::lshift, Key::end, true},
        {"text_start", mods::lcontrol, Key::home, true},
        {"line_start", mods::lcontrol, Key::home, false},
        {"text_end_select", mods::lcontrol | mods::rshift, Key::end, true},
        {"char_up", 0, Key::up, true},
        {"char_up", mods::lcontrol, Key::up, false},
        {"delete_prev_word", mods::lcontrol, Key::backspace, true},
        {"delete_next_word", mods::lcontrol, Key::del, true},
        {"activate", mods::lcontrol, Key::space, true},
        {"prev_widget", mods::lshift, Key::tab, true},
    });
}

TEST(KeyBindings, TheModifierOnlyTestIgnoresTheKey) {
    KeyBindMap command;
    KeyBindMap control;
    ASSERT_TRUE(keyBindsFill(command, KeyBindTable::command_key));
    ASSERT_TRUE(keyBindsFill(control, KeyBindTable::control_key));
    // "ctrl/cmd" has no key of its own, so a lookup by key refuses it and this call is the way to
    // ask about it. The left or the right modifier will do.
    EXPECT_TRUE(keyBindModifiersMatch(command, mods::lcommand, "ctrl/cmd"));
    EXPECT_FALSE(keyBindModifiersMatch(command, mods::lcontrol, "ctrl/cmd"));
    EXPECT_TRUE(keyBindModifiersMatch(control, mods::rcontrol, "ctrl/cmd"));
    EXPECT_FALSE(keyBindModifiersMatch(control, 0, "ctrl/cmd"));
}

TEST(KeyBindings, PuttingANameTwiceIsAFault) {
    KeyBindMap map;
    ASSERT_TRUE(keybindPut(map, "copy", KeyBind{}));
    // The second bind equals the first, so the name alone makes it a fault. The statement runs in
    // a child process, which starts with "copy" already in the map.
    EXPECT_DEATH((void)keybindPut(map, "copy", KeyBind{}), "already in the map");
}

// The window takes the table it is created with.
struct WindowKeyBinds : WindowFixture {
    // Skips the base set-up, because the test below creates a window of its own for each table.
    void SetUp() override {}
};

TEST_F(WindowKeyBinds, TheWindowStartsWithTheTableItWasGiven) {
    for (KeyBindTable table : {KeyBindTable::command_key, KeyBindTable::control_key}) {
        Window w;
        TestBackend b;
        WindowInit init{testBackendOps(b), recordingRenderOps()};
        init.key_binds = table;
        ASSERT_TRUE(windowInit(w, init));
        ASSERT_TRUE(windowBegin(w, 1));
        Mod ctrl_cmd = table == KeyBindTable::command_key ? mods::lcommand : mods::lcontrol;
        // No map is passed, so the answer has to come from the window begun above.
        EXPECT_TRUE(keyBindMatches(KeyEvent{ctrl_cmd, Key::c, KeyAction::down}, "copy"));
        EXPECT_TRUE(isCtrlCmd(ctrl_cmd));
        ASSERT_TRUE(windowEnd(w));
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
