// Proves on every run that the SDL this machine has can open a window without
// a display and draw triangles in software: what the toolkit's backend needs.
#include <SDL3/SDL.h>

#include <gtest/gtest.h>

namespace {

struct Rgba {
    Uint8 r, g, b, a;
};

Rgba pixelAt(SDL_Surface* surface, int x, int y) {
    Rgba p{};
    EXPECT_TRUE(SDL_ReadSurfacePixel(surface, x, y, &p.r, &p.g, &p.b, &p.a)) << SDL_GetError();
    return p;
}

TEST(SdlSmoke, SoftwareRendererDrawsATriangleOffscreen) {
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen"));
    // The software renderer needs no EGL; the system's EGL driver, once loaded,
    // keeps allocations that the leak checker would report as ours.
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_EGL_LIBRARY, "ridaz-no-egl.so"));
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    SDL_Window* window = SDL_CreateWindow("smoke", 64, 64, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, "software");
    ASSERT_NE(renderer, nullptr) << SDL_GetError();

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // The lower-left half of the window: (0,0), (0,64), (64,64).
    const SDL_FColor red{1.0f, 0.0f, 0.0f, 1.0f};
    const SDL_Vertex vertices[3] = {
        {{0.0f, 0.0f}, red, {0.0f, 0.0f}},
        {{0.0f, 64.0f}, red, {0.0f, 0.0f}},
        {{64.0f, 64.0f}, red, {0.0f, 0.0f}},
    };
    ASSERT_TRUE(SDL_RenderGeometry(renderer, nullptr, vertices, 3, nullptr, 0)) << SDL_GetError();

    SDL_Surface* pixels = SDL_RenderReadPixels(renderer, nullptr);
    ASSERT_NE(pixels, nullptr) << SDL_GetError();
    EXPECT_EQ(pixels->w, 64);
    EXPECT_EQ(pixels->h, 64);
    Rgba inside = pixelAt(pixels, 8, 56);
    Rgba outside = pixelAt(pixels, 56, 8);
    EXPECT_EQ(inside.r, 255);
    EXPECT_EQ(inside.g, 0);
    EXPECT_EQ(inside.b, 0);
    EXPECT_EQ(outside.r, 0);
    EXPECT_EQ(outside.g, 0);
    EXPECT_EQ(outside.b, 0);

    SDL_DestroySurface(pixels);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
