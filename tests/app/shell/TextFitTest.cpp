// Fitting texts into a width on the scripted backend's fonts: where lines
// break.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/shell/TextFit.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/render/TextMeasure.hpp"

namespace ridaz::test {
namespace {

using TextFit = vodi::test::WindowFixture;

// A name or description wraps after its last word that fits; a run without
// blanks wider than the whole line breaks where one of its words ends (after
// a "/", "-" or "_", before a "."), a single word wider than the line is cut
// where the line ends, and nothing is lost.
TEST_F(TextFit, WrapLinesBreakAfterTheLastWordThatFits) {
    const vodi::Font font = vodi::fontNamed("DejaVu Sans", 9);
    frame(16 * vodi::test::kMs, [&] {
        auto w = [&](std::string_view t) { return vodi::fontMeasureText(font, t).w; };
        struct Row {
            std::string_view text;
            float width;
            std::vector<std::string_view> want;
        } rows[] = {
            {"Lease 2025.pdf", w("Lease 2025.pdf"), {"Lease 2025.pdf"}},
            {"Lease 2025.pdf", w("Lease 2025.pd"), {"Lease", "2025.pdf"}},
            {"Filed online, refund expected", w("Filed online, refund") - 0.5f, {"Filed online,", "refund expected"}},
            {"Filed online, refund expected", std::max({w("Filed"), w("online,"), w("refund"), w("expected")}),
             {"Filed", "online,", "refund", "expected"}},
            {"Electricity", w("Electri") + 0.5f, {"Electri", "city"}},
            // A folder path breaks after a separator, not inside a name.
            {"Incoming/docs-import", w("Incoming/doc") + 0.5f, {"Incoming/", "docs-import"}},
            // A name without blanks breaks where one of its words ends.
            {"xserver-xorg-video-intel.copyright", w("xserver-xorg-video-inte") + 0.5f,
             {"xserver-xorg-video-", "intel.copyright"}},
            {"Steuer_Bescheid_2023.pdf", w("Steuer_Bescheid_20") + 0.5f, {"Steuer_Bescheid_", "2023.pdf"}},
            {"libxml2.copyright", w("libxml2.copy") + 0.5f, {"libxml2", ".copyright"}},
            {"first\nsecond", 1000, {"first", "second"}},
            {"", 100, {}},
        };
        for (const Row& row : rows) {
            const std::vector<std::string_view> lines = wrapLines(font, row.text, row.width);
            EXPECT_EQ(lines, row.want) << row.text << " in " << row.width;
            for (std::string_view line : lines) EXPECT_LE(w(line), row.width + 0.01f) << line;
        }
        // Narrower than one character still moves on, a character a line.
        EXPECT_EQ(wrapLines(font, "ab", 1).size(), 2u);
    });
}

}  // namespace
}  // namespace ridaz::test
