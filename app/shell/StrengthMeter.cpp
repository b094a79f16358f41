/*
 * Draws a passphrase's strength as a row of segments with a line of text below. One score from
 * passphraseStrength drives the fill, the colour and the wording, so the three agree. Colours are
 * read from palette_current, so themeApply has to run earlier in the frame.
 */
#include "app/shell/StrengthMeter.hpp"

#include <array>

#include "account/InputChecks.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "core/foundation/Error.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kSegments = 5;
// A palette index, not a segment number.
constexpr std::size_t kEmptySegment = 2;

}  // namespace

std::string_view strengthName(std::uint8_t level) {
    constexpr std::array<std::string_view, kSegments> kNames{"Very weak", "Weak", "Fair", "Strong", "Very strong"};
    require(level < kSegments, "strengthName: level outside 0 to 4");
    return kNames[level];
}

std::size_t strengthPaletteEntry(std::uint8_t level) {
    require(level < kSegments, "strengthPaletteEntry: level outside 0 to 4");
    if (level <= 1) return 23;
    if (level == 2) return 22;
    return 21;
}

void strengthMeter(std::string_view passphrase) {
    if (passphrase.empty()) return;
    const std::uint8_t level = passphraseStrength(passphrase);
    const vodi::Color colour = palette_current.colors[strengthPaletteEntry(level)];

    vodi::Options ro;
    ro.expand = vodi::Expand::horizontal;
    ro.padding = vodi::Rect{0, 4, 0, 0};
    vodi::BoxWidget& row =
        layoutBox(std::source_location::current(), vodi::Direction::horizontal, ro, true);
    for (std::size_t i = 0; i < kSegments; ++i) {
        vodi::Options so;
        // The segment boxes share one source location, so the index is what tells them apart.
        so.id_extra = i;
        so.expand = vodi::Expand::horizontal;
        so.min_size_content = vodi::Size{0, 6};
        so.margin = vodi::Rect{0, 0, 3, 0};
        so.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 3, 3});
        so.background = true;
        // Inclusive, so even level 0 fills one segment; level 2 fills 0, 1 and 2 and leaves 3 and
        // 4 empty.
        so.color_fill = i <= level ? colour : palette_current.colors[kEmptySegment];
        vodi::BoxWidget& segment =
            layoutBox(std::source_location::current(), vodi::Direction::horizontal, so);
        vodi::boxDeinit(segment);
    }
    // Closed before the text is drawn, so the label is not laid out inside the row beside the
    // segments.
    vodi::boxDeinit(row);

    std::string text = "Strength: ";
    text += strengthName(level);
    textLine(std::source_location::current(), text, FontRole::body, 10, strengthPaletteEntry(level));
}

}  // namespace ridaz
