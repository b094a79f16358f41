// What the meshes look like once a renderer has drawn them: SDL's software
// renderer on the offscreen driver, read back pixel by pixel.
#include <gtest/gtest.h>

#include "SdlPixelAdapter.hpp"
#include "vodi/render/Texture.hpp"

namespace ridaz::vodi {
namespace {

using Pixels = test::PixelFixture;

constexpr Color kRed{255, 0, 0, 255};

// Within a few levels of each other, for edges the rasteriser may round.
void expectNear(Color got, Color want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST_F(Pixels, FringeFadesAcrossTheEdgeOnly) {
    // The left edge at 10.75: solid from 11 on, transparent at 10.25 and out.
    frame([&] { rectFillRounded({10.75f, 10, 40, 40}, Corners{}, {kRed, 1, {}}); });
    expectNear(pixel(30, 30), kRed, 0, "inside");
    expectNear(pixel(11, 30), kRed, 2, "first pixel inside the inset");
    expectNear(pixel(9, 30), kWhite, 0, "beyond the outset");
    // The pixel whose centre lies in the fringe is a blend, neither colour.
    Color edge = pixel(10, 30);
    EXPECT_EQ(edge.r, 255);
    EXPECT_GT(edge.g, 20);
    EXPECT_LT(edge.g, 235);
}

TEST_F(Pixels, RoundedAndChamferedCornersLeaveTheCornerEmpty) {
    Corners round = cornersAll(Corner{CornerKind::round, 12, 0});
    Corners chamfer = cornersAll(Corner{CornerKind::chamfer, 12, 0});
    for (const Corners& c : {round, chamfer}) {
        frame([&] { rectFillRounded({10, 10, 44, 44}, c, {kRed, 1, {}}); });
        expectNear(pixel(11, 11), kWhite, 0, "corner cut away");
        expectNear(pixel(52, 52), kWhite, 0, "opposite corner cut away");
        expectNear(pixel(32, 11), kRed, 2, "edge middle");
        expectNear(pixel(14, 30), kRed, 2, "side middle");
    }
    frame([&] { rectFillRounded({10, 10, 44, 44}, Corners{}, {kRed, 1, {}}); });
    expectNear(pixel(11, 11), kRed, 2, "square corner filled");
}

TEST_F(Pixels, MiterFillsTheCornerBevelCutsTheSpike) {
    frame([&] { rectStrokeRounded({16, 16, 32, 32}, Corners{}, {false, 6, kRed, true, EndcapStyle::none}); });
    expectNear(pixel(14, 14), kRed, 2, "outer corner of a miter");
    expectNear(pixel(32, 32), kWhite, 0, "inside the outline");

    // A turn of 170 degrees: a miter would reach far beyond the point, the
    // bevel stops at the band.
    std::vector<Point> spike{{4, 26}, {50, 30}, {4, 34}};
    frame([&] { pathStroke(Path{spike}, {false, 4, kRed, false, EndcapStyle::none}); });
    expectNear(pixel(40, 30), kRed, 2, "band before the turn");
    expectNear(pixel(58, 30), kWhite, 0, "no spike beyond the turn");
}

TEST_F(Pixels, ClipRectanglesAndWindowAlpha) {
    frame([&] {
        win.clip_rect = {0, 0, 32, 64};
        rectFillRounded({0, 0, 64, 64}, Corners{}, {kBlack, 0, {}});
        win.clip_rect = win.rect_pixels;
        win.alpha = 0.5f;
        rectFillRounded({40, 0, 20, 20}, Corners{}, {kBlack, 0, {}});
        win.alpha = 1;
    });
    expectNear(pixel(10, 50), kBlack, 0, "inside the clip");
    expectNear(pixel(40, 50), kWhite, 0, "outside the clip");
    expectNear(pixel(50, 10), Color{128, 128, 128, 255}, 2, "black at half alpha over white");
}

TEST_F(Pixels, PremultipliedTexturesBlendWithoutADarkHalo) {
    // Red beside fully transparent, stretched with linear filtering: straight
    // alpha would pull the transparent pixel's black into the red edge.
    std::vector<std::uint8_t> image{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0x28,
                                    0, 0, 255, 255,  // red, opaque (B, G, R, A)
                                    0, 0, 0, 0};     // transparent black
    auto decoded = imageTexture("halo", image);
    ASSERT_TRUE(decoded);
    frame([&] {
        auto t = win.backend.textureCreate(win.backend.context, decoded->pixels,
                                           TextureDescription{2, 1, 0, TextureInterpolation::linear});
        ASSERT_TRUE(t);
        textureAddToCache(win, 1, *t);
        ASSERT_TRUE(drawTextureQuad(win, *t, ScaledRect{{0, 0, 64, 64}, 1}, TextureQuadOptions{}));
    });
    // Only a blend of the two shows a halo: without in-between pixels (a
    // renderer that ignored the filtering) this would prove nothing.
    int blended = 0;
    for (int x = 16; x < 48; ++x) {
        Color c = pixel(x, 32);
        if (c.g > 20 && c.g < 235) ++blended;
        EXPECT_GE(c.r, 250) << "x " << x << ": red channel darkened";
        EXPECT_NEAR(c.g, c.b, 2) << "x " << x;
    }
    EXPECT_GE(blended, 16) << "red must fade into white across the stretch";
    expectNear(pixel(32, 32), Color{255, 128, 128, 255}, 12, "half way: red at half coverage over white");
    expectNear(pixel(2, 32), kRed, 2, "left end");
    expectNear(pixel(62, 32), kWhite, 2, "right end");
}

TEST_F(Pixels, NinepatchCornersKeepTheirSizeAndTheCentreStretches) {
    // 3 x 3: red corners, green edges, blue centre; insets of 1 image pixel.
    const std::uint8_t R[4] = {0, 0, 255, 255}, G[4] = {0, 255, 0, 255}, B[4] = {255, 0, 0, 255};
    std::vector<std::uint8_t> image{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, 32, 0x28};
    for (const std::uint8_t* p : {R, G, R, G, B, G, R, G, R}) image.insert(image.end(), p, p + 4);
    Ninepatch np{ImageFile{image, "nine", TextureInterpolation::nearest}, Rect{1, 1, 1, 1}};
    frame([&] { renderNinepatch(np, ScaledRect{{8, 8, 48, 48}, 4}); });
    expectNear(pixel(9, 9), kRed, 0, "top-left corner");
    expectNear(pixel(54, 54), kRed, 0, "bottom-right corner");
    expectNear(pixel(30, 9), Color{0, 255, 0, 255}, 0, "top edge");
    expectNear(pixel(9, 30), Color{0, 255, 0, 255}, 0, "left edge");
    expectNear(pixel(30, 30), Color{0, 0, 255, 255}, 0, "centre");
    expectNear(pixel(13, 30), Color{0, 0, 255, 255}, 0, "centre starts after the 4-pixel edge");
    expectNear(pixel(4, 4), kWhite, 0, "outside");
}

}  // namespace
}  // namespace ridaz::vodi
