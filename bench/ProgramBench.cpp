// The program's own start and idle cost, on a real X server (run it under
// xvfb-run; without DISPLAY it says so and measures nothing):
//
// - start to first frame: from the call of the program's entry to the start
//   of the frame after the first one is presented, in a fresh process each
//   time (SDL's callback loop runs once per process), with a fresh home
//   folder; the first runs warm the system's caches, the median is reported.
//   Argument 0: the renderer SDL picks (on Xvfb, OpenGL on the CPU), 1: SDL's
//   software renderer, which leaves the GL driver's start-up out;
// - idle with a session open and auto-sync off: CPU time and frames over an
//   idle spell (RIDAZ_IDLE_SECONDS, default 60) once the index is loaded,
//   against the development server, in a used vault (300 documents with
//   tags and descriptions, a favourite, a saved search, a conflict copy).
//   The two-second session timer should be the only thing that draws;
// - at rest with auto-sync on at its default interval, All files open, in a
//   vault of 10,000 documents whose files this device holds: CPU time of the
//   whole process (every thread) over the same spell, once the first passes
//   have learnt the files, and the passes that ran in it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/AppState.hpp"
#include "app/Program.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/search/SearchIndex.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/support/TestSupport.hpp"

namespace {

using namespace ridaz;
using Clock = std::chrono::steady_clock;

double cpuSecondsNow() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int idleSeconds() {
    const char* v = std::getenv("RIDAZ_IDLE_SECONDS");
    int s = v ? std::atoi(v) : 60;
    return s > 0 ? s : 60;
}

// Runs `body` in a child process that writes its figures into a pipe; the figures.
template <class Body>
std::vector<double> inChild(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::vector<double> figures = body();
        (void)!::write(fds[1], figures.data(), figures.size() * sizeof(double));
        ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<double> figures(8);
    ssize_t n = ::read(fds[0], figures.data(), figures.size() * sizeof(double));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    figures.resize(n > 0 ? static_cast<std::size_t>(n) / sizeof(double) : 0);
    return figures;
}

void programEnvironment(const std::string& home) {
    setenv("VOVIR_IRUR", home.c_str(), 1);
    setenv("VEREV_ADEDU_ZIR", (home + "/Ridaz").c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
}

struct StartProbe {
    Clock::time_point started;
    double cpu_at_start = 0;
    double first_frame_ms = -1;
    double first_frame_cpu_ms = -1;  // CPU time the process spent on the way
};

void BM_ProgramStartToFirstFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    std::vector<double> samples;
    std::vector<double> cpu;
    for (auto _ : state) {
        ridaz::test::TempDir home;
        auto figures = inChild([&] {
            programEnvironment(home.path);
            if (state.range(0) == 1) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
            StartProbe probe;
            ProgramHooks hooks;
            hooks.window.geometry_directory = home.path;
            hooks.context = &probe;
            hooks.beforeFrame = [](void* c, AppState& app, vodi::Window&) {
                auto& p = *static_cast<StartProbe*>(c);
                if (p.first_frame_ms < 0) {
                    p.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - p.started).count();
                    p.first_frame_cpu_ms = (cpuSecondsNow() - p.cpu_at_start) * 1000;
                }
                app.quit_requested = true;
            };
            probe.started = Clock::now();
            probe.cpu_at_start = cpuSecondsNow();
            ridazMain(hooks);
            return std::vector<double>{probe.first_frame_ms, probe.first_frame_cpu_ms};
        });
        if (figures.size() != 2 || figures[0] < 0) {
            state.SkipWithError("the program drew no frame");
            return;
        }
        samples.push_back(figures[0]);
        cpu.push_back(figures[1]);
        state.SetIterationTime(figures[0] / 1000);
    }
    std::sort(samples.begin(), samples.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["max_ms"] = samples.back();
    state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
}
BENCHMARK(BM_ProgramStartToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A vault as a user leaves it after a while: 300 documents in three
// folders on disk and in the server's index, four tags, descriptions, a
// favourite file, a saved search and a conflict copy beside its original.
bool fillUsedVault(const test::DevServer& server, const test::TestDevice& device, const std::string& vault) {
    Session session = test::journeySession(server, device);
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return false;
    const char* folders[] = {"Letters", "Receipts", "Health"};
    const char* tags[] = {"Tax", "2024", "Family", "Work"};
    for (int n = 0; n < 300; ++n) {
        DocEntry doc;
        doc.folder = folders[n % 3];
        doc.filename = n == 299 ? "note 7 (conflict copy).txt" : "note " + std::to_string(n) + ".txt";
        doc.filed_at = 1'700'000'000'000 + n * 60'000;
        doc.size_bytes = 6;
        if (n % 2 == 0) doc.tags = {tags[n % 4]};
        if (n % 5 == 0) doc.description = "kept for the records";
        doc.favorited = n == 7;
        char id[17];
        std::snprintf(id, sizeof id, "%016x", n + 1);
        fetched->index.docs.put(id, doc);
        std::filesystem::create_directories(vault + "/" + doc.folder);
        std::ofstream(vault + "/" + docRelPath(doc), std::ios::binary) << "page\n";
    }
    fetched->index.saved_searches.push_back(SavedSearch{"tax"});
    auto search = buildSearchIndex(fetched->index);
    if (!search) return false;
    auto sealed = sealIndex(session.random, fetched->index, *search, session.vaultKey);
    if (!sealed) return false;
    std::optional<std::string_view> ifMatch;
    if (fetched->hash) ifMatch = *fetched->hash;
    auto put = putIndex(session.client, *sealed, sha256Hex(*sealed), ifMatch);
    return put && put->status / 100 == 2;
}

// The child's side of a spell: the frame hook's state, and its frames.
struct SpellProbe {
    const test::DevServer* server = nullptr;
    const test::TestDevice* device = nullptr;
    bool opened = false;
    bool shown = false;              // what the spell looks at is on screen
    std::atomic<bool> ready{false};  // the spell may start once `settle` has passed
    std::atomic<int> frames{0};
};

// What a spell found: the whole process's CPU time over it, the frames
// drawn and the sync-head requests the server took.
struct SpellFigures {
    double cpu_seconds = 0;
    double frames = 0;
    double heads = 0;
};

std::size_t headRequests(const test::DevServer& server) {
    auto log = test::devServerRequests(server);
    if (!log) return 0;
    return static_cast<std::size_t>(std::count_if(log->begin(), log->end(), [](const test::ServerLogEntry& entry) {
        return entry.method == "POST" && entry.path == "/v1/sync/head";
    }));
}

// Runs the program in a child process against `server` with the account of
// `device` written into `home`; `hook` opens the session as the spell wants
// it and sets the probe ready. The spell starts `settle` after that and
// lasts `seconds`. None when the child gave no figures.
std::optional<SpellFigures> programSpell(const test::DevServer& server, const test::TestDevice& device,
                                         const std::string& home, void (*hook)(void*, AppState&, vodi::Window&),
                                         std::chrono::seconds settle, int seconds) {
    auto figures = inChild([&] {
        programEnvironment(home);
        setenv("DIZUV_UDODIR_EDE", server.baseUrl().c_str(), 1);
        setenv("RUZEV_IZ_IZIR", server.certPath().c_str(), 1);
        SpellProbe probe;
        probe.server = &server;
        probe.device = &device;
        ProgramHooks hooks;
        hooks.window.geometry_directory = home;
        hooks.context = &probe;
        hooks.beforeFrame = hook;
        SpellFigures found;
        std::thread watch([&] {
            while (!probe.ready.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(settle);
            const std::size_t heads0 = headRequests(server);
            const double cpu0 = cpuSecondsNow();
            const int frames0 = probe.frames.load();
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            found.cpu_seconds = cpuSecondsNow() - cpu0;
            found.frames = probe.frames.load() - frames0;
            found.heads = static_cast<double>(headRequests(server) - heads0);
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
        });
        ridazMain(hooks);
        watch.join();
        return std::vector<double>{found.cpu_seconds, found.frames, found.heads};
    });
    if (figures.size() != 3) return std::nullopt;
    return SpellFigures{figures[0], figures[1], figures[2]};
}

// The development server over `data` with one account named `name`, its
// config written into `home` and its vault by `fill`; none, with the
// benchmark skipped (`unfilled` when the vault failed) and the server
// stopped, when any of it failed.
std::optional<test::TestDevice> serverWithVault(benchmark::State& state, test::DevServer& server, const std::string& data,
                                                const std::string& home, const char* name,
                                                bool (*fill)(const test::DevServer&, const test::TestDevice&,
                                                             const std::string&),
                                                const char* unfilled) {
    if (!test::devServerStart(server, data + "/server")) {
        state.SkipWithError("the development server did not start");
        return std::nullopt;
    }
    auto device = test::devServerAddAccount(server, name);
    const char* failed = nullptr;
    if (!device || !test::writeAccountConfig(home, *device, name))
        failed = "no account on the development server";
    else if (!fill(server, *device, home + "/Ridaz"))
        failed = unfilled;
    if (!failed) return *device;
    test::devServerStop(server);
    state.SkipWithError(failed);
    return std::nullopt;
}

void BM_ProgramIdleWithSession(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    ridaz::test::TempDir data;
    ridaz::test::TempDir home;
    test::DevServer server;
    const std::optional<test::TestDevice> device =
        serverWithVault(state, server, data.path, home.path, "idle", fillUsedVault, "the used vault could not be written");
    if (!device) return;
    const int seconds = idleSeconds();
    for (auto _ : state) {
        // Auto-sync off; the spell starts once the index is loaded and the
        // frames that follow the load have settled.
        auto hook = [](void* c, AppState& app, vodi::Window&) {
            auto& p = *static_cast<SpellProbe*>(c);
            if (!p.opened) {
                p.opened = true;
                app.settings.auto_sync = false;
                app.settings.intro_offered = app.settings.wizard_offered = true;
                test::openServerSession(app, *p.server, *p.device);
            }
            if (indexAdopted(app)) p.ready = true;
            p.frames.fetch_add(1);
        };
        const std::optional<SpellFigures> figures = programSpell(server, *device, home.path, hook, std::chrono::seconds(1), seconds);
        if (!figures) {
            state.SkipWithError("the idle spell did not finish");
            break;
        }
        state.counters["cpu_percent"] = figures->cpu_seconds / seconds * 100;
        state.counters["frames"] = figures->frames;
        state.counters["seconds_per_frame"] = figures->frames > 0 ? seconds / figures->frames : 0;
        state.SetIterationTime(seconds);
    }
    test::devServerStop(server);
}
BENCHMARK(BM_ProgramIdleWithSession)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// 10,000 documents in 100 folders, on disk and in the server's index with
// the very contents on disk, as another device filed them: a pass finds
// each file where its document is and needs no blob.
bool fillLargeVault(const test::DevServer& server, const test::TestDevice& device, const std::string& vault) {
    Session session = test::journeySession(server, device);
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return false;
    for (int n = 0; n < 10000; ++n) {
        DocEntry doc;
        doc.folder = "Archive/" + std::to_string(2000 + n % 100);
        doc.filename = "statement " + std::to_string(n) + ".txt";
        const std::string text = "Statement " + std::to_string(n) + "\n" + std::string(2048, 'a' + n % 26);
        doc.blob_hash = sha256Hex("blob " + std::to_string(n));
        doc.wrapped_key = std::string(144, 'b');
        doc.plaintext_sha256 = sha256Hex(text);
        doc.size_bytes = text.size();
        doc.filed_at = 1'700'000'000'000 + n * 60'000;
        if (n % 3 == 0) doc.tags = {"statements"};
        char id[17];
        std::snprintf(id, sizeof id, "%016x", n + 1);
        fetched->index.docs.put(id, doc);
        std::filesystem::create_directories(vault + "/" + doc.folder);
        std::ofstream(vault + "/" + docRelPath(doc), std::ios::binary) << text;
    }
    auto search = buildSearchIndex(fetched->index);
    if (!search) return false;
    auto sealed = sealIndex(session.random, fetched->index, *search, session.vaultKey);
    if (!sealed) return false;
    std::optional<std::string_view> ifMatch;
    if (fetched->hash) ifMatch = *fetched->hash;
    auto put = putIndex(session.client, *sealed, sha256Hex(*sealed), ifMatch);
    return put && put->status / 100 == 2;
}

void BM_ProgramRestWithAutoSync(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run under xvfb-run");
        return;
    }
    ridaz::test::TempDir data;
    ridaz::test::TempDir home;
    test::DevServer server;
    const std::optional<test::TestDevice> device = serverWithVault(
        state, server, data.path, home.path, "rest", fillLargeVault, "the vault of 10,000 documents could not be set up");
    if (!device) return;
    const int seconds = idleSeconds();
    for (auto _ : state) {
        // Auto-sync on; All files opens once the index is loaded. The first
        // passes learn every file (read once each); the spell starts once
        // they are over.
        auto hook = [](void* c, AppState& app, vodi::Window&) {
            auto& p = *static_cast<SpellProbe*>(c);
            if (!p.opened) {
                p.opened = true;
                app.settings.intro_offered = app.settings.wizard_offered = true;
                test::openServerSession(app, *p.server, *p.device);
            }
            if (!p.shown && indexAdopted(app)) {
                p.shown = true;
                app.browser_command = BrowserCommand{BrowserCommandKind::all_files, 0, {}};
                p.ready = true;
            }
            p.frames.fetch_add(1);
        };
        const std::optional<SpellFigures> figures =
            programSpell(server, *device, home.path, hook, std::chrono::seconds(25), seconds);
        if (!figures) {
            state.SkipWithError("the spell at rest did not finish");
            break;
        }
        const double passes = figures->heads / 2;  // a pass asks twice
        state.counters["cpu_percent"] = figures->cpu_seconds / seconds * 100;
        state.counters["frames"] = figures->frames;
        state.counters["passes"] = passes;
        state.counters["cpu_ms_per_pass"] = passes > 0 ? figures->cpu_seconds * 1000 / passes : 0;
        state.SetIterationTime(seconds);
    }
    test::devServerStop(server);
}
BENCHMARK(BM_ProgramRestWithAutoSync)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
