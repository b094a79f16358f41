// A multi-line text entry holding 20,000 lines (about 1 MB), wrapped at the
// view's width: whole frames with no input, with one character typed at the
// start, the middle or the end of the text, and with the cursor moved one
// line down, each with the layout cache on (1) and off (0). Beside them, the
// same text in Dear ImGui's multi-line input with one character typed per
// frame, when it is installed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vodi/core/Focus.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/TestBackend.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

#ifdef RIDAZ_BENCH_IMGUI
#include "bench/ImguiAnchor.hpp"
#endif

namespace {

using namespace ridaz::vodi;

constexpr int kLines = 20'000;

std::string bigText() {
    std::string s;
    s.reserve(kLines * 52);
    for (int i = 0; i < kLines; ++i) {
        std::string line = "Line " + std::to_string(i) + " of the document, a little longer:";
        line.resize(50, '.');
        s += line;
        s += '\n';
    }
    return s;
}

enum class Where { none, start, middle, end };

struct EntryBench {
    TestBackend backend;
    Window win;
    TextEntryInitOptions init;
    Options options;
    std::size_t size = 0;

    explicit EntryBench(bool cache) {
        if (!windowInit(win, WindowInit{testBackendOps(backend), renderOpsWithText()})) std::abort();
        init.text = TextStorage::ofInternal(4'000'000);
        init.multiline = true;
        init.break_lines = true;
        init.horizontal_scroll = false;
        init.cache_layout = cache;
        options.rect = Rect{0, 0, 800, 600};
        const std::string text = bigText();
        size = text.size();
        frame([&](TextEntryWidget& te) {
            textEntryTextTyped(te, text, false);
            setFocusedWidget(win, te.wd.id, std::nullopt, std::nullopt);
        });
        for (int i = 0; i < 4; ++i) frame([](TextEntryWidget&) {});
    }
    ~EntryBench() { windowDeinit(win); }

    // One frame; `edit` runs between the entry's events and its drawing, as a
    // text event would.
    template <class Edit>
    void frame(Edit&& edit) {
        testAdvance(backend, 16'000'000);
        if (!windowBegin(win, windowClockNow(win))) std::abort();
        TextEntryWidget& te = *new (widgetArenaAlloc(win.widget_arena, sizeof(TextEntryWidget),
                                                     alignof(TextEntryWidget))) TextEntryWidget{};
        widgetStackPush(win.widget_arena, &te);
        te.in_arena = true;
        textEntryInit(te, std::source_location::current(), init, options);
        for (Event& e : win.events)
            if (textEntryMatchEvent(te, e)) textEntryProcessEvent(te, e);
        edit(te);
        textEntryDraw(te);
        benchmark::DoNotOptimize(te.len);
        textEntryDeinit(te);
        auto r = windowEnd(win, WindowEndOptions{false, false});
        benchmark::DoNotOptimize(r);
        backend.draws.clear();
        backend.geometry.clear();
    }
};

void typeAt(benchmark::State& state, Where where) {
    EntryBench b(state.range(0) != 0);
    std::uint64_t at = 0;
    const auto place = [&](TextEntryWidget& te) {
        at = where == Where::start ? 0 : where == Where::end ? te.len : te.len / 2;
        at = utf8Boundary(std::string_view(te.text.data(), te.len), at);
        *te.layout.sel = Selection{at, at, at, true};
    };
    // The view follows the cursor to where the typing happens.
    for (int i = 0; i < 4; ++i) b.frame([&](TextEntryWidget& te) {
        place(te);
        te.layout.scroll_to_cursor = true;
    });
    for (auto _ : state)
        b.frame([&](TextEntryWidget& te) {
            place(te);
            textEntryTextTyped(te, "x", false);
        });
    state.counters["bytes"] = static_cast<double>(b.size);
}

void idleFrame(benchmark::State& state) {
    EntryBench b(state.range(0) != 0);
    for (auto _ : state) b.frame([](TextEntryWidget&) {});
}
BENCHMARK(idleFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void typeAtStart(benchmark::State& state) { typeAt(state, Where::start); }
void typeInMiddle(benchmark::State& state) { typeAt(state, Where::middle); }
void typeAtEnd(benchmark::State& state) { typeAt(state, Where::end); }
BENCHMARK(typeAtStart)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(typeInMiddle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(typeAtEnd)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One line down per frame from the middle: each frame lands the move asked
// for in the frame before and asks for the next.
void cursorDown(benchmark::State& state) {
    EntryBench b(state.range(0) != 0);
    bool placed = false;
    const auto down = [&](TextEntryWidget& te) {
        if (!placed) {
            const std::uint64_t mid = te.len / 2;
            *te.layout.sel = Selection{mid, mid, mid, true};
            placed = true;
        }
        MoveCursorUpDown m;
        m.count = 1;
        if (std::holds_alternative<std::monostate>(te.layout.sel_move)) te.layout.sel_move = m;
    };
    for (int i = 0; i < 3; ++i) b.frame(down);
    for (auto _ : state) b.frame(down);
}
BENCHMARK(cursorDown)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

#ifdef RIDAZ_BENCH_IMGUI
// Dear ImGui's multi-line input over the same text, active, one character
// typed per frame at the end of the text.
void imguiTypeInMultiline(benchmark::State& state) {
    const std::string text = bigText();
    std::vector<char> buffer(text.size() * 2, 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    ImGuiIO& io = ridaz::bench::imguiAnchorStart(800, 600);
    int frames = 0;
    const auto frame = [&](bool type) {
        if (type) io.AddInputCharacter('x');
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("entry", nullptr, ImGuiWindowFlags_NoDecoration);
        if (frames++ == 0) ImGui::SetKeyboardFocusHere();
        benchmark::DoNotOptimize(ImGui::InputTextMultiline("##text", buffer.data(), buffer.size(), ImVec2(780, 580)));
        ImGui::End();
        ImGui::Render();
    };
    for (int warm = 0; warm < 3; ++warm) frame(false);
    for (auto _ : state) frame(true);
    ImGui::DestroyContext();
}
BENCHMARK(imguiTypeInMultiline)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
