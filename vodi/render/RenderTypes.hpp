// Records that drawing operations take and that the core keeps in its render
// commands and caches.
//
// Sections: meshes (Vertex, Triangles), textures and images (Texture,
// ImageSource, Ninepatch), corners, fonts, and the option records of the
// drawing operations (fills, strokes, text, textured quads). The operations
// themselves live beside this file in the rendering layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vodi/core/Color.hpp"
#include "vodi/core/Geometry.hpp"

namespace ridaz::vodi {

// ---- Meshes ---------------------------------------------------------------

// One corner of a triangle: where, in which premultiplied colour, and where in
// the texture (normalised; (0, 0) when drawn without a texture).
struct Vertex {
    Point pos;
    Color col;  // premultiplied: r, g, b already scaled by a / 255
    Point uv;
    friend bool operator==(const Vertex&, const Vertex&) = default;
};

// A triangle mesh: three indices per triangle, so at most 65,536 vertices.
// The mesh owns its arrays; a deferred command keeps its own copy.
struct Triangles {
    std::vector<Vertex> vertexes;
    std::vector<std::uint16_t> indices;
    RectPhysical bounds;  // smallest rectangle around every vertex
};

// ---- Textures and images --------------------------------------------------

enum class TextureInterpolation : std::uint8_t { nearest = 0, linear = 1 };

// A renderer texture, owned by the backend; passed around by value.
struct Texture {
    void* handle = nullptr;  // the backend's own texture
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t format = 0;  // 0: R, G, B, A bytes, premultiplied
    TextureInterpolation interpolation = TextureInterpolation::linear;
    bool wrap_horizontal = false;  // wrap rather than clamp when drawn
    bool wrap_vertical = false;
    friend bool operator==(const Texture&, const Texture&) = default;
};

// One texture pixel: bytes R, G, B, A in memory order, premultiplied.
struct PixelRgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const PixelRgba&, const PixelRgba&) = default;
};
static_assert(sizeof(PixelRgba) == 4, "pixels are handed to the renderer as packed bytes");

// What the backend needs to make a texture; the pixels come beside it.
struct TextureDescription {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t format = 0;  // 0: PixelRgba
    TextureInterpolation interpolation = TextureInterpolation::linear;
    bool wrap_horizontal = false;
    bool wrap_vertical = false;
};

// How a cached image texture is identified and whether it is re-uploaded.
enum class InvalidationStrategy : std::uint8_t { by_pointer = 0, by_content = 1, every_frame = 2 };

// Encoded image bytes (PNG, JPEG, ...); the bytes must outlive their use.
struct ImageFile {
    std::span<const std::uint8_t> bytes;
    std::string_view name;  // for messages only
    TextureInterpolation interpolation = TextureInterpolation::linear;
    InvalidationStrategy invalidation = InvalidationStrategy::by_pointer;
};

// Raw 32-bit RGBA pixels, premultiplied or straight.
struct ImagePixels {
    std::span<const std::uint32_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureInterpolation interpolation = TextureInterpolation::linear;
};

// The four kinds of image, in tag order: encoded file, premultiplied pixels,
// straight pixels, an existing texture.
struct ImagePixelsPma {
    ImagePixels pixels;
};
using ImageSource = std::variant<ImageFile, ImagePixelsPma, ImagePixels, Texture>;

// An image stretched over a rectangle with fixed-size edges.
struct Ninepatch {
    ImageSource image;
    Rect edges;  // insets left (x), top (y), right (w), bottom (h) in image pixels
};

// ---- Corners --------------------------------------------------------------

// theme takes the theme's default corner; square is sharp; round, chamfer and
// the theme kind use rx as radius; nudge and angular use rx across, y down.
enum class CornerKind : std::uint8_t { theme = 0, square = 1, round = 2, chamfer = 3, nudge = 4, angular = 5 };

struct Corner {
    CornerKind kind = CornerKind::square;
    float rx = 0;  // -1 on a theme corner: the theme's value
    float y = 0;
    friend bool operator==(const Corner&, const Corner&) = default;
};

// The four corners, clockwise from the top left.
struct Corners {
    Corner tl;
    Corner tr;
    Corner br;
    Corner bl;
    friend bool operator==(const Corners&, const Corners&) = default;
};

constexpr Corners cornersAll(Corner c) { return Corners{c, c, c, c}; }

// ---- Fonts ----------------------------------------------------------------

enum class FontWeight : std::uint8_t { normal = 0, bold = 1 };
enum class FontStyle : std::uint8_t { normal = 0, italic = 1 };

// Thickness of an underline or strike-through, as a fraction of the M height.
struct FontLine {
    float thick = 0;
    friend bool operator==(const FontLine&, const FontLine&) = default;
};

// A font request. `size` is the height of a capital M. The family is a fixed
// zero-filled field because the font cache key hashes all of its bytes.
struct Font {
    std::array<char, 51> family{};  // up to 50 bytes, zero-terminated
    float size = 9;
    FontWeight weight = FontWeight::normal;
    FontStyle style = FontStyle::normal;
    float line_height_factor = 1.2f;
    std::optional<FontLine> underline;
    std::optional<FontLine> strike;
    friend bool operator==(const Font&, const Font&) = default;
};

// A font of the given family; a longer name is cut to the field's 50 bytes.
constexpr Font fontNamed(std::string_view family, float size, FontWeight weight = FontWeight::normal,
                         FontStyle style = FontStyle::normal, float line_height_factor = 1.2f) {
    Font f;
    for (std::size_t i = 0; i < family.size() && i < 50; ++i) f.family[i] = family[i];
    f.size = size;
    f.weight = weight;
    f.style = style;
    f.line_height_factor = line_height_factor;
    return f;
}

inline std::string_view fontFamily(const Font& f) { return std::string_view(f.family.data()); }

// ---- Options of drawing operations ----------------------------------------

struct FillConvexOptions {
    Color color;                  // straight
    float fade = 0;               // anti-aliased fringe width in pixels; 0 = hard edge
    std::optional<Point> center;  // fan origin instead of the first point
};

enum class EndcapStyle : std::uint8_t { none = 0, square = 1 };

struct StrokeOptions {
    bool after = false;  // draw after the rest of the subwindow (focus rings)
    float thickness = 1;
    Color color;
    bool closed = false;
    EndcapStyle endcap_style = EndcapStyle::none;
};

// One run of text in one font. The text and kerning gate are views: a
// deferred text command keeps copies of its own and points these at them.
struct RenderTextOptions {
    std::string_view text;
    std::optional<std::size_t> sel_start;
    std::optional<std::size_t> sel_end;
    std::optional<std::span<const std::uint32_t>> kern_in;  // kerning gate from measuring
    Font font;                                               // size in natural units
    ScaledRect rs;
    std::optional<Point> origin;  // top-left of the first line; rs.r's when absent
    float rotation = 0;
    Color color;
    std::optional<Color> background_color;
    std::optional<Color> sel_color;  // theme focus colour when absent
    std::optional<bool> kerning;     // window setting when absent
};

struct TextureQuadOptions {
    float rotation = 0;  // radians around the destination's centre
    Corners corners;     // natural units, scaled when drawn; all zero: plain quad
    Rect uv{0, 0, 1, 1};
    std::optional<RectPhysical> uv_reference;  // what uv spans; the destination when absent
    float fade = 0;
    Color color = kWhite;  // modulation; white leaves the texture unchanged
    std::optional<Color> background_color;
};

// An icon's vertex colours under one tint (already under the window alpha).
struct IconTint {
    Color tint;
    std::vector<Color> colors;  // one per vertex of the mesh
};

// A tessellated icon kept in the window's icon mesh cache. An icon is drawn
// in few colours (its rest, hover and press tints), on many rows a frame:
// the tinted colours are kept beside the mesh, the last used first, so that
// a frame copies them instead of tinting every vertex again.
struct IconMesh {
    std::vector<Vertex> vertexes;
    std::vector<std::uint16_t> indices;
    RectPhysical bounds;
    std::vector<IconTint> tints;  // at most kIconTintsKept
};

// The mesh of an outline kept for drawing it again elsewhere: the outline
// and the mesh relative to the outline's first point, solid vertices opaque
// white and the soft edge's transparent.
struct KeptMesh {
    std::vector<Point> outline;
    Triangles mesh;
};

// Tints kept per icon mesh; a fading window's passing tints only cycle through them.
inline constexpr std::size_t kIconTintsKept = 4;

}  // namespace ridaz::vodi
