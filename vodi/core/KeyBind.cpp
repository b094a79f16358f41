/*
 * Holds the two default tables of named bindings, fills a window's map from one of them, and
 * answers whether a key event or a set of modifiers satisfies a name. Every question goes through
 * walk, which looks the name up and follows `also` until an entry passes; the callers differ only
 * in the check they hand it. The map has to be filled first, since a name it lacks is simply
 * answered with false. The overloads without a map argument use the one in the current window.
 */
#include "vodi/core/KeyBind.hpp"

#include <array>
#include <new>

#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// In the tables below kOn asks for the modifier to be held, kOff for it to be released, and
// kEither leaves it out of the decision.
constexpr std::optional<bool> kOn = true;
constexpr std::optional<bool> kOff = false;
constexpr std::optional<bool> kEither = std::nullopt;

// Not `bind`: called unqualified with std::optional arguments, that name also
// finds std::bind by argument lookup wherever <functional> is included, and
// std::bind is the better match.
constexpr KeyBind binding(std::optional<bool> shift, std::optional<bool> control, std::optional<bool> alt,
                          std::optional<bool> command, std::optional<Key> key,
                          std::optional<std::string_view> also = std::nullopt) {
    // `also` is the first field of KeyBind but the last parameter here, so that table rows without
    // a successor can leave it out.
    return KeyBind{also, shift, control, alt, command, key};
}

// The table of the desktop with a Command key.
const std::array<NamedKeyBind, 31> command_table{{
    {"activate", binding(kEither, kEither, kEither, kEither, Key::enter, "activate_1")},
    {"activate_1", binding(kEither, kEither, kEither, kEither, Key::space)},
    {"next_widget", binding(kOff, kEither, kEither, kEither, Key::tab)},
    {"prev_widget", binding(kOn, kEither, kEither, kEither, Key::tab)},
    {"cut", binding(kEither, kEither, kEither, kOn, Key::x)},
    {"copy", binding(kEither, kEither, kEither, kOn, Key::c)},
    {"paste", binding(kEither, kEither, kEither, kOn, Key::v)},
    {"select_all", binding(kEither, kEither, kEither, kOn, Key::a)},
    {"ctrl/cmd", binding(kEither, kEither, kEither, kOn, std::nullopt)},
    {"text_start", binding(kOff, kEither, kEither, kOn, Key::up)},
    {"text_end", binding(kOff, kEither, kEither, kOn, Key::down)},
    {"text_start_select", binding(kOn, kEither, kEither, kOn, Key::up)},
    {"text_end_select", binding(kOn, kEither, kEither, kOn, Key::down)},
    {"line_start", binding(kOff, kEither, kEither, kOn, Key::left)},
    {"line_end", binding(kOff, kEither, kEither, kOn, Key::right)},
    {"line_start_select", binding(kOn, kEither, kEither, kOn, Key::left)},
    {"line_end_select", binding(kOn, kEither, kEither, kOn, Key::right)},
    {"word_left", binding(kOff, kEither, kOn, kEither, Key::left)},
    {"word_right", binding(kOff, kEither, kOn, kEither, Key::right)},
    {"word_left_select", binding(kOn, kEither, kOn, kEither, Key::left)},
    {"word_right_select", binding(kOn, kEither, kOn, kEither, Key::right)},
    {"char_left", binding(kOff, kEither, kOff, kEither, Key::left)},
    {"char_right", binding(kOff, kEither, kOff, kEither, Key::right)},
    {"char_left_select", binding(kOn, kEither, kOff, kEither, Key::left)},
    {"char_right_select", binding(kOn, kEither, kOff, kEither, Key::right)},
    {"char_up", binding(kOff, kEither, kEither, kOff, Key::up)},
    {"char_down", binding(kOff, kEither, kEither, kOff, Key::down)},
    {"char_up_select", binding(kOn, kEither, kEither, kOff, Key::up)},
    {"char_down_select", binding(kOn, kEither, kEither, kOff, Key::down)},
    {"delete_prev_word", binding(kEither, kEither, kOn, kEither, Key::backspace)},
    {"delete_next_word", binding(kEither, kEither, kOn, kEither, Key::del)},
}};

// Where the Command key is the Super key, Ctrl carries the editing commands:
// Ctrl+C copies, Ctrl+arrows move by words, Home/End by lines and
// Ctrl+Home/End to the ends of the text. Plain arrows exclude Ctrl so that a
// caller testing both word and character moves cannot take one for the other.
const std::array<NamedKeyBind, 31> control_table{{
    {"activate", binding(kEither, kEither, kEither, kEither, Key::enter, "activate_1")},
    {"activate_1", binding(kEither, kEither, kEither, kEither, Key::space)},
    {"next_widget", binding(kOff, kEither, kEither, kEither, Key::tab)},
    {"prev_widget", binding(kOn, kEither, kEither, kEither, Key::tab)},
    {"cut", binding(kEither, kOn, kEither, kEither, Key::x)},
    {"copy", binding(kEither, kOn, kEither, kEither, Key::c)},
    {"paste", binding(kEither, kOn, kEither, kEither, Key::v)},
    {"select_all", binding(kEither, kOn, kEither, kEither, Key::a)},
    {"ctrl/cmd", binding(kEither, kOn, kEither, kEither, std::nullopt)},
    {"text_start", binding(kOff, kOn, kEither, kEither, Key::home)},
    {"text_end", binding(kOff, kOn, kEither, kEither, Key::end)},
    {"text_start_select", binding(kOn, kOn, kEither, kEither, Key::home)},
    {"text_end_select", binding(kOn, kOn, kEither, kEither, Key::end)},
    {"line_start", binding(kOff, kOff, kEither, kEither, Key::home)},
    {"line_end", binding(kOff, kOff, kEither, kEither, Key::end)},
    {"line_start_select", binding(kOn, kOff, kEither, kEither, Key::home)},
    {"line_end_select", binding(kOn, kOff, kEither, kEither, Key::end)},
    {"word_left", binding(kOff, kOn, kEither, kEither, Key::left)},
    {"word_right", binding(kOff, kOn, kEither, kEither, Key::right)},
    {"word_left_select", binding(kOn, kOn, kEither, kEither, Key::left)},
    {"word_right_select", binding(kOn, kOn, kEither, kEither, Key::right)},
    {"char_left", binding(kOff, kOff, kEither, kEither, Key::left)},
    {"char_right", binding(kOff, kOff, kEither, kEither, Key::right)},
    {"char_left_select", binding(kOn, kOff, kEither, kEither, Key::left)},
    {"char_right_select", binding(kOn, kOff, kEither, kEither, Key::right)},
    {"char_up", binding(kOff, kOff, kEither, kEither, Key::up)},
    {"char_down", binding(kOff, kOff, kEither, kEither, Key::down)},
    {"char_up_select", binding(kOn, kOff, kEither, kEither, Key::up)},
    {"char_down_select", binding(kOn, kOff, kEither, kEither, Key::down)},
    {"delete_prev_word", binding(kEither, kOn, kEither, kEither, Key::backspace)},
    {"delete_next_word", binding(kEither, kOn, kEither, kEither, Key::del)},
}};

// An unset `want` agrees with anything. `bits` may cover several bits, and one of them being set
// is enough to count as held.
bool agrees(std::optional<bool> want, Mod mod, Mod bits) {
    return !want || *want == ((mod & bits) != 0);
}

// All four modifiers have to agree, and bits of `mod` outside these four masks have no influence.
// A kEither entry therefore accepts extra modifiers: "copy" in control_table constrains control
// alone, so Ctrl+Shift+C satisfies it as well as Ctrl+C.
bool modifiersAgree(const KeyBind& b, Mod mod) {
    return agrees(b.shift, mod, mods::shift) && agrees(b.control, mod, mods::control) &&
           agrees(b.alt, mod, mods::alt) && agrees(b.command, mod, mods::command);
}

// Chains are followed without a limit: a binding reaching itself through
// `also` is a fault of the table, which the tables above do not have.
template <class Check>
bool walk(const KeyBindMap& map, std::string_view name, Check&& check) {
    // Each entry is tested before its successor. With the default tables, Space asked for as
    // "activate" fails the first entry, which wants Enter, moves on through `also` to "activate_1"
    // and matches there.
    for (;;) {
        auto it = map.find(name);
        // This covers the name asked for and also a successor that is not in the map; both end the
        // walk as no match.
        if (it == map.end()) return false;
        if (check(it->second)) return true;
        if (!it->second.also) return false;
        name = *it->second.also;
    }
}

}  // namespace

// The span views arrays of static storage, so it stays valid after the call. A value other than
// command_key gets the control table.
std::span<const NamedKeyBind> keyBindDefaults(KeyBindTable table) {
    return table == KeyBindTable::command_key ? std::span<const NamedKeyBind>(command_table)
                                              : std::span<const NamedKeyBind>(control_table);
}

Status keybindPut(KeyBindMap& map, std::string_view name, const KeyBind& b) {
    // Checked up front because emplace leaves an existing entry untouched, so a second binding
    // under the same name would be dropped without a sign.
    require(!map.contains(name), "keybindPut: the binding is already in the map");
    // The load factor is only ever lowered: a map already set below 0.8 keeps its own value.
    try {
        // Grow before the table is fuller than 80 %.
        if (map.max_load_factor() > 0.8f) map.max_load_factor(0.8f);
        // If memory runs out the insertion has no effect, so the map still holds what it held
        // before the call. The map stores only a view of the name, whose characters must outlive
        // the entry.
        map.emplace(name, b);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return {};
}

// Both tables use the same names, so filling a map that already holds either one fails the check
// in keybindPut at "activate". Entries put before a failure stay in the map, since nothing here
// takes them out again.
Status keyBindsFill(KeyBindMap& map, KeyBindTable table) {
    for (const NamedKeyBind& nb : keyBindDefaults(table)) RIDAZ_TRY(keybindPut(map, nb.name, nb.bind));
    return {};
}

bool keyBindMatches(const KeyBindMap& map, std::uint32_t key_word, std::string_view name) {
    // Undoes the packing of keyWord: 0x00050002 splits into modifiers 2 and code 5. Bits 23 and
    // above are ignored.
    auto mod = static_cast<Mod>(key_word & 0xFFFF);
    auto code = static_cast<std::uint8_t>((key_word >> 16) & 0x7F);
    return walk(map, name, [&](const KeyBind& b) {
        // An entry without a key, such as "ctrl/cmd", fails here whatever the code is, but its
        // successor, if it has one, is still tried.
        return modifiersAgree(b, mod) && b.key && static_cast<std::uint8_t>(*b.key) == code;
    });
}

bool keyBindMatches(const KeyBindMap& map, const KeyEvent& key, std::string_view name) {
    // Packing the event first means that events and ready-made key words are compared by the same
    // code, on the same 7 bits.
    return keyBindMatches(map, keyWord(key.mod, key.code), name);
}

bool keyBindMatches(const KeyEvent& key, std::string_view name) {
    // The window's map is consulted at each call, so a binding changed there counts from the next
    // question on.
    return keyBindMatches(currentWindow().keybinds, key, name);
}

bool keyBindModifiersMatch(const KeyBindMap& map, Mod mod, std::string_view name) {
    // With the key left out, bindings that differ only in their key give the same answer: "cut",
    // "copy" and "paste" cannot be told apart here, and "activate", which constrains no modifier,
    // is true for every `mod`.
    return walk(map, name, [&](const KeyBind& b) { return modifiersAgree(b, mod); });
}

// The default tables constrain one modifier for this name, so others held along with it do not
// matter: with control_table, Ctrl+Shift is true too. A map without a "ctrl/cmd" entry gives
// false.
bool isCtrlCmd(Mod mod) { return keyBindModifiersMatch(currentWindow().keybinds, mod, "ctrl/cmd"); }

}  // namespace ridaz::vodi
