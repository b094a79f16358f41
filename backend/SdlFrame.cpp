// The backend's services around one frame: start, sizes, cursor, text-input
// area, present, textures and triangle drawing, and the table that hands them
// to the toolkit.
#include <algorithm>
#include <string_view>
#include <thread>

#include "backend/BackendLog.hpp"
#include "backend/SdlBackend.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// Undoes the conversion made in sdlBackendOps, which stores the backend's address as the context.
// The context must be that pointer and the backend must still be alive.
SDLBackend& self(void* context) { return *static_cast<SDLBackend*>(context); }

// The hidden cursor has no SDL shape and ends in fatal, so callers must handle it first, as
// sdlSetCursor does.
SDL_SystemCursor systemCursor(Cursor c) {
    switch (c) {
        case Cursor::arrow: return SDL_SYSTEM_CURSOR_DEFAULT;
        case Cursor::ibeam: return SDL_SYSTEM_CURSOR_TEXT;
        case Cursor::wait: return SDL_SYSTEM_CURSOR_WAIT;
        case Cursor::wait_arrow: return SDL_SYSTEM_CURSOR_PROGRESS;
        case Cursor::crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case Cursor::arrow_nw_se: return SDL_SYSTEM_CURSOR_NWSE_RESIZE;
        case Cursor::arrow_ne_sw: return SDL_SYSTEM_CURSOR_NESW_RESIZE;
        case Cursor::arrow_w_e: return SDL_SYSTEM_CURSOR_EW_RESIZE;
        case Cursor::arrow_n_s: return SDL_SYSTEM_CURSOR_NS_RESIZE;
        case Cursor::arrow_all: return SDL_SYSTEM_CURSOR_MOVE;
        case Cursor::bad: return SDL_SYSTEM_CURSOR_NOT_ALLOWED;
        case Cursor::hand: return SDL_SYSTEM_CURSOR_POINTER;
        case Cursor::hidden: break;
    }
    fatal("systemCursor: the hidden cursor has no shape");
}

// Reached when the recorded cursor changes to hidden, so SDL should still have been showing one.
// If it was hidden already, or the call failed, the record and SDL disagree and that is logged.
void hideCursor() {
    bool was_visible = SDL_CursorVisible();
    bool ok = SDL_HideCursor();
    if (!ok) logSdlError(SdlCall::hideCursor);
    if (!ok || !was_visible) logCursorOutOfSync();
}

// The counterpart of hideCursor: SDL should have had the cursor hidden. One that was already
// visible is logged as out of step; a failed call logs its SDL error alone.
void showCursor() {
    bool was_visible = SDL_CursorVisible();
    bool ok = SDL_ShowCursor();
    if (!ok) logSdlError(SdlCall::showCursor);
    if (ok && was_visible) logCursorOutOfSync();
}

int toInt(float v) {
    // Converting a float outside int's range, or NaN, is undefined, so such values become 0.
    // Writing the test as a negated "inside" catches NaN too, because it fails both comparisons.
    // The upper bound rounds to 2147483648 as a float, and the strict < keeps that value out.
    if (!(v > -2147483648.0f && v < 2147483647.0f)) return 0;
    // The fraction is cut towards zero: 10.7 gives 10 and -10.7 gives -10.
    return static_cast<int>(v);
}

}  // namespace

std::string_view cursorName(Cursor c) {
    switch (c) {
        case Cursor::arrow: return "arrow";
        case Cursor::ibeam: return "ibeam";
        case Cursor::wait: return "wait";
        case Cursor::wait_arrow: return "wait_arrow";
        case Cursor::crosshair: return "crosshair";
        case Cursor::arrow_nw_se: return "arrow_nw_se";
        case Cursor::arrow_ne_sw: return "arrow_ne_sw";
        case Cursor::arrow_w_e: return "arrow_w_e";
        case Cursor::arrow_n_s: return "arrow_n_s";
        case Cursor::arrow_all: return "arrow_all";
        case Cursor::bad: return "bad";
        case Cursor::hand: return "hand";
        case Cursor::hidden: return "hidden";
    }
    // The switch has no default, so this line is reached by a value outside the enumeration.
    fatal("cursorName: unknown cursor");
}

// Asks SDL each time and keeps the answer in the backend. When the query fails the last good size
// is returned, so a frame can go on with slightly old numbers.
Size sdlPixelSize(SDLBackend& b) {
    int w = 0, h = 0;
    if (!SDL_GetCurrentRenderOutputSize(b.renderer, &w, &h)) {
        logSdlError(SdlCall::pixelSize);
        return b.pixel_size;
    }
    b.pixel_size = Size{static_cast<float>(w), static_cast<float>(h)};
    return b.pixel_size;
}

// Works like sdlPixelSize, but in window coordinates. sdlTextInputRect reads the kept
// b.window_size directly, without a query of its own, so it relies on an earlier call here.
Size sdlWindowSize(SDLBackend& b) {
    int w = 0, h = 0;
    if (!SDL_GetWindowSize(b.window, &w, &h)) {
        logSdlError(SdlCall::windowSize);
        return b.window_size;
    }
    b.window_size = Size{static_cast<float>(w), static_cast<float>(h)};
    return b.window_size;
}

// Prepares the renderer for a new frame. A failure returns before the once-per-frame flags are
// reset, so those keep the last frame's values.
Status sdlBeginFrame(SDLBackend& b) {
    if (b.clear_on_begin) {
        // The clear colour is black with alpha 0, which leaves the target fully transparent.
        if (!SDL_SetRenderDrawColor(b.renderer, 0, 0, 0, 0)) {
            logSdlError(SdlCall::clearColor);
            return fail(Error::BackendError);
        }
        if (!SDL_RenderClear(b.renderer)) {
            logSdlError(SdlCall::clearScreen);
            return fail(Error::BackendError);
        }
    }
    Size px = sdlPixelSize(b);
    // The clip starts as the whole output, for example {0, 0, 1600, 900}. sdlDrawClippedTriangles
    // narrows it for a single draw and then puts it back.
    SDL_Rect clip{0, 0, toInt(px.w), toInt(px.h)};
    if (!SDL_SetRenderClipRect(b.renderer, &clip)) {
        logSdlError(SdlCall::beginClip);
        return fail(Error::BackendError);
    }
    // These flags record what has been done in this frame; the functions below warn when they find
    // their flag already set.
    b.presented = b.cursor_set = b.text_input_set = false;
    return {};
}

// Works on changes: asking for the current shape again does nothing. SDL cursors are made on first
// use and kept in b.cursors, indexed by the Cursor value, so both arrays need a place for each
// visible shape.
void sdlSetCursor(SDLBackend& b, Cursor shape) {
    if (shape == b.cursor) return;
    Cursor old = b.cursor;
    // Recorded before SDL is called, so a shape that fails is not tried again each frame while the
    // toolkit keeps asking for it.
    b.cursor = shape;
    if (shape == Cursor::hidden) {
        hideCursor();
        return;
    }
    // Coming back from hidden, the cursor must be made visible as well as given its shape.
    if (old == Cursor::hidden) showCursor();
    auto slot = static_cast<std::size_t>(shape);
    if (!b.cursor_created[slot]) {
        // Marked as created even when SDL returns null. A shape the system lacks is therefore
        // asked for once, and later changes to it go straight to the failure branch below.
        b.cursor_created[slot] = true;
        b.cursors[slot] = SDL_CreateSystemCursor(systemCursor(shape));
    }
    if (!b.cursors[slot]) {
        logSetCursorShapeFailed(cursorName(shape));
        logSdlError(SdlCall::createSystemCursor);
        return;
    }
    if (!SDL_SetCursor(b.cursors[slot])) {
        logSdlError(SdlCall::setCursor);
        return;
    }
    if (b.cursor_set) warnCalledByWindowEnd(ManagedStep::setCursor);
    b.cursor_set = true;
}

// A rectangle places and starts text input, no rectangle stops it. Each failure returns early, so
// text_input_set records successful calls alone.
void sdlTextInputRect(SDLBackend& b, std::optional<Rect> rect) {
    if (rect) {
        // The toolkit gives the area in natural units; SDL wants window
        // coordinates, which differ wherever the desktop scales the content.
        float natural_w = b.toolkit_window ? b.toolkit_window->rect.w : 0;
        // A window 1200 wide in SDL's coordinates and 800 in natural units gives 1.5, so x = 100
        // becomes 150. Without a toolkit window, or with width 0, the factor is 1 and the division
        // is avoided.
        float f = natural_w > 0 ? b.window_size.w / natural_w : 1.0f;
        SDL_Rect r{toInt(rect->x * f), toInt(rect->y * f), toInt(rect->w * f), toInt(rect->h * f)};
        // The area is set before text input starts, so that an input method opening its window
        // already knows where the text is.
        if (!SDL_SetTextInputArea(b.window, &r, 0)) {
            logSdlError(SdlCall::setTextInputArea);
            return;
        }
        if (!SDL_StartTextInput(b.window)) {
            logSdlError(SdlCall::startTextInput);
            return;
        }
    } else if (!SDL_StopTextInput(b.window)) {
        logSdlError(SdlCall::stopTextInput);
        return;
    }
    // A second successful call in the same frame is carried out all the same, but draws a warning.
    if (b.text_input_set) warnCalledByWindowEnd(ManagedStep::textInputRect);
    b.text_input_set = true;
}

// The flag is set even when presenting fails, and a second call in one frame presents again before
// it warns.
void sdlRenderPresent(SDLBackend& b) {
    if (!SDL_RenderPresent(b.renderer)) logSdlError(SdlCall::renderPresent);
    if (b.presented) warnCalledByWindowEnd(ManagedStep::renderPresent);
    b.presented = true;
}

// The format number is a plain index into the table, so the order of the entries must follow the
// toolkit's numbering. ABGR8888 stands at both 0 and 11: it has red first in memory on a
// little-endian machine, and alpha in the top byte of the packed value.
std::optional<SdlTextureFormat> sdlTextureFormat(std::uint8_t format) {
    // The _32 names give the byte order in memory, the _8_8_8_8 names the
    // order in a packed 32-bit value, as SDL's own names do.
    static constexpr SDL_PixelFormat kFormats[] = {
        SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888,
        SDL_PIXELFORMAT_XBGR8888, SDL_PIXELFORMAT_BGRX8888, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_RGBX8888,
        SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_ABGR8888,
        SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_BGRX8888, SDL_PIXELFORMAT_XBGR8888,
    };
    // The planar and packed YUV formats cannot come as 4-byte pixels.
    if (format >= std::size(kFormats)) return std::nullopt;
    return SdlTextureFormat{kFormats[format], 4};
}

// Wraps the caller's pixels in a temporary surface, lets SDL build a texture from it and then sets
// scaling and blending. Each failure after a step releases what the earlier steps made. On success
// the returned Texture carries the SDL handle, which sdlTextureDestroy releases.
Result<Texture> sdlTextureCreate(SDLBackend& b, std::span<const PixelRgba> pixels, const TextureDescription& d) {
    auto format = sdlTextureFormat(d.format);
    if (!format) return fail(Error::NotImplemented);
    // Computed in 64 bits, because a width of 2^30 times 4 bytes would wrap to 0 in 32 bits and
    // pass the check below.
    std::uint64_t pitch = std::uint64_t{d.width} * static_cast<std::uint64_t>(format->bytes_per_pixel);
    // SDL takes these numbers as int. With 4 bytes a pixel the pitch is the tighter limit: the
    // widest texture accepted is 536870911 pixels, a pitch of 2147483644.
    require(d.width < (1u << 31) && d.height < (1u << 31) && pitch < (1u << 31),
            "textureCreate: the texture is too large");
    // The surface would read past the end of the span if it held fewer pixels than width times
    // height.
    require(pixels.size() >= std::uint64_t{d.width} * d.height, "textureCreate: fewer pixels than the size");
    // SDL does not copy the pixels here, so the span must stay valid until the texture exists. The
    // const_cast is there because SDL's parameter is not const; the pixels are just read.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(static_cast<int>(d.width), static_cast<int>(d.height),
                                                 format->format, const_cast<PixelRgba*>(pixels.data()),
                                                 static_cast<int>(pitch));
    if (!surface) {
        logSdlError(SdlCall::textureSurface);
        return fail(Error::BackendError);
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(b.renderer, surface);
    if (!texture) {
        logSdlError(SdlCall::textureFromSurface);
        SDL_DestroySurface(surface);
        return fail(Error::BackendError);
    }
    SDL_ScaleMode mode = d.interpolation == TextureInterpolation::linear ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST;
    if (!SDL_SetTextureScaleMode(texture, mode)) {
        logSdlError(SdlCall::textureScaleMode);
        SDL_DestroyTexture(texture);
        SDL_DestroySurface(surface);
        return fail(Error::BackendError);
    }
    // Premultiplied colours, as the renderer's own draw blend mode.
    if (!SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND_PREMULTIPLIED)) {
        logSdlError(SdlCall::textureBlendMode);
        SDL_DestroyTexture(texture);
        SDL_DestroySurface(surface);
        return fail(Error::BackendError);
    }
    // The texture holds its own copy of the pixels by now, so neither the surface nor the caller's
    // span is needed any more.
    SDL_DestroySurface(surface);
    Texture t;
    t.handle = texture;
    t.width = d.width;
    t.height = d.height;
    t.format = d.format;
    t.interpolation = d.interpolation;
    t.wrap_horizontal = d.wrap_horizontal;
    t.wrap_vertical = d.wrap_vertical;
    return t;
}

// A texture without a handle is ignored. The argument is a copy, so other copies of the same
// Texture still hold the old handle and must not be used afterwards.
void sdlTextureDestroy(Texture texture) {
    if (texture.handle) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture.handle));
}

namespace {

bool softwareRenderer(SDL_Renderer* renderer) {
    // A null name counts as not software, which sends the drawing down the ordinary path.
    const char* name = SDL_GetRendererName(renderer);
    return name && std::string_view(name) == SDL_SOFTWARE_RENDERER;
}

// Whole triangles, every index naming a vertex: a list SDL would refuse
// goes to it in one piece, so that it refuses all of it as before.
bool wholeTriangles(std::span<const Vertex> vertexes, std::span<const std::uint16_t> indices) {
    // An empty list is answered with false, so the run loop, which looks at the first triangle at
    // once, never sees one.
    if (indices.empty() || indices.size() % 3 != 0) return false;
    return std::all_of(indices.begin(), indices.end(), [&](std::uint16_t i) { return i < vertexes.size(); });
}

// The triangle at `at` in the index list has one colour at its three
// corners, fully opaque.
bool opaqueUniform(std::span<const Vertex> vertexes, std::span<const std::uint16_t> indices, std::size_t at) {
    // Reads three indices without a check, so wholeTriangles must have accepted the list and `at`
    // must be a multiple of 3 below its size.
    const Color& c = vertexes[indices[at]].col;
    const std::uint16_t i1 = indices[at + 1], i2 = indices[at + 2];
    return c.a == 255 && vertexes[i1].col == c && vertexes[i2].col == c;
}

}  // namespace

// Sets the clip if one is given, converts the vertex colours, draws the triangles in one call or
// in runs, and then restores the earlier clip. Positions and texture coordinates are read straight
// from the Vertex array; the colours go through a buffer of their own, as SDL wants them as
// floats.
Status sdlDrawClippedTriangles(SDLBackend& b, std::optional<Texture> texture, std::span<const Vertex> vertexes,
                               std::span<const std::uint16_t> indices, std::optional<RectPhysical> clip) {
    require(vertexes.size() < (1u << 31) && indices.size() < (1u << 31), "drawClippedTriangles: too many vertexes");
    SDL_Rect saved{};
    bool was_clipped = false;
    if (clip) {
        // Whether clipping was on must be remembered separately, because the rectangle SDL reports
        // does not tell "off" from "empty".
        was_clipped = SDL_RenderClipEnabled(b.renderer);
        if (!SDL_GetRenderClipRect(b.renderer, &saved)) {
            logSdlError(SdlCall::drawGetClip);
            return fail(Error::BackendError);
        }
        SDL_Rect r{toInt(clip->x), toInt(clip->y), toInt(clip->w), toInt(clip->h)};
        if (!SDL_SetRenderClipRect(b.renderer, &r)) {
            logSdlError(SdlCall::drawSetClip);
            return fail(Error::BackendError);
        }
    }
    // SDL 3.2 repeats a texture by itself where texture coordinates leave
    // 0..1, so the wrap flags need no call of their own.
    try {
        // The buffer belongs to the backend, so its memory is reused from one draw to the next.
        b.colors.resize(vertexes.size());
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    for (std::size_t k = 0; k < vertexes.size(); ++k) {
        const Color& c = vertexes[k].col;
        // Maps 0..255 to 0..1; 51 becomes 0.2.
        b.colors[k] = SDL_FColor{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    }
    // Taking the address of element 0 in an empty span is not allowed, hence the null pointers.
    const float* xy = vertexes.empty() ? nullptr : &vertexes[0].pos.x;
    const float* uv = vertexes.empty() ? nullptr : &vertexes[0].uv.x;
    auto* sdl_texture = texture ? static_cast<SDL_Texture*>(texture->handle) : nullptr;
    // Draws one run of indices against the complete vertex array, so indices need no rebasing when
    // the list is split. The final 2 is the size of one index in bytes.
    auto draw = [&](std::span<const std::uint16_t> run) {
        if (SDL_RenderGeometryRaw(b.renderer, sdl_texture, xy, sizeof(Vertex), b.colors.data(), sizeof(SDL_FColor), uv,
                                  sizeof(Vertex), static_cast<int>(vertexes.size()), run.data(),
                                  static_cast<int>(run.size()), 2))
            return true;
        logSdlError(SdlCall::drawGeometry);
        return false;
    };
    // The software renderer blends a triangle through a surface of its own
    // the size of the triangle's bounds, allocated, cleared and blitted for
    // every triangle; a fan over a window-wide panel pays that dozens of
    // times a frame. A triangle of one opaque colour comes out the same
    // unblended, and then goes straight to the window's pixels. Runs keep
    // the triangles' order, so what overlaps still lands in order.
    SDL_BlendMode blend = SDL_BLENDMODE_INVALID;
    if (sdl_texture || !softwareRenderer(b.renderer) || !wholeTriangles(vertexes, indices) ||
        !SDL_GetRenderDrawBlendMode(b.renderer, &blend) || blend != SDL_BLENDMODE_BLEND_PREMULTIPLIED) {
        // The ordinary way: textured, hardware-rendered or irregular lists go to SDL whole, under
        // whatever blend mode is set.
        if (!draw(indices)) return fail(Error::BackendError);
    } else {
        std::size_t start = 0;
        bool opaque = opaqueUniform(vertexes, indices, 0);
        // `start` is where the current run begins and `at` the triangle being compared with it.
        // With triangles opaque, opaque, translucent, opaque, the draws cover indices 0 to 5
        // unblended, 6 to 8 blended and 9 to 11 unblended.
        for (std::size_t at = 3; at <= indices.size(); at += 3) {
            // At the end of the list the size test stops opaqueUniform from reading beyond it.
            const bool next = at + 3 <= indices.size() && opaqueUniform(vertexes, indices, at);
            // A run goes on while the kind stays the same; the test on `at` makes sure the last
            // run is drawn as well.
            if (at < indices.size() && next == opaque) continue;
            if (opaque && !SDL_SetRenderDrawBlendMode(b.renderer, SDL_BLENDMODE_NONE)) {
                logSdlError(SdlCall::drawBlendMode);
                return fail(Error::BackendError);
            }
            const bool drawn = draw(indices.subspan(start, at - start));
            // The blend mode is put back before the draw's own result is looked at, so a failed
            // draw does not leave blending switched off.
            if (opaque && !SDL_SetRenderDrawBlendMode(b.renderer, blend)) {
                logSdlError(SdlCall::drawBlendMode);
                return fail(Error::BackendError);
            }
            if (!drawn) return fail(Error::BackendError);
            start = at;
            opaque = next;
        }
    }
    if (clip) {
        // Clipping that was off stays off: an empty rectangle would clip everything.
        if (!SDL_SetRenderClipRect(b.renderer, was_clipped ? &saved : nullptr)) {
            logSdlError(SdlCall::drawResetClip);
            return fail(Error::BackendError);
        }
    }
    return {};
}

// Fills the toolkit's table of operations. Lambdas without captures find the backend through the
// context pointer, so the backend must outlive the table and stay at its address. The running
// value is copied as it is at this moment.
Backend sdlBackendOps(SDLBackend& backend) {
    Backend ops;
    ops.context = &backend;
    ops.nowNs = [](void*) { return static_cast<std::int64_t>(SDL_GetTicksNS()); };
    ops.sleepNs = [](void*, std::int64_t ns) {
        // A wait of zero or less just yields; a negative number cast to Uint64 would become an
        // enormous delay.
        if (ns <= 0)
            std::this_thread::yield();
        else
            SDL_DelayNS(static_cast<Uint64>(ns));
    };
    if (backend.init_options && backend.init_options->clock) {
        const BackendClock& clock = *backend.init_options->clock;
        // Time and sleep must come from the same clock, so a caller's clock replaces both
        // operations or is refused.
        require(clock.nowNs && clock.sleepNs, "sdlBackendOps: a clock needs both operations");
        ops.nowNs = [](void* c) {
            // The options are read again at each call instead of being captured, so init_options
            // and its clock must stay in place while the table is used.
            const BackendClock& k = *self(c).init_options->clock;
            return k.nowNs(k.context);
        };
        ops.sleepNs = [](void* c, std::int64_t ns) {
            const BackendClock& k = *self(c).init_options->clock;
            k.sleepNs(k.context, ns);
        };
    }
    ops.begin = [](void* c) { return sdlBeginFrame(self(c)); };
    ops.pixelSize = [](void* c) { return sdlPixelSize(self(c)); };
    ops.windowSize = [](void* c) { return sdlWindowSize(self(c)); };
    ops.contentScale = [](void* c) {
        float s = SDL_GetDisplayContentScale(SDL_GetDisplayForWindow(self(c).window));
        // A scale of 0 is logged but still returned, so the caller has to deal with it.
        if (s == 0) logContentScaleZero();
        return s;
    };
    ops.setCursor = [](void* c, Cursor cursor) { sdlSetCursor(self(c), cursor); };
    ops.textInputRect = [](void* c, std::optional<Rect> r) { sdlTextInputRect(self(c), r); };
    ops.renderPresent = [](void* c) { sdlRenderPresent(self(c)); };
    ops.eventArrived = [](void* c) { return self(c).last_wait_interrupted || self(c).waiting; };
    ops.wake = [](void*) {
        // addEvent has no case for a user event, so this one ends a wait for events without adding
        // anything to the window.
        SDL_Event e{};
        e.type = SDL_EVENT_USER;
        if (!SDL_PushEvent(&e)) logSdlError(SdlCall::pushEvent);
    };
    ops.clipboardHasText = [](void*) { return SDL_HasClipboardText(); };
    ops.clipboardText = [](void*) {
        char* text = SDL_GetClipboardText();
        if (!text) {
            logSdlError(SdlCall::getClipboardText);
            return std::string();
        }
        // SDL allocated the text, so it is copied first and then freed with SDL_free.
        std::string out(text);
        SDL_free(text);
        return out;
    };
    ops.clipboardTextSet = [](void*, const std::string& text) -> Status {
        // SDL reads up to the first zero byte, so text after an embedded zero is not copied.
        if (SDL_SetClipboardText(text.c_str())) return {};
        logSdlError(SdlCall::setClipboardText);
        return fail(Error::BackendError);
    };
    ops.drawClippedTriangles = [](void* c, std::optional<Texture> t, std::span<const Vertex> v,
                                  std::span<const std::uint16_t> i, std::optional<RectPhysical> clip) {
        return sdlDrawClippedTriangles(self(c), t, v, i, clip);
    };
    ops.textureCreate = [](void* c, std::span<const PixelRgba> pixels, const TextureDescription& d) {
        return sdlTextureCreate(self(c), pixels, d);
    };
    ops.textureUpdate = [](void*, const Texture& t, std::span<const PixelRgba> pixels, std::uint32_t pitch) {
        // The null rectangle means the whole texture, and the pitch is the length of one row in
        // bytes, not in pixels.
        return SDL_UpdateTexture(static_cast<SDL_Texture*>(t.handle), nullptr, pixels.data(), static_cast<int>(pitch));
    };
    ops.textureDestroy = [](void*, Texture t) { sdlTextureDestroy(t); };
    ops.running = backend.running;
    return ops;
}

}  // namespace ridaz::vodi
