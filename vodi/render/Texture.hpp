// Textures and images: the window's texture cache and the textures waiting
// for destruction, decoding encoded images into premultiplied pixels,
// re-uploading pixels, nine-patch drawing and `drawTextureQuad`, the one
// primitive that puts a texture on screen.
//
// Textures are made and destroyed by the backend; the cache map, the trash
// list and their per-frame sweep live in the Window. A cached texture lives as
// long as something draws it every frame: the window's begin destroys the
// ones not used during the previous frame and everything on the trash list.
//
// Sections: cache, decoding and upload, nine-patch, textured quad.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/WidgetId.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Window;

// ---- Cache ---------------------------------------------------------------------

// FNV-1a 64-bit over bytes, the hash of every cache key of textures, fonts
// and icons; start from kFnvOffset.
constexpr std::uint64_t fnv1aBytes(std::uint64_t h, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
    return h;
}

// The cached texture under `key`, marked used this frame.
std::optional<Texture> textureGetCached(Window& win, std::uint64_t key);

// Caches the texture under `key`, marked used; a texture it replaces is
// queued for destruction. Failures are logged, not returned: the texture is
// then not cached but queued for destruction when there was room, so the
// caller may still draw it this frame and it is not leaked.
void textureAddToCache(Window& win, std::uint64_t key, Texture texture,
                       std::source_location where = std::source_location::current());

// Queues the texture for destruction at the start of the next frame, so it
// stays valid for the rest of this one.
void textureDestroyLater(Window& win, Texture texture);

// The cache key of an encoded image: by the bytes' address, by their content,
// or (re-uploaded every frame) by the address and the image's size; the
// interpolation is the final octet.
std::uint64_t imageCacheKey(const ImageFile& image, std::uint32_t width, std::uint32_t height);

// ---- Decoding and upload -----------------------------------------------------------

struct DecodedImage {
    std::vector<PixelRgba> pixels;  // width x height, premultiplied
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes an encoded image (PNG, JPEG, ...) to premultiplied RGBA pixels.
// StbImageError (logged as a warning, with the decoder's reason),
// OutOfMemory. Input of 2 GiB or more is a programming fault.
Result<DecodedImage> imageTexture(std::string_view name, std::span<const std::uint8_t> bytes);

// Width and height from the image's header, without decoding it.
// StbImageError (logged as a warning, with the decoder's reason).
Result<ImageSize> imageSize(std::string_view name, std::span<const std::uint8_t> bytes);

// Premultiplies straight RGBA pixels in place: floor(c * a / 255), exactly.
void premultiplyPixels(std::span<PixelRgba> pixels);

// Replaces all pixels of the texture; a pixel count other than its width x
// height is a programming fault. TextureUpdate when the backend refuses.
Status textureUpdate(Window& win, const Texture& texture, std::span<const PixelRgba> pixels);

// ---- Nine-patch -------------------------------------------------------------------------

// One of the nine quads: where it goes and which part of the texture it shows.
struct NinepatchPiece {
    RectPhysical dest;
    Rect uv;  // normalised x, y, w, h
};

// The pieces of a nine-patch over `r` (origin already snapped when the window
// snaps) at scale `s`, for a texture of tw x th pixels and insets in texture
// pixels, in drawing order: centre, bottom and top edges, right and left
// edges, then the corners bottom right, bottom left, top right, top left.
// Edges and corners shrink to a rectangle smaller than the insets; pieces
// without width or height along their stretched axis are left out.
std::vector<NinepatchPiece> ninepatchPieces(const RectPhysical& r, float s, const Rect& edges, std::uint32_t tw,
                                            std::uint32_t th);

// Draws the nine-patch over the rectangle, its texture cached by the image's
// key. Only encoded images are accepted; another source is a programming
// fault. Failures are logged; the first failing piece ends the drawing.
void renderNinepatch(const Ninepatch& ninepatch, const ScaledRect& rs);

// ---- Textured quad -----------------------------------------------------------------------

// Draws the texture over `rs` (optionally rounded, rotated, tinted, over a
// solid background), or records it while drawing is deferred. Nothing when
// the scale is 0 or the rectangle lies outside the clip. OutOfMemory,
// BackendError, TooManyVertices.
Status drawTextureQuad(Window& win, const Texture& texture, const ScaledRect& rs, const TextureQuadOptions& options);

}  // namespace ridaz::vodi
