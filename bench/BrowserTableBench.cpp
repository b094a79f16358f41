// Frames of the browser's main table (renderTable) on the test backend:
// 10,000 and 100,000 rows, every tenth with a description and three tag
// pills (a taller row), sorted by name. Timed per frame once the layout has
// settled: an idle frame, a frame with one wheel step over the body, and a
// frame in which the pointer moves to another row. Side by side: Dear
// ImGui's table with its list clipper over the same rows (fixed heights per
// row kind, the pills as small buttons), when it is installed. Beside the
// main table, whole frames of the All files view (renderAllFiles) over an
// index of as many documents, its rows and filter bar included, with the
// same inputs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/browser/AllFilesView.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/browser/BrowserTable.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/Palette.hpp"
#include "bench/TableInput.hpp"
#include "core/index/VaultIndex.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/TestBackend.hpp"

#ifdef RIDAZ_BENCH_IMGUI
#include "bench/ImguiAnchor.hpp"
#endif

namespace {

using namespace ridaz;

constexpr vodi::Size kWindow{1000, 800};
constexpr float kRowHeight = 34;
constexpr float kPillRowHeight = 86;

const std::vector<std::string> kTags = {"tax", "2024", "paid"};

// The rows' texts; the table rows borrow them.
struct Listing {
    std::vector<std::string> names, paths, dates, sizes;
    std::vector<TableRow> rows;
};

Listing listing(std::size_t count) {
    Listing l;
    l.names.reserve(count);
    l.paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        l.names.push_back("Invoice " + std::to_string(i) + ".pdf");
        l.paths.push_back("/home/u/Ridaz/Bills/" + l.names.back());
        l.dates.push_back("2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10));
        l.sizes.push_back(std::to_string(10 + i % 900) + " KB");
    }
    for (std::size_t i = 0; i < count; ++i) {
        TableRow r;
        r.name = l.names[i];
        r.path = l.paths[i];
        r.rel_path = std::string_view(l.paths[i]).substr(14);
        r.size = (10 + i % 900) * 1024;
        r.date_ms = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 86'400'000;
        r.in_index = true;
        if (i % 10 == 0) {
            r.description = "Paid by transfer";
            r.tags = kTags;
        }
        l.rows.push_back(r);
    }
    return l;
}

using Input = ridaz::bench::TableInput;

// A window of the benchmark's size on the test backend, with text.
void openWindow(vodi::TestBackend& backend, vodi::Window& win) {
    backend.pixel_size = kWindow;
    backend.window_size = kWindow;
    if (!vodi::windowInit(win, vodi::WindowInit{vodi::testBackendOps(backend), vodi::renderOpsWithText()}))
        std::abort();
}

// Times one frame of `draw` per iteration, on the input `input` gives, after
// ten frames to warm the caches; the window is torn down at the end.
void timeFrames(benchmark::State& state, vodi::TestBackend& backend, vodi::Window& win, Input input,
                const std::function<void()>& draw) {
    auto frame = [&] {
        vodi::testAdvance(backend, 16'000'000);
        if (!vodi::windowBegin(win, vodi::windowClockNow(win))) std::abort();
        themeApply(win, false);
        draw();
        auto r = vodi::windowEnd(win, vodi::WindowEndOptions{false, false});
        benchmark::DoNotOptimize(r);
        backend.draws.clear();
        backend.geometry.clear();
    };
    if (!vodi::addEventMouseMotion(win, std::nullopt, vodi::Point{400, 400})) std::abort();
    for (int warm = 0; warm < 10; ++warm) frame();
    float y = 400;
    for (auto _ : state) {
        ridaz::bench::addTableInput(win, ridaz::bench::nextTableInput(input, y, 400, kRowHeight));
        frame();
    }
    vodi::windowDeinit(win);
}

void tableBench(benchmark::State& state, Input input) {
    Listing data = listing(static_cast<std::size_t>(state.range(0)));
    vodi::TestBackend backend;
    vodi::Window win;
    openWindow(backend, win);
    AppState app;
    app.window = &win;
    app.table.sort_direction = vodi::SortDirection::ascending;
    static constexpr ColumnKind kLayout[] = {ColumnKind::name, ColumnKind::date, ColumnKind::size, ColumnKind::type};
    timeFrames(state, backend, win, input, [&] {
        // The table's own cost: the main view's building of the rows is not timed.
        TableView view;
        view.rows = data.rows;
        view.layout = kLayout;
        view.widths = &app.main_widths;
        view.widths_marker = &app.main_widths_marker;
        view.palette = &palette_current;
        view.allow_favorites = view.allow_folder_tags = view.allow_changes = true;
        renderTable(app, view);
    });
}

void browserTableIdle(benchmark::State& state) { tableBench(state, Input::idle); }
void browserTableWheel(benchmark::State& state) { tableBench(state, Input::wheel); }
void browserTableHover(benchmark::State& state) { tableBench(state, Input::hover); }
BENCHMARK(browserTableIdle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(browserTableWheel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(browserTableHover)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same documents as the main table's rows, as an index: in three
// folders, every tenth with a description and the three tags.
VaultIndex allFilesIndex(std::size_t count) {
    VaultIndex index;
    index.docs.reserve(count);
    char id[17];
    for (std::size_t i = 0; i < count; ++i) {
        DocEntry doc;
        doc.folder = i % 3 == 0 ? "Bills" : (i % 3 == 1 ? "Bank/2024" : "");
        doc.filename = "Invoice " + std::to_string(i) + ".pdf";
        doc.filed_at = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 86'400'000;
        if (i % 10 == 0) {
            doc.description = "Paid by transfer";
            doc.tags = kTags;
        }
        std::snprintf(id, sizeof id, "%016zx", i + 1);
        index.docs.put(id, std::move(doc));
    }
    return index;
}

void allFilesBench(benchmark::State& state, Input input) {
    vodi::TestBackend backend;
    vodi::Window win;
    openWindow(backend, win);
    AppState app;
    app.window = &win;
    app.vault.vaultPath = "/nonexistent/Ridaz";
    rebuildIndexViews(app.browser, allFilesIndex(static_cast<std::size_t>(state.range(0))));
    listAllFiles(app);
    timeFrames(state, backend, win, input, [&] { renderAllFiles(app); });
}

void allFilesIdle(benchmark::State& state) { allFilesBench(state, Input::idle); }
void allFilesWheel(benchmark::State& state) { allFilesBench(state, Input::wheel); }
void allFilesHover(benchmark::State& state) { allFilesBench(state, Input::hover); }
BENCHMARK(allFilesIdle)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(allFilesWheel)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(allFilesHover)->Arg(10000)->Unit(benchmark::kMicrosecond);

#ifdef RIDAZ_BENCH_IMGUI
void imguiTable(benchmark::State& state, Input input) {
    const Listing data = listing(static_cast<std::size_t>(state.range(0)));
    ridaz::bench::imguiTableFrames(state, input, kWindow.w, kWindow.h, kRowHeight, [&] {
        if (ImGui::BeginTable("docs", 4,
                              ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable |
                                  ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthFixed, 100);
            ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 70);
            ImGui::TableHeadersRow();
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(data.rows.size()), kRowHeight);
            while (clipper.Step()) {
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    const auto i = static_cast<std::size_t>(r);
                    const TableRow& row = data.rows[i];
                    const bool pills = !row.tags.empty();
                    ImGui::TableNextRow(0, pills ? kPillRowHeight : kRowHeight);
                    ImGui::TableSetColumnIndex(0);
                    ImGui::PushID(r);
                    benchmark::DoNotOptimize(ImGui::Selectable(data.names[i].c_str(), false,
                                                               ImGuiSelectableFlags_SpanAllColumns));
                    if (pills) {
                        ImGui::TextUnformatted(row.description.data(), row.description.data() + row.description.size());
                        for (std::size_t p = 0; p < kTags.size(); ++p) {
                            if (p) ImGui::SameLine();
                            ImGui::PushID(static_cast<int>(p));
                            benchmark::DoNotOptimize(ImGui::SmallButton(kTags[p].c_str()));
                            ImGui::PopID();
                        }
                    }
                    ImGui::PopID();
                    ImGui::TableSetColumnIndex(1);
                    ImGui::TextUnformatted(data.dates[i].c_str());
                    ImGui::TableSetColumnIndex(2);
                    ImGui::TextUnformatted(data.sizes[i].c_str());
                    ImGui::TableSetColumnIndex(3);
                    ImGui::TextUnformatted("PDF");
                }
            }
            ImGui::EndTable();
        }
    });
}

void imguiTableIdle(benchmark::State& state) { imguiTable(state, Input::idle); }
void imguiTableWheel(benchmark::State& state) { imguiTable(state, Input::wheel); }
void imguiTableHover(benchmark::State& state) { imguiTable(state, Input::hover); }
BENCHMARK(imguiTableIdle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(imguiTableWheel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(imguiTableHover)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
