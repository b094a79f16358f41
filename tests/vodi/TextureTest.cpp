// Textures and images: premultiplied decoding, the cache and its sweep,
// cache keys, nine-patch pieces and drawing, and the textured quad.
#include <gtest/gtest.h>

#include <cstring>

#include "RenderFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/render/Texture.hpp"

namespace ridaz::vodi {
namespace {

using test::near;
using test::positions;

// An uncompressed 32-bit TGA image, top row first, from straight RGBA pixels.
std::vector<std::uint8_t> tga(std::uint16_t w, std::uint16_t h, const std::vector<PixelRgba>& pixels) {
    // An 18-byte header, then the pixels. Width and height go in low byte first, so a width of 3
    // gives the bytes 3, 0. The closing 32 is the bits per pixel, and 0x28 combines 8 alpha bits
    // with 0x20, the flag for a top row stored first; without that flag the rows would be read
    // bottom up.
    std::vector<std::uint8_t> out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                  static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 32, 0x28};
    // TGA stores its channels as blue, green, red, alpha, so red and blue change places here.
    for (PixelRgba p : pixels) out.insert(out.end(), {p.b, p.g, p.r, p.a});
    return out;
}

// Opaque pixels come through premultiplying unchanged (100 * 255 / 255 = 100), so tests can look
// for the same grey in the uploaded texture.
std::vector<std::uint8_t> grey(std::uint16_t w, std::uint16_t h) {
    // Widening to size_t before multiplying matters: two 16-bit values are promoted to int, and
    // 65535 * 65535 would overflow it.
    return tga(w, h, std::vector<PixelRgba>(std::size_t{w} * h, PixelRgba{100, 100, 100, 255}));
}

TEST(ImagePixels, PremultiplyIsExactForEveryByte) {
    std::vector<PixelRgba> all;
    // Alpha is the outer loop, so the pair (a, c) lands at index a * 256 + c, which the checking
    // loop below relies on. Red climbs while blue falls, so both channels meet every pairing of
    // value and alpha.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            all.push_back(PixelRgba{static_cast<std::uint8_t>(c), 0, static_cast<std::uint8_t>(255 - c),
                                    static_cast<std::uint8_t>(a)});
    premultiplyPixels(all);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const PixelRgba& p = all[static_cast<std::size_t>(a * 256 + c)];
            // The division truncates rather than rounds: 200 at alpha 128 is 25600 / 255 = 100.39,
            // which must give 100.
            ASSERT_EQ(p.r, c * a / 255) << c << " " << a;
            ASSERT_EQ(p.b, (255 - c) * a / 255) << c << " " << a;
            ASSERT_EQ(p.a, a);
        }
}

TEST(ImagePixels, DecodedImagesArePremultiplied) {
    // Three cases in one row: half alpha turns 255 into 128 and 128 into 64 (16384 / 255 = 64.25),
    // zero alpha clears the colour channels as well, and an opaque pixel is left as it was.
    auto bytes = tga(3, 1, {{255, 128, 0, 128}, {200, 100, 50, 0}, {10, 20, 30, 255}});
    auto img = imageTexture("three", bytes);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 1u);
    EXPECT_EQ(img->pixels, (std::vector<PixelRgba>{{128, 64, 0, 128}, {0, 0, 0, 0}, {10, 20, 30, 255}}));
    auto size = imageSize("three", bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 3u);
    EXPECT_EQ(size->height, 1u);
}

TEST(ImagePixels, UndecodableBytesAreAWarningAndANamedError) {
    // The capture has to exist before the calls whose warnings are searched for. The checked text
    // stops after the colon, so the decoder's own reason may vary.
    ridaz::test::LogCapture log;
    const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5};
    auto img = imageTexture("junk.png", junk);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error(), Error::StbImageError);
    EXPECT_NE(log.lines.find("imageTexture stbi_load error on image \"junk.png\": "), std::string::npos) << log.lines;
    auto size = imageSize("junk.png", junk);
    ASSERT_FALSE(size);
    EXPECT_NE(log.lines.find("imageSize stbi_info error on image \"junk.png\": "), std::string::npos);
}

TEST(ImageCacheKey, ContentKeysShareAndPointerKeysDoNot) {
    auto a = grey(2, 2);
    auto b = a;  // equal bytes elsewhere
    ImageFile fa{a, "a", TextureInterpolation::linear, InvalidationStrategy::by_content};
    ImageFile fb{b, "b", TextureInterpolation::linear, InvalidationStrategy::by_content};
    EXPECT_EQ(imageCacheKey(fa, 2, 2), imageCacheKey(fb, 2, 2));
    // Both vectors are alive, so their storage lies at different addresses and the keys must part,
    // although the bytes are still equal.
    fa.invalidation = fb.invalidation = InvalidationStrategy::by_pointer;
    EXPECT_NE(imageCacheKey(fa, 2, 2), imageCacheKey(fb, 2, 2));
    ImageFile nearest = fa;
    nearest.interpolation = TextureInterpolation::nearest;
    EXPECT_NE(imageCacheKey(fa, 2, 2), imageCacheKey(nearest, 2, 2));
    // With this strategy the height passed in must also affect the key: 2 by 2 and 2 by 3 differ
    // for the same file.
    fa.invalidation = InvalidationStrategy::every_frame;
    EXPECT_NE(imageCacheKey(fa, 2, 2), imageCacheKey(fa, 2, 3));

    // The bytes of the key: FNV-1a over the address, then the interpolation.
    std::uint64_t h = kFnvOffset;
    auto address = reinterpret_cast<std::uintptr_t>(b.data());
    // The address is fed in low byte first, eight bytes in all, which takes a 64-bit uintptr_t.
    // The final 1 is the byte expected for linear interpolation, the mode fb still has. No size
    // enters this hash.
    for (int i = 0; i < 8; ++i) h = (h ^ ((address >> (8 * i)) & 0xff)) * kFnvPrime;
    h = (h ^ 1) * kFnvPrime;
    EXPECT_EQ(imageCacheKey(fb, 0, 0), h);
}

using TextureCache = test::RenderFixture;

// The handle is just a number dressed as a pointer and must not be dereferenced. Different numbers
// let a test tell which texture was cached, trashed or destroyed.
Texture made(std::uintptr_t handle) {
    Texture t;
    t.handle = reinterpret_cast<void*>(handle);
    t.width = t.height = 1;
    return t;
}

TEST_F(TextureCache, ReplacingAKeyQueuesTheOldTexture) {
    begin();
    textureAddToCache(win, 7, made(100));
    // The second add wins the key at once, but the first texture only moves to the trash: it stays
    // undestroyed until the next begin().
    textureAddToCache(win, 7, made(101));
    EXPECT_EQ(textureGetCached(win, 7), made(101));
    EXPECT_EQ(win.texture_trash, std::vector<Texture>{made(100)});
    end();
    begin();  // the trash goes at the start of the next frame
    EXPECT_EQ(backend.destroyed_textures, std::vector<Texture>{made(100)});
    end();
}

TEST_F(TextureCache, ATextureNotDrawnForAWholeFrameIsDestroyed) {
    begin();
    textureAddToCache(win, 7, made(100));
    textureAddToCache(win, 8, made(200));
    end();
    begin();
    EXPECT_TRUE(backend.destroyed_textures.empty());
    // Being added counts as use in the first frame, so nothing goes at the second begin(). The
    // lookup itself marks 8 as used in this frame; 7 gets no lookup and falls to the sweep at the
    // third begin().
    EXPECT_TRUE(textureGetCached(win, 8));  // 8 is drawn, 7 is not
    end();
    begin();
    EXPECT_EQ(backend.destroyed_textures, std::vector<Texture>{made(100)});
    EXPECT_FALSE(textureGetCached(win, 7));
    end();
}

TEST(NinepatchPieces, NineQuadsInDrawingOrder) {
    // The insets are left 4, top 4, right 8 and bottom 2 in image pixels. Scale 2 makes them 8, 8,
    // 16 and 4 on screen, leaving a centre of 100 - 8 - 16 = 76 by 60 - 8 - 4 = 48. The uv values
    // use the unscaled insets over the 32 by 16 image, so the centre spans 32 - 4 - 8 = 20
    // columns.
    auto p = ninepatchPieces({10, 20, 100, 60}, 2, Rect{4, 4, 8, 2}, 32, 16);
    struct Row {
        RectPhysical dest;
        Rect uv;
    } expected[] = {
        {{18, 28, 76, 48}, {4 / 32.f, 4 / 16.f, 20 / 32.f, 10 / 16.f}},    // centre
        {{18, 76, 76, 4}, {4 / 32.f, 14 / 16.f, 20 / 32.f, 2 / 16.f}},     // bottom edge
        {{18, 20, 76, 8}, {4 / 32.f, 0, 20 / 32.f, 4 / 16.f}},             // top edge
        {{94, 28, 16, 48}, {24 / 32.f, 4 / 16.f, 8 / 32.f, 10 / 16.f}},    // right edge
        {{10, 28, 8, 48}, {0, 4 / 16.f, 4 / 32.f, 10 / 16.f}},             // left edge
        {{94, 76, 16, 4}, {24 / 32.f, 14 / 16.f, 8 / 32.f, 2 / 16.f}},     // bottom right
        {{10, 76, 8, 4}, {0, 14 / 16.f, 4 / 32.f, 2 / 16.f}},              // bottom left
        {{94, 20, 16, 8}, {24 / 32.f, 0, 8 / 32.f, 4 / 16.f}},             // top right
        {{10, 20, 8, 8}, {0, 0, 4 / 32.f, 4 / 16.f}},                      // top left
    };
    ASSERT_EQ(p.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_TRUE(near(p[i].dest, expected[i].dest)) << i;
        EXPECT_NEAR(p[i].uv.x, expected[i].uv.x, 1e-6f) << i;
        EXPECT_NEAR(p[i].uv.y, expected[i].uv.y, 1e-6f) << i;
        EXPECT_NEAR(p[i].uv.w, expected[i].uv.w, 1e-6f) << i;
        EXPECT_NEAR(p[i].uv.h, expected[i].uv.h, 1e-6f) << i;
    }
}

TEST(NinepatchPieces, ABoxSmallerThanTheInsetsShowsOnlyCutCorners) {
    // Insets of 8 on both sides leave no room in a box of 6, so the centre and the edges drop out.
    // Each checked corner is cut on its inner side and keeps the outermost 6 pixels of the image:
    // the bottom right starts at 32 - 6 = 26, the top left at 0.
    auto p = ninepatchPieces({0, 0, 6, 6}, 1, Rect{8, 8, 8, 8}, 32, 32);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_TRUE(near(p[0].dest, {0, 0, 6, 6}));  // bottom right, cut to the box
    EXPECT_NEAR(p[0].uv.x, 26 / 32.f, 1e-6f);
    EXPECT_NEAR(p[0].uv.w, 6 / 32.f, 1e-6f);
    EXPECT_TRUE(near(p[3].dest, {0, 0, 6, 6}));  // top left
    EXPECT_NEAR(p[3].uv.x, 0, 1e-6f);
    EXPECT_NEAR(p[3].uv.w, 6 / 32.f, 1e-6f);
}

using Ninepatches = test::RenderFixture;

TEST_F(Ninepatches, DecodedOnceAndDrawnAsNineTexturedQuads) {
    auto bytes = grey(4, 4);
    Ninepatch np{ImageFile{bytes, "grey", TextureInterpolation::nearest, InvalidationStrategy::by_pointer},
                 Rect{1, 1, 1, 1}};
    for (int f = 0; f < 2; ++f) {
        begin();
        renderNinepatch(np, ScaledRect{{10.4f, 10.6f, 40, 30}, 1});
        end();
    }
    // Two frames give one texture but 18 quads, nine for each frame, because the backend's lists
    // keep growing across frames.
    ASSERT_EQ(backend.created_textures.size(), 1u);
    const Texture& t = backend.created_textures[0].texture;
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.interpolation, TextureInterpolation::nearest);
    EXPECT_FALSE(t.wrap_horizontal || t.wrap_vertical);
    EXPECT_EQ(backend.created_textures[0].pixels[0], (PixelRgba{100, 100, 100, 255}));
    ASSERT_EQ(backend.geometry.size(), 18u);
    for (const BackendDraw& d : backend.geometry) EXPECT_EQ(d.texture, t);
    // The centre: the origin snapped to (10, 11), plus the inset of 1.
    EXPECT_EQ(backend.geometry[0].vertexes[0].pos, (Point{11, 12}));
    // An inset of 1 in an image 4 pixels wide puts the centre's first corner at 1 / 4 in both
    // directions.
    EXPECT_EQ(backend.geometry[0].vertexes[0].uv, (Point{0.25f, 0.25f}));
    EXPECT_TRUE(backend.texture_updates.empty());
}

TEST_F(Ninepatches, EqualContentAtTwoAddressesSharesOneTexture) {
    auto a = grey(4, 4);
    auto b = a;
    begin();
    // Both draws fall in one frame, so the second must find the first one's texture through the
    // content key, without waiting for a new frame.
    for (auto* bytes : {&a, &b})
        renderNinepatch(Ninepatch{ImageFile{*bytes, "g", TextureInterpolation::linear, InvalidationStrategy::by_content},
                                  Rect{1, 1, 1, 1}},
                        ScaledRect{{0, 0, 10, 10}, 1});
    end();
    EXPECT_EQ(backend.created_textures.size(), 1u);
}

TEST_F(Ninepatches, EveryFrameImagesAreUploadedAgain) {
    auto bytes = grey(4, 4);
    Ninepatch np{ImageFile{bytes, "g", TextureInterpolation::linear, InvalidationStrategy::every_frame}, Rect{1, 1, 1, 1}};
    for (int f = 0; f < 3; ++f) {
        begin();
        renderNinepatch(np, ScaledRect{{0, 0, 10, 10}, 1});
        end();
    }
    // The first frame creates the texture and the two after it update that same texture, hence one
    // creation and two updates. The pitch is 4 pixels of 4 bytes, 16.
    EXPECT_EQ(backend.created_textures.size(), 1u);
    ASSERT_EQ(backend.texture_updates.size(), 2u);
    EXPECT_EQ(backend.texture_updates[0].pitch, 16u);
}

TEST_F(Ninepatches, NothingForEmptyOrHiddenBoxesAndBadImages) {
    ridaz::test::LogCapture log;
    auto bytes = grey(4, 4);
    const std::vector<std::uint8_t> junk{9, 9, 9};
    begin();
    Ninepatch np{ImageFile{bytes, "g"}, Rect{1, 1, 1, 1}};
    // The image is good for these three draws, so the box alone stops them: scale 0, width 0, and
    // a box that ends at x = -40, left of the window. The fourth draw has a usable box but no
    // image bytes.
    renderNinepatch(np, ScaledRect{{0, 0, 10, 10}, 0});
    renderNinepatch(np, ScaledRect{{0, 0, 0, 10}, 1});
    renderNinepatch(np, ScaledRect{{-50, 0, 10, 10}, 1});
    renderNinepatch(Ninepatch{ImageFile{{}, "empty"}, Rect{}}, ScaledRect{{0, 0, 10, 10}, 1});
    EXPECT_TRUE(backend.created_textures.empty());
    // Undecodable bytes reach the caller as a log line, not as a returned error, and leave no
    // geometry behind.
    renderNinepatch(Ninepatch{ImageFile{junk, "junk"}, Rect{1, 1, 1, 1}}, ScaledRect{{0, 0, 10, 10}, 1});
    EXPECT_TRUE(backend.geometry.empty());
    EXPECT_NE(log.lines.find("renderNinepatch() got error.StbImageError"), std::string::npos) << log.lines;
    end();
}

using TextureQuad = test::RenderFixture;

TEST_F(TextureQuad, MapsTheUvRegionOntoTheRectangle) {
    begin();
    Texture tex = made(5);
    TextureQuadOptions o;
    // The right half of the image: u runs from 0.5 to 0.5 + 0.5 = 1. The vertices are expected
    // from the top left down the left side, then along the bottom and up the right.
    o.uv = Rect{0.5f, 0, 0.5f, 1};
    o.color = Color{255, 255, 255, 128};
    ASSERT_TRUE(drawTextureQuad(win, tex, ScaledRect{{10, 20, 40, 10}, 1}, o));
    ASSERT_EQ(backend.geometry.size(), 1u);
    const auto& v = backend.geometry[0].vertexes;
    ASSERT_EQ(v.size(), 4u);
    std::vector<std::pair<Point, Point>> expected{
        {{10, 20}, {0.5f, 0}}, {{10, 30}, {0.5f, 1}}, {{50, 30}, {1, 1}}, {{50, 20}, {1, 0}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].pos, expected[i].first) << i;
        EXPECT_EQ(v[i].uv, expected[i].second) << i;
        EXPECT_EQ(v[i].col, (Color{128, 128, 128, 128})) << i;  // premultiplied tint
    }
    EXPECT_EQ(backend.geometry[0].texture, tex);
    end();
}

TEST_F(TextureQuad, BackgroundIsDrawnFirstWithoutTexture) {
    begin();
    TextureQuadOptions o;
    o.background_color = Color{0, 255, 0, 255};
    // One radian about the centre (5, 5), clockwise on screen. The top left corner lies (-5, -5)
    // from the centre and turns to about (6.51, -1.91). The background must turn with the image,
    // so both quads share their positions.
    o.rotation = 1.0f;
    ASSERT_TRUE(drawTextureQuad(win, made(5), ScaledRect{{0, 0, 10, 10}, 1}, o));
    ASSERT_EQ(backend.geometry.size(), 2u);
    EXPECT_EQ(backend.geometry[0].texture, std::nullopt);
    EXPECT_EQ(backend.geometry[0].vertexes[0].col, (Color{0, 255, 0, 255}));
    EXPECT_EQ(positions(backend.geometry[0].vertexes), positions(backend.geometry[1].vertexes));
    EXPECT_TRUE(near(backend.geometry[1].vertexes[0].pos, {5 + 5 * (std::sin(1.f) - std::cos(1.f)),
                                                            5 - 5 * (std::sin(1.f) + std::cos(1.f))}));
    end();
}

TEST_F(TextureQuad, ZeroScaleOrOutsideTheClipRecordsNothing) {
    // begin(false) makes draws wait in a recorded list until end() replays them. The two skipped
    // draws still return success; they just leave nothing in that list.
    begin(false);
    ASSERT_TRUE(drawTextureQuad(win, made(5), ScaledRect{{0, 0, 10, 10}, 0}, {}));
    ASSERT_TRUE(drawTextureQuad(win, made(5), ScaledRect{{900, 0, 10, 10}, 1}, {}));
    EXPECT_TRUE(recorded().empty());
    ASSERT_TRUE(drawTextureQuad(win, made(5), ScaledRect{{0, 0, 10, 10}, 1}, {}));
    EXPECT_EQ(recorded().size(), 1u);
    end();
    EXPECT_EQ(backend.geometry.size(), 1u);  // replayed through the same call
}

}  // namespace
}  // namespace ridaz::vodi
