// The services the core asks of the platform backend, as a table of
// operations: the SDL backend fills it in the program, the scripted test
// backend in tests.
//
// Every operation receives the backend's own `context`. Only `wake` may be
// called from another thread; the others run on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/foundation/Error.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

// Mouse cursor shapes, in the backend's value order.
enum class Cursor : std::uint8_t {
    arrow, ibeam, wait, wait_arrow, crosshair, arrow_nw_se, arrow_ne_sw, arrow_w_e, arrow_n_s, arrow_all, bad, hand,
    hidden,
};

struct Backend {
    void* context = nullptr;

    // Monotonic clock in nanoseconds, from whatever epoch the platform has;
    // the window subtracts its own start. Sleep 0 yields.
    std::int64_t (*nowNs)(void* context) = nullptr;
    void (*sleepNs)(void* context, std::int64_t ns) = nullptr;

    // Start of a frame: clear when configured, refresh the output size, clip to
    // the whole output, forget the once-per-frame marks. BackendError.
    Status (*begin)(void* context) = nullptr;
    Size (*pixelSize)(void* context) = nullptr;   // output in physical pixels
    Size (*windowSize)(void* context) = nullptr;  // window in points
    float (*contentScale)(void* context) = nullptr;  // 0 when unknown

    void (*setCursor)(void* context, Cursor cursor) = nullptr;
    void (*textInputRect)(void* context, std::optional<Rect> rect) = nullptr;
    void (*renderPresent)(void* context) = nullptr;

    // Whether something woke the event loop during its last wait: an input
    // event or a refresh from another thread.
    bool (*eventArrived)(void* context) = nullptr;
    // Ends the event loop's wait; called by refresh from any thread.
    void (*wake)(void* context) = nullptr;

    bool (*clipboardHasText)(void* context) = nullptr;
    // The clipboard's text; empty when it could not be read (the backend logs).
    std::string (*clipboardText)(void* context) = nullptr;
    // BackendError when the clipboard refused (the backend logs).
    Status (*clipboardTextSet)(void* context, const std::string& text) = nullptr;

    // Draws a mesh, clipped to `clip` (whole pixels) when one is given, with
    // premultiplied blending; the renderer's clip is as before afterwards.
    // OutOfMemory, BackendError (the backend has logged it).
    Status (*drawClippedTriangles)(void* context, std::optional<Texture> texture, std::span<const Vertex> vertexes,
                                   std::span<const std::uint16_t> indices, std::optional<RectPhysical> clip) = nullptr;
    // Makes a texture of width x height premultiplied pixels, read during the
    // call only. BackendError; NotImplemented for an unknown pixel format.
    Result<Texture> (*textureCreate)(void* context, std::span<const PixelRgba> pixels,
                                     const TextureDescription& description) = nullptr;
    // Replaces all of the texture's pixels; false when the renderer refused.
    bool (*textureUpdate)(void* context, const Texture& texture, std::span<const PixelRgba> pixels,
                          std::uint32_t pitch) = nullptr;
    void (*textureDestroy)(void* context, Texture texture) = nullptr;

    // The backend's "keep running" flag; the window clears it on close or quit.
    bool* running = nullptr;
};

}  // namespace ridaz::vodi
