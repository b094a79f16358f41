// Small helpers several screens share: joining tag names for a text field,
// showing right-to-left text in visual order, opening a document with the
// system's default application, a folder's tags, and the two failures of the
// GUI thread that are only logged.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/records/MetaEditorState.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

// Writes the strings separated by ", " into a buffer the caller zeroed. The
// text stops at 511 bytes, so the last byte stays zero; a cut may split a
// character.
void joinComma(CommaBuffer& out, std::span<const std::string> strings);

// The text as it is to be shown: lines holding Hebrew or Arabic script are
// reordered from logical to visual order, each line by itself. None when
// the text shows as it is (no such script, or not UTF-8), so the common case
// copies nothing; a secret drawn through it leaves no copy behind. Installed
// as the toolkit's text display hook.
std::optional<std::string> rtlDisplayText(std::string_view text);

// Opens the document at the absolute path with the system's default
// application, on a detached thread of its own; nothing waits for it and a
// failure is only logged.
void openWithSystem(std::string_view path);

// Owned copies of the tags the index keeps for a folder (a path relative to
// the vault folder); empty when it keeps none.
std::vector<std::string> folderTagsCopy(const VaultIndex& index, std::string_view folder);

// "scan failed: {s}" and "could not launch opener: {s}" at error level.
void logScanFailed(std::string_view errorName);
void logOpenerFailed(std::string_view errorName);

}  // namespace ridaz
