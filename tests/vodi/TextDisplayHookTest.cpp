// The window's text display hook (the application's right-to-left
// reordering) reaches every text the toolkit shows through its own drawing:
// labels and everything built of them, and the text layouts of dialogs and
// tooltips. A label with a selected range and a text entry keep their
// caller's bytes, since their offsets are counted in them. Also the text
// layout's printed spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/PrintText.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// Marks every text that passes through the hook: "name" becomes "<name>", so a draw shows whether
// the hook ran on it.
std::optional<std::string> bracketed(std::string_view t) { return "<" + std::string(t) + ">"; }

// The hook outlives a single test, so its value is taken while the fixture is built, before a test
// body can replace it, and TearDown puts it back.
struct DisplayHook : WindowFixture {
    TextDisplayHook saved = text_display_hook;
    FrameProbe probe;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void TearDown() override { text_display_hook = saved; }

    // Returns the text draws in the order recorded, from every frame since backend.draws was last
    // cleared.
    std::vector<std::string> drawnTexts() const {
        std::vector<std::string> out;
        for (const RecordedDraw& d : backend.draws)
            if (d.kind == RenderCommandKind::text) out.push_back(d.text);
        return out;
    }
    // Compares whole strings, so "name" is not found in a drawn "<name>"; the checks that a raw
    // text is absent depend on this.
    bool drawn(std::string_view text) const {
        const std::vector<std::string> texts = drawnTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(DisplayHook, LabelsButtonsAndLayoutsShowTheHooksTextEntriesTheirOwn) {
    text_display_hook = bracketed;
    // The rest of the array is zero and the entry's text ends at the first zero byte, so it starts
    // with the 5 bytes of "typed". The buffer is declared outside the lambda because both frames
    // use it.
    char entry_buffer[16] = "typed";
    TextEntryInitOptions entry;
    entry.text = TextStorage::ofFixed(std::span<char>(entry_buffer, sizeof entry_buffer));
    // Both frames run this same lambda, so each widget has the same call site, and with it the
    // same id, in both.
    auto draw = [&] {
        LabelWidget plain;
        labelInitNoFmt(plain, std::source_location::current(), "name");
        labelDraw(plain);
        labelDeinit(plain);
        LabelWidget selected;
        LabelInitOptions li;
        // Bytes 0 to 2, the "ma" of "marked". Having a range is what sets this label apart from
        // the plain one above.
        li.sel_start = 0;
        li.sel_end = 2;
        labelInitNoFmt(selected, std::source_location::current(), "marked", li);
        labelDraw(selected);
        labelDeinit(selected);
        (void)button(std::source_location::current(), "Rename");
        TextLayoutWidget& tl = newTextLayout(std::source_location::current());
        textLayoutAddText(tl, "message");
        textLayoutDeinit(tl);
        textEntryDeinit(textEntry(std::source_location::current(), entry));
    };
    // The first frame gives the widgets their minimum sizes; its draws are dropped so that the
    // checks see the second frame alone.
    frame(16 * kMs, draw);
    backend.draws.clear();
    frame(16 * kMs, draw);
    for (const char* text : {"<name>", "<Rename>", "<message>", "marked", "typed"})
        EXPECT_TRUE(drawn(text)) << text;
    // The opposite form of each text must be absent, or a text drawn both with and without the
    // hook would pass.
    for (const char* text : {"name", "<marked>", "message", "<typed>"}) EXPECT_FALSE(drawn(text)) << text;
    EXPECT_NE(probeFind(probe, "Label", "<name>"), nullptr) << "the probe sees what is shown";
}

TEST(PrintText, PlaceholdersTakeTheirArgumentsInOrder) {
    struct Row {
        const char* name;
        std::string_view format;
        std::vector<PrintArg> args;
        Result<std::string> want;
    };
    // Each argument's C++ type decides which placeholder accepts it; nothing is converted. In
    // "{{{s}}}" the first two braces print "{", then {s} prints x, and the last two print "}".
    // 18446744073709551615 is the largest 64-bit unsigned value, which a signed type could not
    // hold.
    const Row rows[] = {
        {"a text and a whole number", "{s} of {d}", {"page", 3}, std::string("page of 3")},
        {"a fraction in its shortest form", "{d} MB", {1.5}, std::string("1.5 MB")},
        {"a negative and a large unsigned", "{d}/{d}", {-2, 18446744073709551615u},
         std::string("-2/18446744073709551615")},
        {"braces doubled print one", "{{{s}}}", {"x"}, std::string("{x}")},
        {"no placeholder, no argument", "plain", {}, std::string("plain")},
        {"an argument missing", "{s} and {s}", {"one"}, fail(Error::BadFormat)},
        {"an argument left over", "{s}", {"one", "two"}, fail(Error::BadFormat)},
        {"a number where a text goes", "{s}", {4}, fail(Error::BadFormat)},
        {"a text where a number goes", "{d}", {"4"}, fail(Error::BadFormat)},
        {"an unknown placeholder", "{q}", {"x"}, fail(Error::BadFormat)},
        {"a lone closing brace", "a}b", {}, fail(Error::BadFormat)},
        {"an unclosed placeholder", "a{s", {"x"}, fail(Error::BadFormat)},
    };
    for (const Row& row : rows) EXPECT_EQ(printText(row.format, row.args), row.want) << row.name;
}

// A printed span is laid out like any other; a format that cannot be printed
// is logged at the caller's line and shown as it stands.
TEST_F(DisplayHook, TheLayoutsFormatPrintsItsSpanOrShowsTheFormat) {
    ridaz::test::LogCapture log;
    auto draw = [&] {
        TextLayoutWidget& tl = newTextLayout(std::source_location::current());
        textLayoutFormat(tl, "{s} of {d}", {"page", 3});
        // One placeholder and no argument: printing fails, and the format itself becomes the span.
        textLayoutFormat(tl, " and {s}", {});
        textLayoutDeinit(tl);
    };
    frame(16 * kMs, draw);
    backend.draws.clear();
    frame(16 * kMs, draw);
    // This test does not install bracketed, so the texts are expected without brackets. Each span
    // must also arrive as a draw of its own, since drawn() matches whole strings.
    EXPECT_TRUE(drawn("page of 3"));
    EXPECT_TRUE(drawn(" and {s}"));
    // Only the file name and the colon are matched, so moving lines here is harmless but renaming
    // the file breaks the check.
    EXPECT_NE(log.lines.find("TextDisplayHookTest.cpp:"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("format got BadFormat: Failed to print"), std::string::npos) << log.lines;
}

}  // namespace
}  // namespace ridaz::vodi::test
