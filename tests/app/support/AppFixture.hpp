// An AppState over a temporary home folder, a toolkit window on the
// scripted test backend (workers wake it) and a canned HTTP server for the
// session, so jobs run for real without a network.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/browser/IndexAdoption.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/network/ApiClient.hpp"
#include "core/search/SearchIndex.hpp"
#include "tests/account/ShareTestKeys.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/TestBackend.hpp"

namespace ridaz::test {

struct AppFixture {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    HttpCapture server;  // answers 204 when nothing is queued: an empty index
    vodi::TestBackend backend;
    vodi::Window win;
    AppState app;  // after the window: its workers are joined before the window goes
    std::string settingsFile = home.path + "/.ridaz/gui.json";

    AppFixture() {
        EXPECT_TRUE(vodi::windowInit(win, vodi::WindowInit{vodi::testBackendOps(backend), vodi::recordingRenderOps()}));
        app.vault.env = vars.env();
        app.vault.vaultPath = home.path + "/Ridaz";
        app.current_folder = app.vault.vaultPath;
        app.window = &win;
        app.vault.refresh = toolkitRefresh(&win);
    }

    void openSession() {
        Session session;
        session.random = systemRandom();
        session.clock = systemWallClock();
        session.client = apiClientInit(server.baseUrl(), std::nullopt, "session-token").value();
        session.vaultKey = fixedVaultKey();
        app.vault.session.emplace(std::move(session));
    }

    // Waits for the slot's thread, as a later frame would find it ended.
    static void settle(WorkerJob& job) { joinWorkerThread(job.thread); }

    // Waits until the slot's worker stored its end, leaving the thread for
    // the collection to join.
    // A loaded machine is slow, not hung: a minute is far past any job here.
    static void waitEnded(const WorkerJob& job) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (jobRunning(job)) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the job did not end within a minute";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Loads the (empty) index and adopts it.
    void loadAndAdoptIndex() {
        startIndexWorker(app);
        settle(app.vault.indexJob);
        ASSERT_TRUE(adoptLoadedIndex(app));
    }

    // The browser as a user who has seen the first-run screens finds it:
    // a session, its (empty) index adopted, no auto-sync pass of its own.
    void browseWithIndex() {
        app.settings.auto_sync = false;
        app.settings.intro_offered = app.settings.wizard_offered = true;
        openSession();
        loadAndAdoptIndex();
    }

    // No modal window, import dialog or held plan left open.
    void closeModals() {
        app.modal.reset();
        app.import_state.reset();
        app.vault.plan.reset();
    }
};

// Takes `index` in as the frame adopts the one the index job loaded: the
// search index built from its documents, the browser's views and the
// favourite lists.
inline void adoptWithSearch(AppState& app, VaultIndex index) {
    auto bytes = buildSearchIndex(index);
    ASSERT_TRUE(bytes);
    auto loaded = SearchIndex::load(*bytes);
    ASSERT_TRUE(loaded);
    app.browser.search_index = std::make_shared<SearchIndex>(std::move(*loaded));
    app.adopted_index = std::move(index);
    app.index_adopted = true;
    rebuildIndexViews(app.browser, *app.adopted_index);
    rebuildFavoriteLists(app);
}

// The texts the backend drew in this colour since its draws were last
// cleared, in drawing order.
inline std::vector<std::string> textsDrawnIn(const vodi::TestBackend& backend, vodi::Color color) {
    std::vector<std::string> out;
    for (const vodi::RecordedDraw& d : backend.draws)
        if (d.kind == vodi::RenderCommandKind::text && d.color == color) out.push_back(d.text);
    return out;
}

// Marks a slot running for the length of a scope, with no thread behind it.
struct RunningFor {
    WorkerJob& job;
    explicit RunningFor(WorkerJob& j) : job(j) { job.status.store(1, std::memory_order_release); }
    ~RunningFor() { job.status.store(0, std::memory_order_release); }
    RunningFor(const RunningFor&) = delete;
    RunningFor& operator=(const RunningFor&) = delete;
};

}  // namespace ridaz::test
