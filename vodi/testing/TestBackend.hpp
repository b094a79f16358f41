// A scripted backend for tests: every platform service the core uses, with
// a clock the test sets, recorded sleeps and wake-ups, an in-memory
// clipboard, recorded textures, and recorded drawing.
//
// `testBackendOps` gives the core's Backend table over a TestBackend, whose
// geometry call and textures are recorded as the backend received them;
// `recordingRenderOps` gives a RenderOps table that records each replayed
// drawing call instead of tessellating it. Later toolkit issues drive whole
// screens through these and through the window's frame probe.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vodi/core/Backend.hpp"
#include "vodi/core/RenderCommands.hpp"

namespace ridaz::vodi {

struct Window;

// One drawing call that reached the renderer.
struct RecordedDraw {
    RenderCommandKind kind = RenderCommandKind::triangles;
    RectPhysical clip;     // the window's clip while it was drawn
    float alpha = 1;       // the window's alpha while it was drawn
    Color color;           // after the window alpha rule, where a colour applies
    std::string text;      // text draws
    RectPhysical rect;     // text draws: where the text is laid
    std::size_t points = 0;  // fills and strokes: points handed to the tessellator
    std::vector<Point> outline;  // fills and strokes: those points (a path fill's first contour)
    std::optional<Texture> texture;
    Triangles mesh;        // submitted meshes
};

// One mesh that reached the backend's geometry call.
struct BackendDraw {
    std::optional<Texture> texture;
    std::vector<Vertex> vertexes;
    std::vector<std::uint16_t> indices;
    std::optional<RectPhysical> clip;  // whole pixels, when the mesh needed clipping
};

// One texture the backend made, with the pixels it was given.
struct BackendTexture {
    Texture texture;
    std::vector<PixelRgba> pixels;
};

// One upload into an existing texture.
struct BackendTextureUpdate {
    Texture texture;
    std::vector<PixelRgba> pixels;
    std::uint32_t pitch = 0;
};

struct TestBackend {
    // Starts far from zero, as a clock counting from the machine's boot would.
    std::int64_t now_ns = 3'600'000'000'000;
    std::int64_t yield_ns = 100'000;  // how far a sleep of 0 moves the clock
    std::vector<std::int64_t> sleeps;  // requested sleeps in ns (0 = yield)

    Size pixel_size{800, 600};
    Size window_size{800, 600};
    float content_scale = 1;
    std::optional<Error> begin_error;  // the next begins fail with it
    int begins = 0;

    std::optional<Cursor> cursor;
    std::optional<Rect> text_input_rect;
    int presents = 0;

    bool event_arrived = false;       // an input event ended the last wait
    std::atomic<int> wakeups{0};      // refreshes with a window, from any thread

    std::optional<std::string> clipboard;
    bool clipboard_refuses = false;

    std::vector<Texture> destroyed_textures;
    std::vector<RecordedDraw> draws;

    // Every GUI-thread service call in order ("begin", "sleep", "draw",
    // "setCursor", "textInputRect", "renderPresent"), so that tests can check
    // the order of a frame's steps; tests may add their own marks.
    std::vector<std::string> calls;

    // The backend's own drawing, as the rendering layer hands it over.
    std::vector<BackendDraw> geometry;
    std::optional<Error> geometry_error;  // the next geometry calls fail with it
    std::vector<BackendTexture> created_textures;  // handles count up from 1
    std::optional<Error> create_error;            // the next creations fail with it
    std::vector<BackendTextureUpdate> texture_updates;
    bool update_refuses = false;

    bool running = false;
};

Backend testBackendOps(TestBackend& backend);
RenderOps recordingRenderOps();

// The TestBackend a window was initialised with through testBackendOps.
TestBackend& testBackendOf(Window& win);

// Moves the test clock forward.
inline void testAdvance(TestBackend& b, std::int64_t ns) { b.now_ns += ns; }

}  // namespace ridaz::vodi
