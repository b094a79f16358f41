// Option overrides: a whole options record that replaces, from the next
// frame on, the options of the widget with a given id, made in the debug
// window's options editor and listed in "Options overrides". They live in
// memory for the life of the process; nothing saves them.
//
// An override follows the id, not the widget: another widget that gets the
// same id gets it too.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "vodi/core/Options.hpp"
#include "vodi/core/WidgetData.hpp"

namespace ridaz::vodi {

struct Window;

// The stored record and where the widget was created. Options hold their
// texts as views into the frame that made them, so the override keeps its
// own copies and points its views at them; it never moves once stored.
struct OptionsOverride {
    Options options;
    CallSite src;
    std::string name;
    std::string tag;
    std::string label_text;

    OptionsOverride() = default;
    OptionsOverride(const OptionsOverride&) = delete;
    OptionsOverride& operator=(const OptionsOverride&) = delete;
};

using OptionsOverrideMap = std::unordered_map<WidgetId, OptionsOverride>;

// Stores `options` and `src` as the override of `id`, inserting or
// overwriting. When the map cannot grow the edit is dropped and logged.
void optionsOverrideStore(OptionsOverrideMap& map, WidgetId id, const Options& options, const CallSite& src);

// "{x} {s} (+{d})": the id in hexadecimal, the name and the id extra.
std::string allocPrintWidgetLine(WidgetId id, std::string_view name, std::uint64_t id_extra);

// The options editor of the chosen widget: its pages edit a working copy,
// stored as the widget's override when a page reports a change.
void debugOptionsEditor(Window& win, const WidgetData& chosen);

// "Options overrides": every override with its reset and copy buttons; a
// row's click chooses its widget.
void debugOverridesWindow(Window& win);

}  // namespace ridaz::vodi
