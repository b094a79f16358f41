// Right-to-left text in visual order.
#include <gtest/gtest.h>

#include "app/shell/RtlText.hpp"

namespace ridaz {
namespace {

TEST(RtlDisplayText, ReordersRightToLeftLinesOnly) {
    // Hebrew "shalom" (shin lamed vav mem-final) and Arabic "salam" (sin lam alef mim).
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string shalomVisual = "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9";
    const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
    // Shown right to left in its joined forms: final mim, the lam-alef
    // ligature with the filler that takes the alef's place, initial sin.
    const std::string salamVisual = "\xEF\xBB\xA1\xEF\xBB\xBC\xEF\xBB\xBF\xEF\xBA\xB3";
    struct Row {
        const char* name;
        std::string text;
        std::string want;
    } rows[] = {
        {"plain text", "Invoices 2024", "Invoices 2024"},
        {"accented Latin", "R\xC3\xA9sum\xC3\xA9", "R\xC3\xA9sum\xC3\xA9"},
        {"Hebrew word", shalom, shalomVisual},
        // Left-to-right first: the Latin word stays in front.
        {"mixed line led by Latin", "doc " + shalom, "doc " + shalomVisual},
        // Right-to-left first: the line runs from the right, the Latin word ends up left.
        {"mixed line led by Hebrew", shalom + " doc", "doc " + shalomVisual},
        {"three lines, one Arabic, empty lines kept", "one\n\n" + salam + "\nthree", "one\n\n" + salamVisual + "\nthree"},
        {"not UTF-8", "\xD7\xA9\xFF", "\xD7\xA9\xFF"},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> shown = rtlDisplayText(row.text);
        EXPECT_EQ(shown.value_or(row.text), row.want) << row.name;
        // Nothing to reorder: no copy, the text shows as it is.
        EXPECT_EQ(shown.has_value(), row.want != row.text) << row.name;
    }
}

}  // namespace
}  // namespace ridaz
