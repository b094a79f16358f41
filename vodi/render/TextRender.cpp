/*
 * Draws a run of text in one font as textured quads over its background, selection and lines.
 * Unless the window renders directly, renderText only queues a copy of the request. Otherwise it
 * loads the run's glyphs, builds the atlas, then walks the text with a pen, collecting quads in
 * GlyphMeshes; they wait there because the rectangles beneath them need extents known only after
 * the walk. Kerning, rounding and fallback follow the same rules as the measuring code, and a
 * change to one side alone would make drawn and measured widths differ.
 */
#include "vodi/render/TextRender.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/FontCache.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// A glyph's metrics, U+FFFD for one the face cannot load. Newline and
// carriage return are a space of half a space's advance.
Result<GlyphInfo> fetchGlyph(FontCacheEntry& entry, std::uint32_t c) {
    const bool blank = c == '\n' || c == '\r';
    auto g = glyphInfoGet(entry, blank ? ' ' : c);
    // Only FontError falls back; other errors, or a failure of U+FFFD itself, go to the caller.
    if (!g && g.error() == Error::FontError) g = glyphInfoGet(entry, kReplacement);
    if (!g) return fail(g.error());
    // Rounded even when pixels are not snapped, as measuring does for a carriage return: a space
    // advance of 7 gives 4.
    if (blank) g->advance = std::round(0.5f * g->advance);
    return *g;
}

void fillRect(float x, float y, float w, float h, Color color) {
    rectFillRounded(RectPhysical{x, y, w, h}, Corners{}, FillConvexOptions{color, 0, std::nullopt});
}

// A run's quads, cut into meshes that 16-bit indices can address. Each mesh
// is sized up front for the quads the run can still have (no more than its
// bytes) and written straight.
struct GlyphMeshes {
    std::vector<Triangles> done;
    TrianglesBuilder current;
    // Begun on `current` and ended on it before the mesh is built; `open` is true between the two.
    TrianglesWriter w;
    std::size_t quads_left = 0;  // room the run may still need
    bool open = false;

    // Does nothing without an open mesh, so the closing call at the end of a run also suits text
    // that drew no quad.
    Status close() {
        if (!open) return {};
        trianglesWriterEnd(current, w);
        open = false;
        try {
            done.push_back(trianglesBuild(current));
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
        return {};
    }

    Status quad(const Vertex (&v)[4]) {
        // A quad is never split: if its four vertices do not fit, the mesh is finished and another
        // begun.
        if (open && w.vertex_count + 4 > current.vertexes.size()) RIDAZ_TRY(close());
        if (!open) {
            // At least one quad, so a used-up estimate still yields a usable mesh. A run of 5
            // bytes gets 20 vertices and 30 indices.
            const std::size_t quads = std::min(std::max<std::size_t>(quads_left, 1), kMaxMeshVertices / 4);
            current = RIDAZ_TRY(trianglesBuilderInit(4 * quads, 6 * quads));
            w = trianglesWriterBegin(current);
            open = true;
        }
        quads_left -= std::min<std::size_t>(quads_left, 1);
        const auto base = static_cast<std::uint16_t>(w.vertex_count);
        for (const Vertex& x : v) writerVertex(w, x.pos, x.col, x.uv);
        // Corners come clockwise on screen from the top left. The triangles 0, 2, 1 and 0, 3, 2
        // share the diagonal and wind the same way.
        writerTriangle(w, base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 1));
        writerTriangle(w, base, static_cast<std::uint16_t>(base + 3), static_cast<std::uint16_t>(base + 2));
        return {};
    }
};

}  // namespace

Status renderText(Window& win, const RenderTextOptions& o) {
    const std::string_view text = o.text;
    // The clip test uses the given rectangle, not the glyphs: text spilling out of a rectangle
    // that is wholly clipped is not drawn.
    if (text.empty() || o.rs.s == 0 || rectEmpty(rectIntersect(o.rs.r, win.clip_rect))) return {};

    if (!win.render_directly) {
        TextCommand cmd;
        try {
            cmd.options = o;
            cmd.text = std::string(text);
            if (o.kern_in) cmd.kern_in.emplace(o.kern_in->begin(), o.kern_in->end());
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
        // The caller's text may be gone when the command runs, so its views are dropped. They are
        // not pointed at the copies here, because moving `cmd` can move a short string's bytes.
        cmd.options.text = {};
        cmd.options.kern_in.reset();
        addRenderCommand(win, std::move(cmd), false);
        return {};
    }

    Font at_pixels = o.font;
    at_pixels.size = o.font.size * o.rs.s;
    FontCacheEntry& entry = *RIDAZ_TRY(lookupFontCacheEntry(win, at_pixels));

    const bool snap = win.pixel_snap;
    const float lhf = o.font.line_height_factor;
    const float ascent = lhf < 1 ? std::round(entry.ascent * lhf) : entry.ascent;
    // Size 9 at scale 2 wants an M of 18 pixels; a cached M of 20 then gives 0.9.
    const float g = snap ? 1.0f : (o.font.size * o.rs.s) / entry.m_height;  // glyph scale

    // Every glyph of the run is known before the atlas is built, so the atlas
    // holds them all.
    if (!o.kern_in) {
        // A kerning gate comes from measuring, which fetches glyphs through the same entry, so
        // this pass is left out when one is given.
        for (std::size_t at = 0; at < text.size();) {
            // Printable ASCII is always in the entry's inline table.
            if (fontAsciiGlyph(static_cast<std::uint8_t>(text[at]))) {
                ++at;
                continue;
            }
            Utf8Step step = utf8DecodeLenient(text, at);
            RIDAZ_TRY(fetchGlyph(entry, step.codepoint));
            at += step.length;
        }
    }

    auto atlas = glyphAtlasBuild(entry, win);
    if (!atlas) {
        // Running out of memory is returned; another atlas failure is logged and shown, and counts
        // as success so the caller can carry on.
        if (atlas.error() == Error::OutOfMemory) return fail(Error::OutOfMemory);
        logVodi(LogLevel::error, "Could not get texture atlas for font " + entry.name +
                                     ", text area marked in magenta, to display '" + std::string(text) + "'");
        fillRect(o.rs.r.x, o.rs.r.y, o.rs.r.w, o.rs.r.h, Color{255, 0, 255, 255});
        return {};
    }
    const float W = static_cast<float>(atlas->width), H = static_cast<float>(atlas->height);

    const Color text_color = colorWithWindowAlpha(o.color, win.alpha);
    // The window's alpha has to be in the colour before premultiplying, since it scales red, green
    // and blue too.
    const Color vertex_color = premultiply(text_color);

    Point start = o.origin.value_or(Point{o.rs.r.x, o.rs.r.y});
    // Together with rounded kerning and advances, this keeps the pen on whole pixels.
    if (snap) start = Point{std::round(start.x), std::round(start.y)};
    const float x0 = start.x, y0 = start.y;
    float xs = x0;
    // Ends past the text are clamped. A missing start means 0, but a missing end leaves nothing
    // selected.
    const std::size_t s0 = o.sel_start ? std::min(*o.sel_start, text.size()) : 0;
    const std::size_t s1 = o.sel_end ? std::min(*o.sel_end, text.size()) : 0;
    const bool kerning = o.kerning.value_or(win.text_kerning);
    std::size_t kern_in_at = 0;
    std::uint32_t threshold = o.kern_in && !o.kern_in->empty() ? (*o.kern_in)[0] : 0;

    float pen = x0;
    std::optional<std::uint32_t> previous;
    std::size_t passed = 0;
    bool sel_met = false, sel_open = false;
    float sel_left = 0, sel_right = 0;
    float right_end = xs, bottom = y0;
    GlyphMeshes meshes;
    meshes.quads_left = text.size();

    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = utf8DecodeLenient(text, offset);
        const std::uint32_t c = step.codepoint;
        const GlyphInfo gi = RIDAZ_TRY(fetchGlyph(entry, c));

        if (kerning && previous && offset >= threshold) {
            float k = fontKernPair(entry, *previous, c);
            pen += g * (snap ? std::round(k) : k);
            if (o.kern_in && kern_in_at + 1 < o.kern_in->size()) threshold = (*o.kern_in)[++kern_in_at];
        }
        const float a = snap ? std::round(gi.advance) : gi.advance;
        const float bx = g * gi.bearing_x;
        if (pen + bx < xs) {
            // A negative left bearing would reach left of the start.
            pen = xs - bx;
            // From a start of 10 with a bearing of -2, pen and xs both become 12 and the ink
            // begins at 10. Measuring counts the same overhang in the width. xs later serves as
            // the left end of the lines and the turning point of the rotation.
            xs = xs - bx;
        }

        passed += step.length;
        // A codepoint is selected by where it ends: for "hello" with bounds 1 and 3, "e" ends at 2
        // and the first "l" at 3, so both are in, while "h" ends at 1 and is out. A start inside a
        // multi-byte codepoint takes it whole; an end inside leaves it out.
        if (!sel_met && s0 < passed && passed <= s1) {
            sel_met = sel_open = true;
            sel_left = std::min(pen, pen + bx);
            sel_right = pen + g * a;
        } else if (sel_open) {
            if (passed <= s1) sel_right = pen + g * a;
            else sel_open = false;
        }

        // A glyph without ink, such as a space, makes no quad and leaves right_end and bottom as
        // they are; only the pen moves.
        if (gi.w > 0) {
            const float left = pen + bx;
            const float right = pen + g * (gi.bearing_x + gi.w);
            const float top = y0 + g * (ascent - gi.bearing_y);
            const float bot = top + g * gi.h;
            const Point uv0 = gi.uv;
            // Glyph sizes are atlas pixels and texture coordinates fractions: 16 pixels of a
            // 512-wide atlas span 0.03125.
            const Point uv1{gi.uv.x + gi.w / W, gi.uv.y + gi.h / H};
            const Vertex quad[4] = {
                {{left, top}, vertex_color, {uv0.x, uv0.y}},
                {{right, top}, vertex_color, {uv1.x, uv0.y}},
                {{right, bot}, vertex_color, {uv1.x, uv1.y}},
                {{left, bot}, vertex_color, {uv0.x, uv1.y}},
            };
            RIDAZ_TRY(meshes.quad(quad));
            right_end = right;
            bottom = std::max(bottom, bot);
        }
        pen += g * a;
        previous = c;
        offset += step.length;
    }

    // Decorations lie under the glyphs and are not turned with them.
    const float lh = g * entry.height * lhf;
    // Reaches from the rectangle's left edge to the last ink, and at least one line down even if
    // every glyph is shorter.
    if (o.background_color)
        fillRect(o.rs.r.x, o.rs.r.y, right_end - o.rs.r.x, std::max(bottom, o.rs.r.y + lh) - o.rs.r.y,
                 *o.background_color);
    if (s0 < s1)
        fillRect(sel_left, y0, sel_right - sel_left, std::max(bottom, y0 + lh) - y0,
                 o.sel_color.value_or(win.theme.focus));
    // Lines sit where the glyphs are: their offsets and thickness scale with
    // the glyphs (g is 1 when snapping to pixels).
    const auto line = [&](const std::optional<FontLine>& l, bool strike) {
        if (!l || !(l->thick > 0)) return;
        // Never thinner than one natural unit: at scale 2, a fraction of 0.05 of a 20-pixel M is 1
        // pixel and is raised to 2.
        const float thickness = std::max(o.rs.s, g * l->thick * entry.m_height);
        // The strike is centred half an M above the baseline and the underline starts a fifth of
        // an M below it: with ascent 24, M 20 and g 1, at 14 and 28 below y0.
        float y = strike ? y0 + g * (ascent - 0.5f * entry.m_height) - 0.5f * thickness
                         : y0 + g * (ascent + 0.2f * entry.m_height);
        if (snap) y = std::round(y);
        // The fill applies the window's alpha itself.
        fillRect(xs, y, right_end - xs, thickness, o.color);
    };
    line(o.font.underline, false);
    line(o.font.strike, true);

    // Moves the last open mesh into `done`; without this its quads would not be submitted.
    RIDAZ_TRY(meshes.close());
    for (Triangles& mesh : meshes.done) {
        // All meshes turn about the same point, so a run cut into several still rotates as one.
        rotatePoints(mesh, Point{xs, y0}, o.rotation);
        RIDAZ_TRY(submitTriangles(win, mesh, *atlas));
    }
    return {};
}

// Starts from the table renderOps gives and replaces just its text entry.
RenderOps renderOpsWithText() {
    RenderOps ops = renderOps();
    ops.renderText = renderText;
    return ops;
}

}  // namespace ridaz::vodi
