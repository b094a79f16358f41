/*
 * Turns encoded images into backend textures and draws them as textured quads and nine-patches. A
 * nine-patch is looked up in the window's cache by a key hashed from its image; on a miss it is
 * decoded, premultiplied, created by the backend and cached, and then each piece goes through
 * `drawTextureQuad`. That function either records the quad or builds, maps, rotates and submits a
 * mesh. The cache and the trash list belong to the window, and a texture that leaves the cache
 * goes to the trash list instead of being destroyed here, because drawing of the current frame may
 * still use it.
 */
#include "vodi/render/Texture.hpp"

#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/RenderFormat.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {

// ---- Cache ---------------------------------------------------------------------

std::optional<Texture> textureGetCached(Window& win, std::uint64_t key) {
    if (Texture* t = trackingGet(win.texture_cache, key)) return *t;
    return std::nullopt;
}

void textureAddToCache(Window& win, std::uint64_t key, Texture texture, std::source_location where) {
    // Shared by both failure paths; the line logged names the key and the place of the caller,
    // which `where` carries in.
    auto failed = [&](Error e) {
        logVodi(LogLevel::error, callSiteLine("textureAddToCache", e,
                                              "Could not add texture with key " + hexId(key) + " to cache", where));
    };
    try {
        // Room for the texture this may replace first, so that once the map
        // holds the new one the old one cannot be lost.
        win.texture_trash.reserve(win.texture_trash.size() + 1);
    } catch (const std::bad_alloc&) {
        failed(Error::OutOfMemory);
        return;
    }
    try {
        // The callback runs for a texture already held under this key. Its `push_back` cannot
        // throw, since the slot was reserved above, so the replaced texture always reaches the
        // trash list.
        trackingPut(win.texture_cache, key, texture, [&](Texture& old) { win.texture_trash.push_back(old); });
    } catch (const std::bad_alloc&) {
        failed(Error::OutOfMemory);
        // Not cached, so nothing else would ever release it; the room made
        // above queues it, and it stays valid for this frame's drawing.
        win.texture_trash.push_back(texture);
    }
}

void textureDestroyLater(Window& win, Texture texture) {
    try {
        win.texture_trash.push_back(texture);
    } catch (const std::bad_alloc&) {
        logVodi(LogLevel::error, "Texture destroyLater got error.OutOfMemory");
    }
}

std::uint64_t imageCacheKey(const ImageFile& image, std::uint32_t width, std::uint32_t height) {
    // Writes the low `n` bytes of `v`, least significant first, so the hashed bytes do not depend
    // on the machine's byte order.
    auto le = [](std::uint64_t v, int n, std::uint8_t* out) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    std::uint64_t h = kFnvOffset;
    if (image.invalidation == InvalidationStrategy::by_content) {
        // Equal bytes at different addresses share one texture, at the price of hashing the whole
        // encoded image on every lookup.
        h = fnv1aBytes(h, image.bytes);
    } else {
        std::uint8_t address[8];
        // Only the address is hashed, so bytes changed in place keep their key and the cached
        // texture goes on being used as it is.
        le(reinterpret_cast<std::uintptr_t>(image.bytes.data()), 8, address);
        h = fnv1aBytes(h, address);
        // The pixels are replaced in the cached texture, which works only while the size stays the
        // same. With the size in the key, an image that changes size gets a new texture instead of
        // a failed count check in `textureUpdate`.
        if (image.invalidation == InvalidationStrategy::every_frame) {
            std::uint8_t size[8];
            le(width, 4, size);
            le(height, 4, size + 4);
            h = fnv1aBytes(h, size);
        }
    }
    // Hashed for every strategy, so one image drawn with two interpolations gets two textures.
    const std::uint8_t interpolation[1] = {static_cast<std::uint8_t>(image.interpolation)};
    return fnv1aBytes(h, interpolation);
}

// ---- Decoding and upload -----------------------------------------------------------

void premultiplyPixels(std::span<PixelRgba> pixels) {
    for (PixelRgba& p : pixels) {
        // floor(c * a / 255) without a division: exact for every byte pair.
        std::uint32_t a = p.a;
        // 32897 / 2^23 is just above 1 / 255. For c = 200 and a = 128 the product 25600 * 32897
        // shifted right by 23 gives 100, as does 25600 / 255 rounded down. The largest product,
        // 255 * 255 * 32897 = 2139127425, still fits 32 bits.
        p.r = static_cast<std::uint8_t>((p.r * a * 32897u) >> 23);
        p.g = static_cast<std::uint8_t>((p.g * a * 32897u) >> 23);
        p.b = static_cast<std::uint8_t>((p.b * a * 32897u) >> 23);
    }
}

Result<DecodedImage> imageTexture(std::string_view name, std::span<const std::uint8_t> bytes) {
    // The decoder takes the length as an `int`, so the cast below needs this limit.
    require(bytes.size() < (std::size_t{1} << 31), "imageTexture: image of 2 GiB or more");
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for four channels whatever the image holds; `channels` receives the image's
    // own count and is not used. The smart pointer releases the decoder's buffer on every return,
    // the one for OutOfMemory included.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4), stbi_image_free);
    if (!decoded) {
        const char* reason = stbi_failure_reason();
        logVodi(LogLevel::warning, "imageTexture stbi_load error on image \"" + std::string(name) +
                                    "\": " + std::string(reason ? reason : "unknown"));
        return fail(Error::StbImageError);
    }
    DecodedImage out;
    try {
        out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // Copies straight RGBA bytes, so `PixelRgba` must keep the decoder's layout of r, g, b, a, one
    // byte each. Premultiplying comes after the copy and works on our own pixels.
    std::memcpy(out.pixels.data(), decoded.get(), out.pixels.size() * sizeof(PixelRgba));
    premultiplyPixels(out.pixels);
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    return out;
}

Result<ImageSize> imageSize(std::string_view name, std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0, channels = 0;
    // Unlike `imageTexture`, a longer input is cut to what an `int` can hold instead of being
    // refused, as only the header is wanted.
    int size = static_cast<int>(std::min<std::size_t>(bytes.size(), std::numeric_limits<int>::max()));
    if (!stbi_info_from_memory(bytes.data(), size, &w, &h, &channels)) {
        const char* reason = stbi_failure_reason();
        logVodi(LogLevel::warning, "imageSize stbi_info error on image \"" + std::string(name) +
                                    "\": " + std::string(reason ? reason : "unknown"));
        return fail(Error::StbImageError);
    }
    return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Status textureUpdate(Window& win, const Texture& texture, std::span<const PixelRgba> pixels) {
    if (pixels.size() != std::size_t{texture.width} * texture.height)
        fatal("Texture size and supplied Content did not match");
    // Bytes in one row: the rows lie directly after each other, without padding.
    std::uint32_t pitch = texture.width * static_cast<std::uint32_t>(sizeof(PixelRgba));
    if (!win.backend.textureUpdate(win.backend.context, texture, pixels, pitch)) return fail(Error::TextureUpdate);
    return {};
}

// ---- Nine-patch -------------------------------------------------------------------------

std::vector<NinepatchPiece> ninepatchPieces(const RectPhysical& r, float s, const Rect& edges, std::uint32_t tw,
                                            std::uint32_t th) {
    // `edges` is used as four insets, not as a rectangle: x is left, y top, w right and h bottom.
    // Multiplied by `s` they become screen lengths.
    const float L = s * edges.x, T = s * edges.y, R = s * edges.w, B = s * edges.h;
    // With s = 2, insets of 10 and r.w = 100, L and R are 20 and the centre is 60 wide. With r.w =
    // 15 both side columns are 15 wide and the centre is 0.
    const float lw = std::min(r.w, L), rw = std::min(r.w, R), cw = std::max(r.w - L - R, 0.0f);
    const float tph = std::min(r.h, T), bh = std::min(r.h, B), ch = std::max(r.h - T - B, 0.0f);
    const float W = static_cast<float>(tw), H = static_cast<float>(th);

    struct Span {
        float pos, len;    // on screen
        float from, to;    // in texture pixels
    };
    // Columns left, centre, right; rows top, middle, bottom.
    const Span col[3] = {{r.x, lw, 0, lw / s}, {r.x + L, cw, edges.x, W - edges.w}, {r.x + r.w - rw, rw, W - rw / s, W}};
    const Span row[3] = {{r.y, tph, 0, tph / s}, {r.y + T, ch, edges.y, H - edges.h}, {r.y + r.h - bh, bh, H - bh / s, H}};
    auto piece = [&](int c, int rr) {
        const Span& x = col[c];
        const Span& y = row[rr];
        // The last two members of the uv rectangle are a width and a height, not the far corner;
        // `drawTextureQuad` reads them that way.
        return NinepatchPiece{RectPhysical{x.pos, y.pos, x.len, y.len},
                              Rect{x.from / W, y.from / H, (x.to - x.from) / W, (y.to - y.from) / H}};
    };
    std::vector<NinepatchPiece> out;
    out.reserve(9);
    if (cw != 0 && ch != 0) out.push_back(piece(1, 1));
    if (cw != 0 && r.h > 0) {
        out.push_back(piece(1, 2));
        out.push_back(piece(1, 0));
    }
    if (r.w > 0 && ch != 0) {
        out.push_back(piece(2, 1));
        out.push_back(piece(0, 1));
    }
    // The corners are added without a check. In a rectangle narrower than both insets together the
    // left and right ones overlap, and the left ones, drawn later, end up on top.
    out.push_back(piece(2, 2));
    out.push_back(piece(0, 2));
    out.push_back(piece(2, 0));
    out.push_back(piece(0, 0));
    return out;
}

namespace {

// The nine-patch's texture from the cache, decoded and made when absent and
// uploaded again every time for images that change every frame.
Result<Texture> ninepatchTexture(Window& win, const ImageFile& image, ImageSize size) {
    // The size read from the header matters to the key only for images that change every frame.
    std::uint64_t key = imageCacheKey(image, size.width, size.height);
    if (std::optional<Texture> cached = textureGetCached(win, key)) {
        if (image.invalidation == InvalidationStrategy::every_frame) {
            // Done on every call that finds the texture cached, so such an image drawn twice in a
            // frame is decoded and uploaded twice.
            DecodedImage decoded = RIDAZ_TRY(imageTexture(image.name, image.bytes));
            RIDAZ_TRY(textureUpdate(win, *cached, decoded.pixels));
        }
        return *cached;
    }
    DecodedImage decoded = RIDAZ_TRY(imageTexture(image.name, image.bytes));
    std::size_t expected = std::size_t{decoded.width} * decoded.height;
    if (decoded.pixels.size() != expected) {
        // A texture made from fewer pixels than its size would read past them.
        logVodi(LogLevel::error, "Texture was created with an incorrect amount of pixels, expected " +
                                     std::to_string(decoded.pixels.size()) + " but got " + std::to_string(expected) +
                                     " (w: " + std::to_string(decoded.width) + ", h: " +
                                     std::to_string(decoded.height) + ")");
        return fail(Error::BackendError);
    }
    // Counted before the backend is asked, so a creation that fails is counted too.
    win.render_stats.textures_created += 1;
    TextureDescription d{decoded.width, decoded.height, 0, image.interpolation, false, false};
    Texture t = RIDAZ_TRY(win.backend.textureCreate(win.backend.context, decoded.pixels, d));
    textureAddToCache(win, key, t);
    return t;
}

}  // namespace

void renderNinepatch(const Ninepatch& ninepatch, const ScaledRect& rs) {
    Window& win = currentWindow();
    const RectPhysical& r = rs.r;
    // A zero scale has to stop here, because `ninepatchPieces` divides by it.
    if (rs.s == 0 || r.w == 0 || r.h == 0) return;
    if (rectEmpty(rectIntersect(r, win.clip_rect))) return;
    const ImageFile* image = std::get_if<ImageFile>(&ninepatch.image);
    if (!image) fatal("renderNinepatch: only encoded image files can be drawn as a nine-patch");
    if (image->bytes.empty()) return;

    // An unreadable header does not end the drawing: the size becomes 0 x 0 and `ninepatchTexture`
    // goes on with it.
    ImageSize size = imageSize(image->name, image->bytes).value_or(ImageSize{});
    Result<Texture> texture = ninepatchTexture(win, *image, size);
    if (!texture) {
        logVodi(LogLevel::error, "renderNinepatch() got error." + std::string(errorName(texture.error())));
        return;
    }
    RectPhysical at = r;
    // Only the origin is rounded; width and height keep their fractions.
    if (win.pixel_snap) {
        at.x = std::round(at.x);
        at.y = std::round(at.y);
    }
    TextureQuadOptions plain;
    for (const NinepatchPiece& p : ninepatchPieces(at, rs.s, ninepatch.edges, texture->width, texture->height)) {
        plain.uv = p.uv;
        if (Status st = drawTextureQuad(win, *texture, ScaledRect{p.dest, rs.s}, plain); !st) {
            logVodi(LogLevel::error, "while drawing ninepatch: error." + std::string(errorName(st.error())) +
                                         ", .{ .r = .{ .x = " + floatShortest(r.x) + ", .y = " + floatShortest(r.y) +
                                         ", .w = " + floatShortest(r.w) + ", .h = " + floatShortest(r.h) +
                                         " }, .s = " + floatShortest(rs.s) + " }");
            return;
        }
    }
}

// ---- Textured quad -----------------------------------------------------------------------

Status drawTextureQuad(Window& win, const Texture& texture, const ScaledRect& rs, const TextureQuadOptions& o) {
    if (rs.s == 0 || rectEmpty(rectIntersect(rs.r, win.clip_rect))) return {};
    // Recorded with the rectangle and options as given, before snapping, corner scaling or window
    // alpha are applied.
    if (!win.render_directly) {
        addRenderCommand(win, TextureCommand{texture, rs, o}, false);
        return {};
    }
    RectPhysical r = rs.r;
    if (win.pixel_snap) {
        r.x = std::round(r.x);
        r.y = std::round(r.y);
    }
    Corners corners = o.corners;
    // Corner radii come in unscaled units while the rectangle is already physical, so a copy of
    // them is brought to the same scale.
    for (Corner* c : {&corners.tl, &corners.tr, &corners.br, &corners.bl}) {
        c->rx *= rs.s;
        c->y *= rs.s;
    }
    PathBuilder outline;
    pathAddRect(outline, r, corners);
    Path path = pathBuild(outline);
    Color color = colorWithWindowAlpha(o.color, win.alpha);
    Triangles mesh = RIDAZ_TRY(pathBuildConvexFillTriangles(path.points, FillConvexOptions{color, o.fade, {}}));

    // By default the texture spans the quad itself. A reference rectangle maps it over another
    // area, and the quad then shows its own part of that.
    const RectPhysical ref = o.uv_reference.value_or(r);
    for (Vertex& v : mesh.vertexes) {
        // Position becomes a share of the reference, then a place in the uv rectangle. With uv.x =
        // 0.25, uv.w = 0.5 and a reference from 100 that is 200 wide, a vertex at 150 gets 0.25 +
        // 0.5 * 50 / 200 = 0.375.
        v.uv.x = o.uv.x + o.uv.w * (v.pos.x - ref.x) / ref.w;
        v.uv.y = o.uv.y + o.uv.h * (v.pos.y - ref.y) / ref.h;
    }
    // Must follow the mapping above, which needs unrotated positions; this way the texture turns
    // with the quad around its centre.
    rotatePoints(mesh, Point{r.x + r.w / 2, r.y + r.h / 2}, o.rotation);

    if (o.background_color) {
        // A copy of the finished mesh gives the background the same outline and rotation. Its
        // vertex colours are multiplied by the background colour, so the tint and the window's
        // alpha act on it as well.
        Triangles under = RIDAZ_TRY(trianglesDupe(mesh));
        const Color bg = premultiply(*o.background_color);
        for (Vertex& v : under.vertexes) {
            v.col.r = static_cast<std::uint8_t>(v.col.r * bg.r / 255);
            v.col.g = static_cast<std::uint8_t>(v.col.g * bg.g / 255);
            v.col.b = static_cast<std::uint8_t>(v.col.b * bg.b / 255);
            v.col.a = static_cast<std::uint8_t>(v.col.a * bg.a / 255);
        }
        // Submitted without a texture, and before the textured mesh so that it lies beneath it.
        RIDAZ_TRY(submitTriangles(win, under, std::nullopt));
    }
    return submitTriangles(win, mesh, texture);
}

}  // namespace ridaz::vodi
