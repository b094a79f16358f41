// gui.json: the shell's own preferences and the metadata edits that still
// wait for their documents to reach the index, in the settings folder beside
// config.json (which this file never touches).
//
// Read once at start-up, rewritten whole through an atomic replace after
// every change of a value it holds and at quit. Reading and writing are
// silent: the program runs on with what it has in memory. A file that does
// not read is moved aside (gui.json.corrupt, .corrupt.1, ...) before the
// defaults are used, so the next save never destroys what the user had; a
// single bad pending entry is skipped, the rest of the file is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/AppState.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Json.hpp"
#include "core/index/MetadataEdits.hpp"

namespace ridaz {

inline constexpr std::string_view kGuiSettingsFileName = "gui.json";

// A bound against a runaway file only: a large offline import queues one
// pending entry per file, and every one of them must survive a restart, so
// the limit sits far above what the settings themselves need.
inline constexpr std::size_t kGuiSettingsReadLimit = std::size_t{256} << 20;

// What a file that reads gives: the values (interval not yet clamped), the
// entries that read, and how many entries were skipped as unreadable.
struct ParsedGuiSettings {
    GuiSettings values;
    std::vector<PendingMeta> entries;
    std::size_t skipped_entries = 0;
};

// The name, as gui.json writes it.
std::string_view themePrefName(ThemePref pref);

// "system", "light", "dark", or 0, 1, 2 bare or quoted; anything else is
// UnexpectedToken.
Result<ThemePref> parseThemePref(JsonRef value);

// One element of `pending_meta`: an object with `rel` and `is_dir`
// required, `description` and `tags` optional; strings may come as byte arrays.
Result<PendingMeta> parsePendingMeta(JsonRef value);

// The reading rules over a whole text. An error means the file is unusable
// as a whole; a bad pending entry only counts as skipped.
Result<ParsedGuiSettings> parseGuiSettings(std::string_view text);

// A new entry with copies of the given strings, not done.
PendingMeta makePendingMeta(std::string_view rel, bool is_dir, std::string_view description,
                            const std::vector<std::string>& tags);

// The file's text: two-space indentation, members in their fixed order,
// every array item on a line of its own, no line break at the end.
std::string writeGuiSettingsJson(const GuiSettings& values, const std::vector<const PendingMeta*>& entries);

// The interval as the program runs with it: 10 to 300 seconds.
std::uint32_t clampAutoSyncInterval(std::uint64_t seconds);

// Start-up: takes the file's values and appends its entries to
// `pending_meta`; a missing file leaves the defaults; an unusable one is
// moved aside and leaves the defaults.
void readGuiSettings(AppState& app);

// Writes the values and every pending entry: `pending_meta` and, while a
// sync or apply job holds them or their end is not yet taken, the entries of
// the workers' list that are not known to be applied. Silent on failure.
void saveGuiSettings(AppState& app);

// Moves an unusable settings file aside under the first free name of
// `path`.corrupt, `path`.corrupt.1, ...; never replaces an existing file.
// The name it took, or none when it could not move the file.
std::optional<std::string> keepFileAside(const std::string& path);

}  // namespace ridaz
