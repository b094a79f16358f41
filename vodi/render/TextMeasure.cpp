/*
 * Sizes text by moving a pen over its codepoints, one line at a time, from cached glyph metrics.
 * The work happens in fontMeasureTextExScaled: the plain entry points find the current parent's
 * scale and call it, and multi-line measuring calls it once per line, stepping by the byte count
 * it reports through end_idx. Inside, positions are pixels of the cached font; limits are
 * converted on the way in and results on the way out. The lenient decoder below it consumes at
 * least one byte per step, so loops built on it always advance.
 */
#include "vodi/render/TextMeasure.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "vodi/core/WidgetData.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/FontCache.hpp"

namespace ridaz::vodi {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool continuation(std::uint8_t b, std::uint8_t lo = 0x80, std::uint8_t hi = 0xBF) { return b >= lo && b <= hi; }

// The scale the current parent draws its children at.
float parentScale(Window& win) {
    // Only the returned scale is used, so an empty rectangle is enough to ask with.
    const Widget& p = win.current_parent;
    if (p.ops && p.ops->scaledRectFor) return p.ops->scaledRectFor(p.self, Rect{}).s;
    return win.natural_scale;
}

}  // namespace

// `at` must be below text.size(), since the first byte is read unchecked. The length returned is 1
// to 4 and stays within the text. Bytes E2 82 41 give U+FFFD with length 2, then 41 decodes by
// itself as "A".
Utf8Step utf8DecodeLenient(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::size_t left = text.size() - at;
    const std::uint8_t b0 = byte(at);
    if (b0 < 0x80) return {b0, 1};
    std::uint32_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range
    std::uint32_t cp = 0;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // F0 8F BF BF would spell U+FFFF, which already fits in three bytes.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {kReplacement, 1};
    }
    for (std::uint32_t i = 1; i <= need; ++i) {
        // The maximal ill-formed subsequence ends before the first byte that
        // cannot continue it, or at the end of the text.
        if (i >= left) return {kReplacement, i};
        std::uint8_t b = byte(at + i);
        if (!(i == 1 ? continuation(b, lo, hi) : continuation(b))) return {kReplacement, i};
        // Each continuation byte adds six bits: E2 82 AC goes 2, 82, 20AC in hexadecimal.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1};
}

// The result views either `bytes` or `copy` and lives only as long as that one. `copy` is cleared
// while `bytes` is still needed, so the two must not share storage.
Result<std::string_view> sanitizeUtf8(std::string_view bytes, std::string& copy) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        Utf8Step s = utf8DecodeLenient(bytes, at);
        // A U+FFFD really present in the text decodes to the same value as an error. Length alone
        // cannot separate them, since a cut four-byte sequence also reports 3, so the bytes are
        // compared.
        if (s.codepoint == kReplacement && !(s.length == 3 && bytes.substr(at, 3) == "\xEF\xBF\xBD")) break;
        at += s.length;
    }
    if (at == bytes.size()) return bytes;
    try {
        copy.clear();
        copy.reserve(bytes.size() + 8);
        copy.append(bytes.substr(0, at));
        while (at < bytes.size()) {
            Utf8Step s = utf8DecodeLenient(bytes, at);
            if (s.codepoint == kReplacement) copy.append("\xEF\xBF\xBD");
            else copy.append(bytes.substr(at, s.length));
            at += s.length;
        }
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return std::string_view(copy);
}

Size fontMeasureTextExScaled(Window& win, float s, const Font& font, std::string_view text,
                             const TextMeasureOptions& o) {
    if (o.ascent_out) *o.ascent_out = 10;
    // Set before the early returns, so that on a failed font or glyph a caller stepping by end_idx
    // is done after one answer.
    if (o.end_idx) *o.end_idx = text.size();
    const float p = font.size * s;
    if (p == 0) {
        if (o.ascent_out) *o.ascent_out = 0;
        return {0, 0};
    }
    Font at_pixels = font;
    at_pixels.size = p;
    auto looked = lookupFontCacheEntry(win, at_pixels);
    if (!looked) return {10, 10};
    FontCacheEntry& entry = **looked;

    const bool snap = win.pixel_snap;
    // This is the renderer's glyph scale divided by s. Snapped glyphs are drawn at their cached
    // size; otherwise they are stretched until the M is exactly font.size: size 9 with a cached M
    // of 20 gives 0.45.
    const float u = snap ? 1 / s : font.size / entry.m_height;  // natural units per pixel
    const float limit = o.max_width ? *o.max_width / u : 2'000'000.0f;
    const bool kerning = o.kerning.value_or(win.text_kerning);
    std::size_t kern_in_at = 0;
    // The gate is the byte offset of the next pair worth looking up. With {3, 9}, pairs before
    // offset 3 are skipped, the one at 3 is looked up, then nothing until 9; after the last entry
    // every pair is looked up.
    std::uint32_t threshold = o.kern_in && !o.kern_in->empty() ? (*o.kern_in)[0] : 0;
    std::size_t kern_out_at = 0;
    // Zero marks a free slot, so earlier entries are kept; once the slots are full, further
    // offsets are dropped.
    const auto kernOut = [&](std::uint32_t offset) {
        if (!o.kern_out) return;
        std::span<std::uint32_t> slots = *o.kern_out;
        while (kern_out_at < slots.size() && slots[kern_out_at] != 0) ++kern_out_at;
        if (kern_out_at < slots.size()) slots[kern_out_at++] = offset;
    };

    float pen = 0, lo = 0, hi = 0, width = 0, prev_width = 0;
    // The box starts as the font's own line and only grows, when a glyph reaches above or below
    // it.
    float top = 0, bottom = entry.height, height = entry.height;
    std::size_t consumed = 0;
    std::optional<std::uint32_t> previous;
    std::size_t offset = 0;
    std::size_t stop = text.size();
    while (offset < text.size()) {
        const Utf8Step step = utf8DecodeLenient(text, offset);
        const std::uint32_t c = step.codepoint;
        if (c == '\n') {
            // The newline counts as consumed but not as part of the line: "ab\ncd" reports 3 bytes
            // and a stop offset of 2.
            consumed += 1;
            stop = offset;
            break;
        }
        // A carriage return is drawn as a space of half a space's advance; it
        // is measured the same, never through the face's own glyph for it.
        auto got = glyphInfoGet(entry, c == '\r' ? ' ' : c);
        if (!got && got.error() == Error::FontError) got = glyphInfoGet(entry, kReplacement);
        if (!got) return {10, 10};
        GlyphInfo g = *got;
        if (c == '\r') g.advance = std::round(0.5f * g.advance);

        if (kerning && previous && offset >= threshold) {
            float k = fontKernPair(entry, *previous, c);
            pen += snap ? std::round(k) : k;
            if (o.kern_in && kern_in_at + 1 < o.kern_in->size()) threshold = (*o.kern_in)[++kern_in_at];
            // Only pairs that moved the pen are recorded, so a later pass gated by this list skips
            // the others.
            if (k != 0) kernOut(static_cast<std::uint32_t>(offset));
        }
        const float a = snap ? std::round(g.advance) : g.advance;
        const float left = pen + g.bearing_x;
        lo = std::min(lo, left);
        // The right edge is the ink or the advance, whichever is farther: overhanging glyphs count
        // in full, and so do trailing spaces.
        hi = std::max({hi, left + g.w, pen + a});
        pen += a;
        const float candidate = hi - lo;
        bool last = false;
        if (candidate > limit) {
            // With limit 100 and 94 so far, reaching 104 overshoots by 4 against a shortfall of 6,
            // so the codepoint is kept as the last; at 106 the tie drops it.
            if (!o.closest_end || candidate - limit >= limit - prev_width) {
                // The dropped codepoint is not consumed, yet the stop offset lies past it: its own
                // kern offset may already be recorded, and the list keeps rising.
                stop = offset + step.length;
                break;
            }
            last = true;
        }
        consumed += step.length;
        const float glyph_top = entry.ascent - g.bearing_y;
        top = std::min(top, glyph_top);
        bottom = std::max(bottom, glyph_top + g.h);
        height = bottom - top;
        prev_width = width = candidate;
        previous = c;
        offset += step.length;
        if (last) {
            stop = offset;
            break;
        }
    }
    if (o.end_idx) *o.end_idx = consumed;
    kernOut(static_cast<std::uint32_t>(stop));
    // Shrunk as the renderer shrinks its baseline. The returned height is not, so callers apply
    // the factor themselves.
    if (o.ascent_out)
        *o.ascent_out = u * (font.line_height_factor < 1 ? std::round(entry.ascent * font.line_height_factor)
                                                         : entry.ascent);
    return {u * width, u * height};
}

Size fontMeasureTextEx(const Font& font, std::string_view text, const TextMeasureOptions& options) {
    Window& win = currentWindow();
    return fontMeasureTextExScaled(win, parentScale(win), font, text, options);
}

Size fontMeasureText(const Font& font, std::string_view text) {
    if (text.empty()) return {0, fontSizeOfM(font, 1).h};
    Window& win = currentWindow();
    const float s = parentScale(win);
    // Two lines of 20 measure 32 at factor 0.8 and 50 at factor 1.5.
    const float f = font.line_height_factor;
    float width = 0, heights = 0, last = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t used = 0;
        TextMeasureOptions o;
        o.end_idx = &used;
        Size line = fontMeasureTextExScaled(win, s, font, text.substr(at), o);
        width = std::max(width, line.w);
        heights += line.h;
        last = line.h;
        // A final newline belongs to the line it ends, so "a\n" is one line and "\na" is two.
        at += std::max<std::size_t>(used, 1);
    }
    // A factor below 1 shrinks every line; the extra space of one above 1
    // goes between lines, not after the last.
    float height = f < 1 ? f * heights : heights + (f - 1) * (heights - last);
    return {width, height};
}

// A factor above 1 is spacing between lines and leaves a single line alone: an M line of 20 gives
// 16 at 0.8 but still 20 at 1.5, where fontLineHeight gives 30.
Size fontSizeOfM(const Font& font, float wide) {
    Size m = fontMeasureTextEx(font, "M");
    return {wide * m.w, font.line_height_factor < 1 ? m.h * font.line_height_factor : m.h};
}

float fontLineHeight(const Font& font) {
    // The factor applies once: the M line is taken before sizeOfM folds a
    // factor below 1 into it.
    return fontMeasureTextEx(font, "M").h * font.line_height_factor;
}

}  // namespace ridaz::vodi
