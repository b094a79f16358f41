// Text measuring: how wide and tall a run of text is drawn, where a line
// breaks at a width limit, and how tall a line is.
//
// Measuring walks the same glyph metrics and kerning as drawing, in the
// physical pixels of the current scale, and answers in natural units, so a
// measured width is the drawn width. It never fails: a zero size measures
// (0, 0), a font or glyph that cannot be had (10, 10).
//
// Text is decoded leniently: a byte sequence that is not UTF-8 measures as
// one U+FFFD per maximal ill-formed subsequence, the same as `sanitizeUtf8`
// makes of it for drawing, while byte offsets keep counting the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Window;

// Every field is optional; the defaults measure the first line whole.
struct TextMeasureOptions {
    std::size_t* end_idx = nullptr;                          // receives the bytes consumed
    std::optional<std::span<const std::uint32_t>> kern_in;   // kerning gate; not empty when given
    std::optional<std::span<std::uint32_t>> kern_out;        // zeroed slots: kerned offsets, then the stop offset
    float* ascent_out = nullptr;                             // the line's ascent, natural units
    std::optional<float> max_width;                          // natural units
    bool closest_end = false;  // keep the codepoint that crosses the limit when it ends closer to it
    std::optional<bool> kerning;  // the window's setting when absent
};

// The first line of `text` (up to a newline or the width limit).
Size fontMeasureTextEx(const Font& font, std::string_view text, const TextMeasureOptions& options = {});

// Every line of `text`: the widest line by the lines' heights spaced by the
// font's line height factor. Empty text is one line of "M" tall.
Size fontMeasureText(const Font& font, std::string_view text);

// `wide` capital M's wide, one line of "M" tall.
Size fontSizeOfM(const Font& font, float wide);

// The distance from one line to the next: a line of "M" times the font's
// line height factor. Every widget that stacks lines uses this one.
float fontLineHeight(const Font& font);

// The same measuring at a given scale (physical pixels per natural unit),
// for callers that know it; the functions above use the current one.
Size fontMeasureTextExScaled(Window& win, float scale, const Font& font, std::string_view text,
                             const TextMeasureOptions& options);

// One decoded codepoint and how many bytes it took. Bytes that are not
// UTF-8 decode as U+FFFD over their maximal ill-formed subsequence, never
// reading past the end.
struct Utf8Step {
    std::uint32_t codepoint = 0;
    std::uint32_t length = 1;
};
Utf8Step utf8DecodeLenient(std::string_view text, std::size_t at);

// `bytes` itself when they are valid UTF-8; otherwise `copy` filled with them,
// every maximal ill-formed subsequence replaced by U+FFFD, and returned.
// OutOfMemory.
Result<std::string_view> sanitizeUtf8(std::string_view bytes, std::string& copy);

}  // namespace ridaz::vodi
