// A button showing the current choice that drops a popup list of choices,
// placed so that the selected choice lies over the button. Click the button
// and then a choice, or press on the button, drag onto a choice and release;
// dragging past the top or bottom of a long list scrolls it.
//
// Per frame: dropdownInit; when dropdownDropped, the choices
// (dropdownAddChoiceLabel, or dropdownAddChoice with the caller's content
// and menuItemDeinit); dropdownDeinit. `dropdown` does all of it over a list
// of texts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"

namespace ridaz::vodi {

struct DropdownInitOptions {
    std::optional<std::string_view> label;        // shown on the button
    std::optional<std::string_view> placeholder;  // shown dimmed while nothing is selected
    std::optional<std::size_t> selected;          // among the choices as they will be added
};

struct DropdownWidget {
    Options options;  // the caller's over the defaults
    DropdownInitOptions init_opts;
    MenuWidget menu;      // a one-entry bar holding the button
    MenuItemWidget item;  // the button
    FloatingMenuWidget* popup = nullptr;  // while the list is open
    MenuItemWidget choice_item;           // the choice being added
    WidgetId prev_choice = 0;
    bool has_prev_choice = false;
    bool heights_known = true;  // every choice so far has a recorded height
    std::size_t count = 0;      // index of the next choice
    float offset = 0;           // the summed heights of the choices added so far
    float drop_adjust = 0;      // from the list's top to the selected choice's
    bool first_drop_frame = false;  // the list has no recorded size yet
    Pinned pinned;
};

namespace defaults {
// Margin 4, padding 6, theme corners, style control, background.
extern Options dropdown;
}  // namespace defaults

inline constexpr std::string_view kSelectPlaceholder = "Select ...";

void dropdownInit(DropdownWidget& dd, CallSite src, const DropdownInitOptions& init, const Options& options = {});

// True while the list is open; it opens when the button reports its rectangle.
bool dropdownDropped(DropdownWidget& dd);

// A choice, begun, with its events processed and its background drawn; the
// caller adds its content and ends it with menuItemDeinit.
MenuItemWidget& dropdownAddChoice(DropdownWidget& dd);

// A choice showing a text; true when it was chosen (the list then closes).
bool dropdownAddChoiceLabel(DropdownWidget& dd, std::string_view text, const Options& label_options = {});

void dropdownDeinit(DropdownWidget& dd);

// Over a list of texts with a selected index; true when the user chose an
// entry this frame (the index has been changed).
bool dropdown(CallSite src, std::span<const std::string_view> entries, std::size_t& choice, const Options& options = {});

// The same with an optional choice: the list starts with a "Select ..." entry
// that empties it; the entries' indices are unchanged.
bool dropdown(CallSite src, std::span<const std::string_view> entries, std::optional<std::size_t>& choice,
              const Options& options = {});

}  // namespace ridaz::vodi
