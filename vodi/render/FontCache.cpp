/*
 * Opens fonts with FreeType, measures their glyphs and packs them into one texture per font for
 * drawing. lookupFontCacheEntry finds or makes the entry for a font; the entry then answers glyph
 * and kerning queries, keeping the results. A glyph outside the inline ASCII table retires the
 * entry's atlas when it is first loaded, and glyphAtlasBuild makes a new one on demand. Glyph uvs
 * are written only while an atlas is rendered, so they must be read after the atlas is built.
 * Everything here shares the face's single glyph slot and current pixel size.
 */
#include "vodi/render/FontCache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/EmbeddedFonts.hpp"
#include "vodi/render/FreetypeError.hpp"

namespace ridaz::vodi {
namespace {

// The error is read only when the status holds one; a code that maps to success is named
// "Unexpected".
std::string ftErrorName(FT_Error e) {
    Status st = freetypeErrorToError(e);
    return std::string(st ? std::string_view("Unexpected") : errorName(st.error()));
}

void warn(std::string_view message) { logVodi(LogLevel::warning, message); }

// Converts without scaling: callers divide FreeType's 26.6 fixed-point values by 64 themselves.
float f32(FT_Pos v) { return static_cast<float>(v); }

bool sameFamily(const Font& a, const Font& b) { return fontFamily(a) == fontFamily(b); }

}  // namespace

Font fontDefault() { return fontNamed("Vera", 10, FontWeight::normal, FontStyle::normal, 1.2f); }

std::string fontFaceName(const Font& font) {
    try {
        std::string name(fontFamily(font));
        if (font.weight == FontWeight::bold) name += " Bold";
        if (font.style == FontStyle::italic) name += " Italic";
        return name;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Hashes the family bytes, size, weight and style; fonts that differ in any other field share an
// entry. sameCacheKeyFields must compare exactly these fields, or the memo and the map would
// disagree about which fonts are the same.
std::uint64_t fontCacheKey(const Font& font) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto feed = [&](std::uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (std::size_t i = 0; i < 50; ++i) feed(static_cast<std::uint8_t>(font.family[i]));
    // The bits of the float are hashed, not its value, and fed lowest byte first, so the key does
    // not depend on the machine's byte order.
    auto size = std::bit_cast<std::uint32_t>(font.size);
    for (int i = 0; i < 4; ++i) feed(static_cast<std::uint8_t>(size >> (8 * i)));
    feed(static_cast<std::uint8_t>(font.weight));
    feed(static_cast<std::uint8_t>(font.style));
    return h;
}

// The backend and the FreeType library must both outlive the entry: the texture is given back
// through the one, and closing the library would already have freed the face.
FontCacheEntry::~FontCacheEntry() {
    if (atlas && backend && backend->textureDestroy) backend->textureDestroy(backend->context, *atlas);
    if (face) FT_Done_Face(face);
}

// Measures at the face's current pixel size and overwrites its glyph slot. The uv is left for
// glyphAtlasRender to fill in.
Result<GlyphInfo> glyphInfoLoad(FontCacheEntry& entry, std::uint32_t codepoint) {
    if (FT_Error e = FT_Load_Char(entry.face, codepoint, FT_LOAD_DEFAULT); e != 0) {
        warn("glyphInfoGet freetype error error." + ftErrorName(e) + " font " + entry.name + " codepoint " +
             std::to_string(codepoint));
        return fail(Error::FontError);
    }
    const FT_Glyph_Metrics& m = entry.face->glyph->metrics;
    float bx = f32(m.horiBearingX) / 64.0f;
    float by = f32(m.horiBearingY) / 64.0f;
    GlyphInfo g;
    g.advance = f32(m.horiAdvance) / 64.0f;
    g.bearing_x = std::floor(bx);
    g.bearing_y = std::floor(by);
    // Rounds outward to whole pixels: with a left bearing of 0.5 and a width of 7, the box runs
    // from 0 to ceil(7.5) = 8 and is 8 wide, where rounding the width alone would give 7 and cut
    // off the last half pixel.
    g.w = std::ceil(f32(m.width) / 64.0f + bx) - std::floor(bx);
    g.h = std::ceil(f32(m.height) / 64.0f + by) - std::floor(by);
    return g;
}

// FreeType reads from the caller's bytes for as long as the face is open and does not copy them,
// so they must outlive the entry.
Result<std::unique_ptr<FontCacheEntry>> fontCacheEntryInit(FT_LibraryRec_* library, std::span<const std::uint8_t> bytes,
                                                           const Font& font) {
    auto entry = std::make_unique<FontCacheEntry>();
    entry->name = fontFaceName(font);
    // FreeType takes the size as a long, which has only 32 bits on some platforms.
    require(bytes.size() < (std::size_t{1} << 31), "Font.Cache.Entry.init: font file of 2 GiB or more");
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = bytes.data();
    args.memory_size = static_cast<FT_Long>(bytes.size());
    if (FT_Error e = FT_Open_Face(library, &args, 0, &entry->face); e != 0) {
        // Keeps the destructor from closing a face that never opened when the entry is dropped on
        // return.
        entry->face = nullptr;
        warn("Font.Cache.Entry.init() freetype error error." + ftErrorName(e) + " trying to FT_Open_Face font " +
             entry->name);
        return fail(Error::FontError);
    }

    // The largest pixel size whose M is at most `size` tall. A size that is
    // not a number or beyond any pixel size FreeType takes is held to the
    // range, so the search stays short and the conversion defined.
    float size = std::isnan(font.size) ? 1.0f : std::clamp(font.size, 1.0f, 65000.0f);
    // Starts above the wanted height because an M is usually shorter than the nominal pixel size.
    // For size 10 the tries run 30, 29, 28 and so on downwards.
    auto pixels = static_cast<FT_UInt>(std::floor(size)) + 20;
    GlyphInfo m;
    for (;; --pixels) {
        if (FT_Error e = FT_Set_Pixel_Sizes(entry->face, pixels, pixels); e != 0) {
            warn("Font.Cache.Entry.init() freetype error error." + ftErrorName(e) +
                 " trying to FT_Set_Pixel_Sizes font " + entry->name);
            return fail(Error::FontError);
        }
        const FT_Size_Metrics& sm = entry->face->size->metrics;
        // The ascender is in font units and y_scale is 16.16 fixed point giving 26.6 pixels, hence
        // both divisors. An ascender of 1900 at a scale of 32768 (one half) gives 950 / 64 =
        // 14.84. The product is taken in 64 bits because a long may be too short for it.
        float ascent = static_cast<float>(std::int64_t{entry->face->ascender} * sm.y_scale) / (65536.0f * 64.0f);
        float descent = static_cast<float>(std::int64_t{entry->face->descender} * sm.y_scale) / (65536.0f * 64.0f);
        // The descender is normally negative, so the subtraction adds the part below the baseline.
        entry->height = ascent - descent;
        entry->ascent = std::trunc(ascent);
        m = RIDAZ_TRY(glyphInfoLoad(*entry, 'M'));
        // An M without height would pass the size test at once and leave a meaningless pixel size,
        // so the font is refused.
        if (m.h <= 0) {
            warn("Font.Cache.Entry.init() freetype error getting M font " + entry->name + " size " +
                 floatScientific(font.size));
            return fail(Error::FontError);
        }
        // Compares with the size as asked for, not the clamped one. For a size below 1 or not a
        // number the test may never hold, and the stop at 1 keeps the search from reaching pixel
        // size 0.
        if (m.h <= font.size || pixels == 1) break;
    }
    entry->pixel_size = pixels;
    entry->m_height = m.h;
    // Runs after the search, since the face now stays at the chosen size. A character the font
    // lacks loads its missing-glyph shape without an error; a real load error fails the whole
    // entry.
    for (std::uint32_t c = 32; c <= 126; ++c) entry->ascii_glyphs[c - 32] = RIDAZ_TRY(glyphInfoLoad(*entry, c));
    return entry;
}

// The returned copy carries no valid uv for a newly loaded glyph; that is set in the stored one
// when the next atlas is rendered.
Result<GlyphInfo> glyphInfoGetOther(FontCacheEntry& entry, std::uint32_t codepoint) {
    if (fontAsciiGlyph(codepoint)) return entry.ascii_glyphs[codepoint - 32];
    if (auto it = entry.glyph_map.find(codepoint); it != entry.glyph_map.end()) return it->second;
    GlyphInfo g = RIDAZ_TRY(glyphInfoLoad(entry, codepoint));
    try {
        entry.glyph_map.emplace(codepoint, g);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // The atlas lacks the new glyph: the next drawing builds one that has it.
    // The old one may still be drawn this frame, so it goes at the next.
    if (entry.atlas) {
        if (entry.texture_trash) {
            try {
                entry.texture_trash->push_back(*entry.atlas);
            } catch (const std::bad_alloc&) {
                logVodi(LogLevel::error, "Texture destroyLater got error.OutOfMemory");
            }
        }
        entry.atlas.reset();
    }
    return g;
}

float fontKernPairOther(FontCacheEntry& entry, std::uint32_t previous, std::uint32_t codepoint) {
    const bool ascii = fontAsciiGlyph(previous) && fontAsciiGlyph(codepoint);
    // The order of the two counts: the previous codepoint fills the upper half, so AV and VA are
    // separate pairs.
    const std::uint64_t pair = std::uint64_t{previous} << 32 | codepoint;
    // ASCII pairs are not looked up here, only stored below; a caller that wants the kept value
    // reads the table first.
    if (!ascii)
        if (auto it = entry.kerning.find(pair); it != entry.kerning.end()) return it->second;
    FT_UInt left = FT_Get_Char_Index(entry.face, previous);
    FT_UInt right = FT_Get_Char_Index(entry.face, codepoint);
    FT_Vector kern{};
    if (FT_Error e = FT_Get_Kerning(entry.face, left, right, FT_KERNING_DEFAULT, &kern); e != 0) {
        warn("renderText freetype error error." + ftErrorName(e) + " trying to FT_Get_Kerning font " + entry.name +
             " codepoints " + std::to_string(previous) + " " + std::to_string(codepoint));
        // The failure is not stored, so the pair is asked for again next time.
        return 0;
    }
    const float k = f32(kern.x) / 64.0f;
    try {
        if (!ascii) {
            entry.kerning.emplace(pair, k);
        } else {
            if (!entry.ascii_kerning) {
                entry.ascii_kerning = std::make_unique_for_overwrite<float[]>(95 * 95);
                // Not a number marks a pair not asked for yet, because 0 is a proper kerning
                // value.
                std::fill_n(entry.ascii_kerning.get(), 95 * 95, std::numeric_limits<float>::quiet_NaN());
            }
            // One row of 95 for each previous character: A (65) before V (86) lands at 33 * 95 +
            // 54 = 3189.
            entry.ascii_kerning[(previous - 32) * 95 + (codepoint - 32)] = k;
        }
    } catch (const std::bad_alloc&) {
        // Not kept: asked of FreeType again next time.
    }
    return k;
}

// Works in two passes over the same list: the first adds up the measured boxes to size the image,
// the second draws the bitmaps and sets the uvs. Any change to the spacing has to be made in both.
Result<GlyphAtlasImage> glyphAtlasRender(FontCacheEntry& entry) {
    // Inline glyphs by codepoint, then the map's in its (stable) order.
    std::vector<std::pair<std::uint32_t, GlyphInfo*>> glyphs;
    try {
        glyphs.reserve(95 + entry.glyph_map.size());
        for (std::uint32_t c = 32; c <= 126; ++c) glyphs.emplace_back(c, &entry.ascii_glyphs[c - 32]);
        for (auto& [c, g] : entry.glyph_map) glyphs.emplace_back(c, &g);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    const std::size_t n = glyphs.size();
    // Makes the grid roughly square: the 95 ASCII glyphs alone give ceil(9.75) = 10 columns, with
    // 5 glyphs in the tenth row.
    const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));

    float widest = 0, total = 0, row_w = 0, row_h = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The 2 extra texels are the gap that keeps linear filtering from blending in a
        // neighbouring glyph.
        row_w += glyphs[i].second->w + 2;
        row_h = std::max(row_h, glyphs[i].second->h + 2);
        if ((i + 1) % columns == 0) {
            widest = std::max(widest, row_w);
            total += row_h;
            row_w = row_h = 0;
        }
    }
    // Sides of a power of two keep every texel edge exact as a uv. A renderer
    // that turns a glyph's uv back into texels and truncates (the software
    // one does for quads) reads 1.9999 as 1 otherwise: the glyph starts one
    // column left, ends one column short and loses its right edge, the right
    // stem of an H.
    GlyphAtlasImage img;
    // The row left unfinished by the loop still sits in row_w and row_h, so it is counted here. A
    // widest row of 100 becomes 102 with the margin and then 128.
    img.width = std::bit_ceil(static_cast<std::uint32_t>(std::ceil(std::max(widest, row_w))) + 2);
    img.height = std::bit_ceil(static_cast<std::uint32_t>(std::ceil(total + row_h)) + 2);
    img.columns = static_cast<std::uint32_t>(columns);
    try {
        img.pixels.assign(std::size_t{img.width} * img.height, PixelRgba{});
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }

    const float W = static_cast<float>(img.width), H = static_cast<float>(img.height);
    std::int64_t x = 1, y = 1, row_max = 0;
    FT_GlyphSlot slot = entry.face->glyph;
    for (std::size_t i = 0; i < n; ++i) {
        auto [codepoint, info] = glyphs[i];
        // Points at the first texel of the bitmap, one in from the corner of the cell. It is set
        // even if rendering fails below, in which case the glyph shows as blank.
        info->uv = Point{static_cast<float>(x + 1) / W, static_cast<float>(y + 1) / H};
        bool have = true;
        if (FT_Error e = FT_Load_Char(entry.face, codepoint, FT_LOAD_RENDER); e != 0) {
            warn("renderText: freetype error error." + ftErrorName(e) + " trying to FT_Load_Char codepoint " +
                 std::to_string(codepoint));
            have = false;
        } else if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
            // Loading with FT_LOAD_RENDER normally leaves a bitmap already; this covers a slot
            // still holding another format.
            if (FT_Error r = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL); r != 0) {
                warn("renderText freetype error error." + ftErrorName(r) + " trying to FT_Render_Glyph codepoint " +
                     std::to_string(codepoint));
                have = false;
            }
        }
        if (have) {
            const FT_Bitmap& bm = slot->bitmap;
            const std::int64_t pitch = bm.pitch < 0 ? -std::int64_t{bm.pitch} : bm.pitch;
            for (std::int64_t r = 0; r < bm.rows; ++r) {
                // A negative pitch stores the rows bottom-up.
                const unsigned char* row = bm.buffer + (bm.pitch < 0 ? (bm.rows - 1 - r) : r) * pitch;
                std::int64_t py = y + 1 + r;
                // The bitmap may come out larger than the measured box, so texels outside the
                // image are dropped rather than written past the pixel array.
                if (py < 0 || py >= img.height) continue;
                for (std::int64_t c = 0; c < bm.width; ++c) {
                    std::int64_t px = x + 1 + c;
                    if (px < 0 || px >= img.width) continue;
                    // A monochrome bitmap packs eight pixels to a byte, the leftmost in the
                    // highest bit: column 10 is bit 5 of byte 1.
                    std::uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                         ? ((row[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0)
                                         : row[c];
                    // The coverage goes into all four channels, which is white with premultiplied
                    // alpha.
                    img.pixels[static_cast<std::size_t>(py) * img.width + static_cast<std::size_t>(px)] =
                        PixelRgba{v, v, v, v};
                }
            }
            row_max = std::max<std::int64_t>(row_max, bm.rows);
        }
        // Moves on by the measured width, not the bitmap's, so that the columns agree with the
        // first pass.
        x += static_cast<std::int64_t>(std::trunc(info->w)) + 2;
        if ((i + 1) % columns == 0) {
            y += row_max + 2;
            row_max = 0;
            x = 1;
        }
    }
    return img;
}

Result<Texture> glyphAtlasBuild(FontCacheEntry& entry, Window& win) {
    if (entry.atlas) return *entry.atlas;
    GlyphAtlasImage img = RIDAZ_TRY(glyphAtlasRender(entry));
    TextureDescription d;
    d.width = img.width;
    d.height = img.height;
    d.format = 0;
    d.interpolation = TextureInterpolation::linear;
    win.render_stats.textures_created += 1;
    Texture t = RIDAZ_TRY(win.backend.textureCreate(win.backend.context, img.pixels, d));
    // Stored only once the texture exists, so after a failure the next call tries again.
    entry.atlas = t;
    return t;
}

namespace {

// Whether two fonts have the same cache key by having the same fields the
// key is made of, which costs less than hashing them.
bool sameCacheKeyFields(const Font& a, const Font& b) {
    return std::equal(a.family.begin(), a.family.begin() + 50, b.family.begin()) &&
           std::bit_cast<std::uint32_t>(a.size) == std::bit_cast<std::uint32_t>(b.size) && a.weight == b.weight &&
           a.style == b.style;
}

}  // namespace

// Tries the memo of the last hit, then the map, and only then opens a font. The new entry is
// stored under the requested font's key even when its bytes come from a substitute, so the
// substitution is not repeated while the entry stays cached.
Result<FontCacheEntry*> lookupFontCacheEntry(Window& win, const Font& font) {
    FontCacheMemo& memo = win.font_cache_memo;
    if (memo.slot && sameCacheKeyFields(memo.font, font)) {
        // The mark is set on this quick path too, so a memo hit counts as a use just like a map
        // hit.
        memo.slot->used = true;
        return static_cast<FontCacheEntry*>(memo.slot->value.get());
    }
    const std::uint64_t key = fontCacheKey(font);
    if (auto it = win.font_cache.entries.find(key); it != win.font_cache.entries.end()) {
        it->second.used = true;
        memo = FontCacheMemo{font, &it->second};
        return static_cast<FontCacheEntry*>(it->second.value.get());
    }

    const std::string face_name = fontFaceName(font);
    const EmbeddedFontFile* exact = nullptr;
    const EmbeddedFontFile* candidate = nullptr;
    for (const EmbeddedFontFile& e : win.font_database) {
        if (!sameFamily(e.font, font)) continue;
        if (e.font.weight == font.weight && e.font.style == font.style) {
            exact = &e;
            break;
        }
        // Weight matters more than style: an entry of another weight is taken only while there is
        // no candidate, while one of the right weight replaces it. Bold italic asked of a family
        // with normal and bold ends on bold.
        if (e.font.weight != font.weight) {
            if (!candidate) candidate = &e;
        } else {
            candidate = &e;
        }
    }
    std::span<const std::uint8_t> bytes;
    if (exact) {
        bytes = exact->bytes;
    } else if (candidate) {
        warn("Font " + face_name + " not loaded in vodi, using second best " + fontFaceName(candidate->font));
        bytes = candidate->bytes;
    } else {
        warn("Font " + face_name + " not loaded in vodi, using fallback");
        bytes = fontBytesVeraSans();
    }

    auto made = fontCacheEntryInit(static_cast<FT_Library>(win.freetype), bytes, font);
    if (!made) {
        logVodi(LogLevel::error,
                "Font " + face_name + " init got error." + std::string(errorName(made.error())) + ", using fallback");
        // The default font is the last resort: when it cannot be opened either,
        // its error goes to the caller rather than into another retry.
        if (key == fontCacheKey(fontDefault())) return fail(made.error());
        // Goes one level deep at most, because a failure of the default font returns above.
        return lookupFontCacheEntry(win, fontDefault());
    }
    (*made)->texture_trash = &win.texture_trash;
    (*made)->backend = &win.backend;
    try {
        // The shared pointer is made with the real type first, so it remembers to run
        // ~FontCacheEntry even when held as void.
        std::shared_ptr<void> held = std::shared_ptr<FontCacheEntry>(std::move(*made));
        return static_cast<FontCacheEntry*>(trackingPut(win.font_cache, key, std::move(held)).get());
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

}  // namespace ridaz::vodi
