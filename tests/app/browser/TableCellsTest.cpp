// The browser tables' shared pieces: the date, size and type texts, the row
// order under every column both ways (folders first), the stable sort
// against the library's, the Name cell as the frame probe sees it, and the
// hover fade on the test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/browser/TableCells.hpp"
#include "app/shell/Palette.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/Animation.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz {
namespace {

// ---- Cell texts --------------------------------------------------------------------------

TEST(TableCells, FormatDateGivesTheUtcCalendarDate) {
    struct Row {
        std::int64_t ms;
        std::string_view want;
    } rows[] = {
        {0, ""},
        {-1, ""},
        {std::numeric_limits<std::int64_t>::min(), ""},
        {1, "1970-01-01"},
        {86'399'999, "1970-01-01"},
        {86'400'000, "1970-01-02"},
        {951'782'400'000, "2000-02-29"},    // 2000 is a leap year
        {4'107'542'400'000, "2100-03-01"},  // 2100 is not
        {1'700'000'000'000, "2023-11-14"},
        // The largest time there is: its year has nine digits and still fits.
        {std::numeric_limits<std::int64_t>::max(), "292278994-08-17"},
    };
    for (const Row& row : rows) {
        DateBuffer buf;
        EXPECT_EQ(formatDate(buf, row.ms), row.want) << row.ms;
    }
}

TEST(TableCells, FormatDateAgreesWithTheCalendarDayByDay) {
    using namespace std::chrono;
    // Every day from 1970 to 2430: leap days, century years, and more than
    // one 400-year cycle.
    for (std::int64_t day = 0; day < 168'000; ++day) {
        year_month_day ymd{sys_days{days{day}}};
        char want[16];
        std::snprintf(want, sizeof want, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        DateBuffer buf;
        // Late in the day, so a rounding toward the next day would show.
        ASSERT_EQ(formatDate(buf, day * 86'400'000 + 86'399'999), want) << day;
    }
}

TEST(TableCells, FormatSizeGivesWholeUnitsOf1024) {
    struct Row {
        std::uint64_t bytes;
        std::string_view want;
    } rows[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1 KB"},
        {1'048'575, "1023 KB"},
        {1'048'576, "1 MB"},
        {5'000'000'000, "4 GB"},
        {1'099'511'627'776, "1 TB"},
        {std::uint64_t{1} << 63, "8388608 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216 TB"},
    };
    for (const Row& row : rows) {
        SizeBuffer buf;
        EXPECT_EQ(formatSize(buf, row.bytes), row.want) << row.bytes;
    }
}

TEST(TableCells, TypeLabelIsTheExtensionInUpperCase) {
    std::string accents = "x.a";
    for (int i = 0; i < 9; ++i) accents += "\xc3\xa9";  // é: 1 + 18 bytes after the dot
    struct Row {
        std::string name;
        bool folder;
        std::string want;
    } rows[] = {
        {"archive.zip", true, "Folder"},
        {"README", false, "—"},
        {".profile", false, "—"},
        {"notes.", false, "—"},
        {"a.b.tar.gz", false, "GZ"},
        {"report.final.pdf", false, "PDF"},
        {"photo.JpEg", false, "JPEG"},
        {"/scans/x.tiff", false, "TIFF"},
        {"v1.2/README", false, "—"},  // the dot is in a folder's name
        {"long.abcdefghijklmnopqrst", false, "ABCDEFGHIJKLMNOP"},
        // Cut at 16 bytes would split the eighth é: the whole character goes.
        {accents, false, "A\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
    };
    for (const Row& row : rows) {
        TableRow r;
        r.name = row.name;
        r.is_folder = row.folder;
        TypeBuffer buf;
        EXPECT_EQ(typeLabel(buf, r), row.want) << row.name;
    }
}

// ---- Row order ------------------------------------------------------------------------------

struct Entry {
    std::string name, path;
    std::uint64_t size;
    std::int64_t date_ms;
    bool folder;
};

// Two folders and five files: equal sizes, equal types, a file without an
// extension, one whose only dot starts it, names that differ only in case.
const std::vector<Entry> kEntries = {
    {"Zeta", "/v/Zeta", 0, 0, true},
    {"b.PDF", "/v/b.PDF", 300, 2000, false},
    {"README", "/v/README", 5000, 0, false},
    {"alpha", "/v/sub/alpha", 0, 0, true},
    {"A.pdf", "/v/docs/A.pdf", 300, 1000, false},
    {".profile", "/v/.profile", 1, 500, false},
    {"c.txt", "/v/docs/c.txt", 20, 3000, false},
};

std::vector<TableRow> rowsOf(const std::vector<Entry>& entries) {
    std::vector<TableRow> rows;
    for (const Entry& e : entries) {
        TableRow r;
        r.name = e.name;
        r.path = e.path;
        r.size = e.size;
        r.date_ms = e.date_ms;
        r.is_folder = e.folder;
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> namesOf(const std::vector<TableRow>& rows) {
    std::vector<std::string> names;
    for (const TableRow& r : rows) names.emplace_back(r.name);
    return names;
}

TEST(TableCells, SortByEveryColumnBothWaysKeepsFoldersFirst) {
    using Names = std::vector<std::string>;
    struct Row {
        ColumnKind column;
        bool ascending;
        Names want;
    } rows[] = {
        {ColumnKind::name, true, {"alpha", "Zeta", ".profile", "A.pdf", "b.PDF", "c.txt", "README"}},
        {ColumnKind::name, false, {"Zeta", "alpha", "README", "c.txt", "b.PDF", "A.pdf", ".profile"}},
        // By the folder of the path, not folded; the name decides within one folder.
        {ColumnKind::location, true, {"Zeta", "alpha", ".profile", "b.PDF", "README", "A.pdf", "c.txt"}},
        {ColumnKind::location, false, {"alpha", "Zeta", "A.pdf", "c.txt", ".profile", "b.PDF", "README"}},
        // Equal dates (the folders' 0) fall back to the name ascending in both directions.
        {ColumnKind::date, true, {"alpha", "Zeta", "README", ".profile", "A.pdf", "b.PDF", "c.txt"}},
        {ColumnKind::date, false, {"alpha", "Zeta", "c.txt", "b.PDF", "A.pdf", ".profile", "README"}},
        // A.pdf and b.PDF have the same size: name order, either way.
        {ColumnKind::size, true, {"alpha", "Zeta", ".profile", "c.txt", "A.pdf", "b.PDF", "README"}},
        {ColumnKind::size, false, {"alpha", "Zeta", "README", "A.pdf", "b.PDF", "c.txt", ".profile"}},
        // No extension (README, .profile) before ".pdf"; ".PDF" ties with ".pdf".
        {ColumnKind::type, true, {"alpha", "Zeta", ".profile", "README", "A.pdf", "b.PDF", "c.txt"}},
        {ColumnKind::type, false, {"alpha", "Zeta", "c.txt", "A.pdf", "b.PDF", ".profile", "README"}},
    };
    for (const Row& row : rows) {
        std::vector<TableRow> table = rowsOf(kEntries);
        sortRows(table, SortKey{row.column, row.ascending});
        EXPECT_EQ(namesOf(table), row.want)
            << "column " << static_cast<int>(row.column) << (row.ascending ? " ascending" : " descending");
    }
}

TEST(TableCells, NamesFoldOnlyAsciiLetters) {
    const std::vector<Entry> entries = {{"\xc3\xa9" "clair", "/v/e1", 0, 0, false},  // éclair
                                        {"\xc3\x89" "clair", "/v/e2", 0, 0, false},  // Éclair
                                        {"ECLAIR", "/v/e3", 0, 0, false},
                                        {"eclair", "/v/e4", 0, 0, false}};
    std::vector<TableRow> rows = rowsOf(entries);
    const SortKey byName{ColumnKind::name, true};
    // É (c3 89) and é (c3 a9) differ: the bytes decide, in either direction of the test.
    EXPECT_TRUE(compareRows(byName, rows[1], rows[0]));
    EXPECT_FALSE(compareRows(byName, rows[0], rows[1]));
    // ECLAIR and eclair are equal: neither goes first, and a sort keeps them as built.
    EXPECT_FALSE(compareRows(byName, rows[2], rows[3]));
    EXPECT_FALSE(compareRows(byName, rows[3], rows[2]));
    sortRows(rows, byName);
    EXPECT_EQ(namesOf(rows), (std::vector<std::string>{"ECLAIR", "eclair", "\xc3\x89" "clair", "\xc3\xa9" "clair"}));
}

// Many rows with many ties: the merge through the cache, and the split
// around a rotation once both runs outgrow it, give the library's stable
// order exactly.
TEST(TableCells, SortRowsIsTheStableOrderOfCompareRows) {
    std::mt19937 rng(29);
    std::vector<Entry> entries;
    for (int i = 0; i < 5000; ++i) {
        std::string name(1, static_cast<char>("aAbB"[rng() % 4]));
        name += rng() % 2 ? ".pdf" : ".TXT";
        entries.push_back({name, "/v/" + std::to_string(rng() % 3) + "/" + std::to_string(i), rng() % 4,
                           static_cast<std::int64_t>(rng() % 3), rng() % 10 == 0});
    }
    for (ColumnKind column : {ColumnKind::name, ColumnKind::location, ColumnKind::date, ColumnKind::size,
                              ColumnKind::type}) {
        for (bool ascending : {true, false}) {
            const SortKey key{column, ascending};
            std::vector<TableRow> mine = rowsOf(entries), theirs = rowsOf(entries);
            sortRows(mine, key);
            std::stable_sort(theirs.begin(), theirs.end(),
                             [key](const TableRow& a, const TableRow& b) { return compareRows(key, a, b); });
            std::vector<std::string_view> a, b;
            for (const TableRow& r : mine) a.push_back(r.path);
            for (const TableRow& r : theirs) b.push_back(r.path);
            EXPECT_EQ(a, b) << "column " << static_cast<int>(column) << " ascending " << ascending;
        }
    }
}

TEST(TableCellsDeath, AColumnOutsideTheSetStops) {
    const std::vector<Entry> entries = {{"a", "/v/a", 0, 0, false}, {"b", "/v/b", 0, 0, false}};
    std::vector<TableRow> rows = rowsOf(entries);
    EXPECT_DEATH(compareRows(SortKey{static_cast<ColumnKind>(5), true}, rows[0], rows[1]), "column outside");
}

// ---- Drawn cells -----------------------------------------------------------------------

struct Cells : vodi::test::WindowFixture {
    vodi::FrameProbe probe;
    vodi::TextDisplayHook saved_hook = vodi::text_display_hook;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
        themeApply(win, false);
    }
    void TearDown() override {
        vodi::text_display_hook = saved_hook;
        vodi::reduce_motion = false;
    }

    // The colour of the text drawn as `text` in the last frame.
    std::optional<vodi::Color> colorOf(std::string_view text) const {
        for (const vodi::RecordedDraw& d : backend.draws)
            if (d.kind == vodi::RenderCommandKind::text && d.text == text) return d.color;
        return std::nullopt;
    }
};

TEST_F(Cells, NameCellShowsTileNameDescriptionAndPillsThroughTheDisplayHook) {
    vodi::text_display_hook = [](std::string_view t) -> std::optional<std::string> {
        return "<" + std::string(t) + ">";
    };
    const std::vector<std::string> tags = {"tax", "2023"};
    TableRow file;
    file.name = "return.pdf";
    file.description = "Filed in March";
    file.tags = tags;
    const vodi::Font font = vodi::fontNamed("DejaVu Sans", 9);
    auto draw = [&](bool details) {
        frame(16 * vodi::test::kMs, [&] {
            backend.draws.clear();
            renderNameCell(palette_current, file, file.description, file.tags, details, font, 400);
        });
    };
    draw(true);
    draw(true);  // laid out with last frame's sizes
    const auto& p = palette_current.colors;
    EXPECT_NE(vodi::probeFind(probe, "Icon", "document"), nullptr);
    EXPECT_NE(vodi::probeFind(probe, "Label", "<return.pdf>"), nullptr);
    EXPECT_EQ(colorOf("<Filed in March>"), p[8]);
    EXPECT_EQ(colorOf("<tax>"), p[17]);
    EXPECT_EQ(colorOf("<2023>"), p[17]);
    EXPECT_EQ(vodi::probeCount(probe, "FlexBox"), 1u);
    // The pills go in list order, left to right on one line.
    const vodi::ProbeWidget* tax = vodi::probeFind(probe, "Label", "<tax>");
    const vodi::ProbeWidget* year = vodi::probeFind(probe, "Label", "<2023>");
    ASSERT_TRUE(tax && year);
    EXPECT_LT(tax->rect.x, year->rect.x);
    EXPECT_EQ(tax->rect.y, year->rect.y);
    // Under the name, indented past the tile.
    const vodi::ProbeWidget* name = vodi::probeFind(probe, "Label", "<return.pdf>");
    EXPECT_GT(tax->rect.y, name->rect.y);

    draw(false);
    EXPECT_EQ(vodi::probeFind(probe, "Label", "<Filed in March>"), nullptr);
    EXPECT_EQ(vodi::probeCount(probe, "FlexBox"), 0u);

    TableRow folder;
    folder.name = "Taxes";
    folder.is_folder = true;
    frame(16 * vodi::test::kMs, [&] { renderNameCell(palette_current, folder, {}, {}, false, font, 400); });
    EXPECT_NE(vodi::probeFind(probe, "Icon", "folder"), nullptr);
    EXPECT_EQ(vodi::probeFind(probe, "Icon", "document"), nullptr);
}

// The rule the table reserves row heights by: a pill that does not fit
// after another starts a line; one wider than the room still takes a line
// of its own and does not leave an empty one before it.
TEST_F(Cells, PillLinesCountTheWrapsOfTheTagTexts) {
    const vodi::Font font = vodi::fontNamed("DejaVu Sans", 9);
    frame(16 * vodi::test::kMs, [&] {
        const float tax = vodi::fontMeasureText(font, "tax").w + 14;
        const std::vector<std::string> three = {"tax", "tax", "tax"};
        struct Row {
            std::vector<std::string> tags;
            float width;
            std::size_t want;
        } rows[] = {
            {{}, 100, 1},
            {three, 3 * tax, 1},
            {three, 3 * tax - 0.5f, 2},
            {three, 2 * tax - 0.5f, 3},
            {{"a much longer tag than the room"}, tax, 1},
            {std::vector<std::string>(30, "tax"), 2 * tax, 15},
        };
        for (const Row& row : rows) EXPECT_EQ(tagPillLines(font, row.tags, row.width), row.want) << row.width;
    });
}

TEST_F(Cells, HoverFadesOverTwelveHundredthsAndReversesFromWhereItIs) {
    const vodi::WidgetId row = 0x5eed;
    float v = -1;
    auto step = [&](float target) { return frame(30 * vodi::test::kMs, [&] { v = hoverIntensity(row, target); }); };
    step(0);
    EXPECT_EQ(v, 0);
    step(1);
    EXPECT_NEAR(v, 0.25f, 1e-4);
    EXPECT_EQ(step(1), std::optional<std::uint32_t>(0));  // still moving: another frame is asked for
    EXPECT_NEAR(v, 0.5f, 1e-4);
    // The pointer leaves mid-fade: back down from 0.5, not from 1.
    step(0);
    EXPECT_NEAR(v, 0.25f, 1e-4);
    step(0);
    step(0);
    EXPECT_EQ(v, 0);
}

TEST_F(Cells, ReduceMotionJumpsToTheTargetAndAsksForNoFrames) {
    vodi::reduce_motion = true;
    const vodi::WidgetId row = 0x5eed;
    frame();
    frame();
    for (float target : {1.0f, 0.0f, 1.0f}) {
        float v = -1;
        EXPECT_EQ(frame(30 * vodi::test::kMs, [&] { v = hoverIntensity(row, target); }), std::nullopt);
        EXPECT_EQ(v, target);
    }
}

}  // namespace
}  // namespace ridaz
