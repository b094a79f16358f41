// The cost of the toolkit's frame cycle with no drawing: an empty frame, a
// frame that names 1,000 widgets and keeps a value for each in the data
// store, data-store look-ups and puts, and the per-frame sweep of a tracking
// map and of the data store. Side by side: a mutex-guarded std::unordered_map
// of byte vectors, what one would write instead of the data store.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <span>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vodi/core/Window.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/TestBackend.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

#ifdef RIDAZ_BENCH_IMGUI
#include "bench/ImguiAnchor.hpp"
#endif


namespace {

using namespace ridaz::vodi;

// The test backend writes down every call and drawing; a timed loop lets go
// of them after each frame, or the figures would include their growth.
void forgetRecorded(TestBackend& backend) {
    backend.calls.clear();
    backend.sleeps.clear();
    backend.draws.clear();
    backend.geometry.clear();
}

struct BenchWindow {
    TestBackend backend;
    Window win;
    BenchWindow() {
        if (!windowInit(win, WindowInit{testBackendOps(backend), recordingRenderOps()})) std::abort();
    }
    void begin() {
        testAdvance(backend, 16'000'000);
        if (!windowBegin(win, windowClockNow(win))) std::abort();
    }
    void end() {
        auto r = windowEnd(win, WindowEndOptions{false, false});
        benchmark::DoNotOptimize(r);
        forgetRecorded(backend);
    }
};

void emptyFrame(benchmark::State& state) {
    BenchWindow w;
    for (auto _ : state) {
        w.begin();
        w.end();
    }
}
BENCHMARK(emptyFrame);

// Every widget computes its id from its parent and call site.
void frameWith1000Ids(benchmark::State& state) {
    BenchWindow w;
    for (auto _ : state) {
        w.begin();
        for (std::uint64_t i = 0; i < 1000; ++i) {
            WidgetId id = widgetIdHash(w.win.id, CallSite(std::source_location::current()), i);
            benchmark::DoNotOptimize(id);
        }
        w.end();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(frameWith1000Ids);

// Every widget computes its id from its parent and call site and asks the
// data store for one value, as a scroll offset or an open flag would be kept.
void frameWith1000IdsAndValues(benchmark::State& state) {
    BenchWindow w;
    for (auto _ : state) {
        w.begin();
        for (std::uint64_t i = 0; i < 1000; ++i) {
            WidgetId id = widgetIdHash(w.win.id, CallSite(std::source_location::current()), i);
            float* v = dataGetPtrDefault<float>(id, "_offset", 0.0f);
            *v += 1;
        }
        w.end();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(frameWith1000IdsAndValues);

void dataStoreLookup(benchmark::State& state) {
    BenchWindow w;
    w.begin();
    for (std::uint64_t i = 0; i < 1000; ++i) dataSet<std::uint64_t>(i, "_v", i);
    std::uint64_t i = 0;
    for (auto _ : state) {
        auto v = dataGet<std::uint64_t>(i++ % 1000, "_v");
        benchmark::DoNotOptimize(v);
    }
    w.end();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(dataStoreLookup);

void dataStorePut(benchmark::State& state) {
    BenchWindow w;
    w.begin();
    std::uint64_t i = 0;
    for (auto _ : state) {
        dataSet<std::uint64_t>(i % 1000, "_v", i);
        ++i;
    }
    w.end();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(dataStorePut);

// ---- Frames of laid-out widgets ---------------------------------------------
// Whole frames of 100, 1,000 and 5,000 bordered widgets laid out in rows of
// ten inside a column, timed from the third frame on (once the minimum sizes
// have settled). Each widget records its border outline, replayed through the
// recording backend at the frame's end.

// A container that stacks its children, as a box does.
struct BenchBox {
    WidgetData wd;
    StackLayout layout;
};

WidgetData& benchBoxData(void* self) { return static_cast<BenchBox*>(self)->wd; }
Rect benchBoxRectFor(void* self, WidgetId id, Size min, Expand expand, Point gravity) {
    auto& box = *static_cast<BenchBox*>(self);
    Rect c = contentRect(box.wd);
    return layoutRectFor(box.layout, Rect{0, 0, c.w, c.h}, id, expand, min, gravity);
}
ScaledRect benchBoxScaledRectFor(void* self, Rect r) { return widgetDefaultScaledRectFor(static_cast<BenchBox*>(self)->wd, r); }
void benchBoxMinSizeFromChild(void* self, Size child) {
    auto& box = *static_cast<BenchBox*>(self);
    Size& m = box.layout.min_size;
    if (box.layout.vertical) {
        m.w = std::max(m.w, child.w);
        m.h += child.h;
    } else {
        m.w += child.w;
        m.h = std::max(m.h, child.h);
    }
    widgetDefaultMinSizeFromChild(box.wd, m);
}
constexpr WidgetOps kBenchBoxOps{benchBoxData, benchBoxRectFor, benchBoxScaledRectFor, benchBoxMinSizeFromChild};

void benchBoxBegin(BenchBox& box, std::uint64_t extra, bool vertical, CallSite site = std::source_location::current()) {
    Options o;
    o.name = "Box";
    o.id_extra = extra;
    box.layout.vertical = vertical;
    box.wd = widgetDataInit(site, false, o);
    widgetDataRegister(box.wd);
    currentWindow().current_parent = Widget{&box, &kBenchBoxOps};
}

void benchBoxEnd(BenchBox& box) {
    minSizeSetAndRefresh(box.wd);
    box.wd.parent.ops->minSizeFromChild(box.wd.parent.self, box.wd.min_size);
    restoreParentWidget(currentWindow(), box.wd.id, box.wd.parent);
}

// A leaf with margin, border and padding that records its border outline.
void borderedWidget(std::uint64_t extra, CallSite site = std::source_location::current()) {
    Options o;
    o.name = "Bordered";
    o.id_extra = extra;
    o.min_size_content = Size{60, 16};
    o.margin = Rect{2, 2, 2, 2};
    o.border = Rect{1, 1, 1, 1};
    o.padding = Rect{4, 2, 4, 2};
    WidgetData wd = widgetDataInit(site, false, o);
    widgetDataRegister(wd);
    RectPhysical b = borderScaledRect(wd).r;
    StrokeCommand stroke;
    stroke.points = {{b.x, b.y}, {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}};
    stroke.options.closed = true;
    stroke.options.color = Color{0, 0, 0, 255};
    addRenderCommand(currentWindow(), std::move(stroke), false);
    minSizeSetAndRefresh(wd);
    wd.parent.ops->minSizeFromChild(wd.parent.self, wd.min_size);
}

void widgetsFrame(std::size_t count) {
    BenchBox column;
    benchBoxBegin(column, 0, true);
    for (std::size_t row = 0; row * 10 < count; ++row) {
        BenchBox line;
        benchBoxBegin(line, row, false);
        for (std::size_t i = row * 10; i < std::min(count, row * 10 + 10); ++i) borderedWidget(i);
        benchBoxEnd(line);
    }
    benchBoxEnd(column);
}

// Seconds per widget, printed with its SI prefix.
void perWidget(benchmark::State& state, std::size_t count) {
    state.counters["per_widget"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void framesOfBorderedWidgets(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    BenchWindow w;
    for (int warm = 0; warm < 2; ++warm) {
        w.begin();
        widgetsFrame(count);
        w.end();
    }
    for (auto _ : state) {
        w.begin();
        widgetsFrame(count);
        w.end();
    }
    perWidget(state, count);
}
BENCHMARK(framesOfBorderedWidgets)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// ---- A screen of labelled buttons ------------------------------------------------
// 1,000 buttons labelled "Button 0" to "Button 999", ten to a row, each row a
// horizontal box inside one vertical box, in a window tall enough that every
// button is drawn: layout, click tests, backgrounds, borders and text,
// tessellated into meshes and handed to a renderer that only counts them.
// Side by side: the same screen in Dear ImGui (one window, ten buttons a row
// by SameLine, Render building the draw lists, no renderer behind it), and
// both in one loop whose vodi_per_imgui counter is the ratio of their frames.

constexpr std::size_t kScreenButtons = 1000;
constexpr Size kTallWindow{1200, 4000};

// "Button 0", "Button 1", ...
std::vector<std::string> numberedTexts(std::string_view prefix, std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) texts.push_back(std::string(prefix) + " " + std::to_string(i));
    return texts;
}

std::vector<std::string> buttonLabels() { return numberedTexts("Button", kScreenButtons); }

void buttonScreen(const std::vector<std::string>& labels) {
    BoxWidget& column = box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false});
    for (std::size_t row = 0; row * 10 < labels.size(); ++row) {
        Options ro;
        ro.id_extra = row;
        BoxWidget& line = box(std::source_location::current(), BoxInitOptions{}, ro);
        for (std::size_t i = row * 10; i < std::min(labels.size(), row * 10 + 10); ++i) {
            Options bo;
            bo.id_extra = i;
            benchmark::DoNotOptimize(button(std::source_location::current(), labels[i], bo));
        }
        boxDeinit(line);
    }
    boxDeinit(column);
}

// Vertices handed to the counting renderer since the last reset.
std::size_t screen_vertices = 0;

// A window over a renderer that only counts what it is handed, as the other
// side has none. `tessellate` false: the replay at the frame's end draws
// nothing, leaving what the widgets, layout, measuring and recording of
// commands cost.
struct CountingScreen {
    TestBackend backend;
    Window win;

    CountingScreen(Size size, bool tessellate) {
        backend.pixel_size = size;
        backend.window_size = size;
        Backend ops = testBackendOps(backend);
        ops.drawClippedTriangles = [](void*, std::optional<Texture>, std::span<const Vertex> v,
                                      std::span<const std::uint16_t>, std::optional<RectPhysical>) -> ridaz::Status {
            screen_vertices += v.size();
            return {};
        };
        RenderOps render = renderOpsWithText();
        if (!tessellate) {
            render.renderText = [](Window&, const RenderTextOptions&) -> ridaz::Status { return {}; };
            render.buildConvexFillTriangles = [](Window&, std::span<const Point>,
                                                 const FillConvexOptions&) -> ridaz::Result<Triangles> {
                return Triangles{};
            };
            render.buildStrokeTriangles = [](Window&, std::span<const Point>,
                                             const StrokeOptions&) -> ridaz::Result<Triangles> { return Triangles{}; };
        }
        if (!windowInit(win, WindowInit{ops, render})) std::abort();
    }
    ~CountingScreen() { windowDeinit(win); }

    template <class Draw>
    void frame(Draw&& draw) {
        testAdvance(backend, 16'000'000);
        if (!windowBegin(win, windowClockNow(win))) std::abort();
        draw();
        auto r = windowEnd(win, WindowEndOptions{false, false});
        benchmark::DoNotOptimize(r);
        forgetRecorded(backend);
    }
};

// The button screen in the toolkit, warmed up.
struct VodiButtonScreen {
    std::vector<std::string> labels = buttonLabels();
    CountingScreen screen;

    explicit VodiButtonScreen(bool tessellate) : screen(kTallWindow, tessellate) {
        for (int warm = 0; warm < 3; ++warm) frame();
    }
    void frame() {
        screen.frame([&] { buttonScreen(labels); });
    }
};

void verticesPerFrame(benchmark::State& state, std::size_t vertices) {
    state.counters["vertices"] = benchmark::Counter(static_cast<double>(vertices) /
                                                    static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)));
}

void vodiButtonScreenFrames(benchmark::State& state, bool tessellate) {
    VodiButtonScreen screen(tessellate);
    screen_vertices = 0;
    for (auto _ : state) screen.frame();
    verticesPerFrame(state, screen_vertices);
    perWidget(state, screen.labels.size());
}
void vodiButtonScreen(benchmark::State& state) { vodiButtonScreenFrames(state, true); }
void vodiButtonScreenWithoutTessellation(benchmark::State& state) { vodiButtonScreenFrames(state, false); }
BENCHMARK(vodiButtonScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(vodiButtonScreenWithoutTessellation)->Unit(benchmark::kMicrosecond);

// ---- A long list in a scroll area ----------------------------------------------------
// 10,000 labels "Row 0" to "Row 9999" in a scroll area that fills an 800 x
// 600 window, about 25 of them visible. Every frame lays out and measures
// every label; those outside the view are clipped before they tessellate.
// Idle: the same frame again with no input. Flinging: every frame moves the
// offset (the fling is topped up so it never dies out, and the list wraps
// before its end). Beside them the same labels in a plain column, without a
// scroll area: what the labels themselves cost.

constexpr std::size_t kListLabels = 10000;
constexpr Size kListWindow{800, 600};

void labels(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Options o;
        o.id_extra = i;
        LabelWidget label;
        labelInitNoFmt(label, std::source_location::current(), texts[i], {}, o);
        labelDraw(label);
        labelDeinit(label);
    }
}

void labelList(const std::vector<std::string>& texts, ScrollInfo& si) {
    Options ao;
    ao.expand = Expand::both;
    ScrollAreaInitOptions init;
    init.scroll_info = &si;
    ScrollAreaWidget& area = newScrollArea(std::source_location::current(), init, ao);
    labels(texts);
    scrollAreaDeinit(area);
}

void vodiScrollListFrames(benchmark::State& state, bool fling) {
    const std::vector<std::string> texts = numberedTexts("Row", kListLabels);
    CountingScreen screen(kListWindow, true);
    ScrollInfo si;
    for (int warm = 0; warm < 3; ++warm) screen.frame([&] { labelList(texts, si); });
    if (si.content_size.h < 10 * si.view_rect.h) std::abort();  // the list must be long
    screen_vertices = 0;
    for (auto _ : state) {
        if (fling) {
            si.fling_velocity.y = 200;
            if (si.view_rect.y > si.content_size.h / 2) si.view_rect.y = 0;
        }
        screen.frame([&] { labelList(texts, si); });
    }
    if (fling && si.view_rect.y == 0) std::abort();  // it must have moved
    verticesPerFrame(state, screen_vertices);
    perWidget(state, texts.size());
}
void vodiScrollListIdle(benchmark::State& state) { vodiScrollListFrames(state, false); }
void vodiScrollListFlinging(benchmark::State& state) { vodiScrollListFrames(state, true); }
BENCHMARK(vodiScrollListIdle)->Unit(benchmark::kMicrosecond);
BENCHMARK(vodiScrollListFlinging)->Unit(benchmark::kMicrosecond);

void vodiLabelColumn(benchmark::State& state) {
    const std::vector<std::string> texts = numberedTexts("Row", kListLabels);
    CountingScreen screen(kListWindow, true);
    auto column = [&] {
        BoxWidget& b = box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false});
        labels(texts);
        boxDeinit(b);
    };
    for (int warm = 0; warm < 3; ++warm) screen.frame(column);
    screen_vertices = 0;
    for (auto _ : state) screen.frame(column);
    verticesPerFrame(state, screen_vertices);
    perWidget(state, texts.size());
}
BENCHMARK(vodiLabelColumn)->Unit(benchmark::kMicrosecond);

#ifdef RIDAZ_BENCH_IMGUI
// The same screen in Dear ImGui: one window, ten buttons a row by SameLine,
// Render building the draw lists, no renderer behind it.
struct ImguiButtonScreen {
    std::vector<std::string> labels = buttonLabels();
    std::size_t vertices = 0;

    ImguiButtonScreen() {
        ridaz::bench::imguiAnchorStart(kTallWindow.w, kTallWindow.h);
        for (int warm = 0; warm < 3; ++warm) frame();
        vertices = 0;
    }
    ~ImguiButtonScreen() { ImGui::DestroyContext(); }

    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kTallWindow.w, kTallWindow.h));
        ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i % 10 != 0) ImGui::SameLine();
            benchmark::DoNotOptimize(ImGui::Button(labels[i].c_str()));
        }
        ImGui::End();
        ImGui::Render();
        vertices += static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
    }
};

void imguiButtonScreen(benchmark::State& state) {
    ImguiButtonScreen screen;
    for (auto _ : state) screen.frame();
    verticesPerFrame(state, screen.vertices);
    perWidget(state, screen.labels.size());
}
BENCHMARK(imguiButtonScreen)->Unit(benchmark::kMicrosecond);

// Both screens frame by frame in one loop, each timed on its own, so the
// ratio comes from one run under the same machine load: vodi_per_imgui is
// how many times longer the toolkit's frame takes.
void buttonScreenVodiAgainstImgui(benchmark::State& state) {
    VodiButtonScreen vodi(true);
    ImguiButtonScreen imgui;
    using Clock = std::chrono::steady_clock;
    Clock::duration vodi_time{}, imgui_time{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        vodi.frame();
        const Clock::time_point t1 = Clock::now();
        imgui.frame();
        vodi_time += t1 - t0;
        imgui_time += Clock::now() - t1;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    const auto us = [&](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / n; };
    state.counters["vodi_us"] = us(vodi_time);
    state.counters["imgui_us"] = us(imgui_time);
    state.counters["vodi_per_imgui"] = us(imgui_time) > 0 ? us(vodi_time) / us(imgui_time) : 0;
}
BENCHMARK(buttonScreenVodiAgainstImgui)->Unit(benchmark::kMicrosecond);
#endif

// What a hand-written store would look like: a locked map of byte vectors.
struct PlainStore {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::vector<std::byte>> values;
};

void plainMapLookup(benchmark::State& state) {
    PlainStore s;
    for (std::uint64_t i = 0; i < 1000; ++i) {
        auto bytes = std::as_bytes(std::span(&i, 1));
        s.values[widgetKey(i, "_v")].assign(bytes.begin(), bytes.end());
    }
    std::uint64_t i = 0;
    for (auto _ : state) {
        std::lock_guard g(s.mutex);
        auto it = s.values.find(widgetKey(i++ % 1000, "_v"));
        std::uint64_t v = 0;
        std::memcpy(&v, it->second.data(), sizeof v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(plainMapLookup);

void plainMapPut(benchmark::State& state) {
    PlainStore s;
    std::uint64_t i = 0;
    for (auto _ : state) {
        std::lock_guard g(s.mutex);
        auto bytes = std::as_bytes(std::span(&i, 1));
        s.values[widgetKey(i % 1000, "_v")].assign(bytes.begin(), bytes.end());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(plainMapPut);

// The sweep at every begin over 10,000 entries that all stay.
void sweep10000(benchmark::State& state) {
    TrackingMap<std::uint64_t, Animation> map;
    for (std::uint64_t i = 0; i < 10000; ++i) trackingPut(map, i, Animation{});
    for (auto _ : state) {
        for (auto& [k, e] : map.entries) e.used = true;
        trackingSweep(map);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(sweep10000);

// The data store's sweep at every begin over 10,000 values that all stay.
void dataStoreSweep10000(benchmark::State& state) {
    Data data;
    for (std::uint64_t i = 0; i < 10000; ++i) {
        auto bytes = std::as_bytes(std::span(&i, 1));
        if (!dataPut(data, i, bytes, alignof(std::uint64_t), DataWrite::always)) std::abort();
    }
    for (auto _ : state) {
        for (auto& [k, e] : data.entries) e.used = true;
        dataReset(data);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(dataStoreSweep10000);


}  // namespace

BENCHMARK_MAIN();
