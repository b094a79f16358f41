// Window and renderer creation from the options and the saved placement,
// teardown of what was made, and the frame services on a real renderer.
#include <gtest/gtest.h>

#include "backend/BackendLog.hpp"
#include "backend/SdlBackend.hpp"
#include "tests/backend/SdlFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::vodi {
namespace {

struct WindowFixture : test_sdl::OffscreenSdl {
    test::TempDir dir;
    InitOptions options;
    std::string path;

    void SetUp() override {
        test_sdl::OffscreenSdl::SetUp();
        options.geometry_directory = dir.path;
        path = dir.path + "/window_geometry.zon";
    }
    int windowCount() {
        int n = 0;
        SDL_Window** all = SDL_GetWindows(&n);
        SDL_free(all);
        return n;
    }
};

TEST_F(WindowFixture, WithoutSavedPlacementOpensAtTheOptionsSizeAndSavesAtTeardown) {
    auto created = initWindow(options);
    ASSERT_TRUE(created);
    EXPECT_FALSE(created->geometry);
    int w = 0, h = 0;
    SDL_GetWindowSize(created->window.get(), &w, &h);
    EXPECT_EQ(w, 980);
    EXPECT_EQ(h, 660);
    SDL_GetWindowMinimumSize(created->window.get(), &w, &h);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 420);
    {
        SDLBackend backend;
        sdlBackendAdopt(backend, std::move(*created), options);
        EXPECT_EQ(backend.geometry, WindowGeometry{});
    }  // the destructor tears down
    EXPECT_EQ(windowCount(), 0);
    auto saved = windowGeometryRead(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->w, 980);
    EXPECT_EQ(saved->h, 660);
    EXPECT_EQ(saved->state, WindowGeometry::State::normal);
}

TEST_F(WindowFixture, SavedPlacementIsRestoredWithinTheDisplay) {
    test::writeFile(path, windowGeometryText({10, 20, 700, 500, WindowGeometry::State::normal}));
    auto created = initWindow(options);
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->geometry);
    int w = 0, h = 0;
    SDL_GetWindowSize(created->window.get(), &w, &h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 500);
    created = {};

    // A size no display holds would make the window fail to open, every
    // time; it is cut to the display's usable area.
    test::writeFile(path, windowGeometryText({0, 0, 2000000, 2000000, WindowGeometry::State::normal}));
    SDL_Rect usable{};
    ASSERT_TRUE(SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable));
    created = initWindow(options);
    ASSERT_TRUE(created);
    SDL_GetWindowSize(created->window.get(), &w, &h);
    EXPECT_LE(w, usable.w);
    EXPECT_LE(h, usable.h);
    EXPECT_GE(w, 600);
}

TEST_F(WindowFixture, FailedStartReleasesOnlyWhatWasMadeAndKeepsTheSavedPlacement) {
    std::string saved = windowGeometryText({10, 20, 700, 500, WindowGeometry::State::maximized});
    test::writeFile(path, saved);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "ridaz-no-such-renderer");
    test::LogCapture log;
    {
        SDLBackend backend;
        backend.initialised_sdl = false;  // the fixture owns SDL
        auto created = initWindow(options);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), Error::BackendError);
        sdlBackendDeinit(backend);  // holds nothing: must release nothing
    }
    EXPECT_NE(log.lines.find("SDL_CreateRendererWithProperties in initWindow failed, error="), std::string::npos);
    EXPECT_EQ(windowCount(), 0);  // the window made before the renderer failed is gone
    EXPECT_EQ(test::readFile(path), saved);
}

// ---- Frame services --------------------------------------------------------

struct FrameFixture : test_sdl::OffscreenSdl {
    SDLBackend backend;
    void SetUp() override {
        test_sdl::OffscreenSdl::SetUp();
        InitOptions o;
        o.persist_geometry = false;
        o.size = Size{64, 48};
        o.min_size.reset();
        auto created = initWindow(o);
        ASSERT_TRUE(created);
        sdlBackendAdopt(backend, std::move(*created), o);
    }
    void TearDown() override {
        sdlBackendDeinit(backend);
        test_sdl::OffscreenSdl::TearDown();
    }
    // The offscreen window's surface has no alpha channel: colour only.
    PixelRgba pixel(int x, int y) {
        SDL_Surface* s = SDL_RenderReadPixels(backend.renderer, nullptr);
        EXPECT_NE(s, nullptr);
        PixelRgba p;
        SDL_ReadSurfacePixel(s, x, y, &p.r, &p.g, &p.b, &p.a);
        SDL_DestroySurface(s);
        p.a = 0;
        return p;
    }
};

Vertex vtx(float x, float y, Color c, Point uv = {}) { return Vertex{Point{x, y}, c, uv}; }

TEST_F(FrameFixture, BeginClearsToTransparentAndClipsToTheOutput) {
    ASSERT_TRUE(sdlBeginFrame(backend));
    EXPECT_EQ(backend.pixel_size, (Size{64, 48}));
    EXPECT_EQ(pixel(5, 5), (PixelRgba{0, 0, 0, 0}));
    SDL_Rect clip{};
    SDL_GetRenderClipRect(backend.renderer, &clip);
    EXPECT_EQ(clip.w, 64);
    EXPECT_EQ(clip.h, 48);
}

TEST_F(FrameFixture, TrianglesAreClippedAndTheClipRestored) {
    ASSERT_TRUE(sdlBeginFrame(backend));
    Color red{255, 0, 0, 255};
    std::vector<Vertex> quad{vtx(0, 0, red), vtx(64, 0, red), vtx(64, 48, red), vtx(0, 48, red)};
    std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(sdlDrawClippedTriangles(backend, std::nullopt, quad, idx, RectPhysical{0, 0, 32, 48}));
    EXPECT_EQ(pixel(10, 10), (PixelRgba{255, 0, 0, 0}));
    EXPECT_EQ(pixel(50, 10), (PixelRgba{0, 0, 0, 0}));
    SDL_Rect clip{};
    SDL_GetRenderClipRect(backend.renderer, &clip);
    EXPECT_EQ(clip.w, 64);
}

// Opaque triangles of one colour go to the software renderer unblended, the
// rest blended, in runs that keep the list's order: the window must show
// exactly what one blended draw of the whole list shows, over a background
// that blending would change and with translucent and opaque triangles
// overlapping both ways.
TEST_F(FrameFixture, OpaqueTrianglesLandAsOneBlendedDrawOfTheListWould) {
    const Color opaque{40, 160, 220, 255};
    const Color other{250, 200, 10, 255};
    const Color half{0, 60, 0, 128};  // premultiplied
    const Color clear{0, 0, 0, 0};
    std::vector<Vertex> v{
        // 0-3: a backdrop with a colour per corner, opaque but not uniform.
        vtx(0, 0, {200, 0, 0, 255}), vtx(64, 0, {0, 200, 0, 255}), vtx(64, 48, {0, 0, 200, 255}),
        vtx(0, 48, {90, 90, 90, 255}),
        // 4-8: a fan of one opaque colour with a fringe fading out.
        vtx(8, 8, opaque), vtx(40, 6, opaque), vtx(44, 30, opaque), vtx(10, 34, opaque), vtx(2, 40, clear),
        // 9-11: translucent over the fan; 12-14: opaque over that.
        vtx(20, 2, half), vtx(60, 20, half), vtx(24, 44, half), vtx(30, 10, other), vtx(58, 40, other),
        vtx(16, 40, other)};
    std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 7, 8, 4, 9, 10, 11, 12, 13, 14};
    auto frame = [&] {
        std::vector<PixelRgba> out;
        SDL_Surface* s = SDL_RenderReadPixels(backend.renderer, nullptr);
        EXPECT_NE(s, nullptr);
        if (!s) return out;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                PixelRgba p;
                SDL_ReadSurfacePixel(s, x, y, &p.r, &p.g, &p.b, &p.a);
                out.push_back(p);
            }
        SDL_DestroySurface(s);
        return out;
    };
    ASSERT_TRUE(sdlBeginFrame(backend));
    ASSERT_TRUE(sdlDrawClippedTriangles(backend, std::nullopt, v, idx, std::nullopt));
    const std::vector<PixelRgba> drawn = frame();
    SDL_BlendMode mode{};
    ASSERT_TRUE(SDL_GetRenderDrawBlendMode(backend.renderer, &mode));
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND_PREMULTIPLIED) << "the renderer's blend mode left as it was";

    ASSERT_TRUE(sdlBeginFrame(backend));
    std::vector<SDL_FColor> colors;
    for (const Vertex& x : v) colors.push_back({x.col.r / 255.0f, x.col.g / 255.0f, x.col.b / 255.0f, x.col.a / 255.0f});
    ASSERT_TRUE(SDL_RenderGeometryRaw(backend.renderer, nullptr, &v[0].pos.x, sizeof(Vertex), colors.data(),
                                      sizeof(SDL_FColor), &v[0].uv.x, sizeof(Vertex), static_cast<int>(v.size()),
                                      idx.data(), static_cast<int>(idx.size()), 2));
    const std::vector<PixelRgba> blended = frame();
    ASSERT_EQ(drawn.size(), blended.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) differing += !(drawn[i] == blended[i]);
    EXPECT_EQ(differing, 0u);
    // The scene is not blank where each kind of triangle lies.
    EXPECT_EQ(pixel(20, 20), (PixelRgba{opaque.r, opaque.g, opaque.b, 0}));
    EXPECT_EQ(pixel(40, 36), (PixelRgba{other.r, other.g, other.b, 0}));

    // A list with an index past the vertices is refused whole, as SDL
    // refuses it: not even its good opaque triangles are drawn.
    ASSERT_TRUE(sdlBeginFrame(backend));
    test::LogCapture log;
    std::vector<std::uint16_t> bad{4, 5, 6, 4, 6, 99};
    EXPECT_EQ(sdlDrawClippedTriangles(backend, std::nullopt, v, bad, std::nullopt).error(), Error::BackendError);
    EXPECT_EQ(pixel(20, 20), (PixelRgba{0, 0, 0, 0}));
    EXPECT_NE(log.lines.find("SDL_RenderGeometryRaw, in drawClippedTriangles failed"), std::string::npos) << log.lines;
}

TEST_F(FrameFixture, PremultipliedTextureWithNearestSampling) {
    ASSERT_TRUE(sdlBeginFrame(backend));
    // Two texels: opaque green and half-transparent premultiplied blue.
    std::vector<PixelRgba> texels{{0, 255, 0, 255}, {0, 0, 128, 128}};
    TextureDescription d;
    d.width = 2;
    d.height = 1;
    d.interpolation = TextureInterpolation::nearest;
    auto t = sdlTextureCreate(backend, texels, d);
    ASSERT_TRUE(t);
    SDL_ScaleMode mode{};
    SDL_GetTextureScaleMode(static_cast<SDL_Texture*>(t->handle), &mode);
    EXPECT_EQ(mode, SDL_SCALEMODE_NEAREST);
    Color white{255, 255, 255, 255};
    std::vector<Vertex> quad{vtx(0, 0, white, {0, 0}), vtx(64, 0, white, {1, 0}), vtx(64, 48, white, {1, 1}),
                             vtx(0, 48, white, {0, 1})};
    std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(sdlDrawClippedTriangles(backend, *t, quad, idx, std::nullopt));
    EXPECT_EQ(pixel(10, 20), (PixelRgba{0, 255, 0, 0}));
    PixelRgba half = pixel(50, 20);
    // Premultiplied over black: the texel's own value, not darkened again.
    EXPECT_EQ(half.r, 0);
    EXPECT_NEAR(half.b, 128, 1);
    sdlTextureDestroy(*t);
    d.format = 16;  // a planar format cannot come as 4-byte pixels
    EXPECT_EQ(sdlTextureCreate(backend, texels, d).error(), Error::NotImplemented);
}

TEST_F(FrameFixture, PresentTwiceInAFrameWarns) {
    ASSERT_TRUE(sdlBeginFrame(backend));
    test::LogCapture log;
    sdlRenderPresent(backend);
    EXPECT_EQ(log.lines, "");
    sdlRenderPresent(backend);
    EXPECT_NE(log.lines.find("warning(vodi): backend.renderPresent has already been called once"), std::string::npos);
    log.lines.clear();
    ASSERT_TRUE(sdlBeginFrame(backend));
    sdlRenderPresent(backend);
    EXPECT_EQ(log.lines, "");
}

TEST_F(FrameFixture, CursorShapesAreAskedOfSdlOnceAndUnchangedOnesCostNothing) {
    ASSERT_TRUE(sdlBeginFrame(backend));
    test::LogCapture log;
    sdlSetCursor(backend, Cursor::arrow);  // the current one: nothing happens
    EXPECT_FALSE(backend.cursor_created[static_cast<std::size_t>(Cursor::arrow)]);
    sdlSetCursor(backend, Cursor::hand);
    EXPECT_TRUE(backend.cursor_created[static_cast<std::size_t>(Cursor::hand)]);
    SDL_Cursor* hand = backend.cursors[static_cast<std::size_t>(Cursor::hand)];
    if (!hand) {
        // The driver has no system cursors: two lines every time, never retried.
        EXPECT_NE(log.lines.find("error(SDLBackend): setCursor \"hand\" failed\n"
                                 "error(SDLBackend): SDL_CreateSystemCursor in setCursor failed, error="),
                  std::string::npos);
    }
    sdlSetCursor(backend, Cursor::hand);  // unchanged within the frame
    sdlSetCursor(backend, Cursor::hidden);
    EXPECT_FALSE(SDL_CursorVisible());
    sdlSetCursor(backend, Cursor::hand);
    EXPECT_TRUE(SDL_CursorVisible());
    EXPECT_EQ(backend.cursors[static_cast<std::size_t>(Cursor::hand)], hand);
    EXPECT_EQ(backend.cursor, Cursor::hand);
}

TEST_F(FrameFixture, TextInputAreaIsGivenInWindowCoordinates) {
    ASSERT_TRUE(sdlBeginFrame(backend));
    sdlWindowSize(backend);
    // Without a toolkit window the area is taken as it is.
    sdlTextInputRect(backend, Rect{10.7f, 20, 30, 12});
    SDL_Rect r{};
    int cursor = -1;
    ASSERT_TRUE(SDL_GetTextInputArea(backend.window, &r, &cursor));
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.w, 30);
    EXPECT_TRUE(SDL_TextInputActive(backend.window));
    test::LogCapture log;
    sdlTextInputRect(backend, std::nullopt);
    EXPECT_FALSE(SDL_TextInputActive(backend.window));
    // A second call in one frame means both the application and Window.end manage the backend.
    EXPECT_NE(log.lines.find("warning(vodi): backend.textInputRect has already been called once"), std::string::npos);
}

}  // namespace
}  // namespace ridaz::vodi

namespace ridaz::vodi {
namespace {

TEST_F(WindowFixture, ContentScaleZeroIsLoggedEveryTime) {
    SDLBackend backend;  // no window: SDL has no display and answers 0
    Backend ops = sdlBackendOps(backend);
    test::LogCapture log;
    EXPECT_EQ(ops.contentScale(ops.context), 0.0f);
    EXPECT_EQ(ops.contentScale(ops.context), 0.0f);
    EXPECT_EQ(log.lines,
              "error(SDLBackend): SDL_GetDisplayContentScale returned 0\n"
              "error(SDLBackend): SDL_GetDisplayContentScale returned 0\n");
}

}  // namespace
}  // namespace ridaz::vodi
