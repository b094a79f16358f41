// Named key bindings: widgets ask whether a key event is "select_all" or
// "word_left" instead of testing raw keys, so one table decides the keys of
// every editing and navigation command.
//
// A binding may name another one to try when it does not match, so one
// command can have several key combinations. The table is chosen when the
// window is created: the desktop with a Command key uses it for the editing
// commands; elsewhere Ctrl does, with Home/End for lines and Ctrl+arrows for
// words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/foundation/Error.hpp"
#include "vodi/core/Event.hpp"

namespace ridaz::vodi {

// An absent modifier means either state; a present one must agree.
struct KeyBind {
    std::optional<std::string_view> also;  // tried when this one does not match
    std::optional<bool> shift;
    std::optional<bool> control;
    std::optional<bool> alt;
    std::optional<bool> command;
    std::optional<Key> key;  // a binding without a key never matches a key event
};

// Names are program constants and are not copied.
using KeyBindMap = std::unordered_map<std::string_view, KeyBind>;

// Which default table a window starts with.
enum class KeyBindTable : std::uint8_t { command_key, control_key };

#ifdef __APPLE__
inline constexpr KeyBindTable kPlatformKeyBindTable = KeyBindTable::command_key;
#else
inline constexpr KeyBindTable kPlatformKeyBindTable = KeyBindTable::control_key;
#endif

struct NamedKeyBind {
    std::string_view name;
    KeyBind bind;
};

// The 31 default bindings of a table, in the order they are put.
std::span<const NamedKeyBind> keyBindDefaults(KeyBindTable table);

// Inserts a binding. OutOfMemory. A name already present is a programming fault.
Status keybindPut(KeyBindMap& map, std::string_view name, const KeyBind& bind);

// Fills an empty map with a default table. OutOfMemory.
Status keyBindsFill(KeyBindMap& map, KeyBindTable table);

// The key word of a key event: the modifiers in the low 16 bits, the code in
// the 7 bits above.
constexpr std::uint32_t keyWord(Mod mod, Key code) {
    return std::uint32_t{mod} | (std::uint32_t{static_cast<std::uint8_t>(code)} << 16);
}

// Whether the key word satisfies the binding `name` or one of its successors.
// An unknown name is false.
bool keyBindMatches(const KeyBindMap& map, std::uint32_t key_word, std::string_view name);
bool keyBindMatches(const KeyBindMap& map, const KeyEvent& key, std::string_view name);
// Against the current window's table.
bool keyBindMatches(const KeyEvent& key, std::string_view name);

// The same walk with the key ignored: whether the modifiers alone satisfy it.
bool keyBindModifiersMatch(const KeyBindMap& map, Mod mod, std::string_view name);

// Whether the modifiers satisfy "ctrl/cmd" in the current window's table.
bool isCtrlCmd(Mod mod);

}  // namespace ridaz::vodi
