// gui.json: the exact text written, the reading rules, and the faults that
// would lose the user's pending edits (a damaged file, a damaged entry, a
// large import, a save while a job holds entries).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/AppState.hpp"
#include "app/shell/GuiSettings.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::FakeEnvironment;
using test::TempDir;

using test::fileMode;
using test::readFile;

// Tests the settings at two levels. The write and parse tests work on strings alone, while the
// file tests run saveGuiSettings and readGuiSettings against a real folder. Both of those find
// gui.json through HOME in app.vault.env, so that environment has to be set before either is
// called. A restart is imitated by a second AppState that reads what the first one saved, from a
// copy in another home or from the same home.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A home folder with its settings folder and an AppState that looks there.
struct SettingsHome {
    TempDir home;
    // Must stay below home, as must file: members are built in the order they are declared, and
    // both take their first value from home.path.
    FakeEnvironment vars{{"HOME", home.path}};
    AppState app;
    std::string file = home.path + "/.ridaz/gui.json";

    SettingsHome() { app.vault.env = vars.env(); }
    // Puts any text in place without going through saveGuiSettings, so a test can plant a damaged
    // file. A failed ASSERT here returns from this helper only; the calling test is marked as
    // failed but runs on.
    void write(std::string_view text) {
        ASSERT_TRUE(makeDirectories(home.path + "/.ridaz", 0700));
        ASSERT_TRUE(replaceFile(file, text, 0600));
    }
};

// The values are spelled out instead of compared with GuiSettings{}, so changing a default in the
// struct fails here.
void expectDefaults(const AppState& app) {
    EXPECT_TRUE(app.settings.auto_sync);
    EXPECT_EQ(app.settings.auto_sync_interval_s, 10u);
    EXPECT_FALSE(app.settings.show_dotfiles);
    EXPECT_EQ(app.settings.theme_pref, ThemePref::system);
    EXPECT_FALSE(app.settings.wizard_offered);
    EXPECT_FALSE(app.settings.intro_offered);
    EXPECT_TRUE(app.pending_meta.empty());
}

TEST(GuiSettingsWrite, DefaultsGiveTheDocumentedText) {
    // The whole text is compared, which also fixes the key order, the two-space indent, the empty
    // list on one line and the absence of a final newline.
    EXPECT_EQ(writeGuiSettingsJson(GuiSettings{}, {}),
              "{\n"
              "  \"auto_sync\": true,\n"
              "  \"auto_sync_interval_s\": 10,\n"
              "  \"show_dotfiles\": false,\n"
              "  \"theme_pref\": \"system\",\n"
              "  \"wizard_offered\": false,\n"
              "  \"intro_offered\": false,\n"
              "  \"pending_meta\": []\n"
              "}");
}

TEST(GuiSettingsWrite, EntriesAndNonUtf8BytesStandOneToALine) {
    // A JSON string cannot carry bytes that are not UTF-8, so such a text is written as a list of
    // byte values: "In/a\xff" becomes 73, 110, 47, 97, 255. The choice is made for each string by
    // itself, so the tag "x" stays a string beside "\xfe", which becomes [254].
    PendingMeta entry = makePendingMeta("In/a\xff", false, "", {"x", "\xfe"});
    EXPECT_EQ(writeGuiSettingsJson(GuiSettings{false, 30, true, ThemePref::dark, true, true}, {&entry}),
              "{\n"
              "  \"auto_sync\": false,\n"
              "  \"auto_sync_interval_s\": 30,\n"
              "  \"show_dotfiles\": true,\n"
              "  \"theme_pref\": \"dark\",\n"
              "  \"wizard_offered\": true,\n"
              "  \"intro_offered\": true,\n"
              "  \"pending_meta\": [\n"
              "    {\n"
              "      \"rel\": [\n"
              "        73,\n        110,\n        47,\n        97,\n        255\n"
              "      ],\n"
              "      \"is_dir\": false,\n"
              "      \"description\": \"\",\n"
              "      \"tags\": [\n"
              "        \"x\",\n"
              "        [\n          254\n        ]\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(GuiSettingsRead, ValuesByTheReadingRules) {
    struct Row {
        const char* name;
        const char* text;
        // When false the whole document must be refused, and the interval and theme of the row are
        // not looked at.
        bool valid;
        std::uint32_t interval;
        ThemePref theme;
    };
    // A number may also come in quotes, but a sign, a fraction or a value past 32 bits refuses the
    // document. So do a repeated key and a theme name in the wrong case, while an unknown key is
    // passed over.
    const Row rows[] = {
        {"empty object", "{}", true, 10, ThemePref::system},
        {"interval below range", R"({"auto_sync_interval_s": 5})", true, 10, ThemePref::system},
        {"interval above range", R"({"auto_sync_interval_s": 1000})", true, 300, ThemePref::system},
        {"interval as string", R"({"auto_sync_interval_s": "20"})", true, 20, ThemePref::system},
        {"interval at 32-bit max", R"({"auto_sync_interval_s": 4294967295})", true, 300, ThemePref::system},
        {"interval past 32 bits", R"({"auto_sync_interval_s": 4294967296})", false, 0, {}},
        {"negative interval", R"({"auto_sync_interval_s": -1})", false, 0, {}},
        {"fractional interval", R"({"auto_sync_interval_s": 2.5})", false, 0, {}},
        {"signed string", R"({"auto_sync_interval_s": "+20"})", false, 0, {}},
        {"theme by number", R"({"theme_pref": 2})", true, 10, ThemePref::dark},
        {"theme by quoted number", R"({"theme_pref": "1"})", true, 10, ThemePref::light},
        {"theme by name", R"({"theme_pref": "dark"})", true, 10, ThemePref::dark},
        {"theme name in capitals", R"({"theme_pref": "Dark"})", false, 0, {}},
        {"theme number out of range", R"({"theme_pref": 3})", false, 0, {}},
        {"unknown object skipped", R"({"window": {"w": 3}, "theme_pref": "light"})", true, 10, ThemePref::light},
        {"bool as number", R"({"auto_sync": 1})", false, 0, {}},
        {"duplicate key", R"({"theme_pref": "dark", "theme_pref": "light"})", false, 0, {}},
        {"not an object", "[]", false, 0, {}},
        {"cut short", "{\n  \"auto_sync\": tr", false, 0, {}},
        {"pending not an array", R"({"pending_meta": {}})", false, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = parseGuiSettings(row.text);
        // Has to be an ASSERT, since a valid row dereferences parsed below.
        ASSERT_EQ(parsed.has_value(), row.valid);
        if (!row.valid) continue;
        // Compared after clamping to 10 through 300: 5 gives 10, 1000 gives 300, and 4294967295
        // still fits 32 bits and gives 300.
        EXPECT_EQ(clampAutoSyncInterval(parsed->values.auto_sync_interval_s), row.interval);
        EXPECT_EQ(parsed->values.theme_pref, row.theme);
    }
}

TEST(GuiSettingsRead, ABadPendingEntryIsSkippedAndTheRestTaken) {
    // The first and fourth entries are good. The second has no rel, the third gives a string for
    // is_dir, and the fifth has the number 256 as a tag, which makes the three skipped ones.
    auto parsed = parseGuiSettings(R"({
        "show_dotfiles": true,
        "pending_meta": [
          {"rel": "Incoming/a.pdf", "is_dir": false, "description": "lease", "tags": ["home"]},
          {"is_dir": false, "description": "no rel"},
          {"rel": "Incoming/b", "is_dir": "yes"},
          {"rel": [73, 255], "is_dir": true, "extra": {"x": 1}},
          {"rel": "Incoming/c", "is_dir": false, "tags": [256]}
        ]})");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->values.show_dotfiles);
    EXPECT_EQ(parsed->skipped_entries, 3u);
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_EQ(parsed->entries[0], makePendingMeta("Incoming/a.pdf", false, "lease", {"home"}));
    // The bytes 73 and 255 are "I" and \xff. The unknown key "extra" does not spoil the entry, and
    // the description and tags it leaves out come back empty.
    EXPECT_EQ(parsed->entries[1], makePendingMeta("I\xff", true, "", {}));
}

TEST(GuiSettingsFile, MissingFileLeavesTheDefaults) {
    SettingsHome h;
    readGuiSettings(h.app);
    expectDefaults(h.app);
    // Reading must not create the file either.
    EXPECT_FALSE(exists(h.file));
}

TEST(GuiSettingsFile, SaveThenReadRoundTripsValuesAndEntries) {
    SettingsHome h;
    // Every value set here differs from its default, so one lost on the way would read back as the
    // default and fail. Only wizard_offered keeps its default.
    h.app.settings.auto_sync = false;
    h.app.settings.auto_sync_interval_s = 120;
    h.app.settings.show_dotfiles = true;
    h.app.settings.theme_pref = ThemePref::light;
    h.app.settings.intro_offered = true;
    // Covers what plain JSON text cannot hold as it stands: a byte that is not UTF-8, a quote, a
    // newline and a control character.
    h.app.pending_meta.push_back(makePendingMeta("Incoming/x\x80.txt", false, "d\"esc\n", {"a", "b\x01"}));
    h.app.pending_meta.push_back(makePendingMeta("Taxes", true, "", {}));
    saveGuiSettings(h.app);

    EXPECT_EQ(fileMode(h.file), 0600u);

    SettingsHome again;
    again.write(readFile(h.file));
    readGuiSettings(again.app);
    EXPECT_FALSE(again.app.settings.auto_sync);
    EXPECT_EQ(again.app.settings.auto_sync_interval_s, 120u);
    EXPECT_TRUE(again.app.settings.show_dotfiles);
    EXPECT_EQ(again.app.settings.theme_pref, ThemePref::light);
    EXPECT_FALSE(again.app.settings.wizard_offered);
    EXPECT_TRUE(again.app.settings.intro_offered);
    EXPECT_EQ(again.app.pending_meta, h.app.pending_meta);
}

TEST(GuiSettingsFile, AnUnreadableFileIsKeptAsideNotOverwritten) {
    SettingsHome h;
    const std::string damaged = "{\"auto_sync\": false, \"pending_meta\": [{\"rel\": \"Incoming/a\"";
    h.write(damaged);
    readGuiSettings(h.app);
    // The text held a readable "auto_sync": false before the cut, yet the default true must
    // remain: a damaged file is not taken in part.
    expectDefaults(h.app);
    EXPECT_FALSE(exists(h.file));
    EXPECT_EQ(readFile(h.file + ".corrupt"), damaged);

    // A later save writes a fresh file; a second damaged file takes the next name.
    saveGuiSettings(h.app);
    EXPECT_TRUE(exists(h.file));
    h.write("not json");
    readGuiSettings(h.app);
    // The first copy must keep its own text; reusing its name would destroy the entries set aside
    // earlier.
    EXPECT_EQ(readFile(h.file + ".corrupt"), damaged);
    EXPECT_EQ(readFile(h.file + ".corrupt.1"), "not json");
}

TEST(GuiSettingsFile, TenThousandPendingEntriesSurviveARestart) {
    SettingsHome h;
    for (int i = 0; i < 10000; ++i)
        h.app.pending_meta.push_back(makePendingMeta("Incoming/import/scan-" + std::to_string(i) + ".pdf", false,
                                                     "scanned page " + std::to_string(i), {"scans", "2026"}));
    saveGuiSettings(h.app);
    // Guards the premise of the test: if entries were written so briefly that the file fell below
    // this size, the round trip would prove nothing about large files. A little over 26 bytes per
    // entry is enough to pass it.
    ASSERT_GT(readFile(h.file).size(), 262144u);  // past the limit a settings-only reader would set

    // Uses the environment of the first home, so the saved file itself is read, not a copy.
    AppState restarted;
    restarted.vault.env = h.vars.env();
    readGuiSettings(restarted);
    EXPECT_EQ(restarted.pending_meta, h.app.pending_meta);
}

TEST(GuiSettingsFile, WithoutAnAbsoluteHomeNothingIsReadOrWritten) {
    FakeEnvironment vars{{"HOME", "relative/home"}};
    AppState app;
    app.vault.env = vars.env();
    // Set off its default so that a read falling back to the defaults would show.
    app.settings.show_dotfiles = true;
    saveGuiSettings(app);
    readGuiSettings(app);
    EXPECT_TRUE(app.settings.show_dotfiles);
    // A relative path is resolved from the working directory, which is where a save that accepted
    // this HOME would have left its file.
    EXPECT_FALSE(exists("relative/home/.ridaz/gui.json"));
}

}  // namespace
}  // namespace ridaz
