// Vector icons: a TinyVG drawing tessellated into one mesh fitted into a
// square box, the window's cache of those meshes, and the width an icon
// takes at a height.
//
// Fills become general fills with holes; lines and outlines one straight
// stroke per segment plus a disc at every point, which gives round joins
// and ends. Tessellating is dear, so `renderIcon` keeps each mesh by the
// address of the icon's bytes, the whole-pixel box side and the render
// options, and hands out a placed copy every frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/Color.hpp"
#include "vodi/render/RenderTypes.hpp"
#include "vodi/render/TinyVg.hpp"

namespace ridaz::vodi {

struct Window;

// Drawing units to pixels: offset + p × scale.
struct TvgTransform {
    Point offset;
    Point scale{1, 1};
};

struct TvgDrawOptions {
    std::optional<float> width_override;  // units; replaces every command's line width
    float fringe = 1;                     // anti-aliasing fringe of flat fills
    std::optional<Color> fill_override;   // replaces every fill style
    std::optional<Color> stroke_override; // replaces every line style
    bool skip_fills = false;              // fills draw nothing (a transparent fill override)
};

// What a style paints with, in pixels.
struct TvgPaint {
    TvgStyleKind kind = TvgStyleKind::flat;
    Color flat;            // premultiplied
    Point p0, p1;          // gradient ends, transformed
    Color c0, c1;          // gradient colours, straight
};

// The drawing read and tessellated into one mesh, fitted and centred in a
// side × side box (pixels). Reader errors, OutOfMemory, TooManyVertices when
// its shapes together would need more vertices than 16-bit indices address.
Result<Triangles> buildIconMesh(Window& win, std::span<const std::uint8_t> bytes, float side,
                                const TvgDrawOptions& options);

// The tessellator's steps, for tests.
Color tvgColorToBytes(const TvgColor& c);
Color tvgPaintColorAt(const TvgPaint& paint, Point p);  // straight
// Pixel points of one path segment; the start point first.
std::vector<Point> tvgFlattenSegment(const TvgSegment& segment, const TvgTransform& transform);
// The disc at a stroke's point: its outline, first vertex at angle 2π.
std::vector<Point> tvgDiscOutline(Point center, float radius);

// ---- The window's icons ------------------------------------------------------------

// How an icon is tessellated: the toolkit's icons are all white, tinted when drawn.
struct IconRenderOptions {
    std::optional<float> width_override;
    std::optional<Color> fill_override = kWhite;
    std::optional<Color> stroke_override = kWhite;
};

// FNV-1a over the bytes' address, the box side's IEEE bytes and the options.
std::uint64_t iconMeshKey(std::span<const std::uint8_t> bytes, float side, const IconRenderOptions& options);

// The icon's mesh placed uniformly scaled in the h × h square at the
// rectangle's top-left, a copy the caller owns; none when the icon has
// nothing to draw or could not be built (reported).
std::optional<Triangles> renderIcon(Window& win, std::string_view name, std::span<const std::uint8_t> bytes,
                                    const RectPhysical& rect, const IconRenderOptions& options);

// The same with every vertex colour tinted: each channel c becomes
// floor(c · t / 255), t the same channel of the premultiplied tint. The
// mesh's colours under the last few tints are kept with it.
std::optional<Triangles> renderIcon(Window& win, std::string_view name, std::span<const std::uint8_t> bytes,
                                    const RectPhysical& rect, const IconRenderOptions& options, Color tint);

// The width the icon takes at `height`, by its aspect ratio. TvgError
// (warned) when the header cannot be read.
Result<float> iconWidth(std::string_view name, std::span<const std::uint8_t> bytes, float height);

}  // namespace ridaz::vodi
