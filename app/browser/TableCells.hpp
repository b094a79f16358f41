// What the browser's two tables (the main table and All files) share: the
// cell texts (date, size, type), the Name cell with its icon tile,
// description line and tag pills, the animated hover fraction of a row, and
// the row order.
//
// The formatters write into the caller's fixed buffer and never allocate:
// they run for every visible row every frame. The sort is stable and
// allocates nothing either. Only the hover fraction keeps state, in the
// toolkit's data store under the row's widget id. All of it runs on the GUI
// thread between the toolkit window's begin and end (the formatters and the
// order anywhere).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/TableRow.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/records/BrowserRequests.hpp"
#include "vodi/core/WidgetId.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz {

// ---- Columns and order ------------------------------------------------------------------

// How a sorted table orders its rows. An unsorted table builds none and
// keeps the order its rows were built in.
struct SortKey {
    ColumnKind column = ColumnKind::name;
    bool ascending = true;
};

// Whether `a` goes before `b`: folders before files whatever the key, then
// the column's values in the key's direction, then the names (ASCII letters
// folded) ascending in either direction. A column outside the set stops the
// program.
bool compareRows(SortKey key, const TableRow& a, const TableRow& b);

// Sorts in place by compareRows; rows that compare equal keep their order.
// Allocates nothing: its merge cache lives on the stack.
void sortRows(std::span<TableRow> rows, SortKey key);

// ---- Cell texts -------------------------------------------------------------------------

using DateBuffer = std::array<char, 16>;
using SizeBuffer = std::array<char, 32>;
using TypeBuffer = std::array<char, 16>;

// "2023-11-14": the UTC calendar date of a millisecond timestamp; empty for
// 0 and before (folders, files the index does not hold).
std::string_view formatDate(DateBuffer& buf, std::int64_t ms);

// "1023 B", "1 KB", "4 GB": whole units of 1024, rounded down, at most TB.
std::string_view formatSize(SizeBuffer& buf, std::uint64_t bytes);

// "Folder", the name's extension in upper case (at most 16 bytes), or "—"
// when the name has none.
std::string_view typeLabel(TypeBuffer& buf, const TableRow& row);

// ---- Name cell ---------------------------------------------------------------------------

// The Name cell of one row in the current cell container: icon tile and name,
// and when `show_details` the description and the tag pills under the name.
// Name and description wrap at `text_width` (the name column less 36) by
// `wrapLines` (TextFit.hpp). Texts go through the window's text display hook.
void renderNameCell(const Palette& palette, const TableRow& row, std::string_view description,
                    std::span<const std::string> tags, bool show_details, const vodi::Font& font, float text_width);

// What a Location column shows for a vault path: its folder, or "(root)" at
// the top of the vault.
std::string_view locationText(std::string_view rel_path);

// The face a name cell draws its description in, from the table's face.
vodi::Font descriptionFont(const vodi::Font& font);

// The 16 × 16 tile with the folder or document glyph; `gravity_y` places it
// in a row taller than itself (0 at the top, 0.5 centred on a one-line name).
void thumbTile(const Palette& palette, bool is_folder, float gravity_y = 0);

// One round pill per tag, wrapping onto new lines where the next does not fit.
void renderTagPills(const Palette& palette, std::span<const std::string> tags);

// How many lines the pills of `tags` take in a details box `width` wide (the
// name column less 36), by the pills' wrapping rule: what a table reserves
// for them when it sets a row's height before drawing it. At least 1.
std::size_t tagPillLines(const vodi::Font& font, std::span<const std::string> tags, float width);

// ---- Hover -------------------------------------------------------------------------------

// The row's hover fraction after this frame's step toward `target` (1 hovered,
// 0 not): a full fade takes 0.12 s of frame time, and another frame is asked
// for while it moves. With Reduce Motion on it is the target at once.
float hoverIntensity(vodi::WidgetId id, float target);

}  // namespace ridaz
