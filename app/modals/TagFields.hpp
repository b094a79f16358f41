// The metadata editor's tag fields: tag names joined for a text field, and
// a folder's tags copied out of the index.
#pragma once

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

// Owned copies of the tags the index keeps for a folder (a path relative to
// the vault folder); empty when it keeps none.
std::vector<std::string> folderTagsCopy(const VaultIndex& index, std::string_view folder);

}  // namespace ridaz
