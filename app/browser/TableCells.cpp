/*
 * Sorts the tables' rows and turns their fields into short texts and nested widgets. A sort builds
 * small insertion-sorted runs, then merges them in widening passes through a fixed stack cache,
 * with compareRows deciding every comparison. The formatters return a view that may point into the
 * caller's buffer, so it holds only until that buffer is reused. The renderers open a box, draw
 * its content and close it again, so the order of the calls is what decides the nesting. The line
 * counts drawn here must stay in step with the row heights reserved before drawing, which use the
 * same wrapping helpers.
 */
#include "app/browser/TableCells.hpp"

#include <algorithm>
#include <source_location>

#include "app/browser/TableIcons.hpp"
#include "app/shell/TextFit.hpp"
#include "app/shell/FixedText.hpp"
#include "core/foundation/Error.hpp"
#include "core/index/MetadataEdits.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FlexBoxWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz {

namespace {

// ---- Order ---------------------------------------------------------------------------

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte order, unsigned, with an optional ASCII fold; a prefix comes first.
int compareBytes(std::string_view a, std::string_view b, bool fold) {
    // Only the shared length is walked; the sizes settle the rest. With folding, "Ab" against
    // "abc" matches for two bytes and then 2 < 3 gives -1.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Without the unsigned cast, bytes of UTF-8 text above 0x7F would be negative where char
        // is signed and would sort before ASCII.
        auto x = static_cast<unsigned char>(fold ? foldAscii(a[i]) : a[i]);
        auto y = static_cast<unsigned char>(fold ? foldAscii(b[i]) : b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Compares rather than subtracts, since a difference of values far apart could overflow or wrap
// and flip the sign.
template <class T>
int compareNumbers(T a, T b) {
    return a == b ? 0 : (a < b ? -1 : 1);
}

// The directory part by the POSIX rule: "/a/b" for "/a/b/c.pdf", "/" for
// "/c.pdf", empty without a separator.
std::string_view directoryOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing separators are gone by now, so "/a/b/" yields "/a" and not "/a/b"; a lone "/" was
    // left standing.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Doubled separators leave one at the end of this piece: "a//b" gives "a/", which the loop
    // below trims to "a".
    std::string_view dir = path.substr(0, slash);
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    // An empty piece means the only separator left is the first byte, so the root is returned as a
    // view of that byte.
    return dir.empty() ? path.substr(0, 1) : dir;
}

std::string_view lastComponent(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// From the last dot to the end, dot included; empty without a dot or when
// the only dot starts the name (".profile").
std::string_view extensionWithDot(std::string_view name) {
    // Looking at the last component alone keeps a dot in a folder's name out of it: "v1.2/readme"
    // has no extension.
    const std::string_view component = lastComponent(name);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return component.substr(dot);
}

// The sign is for ascending order; compareRows applies the direction. Locations are compared
// without folding, so "B" comes before "a" there, while names and types ignore ASCII case.
int compareColumn(ColumnKind column, const TableRow& a, const TableRow& b) {
    switch (column) {
        case ColumnKind::name: return compareBytes(a.name, b.name, true);
        case ColumnKind::location: return compareBytes(directoryOf(a.path), directoryOf(b.path), false);
        case ColumnKind::date: return compareNumbers(a.date_ms, b.date_ms);
        case ColumnKind::size: return compareNumbers(a.size, b.size);
        case ColumnKind::type: return compareBytes(extensionWithDot(a.name), extensionWithDot(b.name), true);
    }
    fatal("compareRows: column outside the set");
}

// ---- Sort ------------------------------------------------------------------------------

constexpr std::size_t kMergeCache = 512;
// Runs of this length are sorted by insertion first, and the merge widths double from it: 16, 32,
// 64 and so on.
constexpr std::size_t kInsertionRun = 16;

// Binds the key, so that one two-argument test serves the insertion sort, the merges and the
// standard bound searches.
struct RowOrder {
    SortKey key;
    bool operator()(const TableRow& a, const TableRow& b) const { return compareRows(key, a, b); }
};

// Shifting stops at the first row that is not strictly after the one being placed, which keeps
// equal rows in their order. Callers pass at least one row.
void insertionSort(TableRow* first, TableRow* last, const RowOrder& before) {
    for (TableRow* i = first + 1; i < last; ++i) {
        // Copied out first because the shift overwrites this slot.
        TableRow row = *i;
        TableRow* j = i;
        for (; j > first && before(row, *(j - 1)); --j) *j = *(j - 1);
        *j = row;
    }
}

// Merges the sorted runs [first, mid) and [mid, last), stably: through the
// cache when one run fits in it, else by splitting both runs around a
// rotation until the pieces do.
void mergeRuns(TableRow* first, TableRow* mid, TableRow* last, std::span<TableRow, kMergeCache> cache,
               const RowOrder& before) {
    const std::size_t left = static_cast<std::size_t>(mid - first);
    const std::size_t right = static_cast<std::size_t>(last - mid);
    // The empty tests must come first, as the two rows compared next would otherwise lie outside
    // the runs. They also end the recursion when a cut leaves one side empty. Runs already in
    // order return without copying.
    if (left == 0 || right == 0 || !before(*mid, *(mid - 1))) return;
    if (left <= kMergeCache) {
        std::copy(first, mid, cache.begin());
        // Writing forward cannot overrun unread right rows, because the cached left run freed as
        // many slots as it has rows. A tie takes the cached left row, which keeps the merge
        // stable.
        TableRow *a = cache.data(), *a_end = cache.data() + left, *b = mid, *out = first;
        while (a < a_end && b < last) *out++ = before(*b, *a) ? *b++ : *a++;
        // Only cached rows can still need placing; leftovers of the right run already stand where
        // they belong.
        std::copy(a, a_end, out);
        return;
    }
    if (right <= kMergeCache) {
        std::copy(mid, last, cache.begin());
        // The mirror case fills from the end, so unread left rows are not overwritten. On a tie
        // the right row is placed first, which puts it behind its equal from the left.
        TableRow *a = mid, *b = cache.data() + right, *out = last;
        while (a > first && b > cache.data()) *--out = before(*(b - 1), *(a - 1)) ? *--a : *--b;
        std::copy_backward(cache.data(), b, out);
        return;
    }
    TableRow *cut_left, *cut_right;
    // Halving the longer run brings the pieces down to cache size: two runs of 1024 split into
    // merges whose left runs are 512. The two searches are not interchangeable: lower_bound leaves
    // right rows equal to the pivot in the back part, upper_bound keeps left rows equal to it in
    // the front part. Swapping them would let equal rows pass each other.
    if (left >= right) {
        cut_left = first + left / 2;
        cut_right = std::lower_bound(mid, last, *cut_left, before);
    } else {
        cut_right = mid + right / 2;
        cut_left = std::upper_bound(first, mid, *cut_right, before);
    }
    // Exchanges the left run's tail with the right run's head. Afterwards nothing before new_mid
    // belongs behind anything after it, so the two sides merge independently.
    TableRow* new_mid = std::rotate(cut_left, mid, cut_right);
    mergeRuns(first, cut_left, new_mid, cache, before);
    mergeRuns(new_mid, cut_right, last, cache, before);
}

// ---- Cells ------------------------------------------------------------------------------

bool isLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr std::int64_t kMsPerDay = 86'400'000;
// 400 × 365 days plus the 97 leap days that the rule above gives in 400 years.
constexpr std::int64_t kDaysPer400Years = 146'097;

// Descriptions use this size too. The row heights are measured in the table font, whose size is
// also 9, so changing one of them alone would make reserved and drawn heights differ.
constexpr float kPillTextSize = 9;

vodi::Font fontSized(vodi::Font f, float size) {
    f.size = size;
    return f;
}

// A label for this frame; the text must outlive the call only.
void showLabel(std::string_view text, const vodi::Options& o, vodi::CallSite site = std::source_location::current()) {
    vodi::LabelWidget label;
    vodi::labelInitNoFmt(label, site, text, {}, o);
    vodi::labelDraw(label);
    vodi::labelDeinit(label);
}

// The default site is evaluated where boxOf is called, so each call in the source passes its own;
// a box opened repeatedly from one line needs id_extra as well. The caller must hand the result to
// boxDeinit once its content is drawn.
vodi::BoxWidget& boxOf(vodi::Direction dir, const vodi::Options& o,
                       vodi::CallSite site = std::source_location::current()) {
    vodi::BoxInitOptions init;
    init.dir = dir;
    return vodi::box(site, init, o);
}

vodi::Corners roundAll(float radius) {
    return vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, radius, radius});
}


}  // namespace

bool compareRows(SortKey key, const TableRow& a, const TableRow& b) {
    // Settled before the direction is looked at, so a descending sort does not move folders to the
    // end.
    if (a.is_folder != b.is_folder) return a.is_folder;
    const int c = compareColumn(key.column, a, b);
    if (c != 0) return key.ascending ? c < 0 : c > 0;
    // Names that differ only in ASCII case compare as 0 and give false both ways round, so a
    // stable sort leaves such rows as they were.
    return compareBytes(a.name, b.name, true) < 0;
}

void sortRows(std::span<TableRow> rows, SortKey key) {
    const RowOrder before{key};
    const std::size_t n = rows.size();
    if (n < 2) return;
    TableRow* base = rows.data();
    for (std::size_t i = 0; i < n; i += kInsertionRun) insertionSort(base + i, base + std::min(n, i + kInsertionRun), before);
    // Holds 512 whole rows in this stack frame, so each 8 bytes added to TableRow cost 4 KB of
    // stack here.
    std::array<TableRow, kMergeCache> cache;
    // With 40 rows the runs are 16, 16 and 8. Width 16 merges the first two and passes over the
    // third, which has no partner; width 32 then merges 32 with 8.
    for (std::size_t width = kInsertionRun; width < n; width *= 2)
        for (std::size_t i = 0; i + width < n; i += 2 * width)
            mergeRuns(base + i, base + i + width, base + std::min(n, i + 2 * width), cache, before);
}

std::string_view formatDate(DateBuffer& buf, std::int64_t ms) {
    if (ms <= 0) return {};
    std::int64_t days = ms / kMsPerDay;
    std::int64_t year = 1970;
    // Whole 400-year cycles first: every cycle has the same length, so the
    // result is the same as counting year by year, without a stored time
    // far in the future costing millions of steps in every frame.
    year += days / kDaysPer400Years * 400;
    // Less than 400 years remain, so the loop below turns at most 399 times. The leap pattern
    // repeats every 400 years, so a cycle may start at 1970 as well as anywhere else.
    days %= kDaysPer400Years;
    for (std::int64_t len = isLeapYear(year) ? 366 : 365; days >= len; len = isLeapYear(year) ? 366 : 365) {
        days -= len;
        ++year;
    }
    static constexpr std::int64_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Needs no bound on month, because days is already less than the year's length. Day 59 of a
    // common year leaves 28 after January and 0 after February, so 1 March; in a leap year 28 is
    // below 29, so 29 February.
    for (;; ++month) {
        const std::int64_t len = month == 1 && isLeapYear(year) ? 29 : kMonthDays[month];
        if (days < len) break;
        days -= len;
    }
    // Even the largest timestamp gives a nine-digit year, 15 bytes in all, which the 16-byte
    // buffer holds.
    FixedText t(buf);
    t.num(static_cast<std::uint64_t>(year), 4).put("-").num(static_cast<std::uint64_t>(month + 1), 2).put("-");
    return t.num(static_cast<std::uint64_t>(days + 1), 2).text();
}

std::string_view formatSize(SizeBuffer& buf, std::uint64_t bytes) {
    FixedText t(buf);
    if (bytes < 1024) return t.num(bytes).put(" B").text();
    static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
    double x = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The second test stops at the last unit, so 5 × 1024 TB reads "5120 TB".
    while (x >= 1024.0 && unit + 1 < std::size(kUnits)) {
        x /= 1024.0;
        ++unit;
    }
    // The cast drops the fraction: 1,048,575 bytes come to just under 1024 and read "1023 KB".
    return t.num(static_cast<std::uint64_t>(x)).put(" ").put(kUnits[unit]).text();
}

std::string_view typeLabel(TypeBuffer& buf, const TableRow& row) {
    if (row.is_folder) return "Folder";
    const std::string_view component = lastComponent(row.name);
    const std::size_t dot = component.rfind('.');
    // A leading dot and a trailing dot both count as no extension. This text and "Folder" are
    // literals that leave buf unwritten, so callers must use the returned view.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return "—";
    // Cut to the buffer's 16 bytes. If 15 letters are followed by a two-byte character, the cut
    // falls inside it, and the loop below drops its first byte to leave 15.
    std::string_view ext = component.substr(dot + 1, buf.size());
    // A cut must not split a character: the label would show a replacement
    // character and log the bad text every frame.
    if (ext.size() < component.size() - dot - 1)
        while (!ext.empty() && (static_cast<unsigned char>(component[dot + 1 + ext.size()]) & 0xC0) == 0x80)
            ext.remove_suffix(1);
    std::size_t n = 0;
    // Only ASCII letters change, byte for byte, so the text cannot outgrow buf.
    for (char c : ext) buf[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return std::string_view(buf.data(), n);
}

void thumbTile(const Palette& palette, bool is_folder, float gravity_y) {
    const auto& p = palette.colors;
    vodi::Options o;
    o.gravity_y = gravity_y;
    o.background = true;
    o.color_fill = is_folder ? p[18] : p[13];
    o.corners = roundAll(3.84f);
    o.min_size_content = vodi::Size{16, 16};
    // The tile's 16 and this gap of 8 make up the 24 by which renderNameCell indents the lines
    // under the name; change them together.
    o.margin = vodi::Rect{0, 0, 8, 0};
    vodi::BoxWidget& tile = boxOf(vodi::Direction::horizontal, o);
    vodi::Options icon;
    icon.min_size_content = vodi::Size{11, 11};
    icon.gravity_x = 0.5f;
    icon.gravity_y = 0.5f;
    icon.color_text = is_folder ? p[17] : p[9];
    if (is_folder)
        vodi::showIcon("folder", kIconFolder, icon);
    else
        vodi::showIcon("document", kIconDocument, icon);
    vodi::boxDeinit(tile);
}

void renderTagPills(const Palette& palette, std::span<const std::string> tags) {
    const auto& p = palette.colors;
    vodi::FlexBoxWidget& flex = vodi::widgetArenaCreate<vodi::FlexBoxWidget>();
    vodi::flexBoxInit(flex, std::source_location::current());
    vodi::Options pill;
    pill.padding = vodi::Rect{6, 1, 6, 1};
    pill.margin = vodi::Rect{0, 0, 3, 1};
    pill.corners = roundAll(1000);
    pill.background = true;
    pill.color_fill = p[18];
    vodi::Options text;
    text.padding = vodi::Rect{0, 0, 0, 0};
    text.color_text = p[17];
    // Read from the current window's theme, so a face put there by BodyFaceFor would show in the
    // pills too.
    text.font = fontSized(vodi::currentWindow().theme.font_body, kPillTextSize);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // The pills all open at one source line, so the index tells their ids apart, even for
        // repeated tags.
        pill.id_extra = i;
        vodi::BoxWidget& b = boxOf(vodi::Direction::horizontal, pill);
        showLabel(tags[i], text);
        vodi::boxDeinit(b);
    }
    vodi::flexBoxDeinit(flex);
}

void renderNameCell(const Palette& palette, const TableRow& row, std::string_view description,
                    std::span<const std::string> tags, bool show_details, const vodi::Font& font, float text_width) {
    // Lines after the first sit under it, in line with the details; `first`
    // keeps the name's lines and the description's apart.
    auto moreLines = [](std::span<const std::string_view> lines, std::size_t first, vodi::Options o) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            o.id_extra = first + k;
            showLabel(lines[k], o);
        }
    };
    vodi::BoxWidget& cell = boxOf(vodi::Direction::vertical, {});
    vodi::BoxWidget& line = boxOf(vodi::Direction::horizontal, {});
    thumbTile(palette, row.is_folder);
    vodi::Options name;
    name.font = font;
    name.gravity_y = 0.5f;
    name.padding = vodi::Rect{0, 0, 0, 0};
    const std::vector<std::string_view> name_lines = wrapLines(font, row.name, text_width);
    // front() on an empty list would be undefined, so an empty label is drawn when wrapping yields
    // no lines.
    showLabel(name_lines.empty() ? std::string_view{} : name_lines.front(), name);
    // Closed before the details box opens, which puts that box under the line in the vertical cell
    // instead of beside the name.
    vodi::boxDeinit(line);
    const bool more_name = name_lines.size() > 1;
    // A wrapped name needs this box even with details off, since its further lines are drawn
    // there.
    if (show_details || more_name) {
        vodi::Options details;
        details.margin = vodi::Rect{24, 0, 0, 0};
        vodi::BoxWidget& box = boxOf(vodi::Direction::vertical, details);
        if (more_name) {
            // The half gravity centred the first line beside the tile; the stacked lines go
            // without it.
            name.gravity_y.reset();
            moreLines(std::span(name_lines).subspan(1), 0, name);
        }
        if (show_details && !description.empty()) {
            vodi::Options d;
            d.font = descriptionFont(font);
            d.color_text = palette.colors[8];
            d.padding = vodi::Rect{0, 0, 0, 0};
            // A name of three lines used 0 and 1 for its further lines, so starting at 3 cannot
            // repeat an id.
            moreLines(wrapLines(d.font.value(), description, text_width), name_lines.size(), d);
        }
        if (show_details && !tags.empty()) renderTagPills(palette, tags);
        vodi::boxDeinit(box);
    }
    vodi::boxDeinit(cell);
}

std::string_view locationText(std::string_view rel_path) {
    const std::string_view folder = splitVaultPath(rel_path).first;
    return folder.empty() ? std::string_view("(root)") : folder;
}

// rowHeight wraps descriptions with this same font, so the lines it counts are the lines drawn.
vodi::Font descriptionFont(const vodi::Font& font) { return fontSized(font, kPillTextSize); }

std::size_t tagPillLines(const vodi::Font& font, std::span<const std::string> tags, float width) {
    // A pill is its text and 14 of padding and gap.
    constexpr float kPillExtra = 14;
    std::size_t lines = 1;
    float run = 0;
    for (const std::string& tag : tags) {
        const float pill = vodi::fontMeasureText(font, tag).w + kPillExtra;
        // A pill that starts a line stays on it however wide it is, so no empty line is counted.
        // Pills taking 60, 50 and 40 in a width of 100 give two lines: 60, then 50 and 40.
        if (run > 0 && run + pill > width) {
            ++lines;
            run = 0;
        }
        run += pill;
    }
    return lines;
}

float hoverIntensity(vodi::WidgetId id, float target) {
    // The buttons' fade: the same 0.12 s step, stored per id, with a frame
    // asked for while it moves and none once it settled.
    return vodi::hoverFadeStep(id, target >= 1.0f);
}

}  // namespace ridaz
