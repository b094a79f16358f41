// The font cache: one opened face at one pixel size per entry, with its glyph
// metrics and its glyph atlas texture.
//
// A `Font` names a face (family, weight, style) in the window's font database
// and a size. Looking it up opens the face at the largest pixel size whose
// capital M is no taller than the size, loads the metrics of the printable
// ASCII glyphs into an inline table (so that common text does no hashing)
// and keeps other glyphs in a map as they are met. The atlas, one texture of
// every glyph known so far, is built by the first drawing that needs it and
// thrown away whenever a new glyph joins the entry.
//
// The core drops entries that went a whole frame without a look-up. Look-up,
// measuring and drawing run on the GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/Backend.hpp"
#include "vodi/render/RenderTypes.hpp"

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace ridaz::vodi {

struct Window;

// Metrics of one glyph in pixels at the entry's pixel size.
struct GlyphInfo {
    Point uv;  // top-left of the glyph's bitmap in the atlas, normalised; 0 until placed
    float advance = 0;
    float bearing_x = 0;  // floor of FreeType's horizontal bearing
    float bearing_y = 0;  // baseline to glyph top, floored
    float w = 0;
    float h = 0;
};

// The font every failed look-up falls back to: "Vera" 10, line height 1.2.
Font fontDefault();

// Family, then " Bold" and " Italic" as the weight and style say.
std::string fontFaceName(const Font& font);

// FNV-1a over the family field's 50 bytes, the size's IEEE bytes (least
// significant first), weight and style. Line height and decorations are not
// part of it, so changing them keeps the entry.
std::uint64_t fontCacheKey(const Font& font);

// One face at one pixel size. Owns the face and the atlas: both are released
// when the entry goes (the atlas through the backend it was made with).
struct FontCacheEntry {
    FontCacheEntry() = default;
    FontCacheEntry(const FontCacheEntry&) = delete;
    FontCacheEntry& operator=(const FontCacheEntry&) = delete;
    ~FontCacheEntry();

    FT_FaceRec_* face = nullptr;
    std::string name;  // face name, for messages
    std::unordered_map<std::uint32_t, GlyphInfo> glyph_map;  // glyphs outside 32..126 met so far
    std::array<GlyphInfo, 95> ascii_glyphs{};                // codepoints 32..126
    std::optional<Texture> atlas;
    float height = 0;    // ascent − descent, unrounded
    float ascent = 0;    // truncated toward zero
    float m_height = 0;  // h of "M"
    std::uint32_t pixel_size = 0;
    // Kerning by (previous << 32 | codepoint): asking FreeType costs two
    // character look-ups and a table search per pair, on every measure.
    std::unordered_map<std::uint64_t, float> kerning;
    // Pairs of printable ASCII by (previous − 32) × 95 + (codepoint − 32),
    // NaN until asked: most text kerns only these, and indexing beats hashing.
    // Made on the first such pair.
    std::unique_ptr<float[]> ascii_kerning;

    // Where a replaced atlas is queued for destruction at the next frame,
    // and the backend that destroys the atlas left when the entry goes.
    std::vector<Texture>* texture_trash = nullptr;
    const Backend* backend = nullptr;
};

// Opens the bytes (face 0) for the font, whose size is in pixels. FontError
// after a warning naming what FreeType refused.
Result<std::unique_ptr<FontCacheEntry>> fontCacheEntryInit(FT_LibraryRec_* library, std::span<const std::uint8_t> bytes,
                                                           const Font& font);

// The metrics of one codepoint through FreeType; FontError after a warning.
Result<GlyphInfo> glyphInfoLoad(FontCacheEntry& entry, std::uint32_t codepoint);

// Printable ASCII, 32..126: the glyphs held in the entry's inline table.
constexpr bool fontAsciiGlyph(std::uint32_t codepoint) { return codepoint - 32 < 95; }

// Other glyphs than the inline ones: looked up, or loaded on first use.
Result<GlyphInfo> glyphInfoGetOther(FontCacheEntry& entry, std::uint32_t codepoint);

// The metrics of a codepoint, loaded on first use. A glyph new to the entry
// queues the atlas for destruction, so that the next drawing rebuilds it
// with the new glyph. FontError, OutOfMemory. Inline, as every measured
// and drawn glyph asks, most of them for the inline table.
inline Result<GlyphInfo> glyphInfoGet(FontCacheEntry& entry, std::uint32_t codepoint) {
    if (fontAsciiGlyph(codepoint)) return entry.ascii_glyphs[codepoint - 32];
    return glyphInfoGetOther(entry, codepoint);
}

// Kerning of a pair not yet in the entry's ASCII table, through the map or
// FreeType.
float fontKernPairOther(FontCacheEntry& entry, std::uint32_t previous, std::uint32_t codepoint);

// Kerning of the pair in pixels, unrounded; 0 when FreeType fails (warned).
inline float fontKernPair(FontCacheEntry& entry, std::uint32_t previous, std::uint32_t codepoint) {
    if (entry.ascii_kerning && fontAsciiGlyph(previous) && fontAsciiGlyph(codepoint)) {
        const float k = entry.ascii_kerning[(previous - 32) * 95 + (codepoint - 32)];
        if (k == k) return k;  // NaN: not asked yet
    }
    return fontKernPairOther(entry, previous, codepoint);
}

// The atlas image: every glyph of the entry as premultiplied white coverage,
// in rows of ceil(sqrt(n)) glyphs, on sides of a power of two so that each
// glyph's uv times the side is its texel exactly. Stores each glyph's uv.
// OutOfMemory.
struct GlyphAtlasImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t columns = 0;
    std::vector<PixelRgba> pixels;  // width × height, row by row
};
Result<GlyphAtlasImage> glyphAtlasRender(FontCacheEntry& entry);

// The entry's atlas texture, made through the window's backend when the
// entry has none. OutOfMemory, or the backend's texture error.
Result<Texture> glyphAtlasBuild(FontCacheEntry& entry, Window& win);

// The entry for a font whose size is in pixels, opened on first use. A face
// missing from the database is replaced by the closest one or the built-in
// face (warned); one that cannot be opened by the default font. The pointer
// is valid until the entry is dropped at a frame's start. OutOfMemory; the
// font error when the default font itself cannot be opened.
Result<FontCacheEntry*> lookupFontCacheEntry(Window& win, const Font& font);

}  // namespace ridaz::vodi
