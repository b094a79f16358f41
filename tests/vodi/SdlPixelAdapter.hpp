// A window drawing into SDL's software renderer on the offscreen video
// driver, so that tests can read back the pixels the rendering layer's meshes
// become. Only the services drawing needs are real; the rest is inert.
// Blending is premultiplied, for geometry and textures alike.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi::test {

// Lets a test compare what the renderer really drew, pixel by pixel, with the colours it expects.
// The struct is the context behind the backend's void pointer: the SDL handles, the side of the
// square window, the clear colour, and a clock that stands still until a sleep or the fixture's
// frame moves it. A frame clears the target, replays the recorded triangles through SDL and then
// copies the target into a vector of colours. The renderer must exist before the first frame and
// outlive the textures made from it.
struct SdlPixels {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int size = 64;
    std::int64_t now_ns = 1'000'000'000;
    Color clear{255, 255, 255, 255};
};

inline SdlPixels& sdl(void* c) { return *static_cast<SdlPixels*>(c); }

// Draws one mesh with the clip narrowed to `clip` and then puts the previous clip back, so one
// draw leaves no clip for the next. Element 0's address is taken, so the vertex span must not be
// empty.
inline Status sdlDrawClippedTriangles(void* c, std::optional<Texture> texture, std::span<const Vertex> vertexes,
                                      std::span<const std::uint16_t> indices, std::optional<RectPhysical> clip) {
    SDL_Renderer* r = sdl(c).renderer;
    SDL_Rect saved{};
    bool had_clip = false;
    if (clip) {
        had_clip = SDL_RenderClipEnabled(r);
        if (had_clip && !SDL_GetRenderClipRect(r, &saved)) return fail(Error::BackendError);
        // The casts cut toward zero: an edge at 3.9 clips at pixel 3.
        SDL_Rect rect{static_cast<int>(clip->x), static_cast<int>(clip->y), static_cast<int>(clip->w),
                      static_cast<int>(clip->h)};
        if (!SDL_SetRenderClipRect(r, &rect)) return fail(Error::BackendError);
    }
    // SDL reads vertex colours as four floats from 0 to 1, so the bytes are converted into an
    // array of their own; 51 becomes 0.2.
    std::vector<float> colors;
    colors.reserve(vertexes.size() * 4);
    for (const Vertex& v : vertexes)
        colors.insert(colors.end(), {v.col.r / 255.0f, v.col.g / 255.0f, v.col.b / 255.0f, v.col.a / 255.0f});
    SDL_Texture* tex = texture ? static_cast<SDL_Texture*>(texture->handle) : nullptr;
    // Positions and texture coordinates are read in place, one Vertex apart; the colours lie 16
    // bytes apart in their own array. The closing 2 is the size of an index in bytes and has to
    // match std::uint16_t.
    bool ok = SDL_RenderGeometryRaw(r, tex, &vertexes[0].pos.x, sizeof(Vertex),
                                    reinterpret_cast<const SDL_FColor*>(colors.data()), 4 * sizeof(float),
                                    &vertexes[0].uv.x, sizeof(Vertex), static_cast<int>(vertexes.size()),
                                    indices.data(), static_cast<int>(indices.size()), 2);
    // Runs after a failed draw too, which is why the result is held in `ok` first. A null
    // rectangle turns clipping off.
    if (clip) SDL_SetRenderClipRect(r, had_clip ? &saved : nullptr);
    return ok ? Status{} : fail(Error::BackendError);
}

inline Result<Texture> sdlTextureCreate(void* c, std::span<const PixelRgba> pixels, const TextureDescription& d) {
    SDL_Texture* t = SDL_CreateTexture(sdl(c).renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                       static_cast<int>(d.width), static_cast<int>(d.height));
    if (!t) return fail(Error::BackendError);
    // The pitch is in bytes: a row of 16 pixels of 4 bytes is 64.
    SDL_UpdateTexture(t, nullptr, pixels.data(), static_cast<int>(d.width * 4));
    // The colours already carry their alpha; ordinary blending would multiply by it again and
    // darken soft edges.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
    SDL_SetTextureScaleMode(t, d.interpolation == TextureInterpolation::nearest ? SDL_SCALEMODE_NEAREST
                                                                                : SDL_SCALEMODE_LINEAR);
    Texture out;
    out.handle = t;
    out.width = d.width;
    out.height = d.height;
    out.interpolation = d.interpolation;
    return out;
}

inline Backend sdlPixelBackend(SdlPixels& px) {
    Backend b;
    b.context = &px;
    b.nowNs = [](void* c) { return sdl(c).now_ns; };
    // Sleeping returns at once and only moves the clock on, so waits cost a test no real time.
    b.sleepNs = [](void* c, std::int64_t ns) { sdl(c).now_ns += ns; };
    b.begin = [](void* c) -> Status {
        SdlPixels& p = sdl(c);
        SDL_SetRenderClipRect(p.renderer, nullptr);
        SDL_SetRenderDrawBlendMode(p.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(p.renderer, p.clear.r, p.clear.g, p.clear.b, p.clear.a);
        SDL_RenderClear(p.renderer);
        // SDL blends untextured geometry by the renderer's draw mode and textured geometry by the
        // texture's own, so the mode is set here as well as in sdlTextureCreate.
        SDL_SetRenderDrawBlendMode(p.renderer, SDL_BLENDMODE_BLEND_PREMULTIPLIED);
        return {};
    };
    b.pixelSize = [](void* c) { return Size{static_cast<float>(sdl(c).size), static_cast<float>(sdl(c).size)}; };
    // Equal sizes and a scale of 1 make one unit one pixel, so tests can name pixels by layout
    // coordinates.
    b.windowSize = b.pixelSize;
    b.contentScale = [](void*) { return 1.0f; };
    b.setCursor = [](void*, Cursor) {};
    b.textInputRect = [](void*, std::optional<Rect>) {};
    // Left empty on purpose for the read-back: SDL treats the back buffer as invalid once it has
    // been presented.
    b.renderPresent = [](void*) {};
    b.eventArrived = [](void*) { return false; };
    b.wake = [](void*) {};
    b.clipboardHasText = [](void*) { return false; };
    b.clipboardText = [](void*) { return std::string(); };
    b.clipboardTextSet = [](void*, const std::string&) -> Status { return {}; };
    b.drawClippedTriangles = sdlDrawClippedTriangles;
    b.textureCreate = sdlTextureCreate;
    b.textureUpdate = [](void*, const Texture& t, std::span<const PixelRgba> pixels, std::uint32_t pitch) {
        return SDL_UpdateTexture(static_cast<SDL_Texture*>(t.handle), nullptr, pixels.data(), static_cast<int>(pitch));
    };
    b.textureDestroy = [](void*, Texture t) { SDL_DestroyTexture(static_cast<SDL_Texture*>(t.handle)); };
    return b;
}

// The rendered frame, row by row; false when the renderer cannot read it back.
inline bool sdlReadPixels(SdlPixels& px, std::vector<Color>& out) {
    // The surface belongs to the caller and is destroyed below; on failure there is none to free
    // and `out` keeps its old content.
    SDL_Surface* s = SDL_RenderReadPixels(px.renderer, nullptr);
    if (!s) return false;
    out.assign(static_cast<std::size_t>(px.size * px.size), Color{});
    for (int y = 0; y < px.size; ++y)
        for (int x = 0; x < px.size; ++x) {
            Color& c = out[static_cast<std::size_t>(y * px.size + x)];
            SDL_ReadSurfacePixel(s, x, y, &c.r, &c.g, &c.b, &c.a);
        }
    SDL_DestroySurface(s);
    return true;
}

// A 64 x 64 window cleared to white at every frame; `pixel` reads the
// rendered frame back.
struct PixelFixture : ::testing::Test {
    // Declared before `win`, and so destroyed after it, because the backend's context points here.
    SdlPixels px;
    Window win;

    void SetUp() override {
        // Hints have to be set before SDL_Init, which picks the video driver.
        ASSERT_TRUE(SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen"));
        // The software renderer needs no EGL; the system's EGL driver, once
        // loaded, keeps allocations the leak checker would report.
        ASSERT_TRUE(SDL_SetHint(SDL_HINT_EGL_LIBRARY, "ridaz-no-egl.so"));
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        px.window = SDL_CreateWindow("pixels", px.size, px.size, 0);
        ASSERT_NE(px.window, nullptr) << SDL_GetError();
        px.renderer = SDL_CreateRenderer(px.window, "software");
        ASSERT_NE(px.renderer, nullptr) << SDL_GetError();
        ASSERT_TRUE(windowInit(win, WindowInit{sdlPixelBackend(px), renderOps()}));
    }
    void TearDown() override {
        // The Window goes first, while the renderer its textures belong to still lives. The null
        // checks cover a SetUp that stopped at a failed assertion.
        windowDeinit(win);
        if (px.renderer) SDL_DestroyRenderer(px.renderer);
        if (px.window) SDL_DestroyWindow(px.window);
        SDL_Quit();
    }

    // One frame: `draw` runs with drawing recorded, the end replays it.
    template <class Draw>
    void frame(Draw&& draw) {
        px.now_ns += 16'000'000;
        ASSERT_TRUE(windowBegin(win, windowClockNow(win)));
        draw();
        ASSERT_TRUE(windowEnd(win, WindowEndOptions{false, false}));
        ASSERT_TRUE(sdlReadPixels(px, frame_pixels)) << SDL_GetError();
    }
    // Row by row: (3, 2) is index 131. An x of 64 is not caught but reads the next row's first
    // pixel; an index past the last row throws.
    Color pixel(int x, int y) const { return frame_pixels.at(static_cast<std::size_t>(y * px.size + x)); }

    std::vector<Color> frame_pixels;
};

}  // namespace ridaz::vodi::test
