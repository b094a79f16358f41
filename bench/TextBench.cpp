// Text and icons: measuring and building the draw mesh per glyph (kerning on
// and off, ASCII and not), building the glyph atlas, and the icon mesh cache
// hit (plain and tinted) against a miss. Dear ImGui's text size calculation
// on the same strings stands beside measuring as an anchor, when it is
// installed.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "vodi/core/Window.hpp"
#include "vodi/render/EmbeddedFonts.hpp"
#include "vodi/render/FontCache.hpp"
#include "vodi/render/RenderTvg.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/testing/TestBackend.hpp"

#ifdef RIDAZ_BENCH_IMGUI
#include <imgui.h>
#endif

namespace {

using namespace ridaz;
using namespace ridaz::vodi;

const std::string kAscii = "The quick brown fox jumps over the lazy dog. AVATAR Wave 0123456789";
const std::string kOther = "Ça été très naïve: Съешь же ещё этих мягких французских булок, да выпей чаю.";

std::size_t glyphs(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

void perGlyph(benchmark::State& state, std::string_view s) {
    // Seconds per glyph, printed with its SI prefix (n for nanoseconds).
    state.counters["per_glyph"] = benchmark::Counter(static_cast<double>(state.iterations() * glyphs(s)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A window on the scripted backend whose renderer takes meshes and makes
// textures without keeping them, with a frame open throughout.
struct BenchWindow {
    TestBackend backend;
    Window win;
    BenchWindow() {
        Backend ops = testBackendOps(backend);
        ops.drawClippedTriangles = [](void*, std::optional<Texture>, std::span<const Vertex> v,
                                      std::span<const std::uint16_t>, std::optional<RectPhysical>) -> Status {
            benchmark::DoNotOptimize(v.data());
            return {};
        };
        ops.textureCreate = [](void*, std::span<const PixelRgba> p, const TextureDescription& d) -> Result<Texture> {
            benchmark::DoNotOptimize(p.data());
            return Texture{reinterpret_cast<void*>(1), d.width, d.height};
        };
        ops.textureDestroy = [](void*, Texture) {};
        (void)windowInit(win, WindowInit{ops, renderOpsWithText()});
        (void)windowBegin(win, 1);
        win.render_directly = true;
    }
    ~BenchWindow() { (void)windowEnd(win, WindowEndOptions{false, false}); }
};

const Font kFont = fontNamed("DejaVu Sans", 12);

void measure(benchmark::State& state, const std::string& s, bool kerning) {
    BenchWindow bw;
    TextMeasureOptions o;
    o.kerning = kerning;
    benchmark::DoNotOptimize(fontMeasureTextEx(kFont, s, o));  // loads the glyphs
    for (auto _ : state) benchmark::DoNotOptimize(fontMeasureTextEx(kFont, s, o));
    perGlyph(state, s);
}
BENCHMARK_CAPTURE(measure, ascii_kerning_off, kAscii, false);
BENCHMARK_CAPTURE(measure, ascii_kerning_on, kAscii, true);
BENCHMARK_CAPTURE(measure, other_kerning_off, kOther, false);
BENCHMARK_CAPTURE(measure, other_kerning_on, kOther, true);

void drawMesh(benchmark::State& state, const std::string& s, bool kerning) {
    BenchWindow bw;
    RenderTextOptions o;
    o.text = s;
    o.font = kFont;
    o.rs = ScaledRect{{0, 0, 800, 40}, 1};
    o.color = kBlack;
    o.kerning = kerning;
    (void)renderText(bw.win, o);  // glyphs and atlas
    for (auto _ : state) benchmark::DoNotOptimize(renderText(bw.win, o));
    perGlyph(state, s);
}
BENCHMARK_CAPTURE(drawMesh, ascii_kerning_off, kAscii, false);
BENCHMARK_CAPTURE(drawMesh, ascii_kerning_on, kAscii, true);
BENCHMARK_CAPTURE(drawMesh, other_kerning_off, kOther, false);
BENCHMARK_CAPTURE(drawMesh, other_kerning_on, kOther, true);

// The atlas of the 95 ASCII glyphs, and of those and 1,000 more.
void atlasBuild(benchmark::State& state) {
    BenchWindow bw;
    FontCacheEntry& e = **lookupFontCacheEntry(bw.win, fontNamed("DejaVu Sans", 16));
    for (std::uint32_t c = 0xA1; e.glyph_map.size() < static_cast<std::size_t>(state.range(0)) - 95; ++c)
        if (FT_Get_Char_Index(e.face, c) != 0) (void)glyphInfoGet(e, c);
    for (auto _ : state) {
        e.atlas.reset();
        benchmark::DoNotOptimize(glyphAtlasBuild(e, bw.win));
    }
    state.counters["glyphs"] = static_cast<double>(95 + e.glyph_map.size());
}
BENCHMARK(atlasBuild)->Arg(95)->Arg(1095)->Unit(benchmark::kMicrosecond);

// A frame's icon: the cached mesh copied and placed, against tessellating it.
void iconCacheHit(benchmark::State& state) {
    BenchWindow bw;
    const RectPhysical r{10, 10, 24, 24};
    (void)renderIcon(bw.win, "cut", kIconCut, r, {});
    for (auto _ : state) benchmark::DoNotOptimize(renderIcon(bw.win, "cut", kIconCut, r, {}));
}
BENCHMARK(iconCacheHit);

// The same as the icon widget asks for it, tinted: the tint's colours are
// kept with the mesh, so a frame copies them as it copies the positions.
void iconCacheHitTinted(benchmark::State& state) {
    BenchWindow bw;
    const RectPhysical r{10, 10, 24, 24};
    const Color tint{90, 100, 120, 255};
    (void)renderIcon(bw.win, "cut", kIconCut, r, {}, tint);
    for (auto _ : state) benchmark::DoNotOptimize(renderIcon(bw.win, "cut", kIconCut, r, {}, tint));
}
BENCHMARK(iconCacheHitTinted);

void iconCacheMiss(benchmark::State& state) {
    BenchWindow bw;
    const RectPhysical r{10, 10, 24, 24};
    for (auto _ : state) {
        bw.win.icon_meshes = {};
        benchmark::DoNotOptimize(renderIcon(bw.win, "cut", kIconCut, r, {}));
    }
}
BENCHMARK(iconCacheMiss);

#ifdef RIDAZ_BENCH_IMGUI
// Dear ImGui with the same face at about the same pixel size, Latin and
// Cyrillic glyphs baked in.
struct ImGuiText {
    ImGuiText() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;  // no settings file left behind
        std::span<const std::uint8_t> ttf = fontBytesDejaVuSans();
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        static const ImWchar ranges[] = {0x20, 0xFF, 0x400, 0x4FF, 0};
        io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()), 17.0f,
                                       &config, ranges);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = 0.016f;
        ImGui::NewFrame();
    }
    ~ImGuiText() {
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
};

void imguiCalcTextSize(benchmark::State& state, const std::string& s) {
    ImGuiText context;
    for (auto _ : state) benchmark::DoNotOptimize(ImGui::CalcTextSize(s.data(), s.data() + s.size()));
    perGlyph(state, s);
}
BENCHMARK_CAPTURE(imguiCalcTextSize, ascii, kAscii);
BENCHMARK_CAPTURE(imguiCalcTextSize, other, kOther);
#endif

}  // namespace
BENCHMARK_MAIN();
