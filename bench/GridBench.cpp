// Frames of a document table on the grid: 1,000, 10,000 and 50,000 rows of
// four label cells, every tenth row with three tag pills under its name (a
// taller row). Timed per frame once the layout has settled: an idle frame, a
// frame with one wheel step over the body, and a frame in which the pointer
// moves to another row; once with every row built, once with only the rows
// of the visible band (and 100,000 rows). Side by side: Dear ImGui's table
// with its list clipper over the same rows (fixed heights per row kind, the
// pills as small buttons), when it is installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/TableInput.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/TestBackend.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/GridWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"

#ifdef RIDAZ_BENCH_IMGUI
#include "bench/ImguiAnchor.hpp"
#endif

namespace {

using namespace ridaz::vodi;

// Backend pixels and window units are both set from this size, so they map one to one, and the
// ImGui side gets the same width and height. At 28 a row, fewer than 30 rows fit into the 800 of
// height, however many the table holds.
constexpr Size kWindow{1000, 800};
constexpr float kRowHeight = 28;
// Ten consecutive rows thus take 9 * 28 + 52 = 304, not 280.
constexpr float kPillRowHeight = 52;

// Cells hold finished text, so no frame pays for formatting numbers.
struct Row {
    std::string name, kind, size, date;
    bool pills = false;
};

// Every value follows from the row's index alone, so both sides show the same table on every run.
// Row 23, for example, becomes "Invoice 23.pdf", "33 KB" and "2024-06-13", without pills. Months
// stay within 1 to 9 and the last digit of the day within 0 to 9, which keeps each date ten
// characters long.
std::vector<Row> rows(std::size_t count) {
    std::vector<Row> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Row{"Invoice " + std::to_string(i) + ".pdf", "PDF", std::to_string(10 + i % 900) + " KB",
                          "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10), i % 10 == 0});
    return out;
}

// The length 3 is repeated in both pill loops and in the factor of the ImGui ids; change them
// together.
constexpr const char* kPills[3] = {"tax", "2024", "paid"};

// The source location is taken inside this function and is therefore the same for every label, so
// labels that share a parent need different `extra` values.
void label(std::string_view text, std::uint64_t extra) {
    Options o;
    o.id_extra = extra;
    LabelWidget l;
    labelInitNoFmt(l, std::source_location::current(), text, {}, o);
    labelDraw(l);
    labelDeinit(l);
}

// All three pills come from one call site, and `id_extra` tells them apart. Boxes nest, so each
// pill is closed before the next opens, and the line is closed last.
void pills() {
    BoxWidget& line = box(std::source_location::current(), BoxInitOptions{});
    for (std::uint64_t p = 0; p < 3; ++p) {
        Options po;
        po.id_extra = p;
        po.background = true;
        po.border = Rect{1, 1, 1, 1};
        po.margin = Rect{2, 0, 2, 0};
        BoxWidget& pill = box(std::source_location::current(), BoxInitOptions{}, po);
        label(kPills[p], p);
        boxDeinit(pill);
    }
    boxDeinit(line);
}

// `widths` is a mutable view of the caller's array, which has to outlive the frame and hold one
// entry for each of the four columns.
void tableFrame(const std::vector<Row>& data, std::span<float> widths, bool band) {
    Options go;
    go.expand = Expand::both;
    GridInitOptions init;
    init.col_widths = widths;
    GridWidget& g = grid(std::source_location::current(), init, go);
    const char* headings[] = {"Name", "Type", "Size", "Date"};
    for (std::size_t c = 0; c < 4; ++c) {
        BoxWidget& h = gridHeaderCell(g, std::source_location::current(), c);
        label(headings[c], c);
        boxDeinit(h);
    }
    for (std::size_t r = 0; r < data.size(); ++r) {
        const Row& row = data[r];
        // The visibility test and the cells share this one value; if they differed, the band would
        // be worked out for other heights than those drawn.
        const float height = row.pills ? kPillRowHeight : kRowHeight;
        // A skipped row creates no widgets, and this call is the only one that passes its height
        // to the grid. The loop still visits every row, so a band frame keeps a small cost that
        // grows with the row count.
        if (band && !gridRowInView(g, r, height)) continue;
        // Pointers avoid copying four strings per row; their order must match the headings and
        // widths.
        const std::string* texts[] = {&row.name, &row.kind, &row.size, &row.date};
        for (std::size_t c = 0; c < 4; ++c) {
            Options co;
            co.padding = Rect{6, 3, 6, 3};
            BoxWidget& cell =
                gridBodyCell(g, std::source_location::current(), c, r, GridCellOptions{0, height, co});
            label(*texts[c], 0);
            if (c == 0 && row.pills) pills();
            boxDeinit(cell);
        }
    }
    gridDeinit(g);
}

using Input = ridaz::bench::TableInput;

void vodiTable(benchmark::State& state, Input input, bool band) {
    const std::vector<Row> data = rows(static_cast<std::size_t>(state.range(0)));
    std::vector<float> widths{320, 120, 120, 160};
    // Declared before the window so that it outlives it, as the window works through operations
    // bound to this backend.
    TestBackend backend;
    backend.pixel_size = kWindow;
    backend.window_size = kWindow;
    Window win;
    if (!windowInit(win, WindowInit{testBackendOps(backend), renderOpsWithText()})) std::abort();
    auto frame = [&] {
        // Time moves by a fixed step before windowBegin gets its time, so frames are equally
        // spaced however long they really take.
        testAdvance(backend, 16'000'000);
        if (!windowBegin(win, windowClockNow(win))) std::abort();
        tableFrame(data, widths, band);
        auto r = windowEnd(win, WindowEndOptions{false, false});
        benchmark::DoNotOptimize(r);
        // Recorded output would otherwise pile up over the iterations. The clearing is part of the
        // timed frame.
        backend.draws.clear();
        backend.geometry.clear();
    };
    if (!addEventMouseMotion(win, std::nullopt, Point{400, 400})) std::abort();
    for (int warm = 0; warm < 5; ++warm) frame();
    float y = 400;
    for (auto _ : state) {
        // Queued before the frame that handles it, and timed together with it.
        ridaz::bench::addTableInput(win, ridaz::bench::nextTableInput(input, y, 400, kRowHeight));
        frame();
    }
    windowDeinit(win);
}

// Every row's cells built every frame.
void vodiTableIdle(benchmark::State& state) { vodiTable(state, Input::idle, false); }
void vodiTableWheel(benchmark::State& state) { vodiTable(state, Input::wheel, false); }
void vodiTableHover(benchmark::State& state) { vodiTable(state, Input::hover, false); }
BENCHMARK(vodiTableIdle)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vodiTableWheel)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vodiTableHover)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Only the rows in the visible band built (gridRowInView).
void vodiBandIdle(benchmark::State& state) { vodiTable(state, Input::idle, true); }
void vodiBandWheel(benchmark::State& state) { vodiTable(state, Input::wheel, true); }
void vodiBandHover(benchmark::State& state) { vodiTable(state, Input::hover, true); }
BENCHMARK(vodiBandIdle)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vodiBandWheel)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vodiBandHover)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

#ifdef RIDAZ_BENCH_IMGUI
// The clipper submits only rows near the view, so the band variants are the closer comparison.
void imguiTable(benchmark::State& state, Input input) {
    const std::vector<Row> data = rows(static_cast<std::size_t>(state.range(0)));
    ridaz::bench::imguiTableFrames(state, input, kWindow.w, kWindow.h, kRowHeight, [&] {
        // EndTable may be called only when this returns true.
        if (ImGui::BeginTable("docs", 4,
                              ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX | ImGuiTableFlags_Resizable |
                                  ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg)) {
            // Keeps the heading row in place while the body scrolls; it has to come before the
            // first row.
            ImGui::TableSetupScrollFreeze(0, 1);
            // The four widths repeat those in vodiTable and must change with them.
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthFixed, 320);
            ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 120);
            ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 120);
            ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthFixed, 160);
            ImGui::TableHeadersRow();
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(data.size()), kRowHeight);
            while (clipper.Step()) {
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    const Row& row = data[static_cast<std::size_t>(r)];
                    // ImGui treats this height as a minimum, so taller content would still stretch
                    // the row.
                    ImGui::TableNextRow(0, row.pills ? kPillRowHeight : kRowHeight);
                    ImGui::TableSetColumnIndex(0);
                    ImGui::TextUnformatted(row.name.c_str());
                    if (row.pills)
                        for (int p = 0; p < 3; ++p) {
                            // The first pill falls on a new line under the name, and the others
                            // follow beside it.
                            if (p) ImGui::SameLine();
                            // The captions repeat in every pill row, so the ids come from row and
                            // pill: row 10 uses 30 to 32, row 20 uses 60 to 62.
                            ImGui::PushID(r * 3 + p);
                            benchmark::DoNotOptimize(ImGui::SmallButton(kPills[p]));
                            ImGui::PopID();
                        }
                    ImGui::TableSetColumnIndex(1);
                    ImGui::TextUnformatted(row.kind.c_str());
                    ImGui::TableSetColumnIndex(2);
                    ImGui::TextUnformatted(row.size.c_str());
                    ImGui::TableSetColumnIndex(3);
                    ImGui::TextUnformatted(row.date.c_str());
                }
            }
            ImGui::EndTable();
        }
    });
}

void imguiTableIdle(benchmark::State& state) { imguiTable(state, Input::idle); }
void imguiTableWheel(benchmark::State& state) { imguiTable(state, Input::wheel); }
void imguiTableHover(benchmark::State& state) { imguiTable(state, Input::hover); }
BENCHMARK(imguiTableIdle)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(imguiTableWheel)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(imguiTableHover)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
