// One row of a browser table, derived every frame from the listing.
//
// The texts and the tag list are borrowed from the listing and the index
// views in AppState; they stay valid until the next rebuild of either, so a
// row list lives for one frame and is never kept across a rebuild. The main
// table and the All files table keep one list each and clear it every frame,
// which reuses its memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/records/TableRow.hpp"

namespace ridaz {

// Appends a row, growing a full list to needed + needed / 2 + 1 entries;
// when memory runs out the row is dropped without a message.
void appendRow(std::vector<TableRow>& rows, const TableRow& row);

}  // namespace ridaz
