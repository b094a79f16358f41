// "Scan for Changes" and the plan modal: the modal's content for a small
// plan and for none, the apply slot's progress and outcome with the buttons
// of each state, Apply run through its worker and acknowledged, the scan
// refused while any job uses the session's client, and the scan cache that
// spares a second scan the files it read before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/modals/ScanForChanges.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

void setStatus(WorkerJob& job, JobStatus s, std::string error = {}) {
    job.error = std::move(error);
    job.status.store(static_cast<std::uint8_t>(s), std::memory_order_release);
}

PlanRow row(PlanKind kind, std::string path, std::string to_path = {}) {
    PlanRow r;
    r.kind = kind;
    r.path = std::move(path);
    r.to_path = std::move(to_path);
    return r;
}

std::shared_ptr<const SyncPlan> planOf(std::vector<PlanRow> rows) {
    SyncPlan plan;
    plan.rows = std::move(rows);
    return std::make_shared<const SyncPlan>(std::move(plan));
}

// A session on the canned server with its (empty) index adopted, and the
// plan modal drawn as the frame draws it, followed by the tail's steps.
struct PlanFixture : AppFixture {
    ScreenDriver screen{*this,
                        [this] {
                            if (app.modal && app.modal->kind == ModalKind::plan) renderPlan(app);
                        },
                        [this] {
                            takeScanRequest(app);
                            takeApplyRequest(app);
                            takeApplyAck(app);
                        }};

    PlanFixture() {
        openSession();
        loadAndAdoptIndex();
        std::filesystem::create_directories(app.vault.vaultPath);
    }

    void writeFile(const std::string& rel, const std::string& content) {
        const std::filesystem::path path = std::filesystem::path(app.vault.vaultPath) / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    void scan() {
        app.scan_requested = true;
        takeScanRequest(app);
    }

    // The texts drawn in this colour during the last frame, in drawing order.
    std::vector<std::string> textsIn(vodi::Color color) {
        backend.draws.clear();
        screen.frame();
        return textsDrawnIn(backend, color);
    }
};

TEST(ScanForChanges, ASmallPlanListsEveryRowWithItsKindInItsColour) {
    PlanFixture f;
    f.app.vault.plan = planOf({row(PlanKind::NEW, "Taxes/2024.pdf"), row(PlanKind::UPDATE, "notes.txt"),
                               row(PlanKind::MOVE, "old/a.pdf", "new/a.pdf"), row(PlanKind::REMOVE, "gone.doc")});
    f.app.modal = Modal{ModalKind::plan};
    f.screen.frames(3);

    EXPECT_TRUE(f.screen.shows("Scan: 4 change(s)"));
    for (const char* text : {"Taxes/2024.pdf", "notes.txt", "old/a.pdf -> new/a.pdf", "gone.doc", "Apply", "Close"})
        EXPECT_TRUE(f.screen.shows(text)) << text;
    EXPECT_FALSE(f.screen.shows("Local vault matches the index. Nothing to do."));
    EXPECT_FALSE(f.screen.shows("Done"));

    const auto& p = palette_current.colors;
    using Texts = std::vector<std::string>;
    EXPECT_EQ(f.textsIn(p[21]), Texts{"NEW"});
    EXPECT_EQ(f.textsIn(p[9]), Texts{"UPDATE"});
    EXPECT_EQ(f.textsIn(p[22]), Texts{"MOVE"});
    EXPECT_EQ(f.textsIn(p[23]), Texts{"REMOVE"});

    // The rows lie one under the other, in plan order.
    const vodi::ProbeWidget* first = f.screen.find("Label", "Taxes/2024.pdf");
    const vodi::ProbeWidget* last = f.screen.find("Label", "gone.doc");
    ASSERT_TRUE(first && last);
    EXPECT_LT(first->rect.y, last->rect.y);
}

TEST(ScanForChanges, AScanWithNoDifferencesOffersNothingToApply) {
    PlanFixture f;
    f.scan();
    ASSERT_TRUE(f.app.modal && f.app.modal->kind == ModalKind::plan);
    ASSERT_TRUE(f.app.vault.plan);
    f.screen.frames(3);
    EXPECT_TRUE(f.screen.shows("Scan: 0 change(s)"));
    EXPECT_TRUE(f.screen.shows("Local vault matches the index. Nothing to do."));
    EXPECT_FALSE(f.screen.shows("Apply"));

    // "Close" before applying closes the modal and keeps the plan until the next scan.
    // Held, so that the next plan cannot take its address.
    const std::shared_ptr<const SyncPlan> held = f.app.vault.plan;
    f.screen.click("Label", "Close");
    EXPECT_FALSE(f.app.modal);
    EXPECT_EQ(f.app.vault.plan, held);
    f.writeFile("new.txt", "fresh");
    f.scan();
    ASSERT_TRUE(f.app.vault.plan);
    EXPECT_NE(f.app.vault.plan, held);
    EXPECT_TRUE(held->rows.empty());
    EXPECT_EQ(f.app.vault.plan->rows.size(), 1u);
}

TEST(ScanForChanges, TheApplySlotShowsProgressThenItsOutcomeWithTheButtonsOfEachState) {
    struct Case {
        const char* name;
        JobStatus status;
        std::uint64_t current, failed;
        std::string error;
        std::string line;  // empty: no line
        bool errorColour;
        std::vector<std::string> shown, hidden;
    };
    const Case cases[] = {
        {"idle", JobStatus::idle, 0, 0, "", "", false, {"Apply", "Close"}, {"Done"}},
        {"the first row pushed", JobStatus::running, 0, 0, "", "Applying 0/3…", false, {}, {"Apply", "Close", "Done"}},
        {"the last row pushed", JobStatus::running, 2, 0, "", "Applying 2/3…", false, {}, {"Apply", "Close", "Done"}},
        {"done, one failed row", JobStatus::done, 3, 1, "", "Applied 3, 1 error(s)", false, {"Done"}, {"Apply", "Close"}},
        {"failed with a name", JobStatus::failed, 0, 0, "no plan", "Apply failed: no plan", true, {"Close"}, {"Apply", "Done"}},
        {"failed without a text", JobStatus::failed, 0, 0, "", "Apply failed: ?", true, {"Close"}, {"Apply", "Done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        f.app.vault.plan = planOf({row(PlanKind::NEW, "a"), row(PlanKind::NEW, "b"), row(PlanKind::REMOVE, "c")});
        f.app.modal = Modal{ModalKind::plan};
        VaultState& v = f.app.vault;
        v.apply.total = 3;
        v.apply.progress.store(c.current, std::memory_order_release);
        v.apply.failedRows = c.failed;
        setStatus(v.apply.job, c.status, c.error);

        EXPECT_EQ(applyStatusText(f.app), c.line);
        f.screen.frames(3);
        if (!c.line.empty()) {
            const auto& p = palette_current.colors;
            const std::vector<std::string> coloured = f.textsIn(c.errorColour ? p[23] : p[8]);
            EXPECT_NE(std::find(coloured.begin(), coloured.end(), c.line), coloured.end());
        }
        for (const std::string& text : c.shown) EXPECT_TRUE(f.screen.shows(text)) << text;
        for (const std::string& text : c.hidden) EXPECT_FALSE(f.screen.shows(text)) << text;
        setStatus(v.apply.job, JobStatus::idle);
    }
}

// 300 new files in a window of 800 x 500: the rows scroll inside a window
// that leaves the menu bar's band free, the buttons of each state lie whole
// inside it, and Escape does what the dismissing button does.
TEST(ScanForChanges, ALongPlanScrollsAndItsButtonsStayInReach) {
    PlanFixture f;
    f.backend.pixel_size = f.backend.window_size = vodi::Size{800, 500};
    std::vector<PlanRow> rows;
    for (int i = 0; i < 300; ++i) rows.push_back(row(PlanKind::NEW, "Incoming/scan " + std::to_string(i) + ".pdf"));
    f.app.vault.plan = planOf(std::move(rows));
    f.app.modal = Modal{ModalKind::plan};
    f.screen.frames(6);

    const vodi::RectPhysical window{0, 0, 800, 500};
    const vodi::ProbeWidget* frame = f.screen.find("FloatingWindow");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(vodi::probeInside(*frame, window));
    EXPECT_LE(frame->rect.h, 500 - 48) << "bounded, not the window's height";
    // A button's label whole in the window and in the clip it is drawn under.
    auto inReach = [&](const char* label) {
        const vodi::ProbeWidget* b = f.screen.find("Label", label);
        return b && vodi::probeInside(*b, window) && vodi::probeSeenWhole(*b);
    };
    EXPECT_TRUE(inReach("Apply"));
    EXPECT_TRUE(inReach("Close"));
    const vodi::ProbeWidget* last = f.screen.find("Label", "Incoming/scan 299.pdf");
    ASSERT_TRUE(last);
    EXPECT_GE(last->rect.y, last->clip.y + last->clip.h) << "the last rows wait below the fold";

    f.screen.key(vodi::Key::escape);
    EXPECT_FALSE(f.app.modal) << "Escape closes as Close does";
    EXPECT_TRUE(f.app.vault.plan) << "and keeps the plan";

    f.app.modal = Modal{ModalKind::plan};
    f.app.vault.apply.total = 300;
    setStatus(f.app.vault.apply.job, JobStatus::done);
    f.screen.frames(4);
    EXPECT_TRUE(inReach("Done"));
    f.screen.key(vodi::Key::escape);
    f.screen.frame();
    EXPECT_FALSE(f.app.modal) << "Escape acknowledges as Done does";
    EXPECT_FALSE(f.app.vault.plan);
}

// While Apply runs there is no button: the bottom row says how the window
// is left instead, as high as the buttons were, so the list keeps its
// height and still ends above it, clear of the window's bottom edge, in a
// small and a large OS window.
TEST(ScanForChanges, WhileApplyRunsTheBottomRowSaysHowToLeaveAndTheListEndsAboveIt) {
    for (const vodi::Size os : {vodi::Size{800, 500}, vodi::Size{1280, 800}}) {
        PlanFixture f;
        f.backend.pixel_size = f.backend.window_size = os;
        std::vector<PlanRow> rows;
        for (int i = 0; i < 300; ++i) rows.push_back(row(PlanKind::NEW, "Incoming/scan " + std::to_string(i) + ".pdf"));
        f.app.vault.plan = planOf(std::move(rows));
        f.app.modal = Modal{ModalKind::plan};
        f.screen.frames(4);
        const vodi::ProbeWidget* before = f.screen.find("ScrollContainer");
        ASSERT_TRUE(before) << os.w;
        const vodi::RectPhysical idleList = before->rect;
        f.app.vault.apply.total = 300;
        f.app.vault.apply.progress.store(7, std::memory_order_release);
        setStatus(f.app.vault.apply.job, JobStatus::running);
        f.screen.frames(4);

        const vodi::ProbeWidget* frame = f.screen.find("FloatingWindow");
        const vodi::ProbeWidget* list = f.screen.find("ScrollContainer");
        const vodi::ProbeWidget* hint = f.screen.find("Label", kApplyRunningHint);
        ASSERT_TRUE(frame && list && hint) << os.w;
        EXPECT_TRUE(f.screen.shows("Applying 7/300…"));
        const float frameBottom = frame->rect.y + frame->rect.h;
        EXPECT_TRUE(vodi::probeInside(*hint, frame->rect) && vodi::probeSeenWhole(*hint)) << os.w;
        EXPECT_LE(list->rect.y + list->rect.h, hint->rect.y) << os.w;
        EXPECT_LE(list->rect.y + list->rect.h, frameBottom - 16) << "the list ends clear of the edge at " << os.w;
        EXPECT_EQ(list->rect.y, idleList.y) << os.w;
        EXPECT_EQ(list->rect.h, idleList.h) << "the list kept its height when Apply started, at " << os.w;
        EXPECT_EQ(f.screen.find("Label", "Close"), nullptr);
        EXPECT_EQ(f.screen.find("Label", "Done"), nullptr);

        // Its end brings the button back in the same place.
        setStatus(f.app.vault.apply.job, JobStatus::done);
        f.screen.frames(3);
        EXPECT_NE(f.screen.find("Label", "Done"), nullptr);
        EXPECT_EQ(f.screen.find("Label", kApplyRunningHint), nullptr);
        const vodi::ProbeWidget* after = f.screen.find("ScrollContainer");
        ASSERT_TRUE(after) << os.w;
        EXPECT_EQ(after->rect.h, idleList.h) << os.w;
    }
}

TEST(ScanForChanges, ApplyRunsEveryRowAndDoneEndsTheJobFreesThePlanAndReloadsTheIndex) {
    PlanFixture f;
    f.writeFile("a.txt", "one");
    f.writeFile("Letters/b.txt", "two");
    f.scan();
    ASSERT_TRUE(f.app.vault.plan);
    ASSERT_EQ(f.app.vault.plan->rows.size(), 2u);

    // The canned server takes no upload, so both rows fail and are counted.
    f.screen.click("Label", "Apply");
    AppFixture::waitEnded(f.app.vault.apply.job);
    f.screen.frames(3);
    EXPECT_EQ(jobStatus(f.app.vault.apply.job), JobStatus::done);
    EXPECT_TRUE(f.screen.shows("Applied 2, 2 error(s)"));
    ASSERT_TRUE(f.screen.shows("Done"));

    // A second scan in this state shows the new plan with the old outcome.
    f.scan();
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("Applied 2, 2 error(s)"));

    f.screen.click("Label", "Done");
    EXPECT_EQ(jobStatus(f.app.vault.apply.job), JobStatus::idle);
    EXPECT_FALSE(f.app.vault.apply.job.thread.joinable);
    EXPECT_FALSE(f.app.vault.plan);
    EXPECT_FALSE(f.app.modal);
    EXPECT_FALSE(indexAdopted(f.app));  // loading again
    AppFixture::settle(f.app.vault.indexJob);
}

// The plan window left after a finished apply without its "Done" (another
// modal took its place, as Preferences… does): the apply is acknowledged as
// Done acknowledges it, so the index is loaded again and the next scan
// shows no old outcome. While the apply runs nothing is acknowledged.
TEST(ScanForChanges, LeavingAFinishedApplyAnyWayAcknowledgesItAsDoneDoes) {
    struct Case {
        const char* what;
        JobStatus ended;
        bool leave_while_running;
    };
    const Case cases[] = {
        {"Preferences after it ended", JobStatus::done, false},
        {"Preferences after it failed", JobStatus::failed, false},
        {"Preferences while it ran", JobStatus::done, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlanFixture f;
        f.app.vault.plan = planOf({row(PlanKind::NEW, "a.txt")});
        ASSERT_TRUE(openModal(f.app, Modal{ModalKind::plan}));
        f.screen.frames(2);
        auto leave = [&] {
            ASSERT_TRUE(openModal(f.app, Modal{ModalKind::settings}));
            f.screen.frames(2);
        };
        {
            RunningFor running(f.app.vault.apply.job);
            if (c.leave_while_running) {
                leave();
                EXPECT_EQ(jobStatus(f.app.vault.apply.job), JobStatus::running) << "acknowledged while it ran";
                EXPECT_TRUE(f.app.vault.plan);
            }
        }
        setStatus(f.app.vault.apply.job, c.ended, c.ended == JobStatus::failed ? "IndexConflict" : "");
        if (!c.leave_while_running) {
            f.screen.frames(2);
            ASSERT_EQ(jobStatus(f.app.vault.apply.job), c.ended) << "the plan window shows the outcome";
            leave();
        }
        f.screen.frames(2);
        EXPECT_EQ(jobStatus(f.app.vault.apply.job), JobStatus::idle);
        EXPECT_FALSE(f.app.vault.plan);
        ASSERT_TRUE(f.app.modal);
        EXPECT_EQ(f.app.modal->kind, ModalKind::settings) << "the window that took its place stays";
        EXPECT_FALSE(indexAdopted(f.app)) << "the index is not loaded again";
        AppFixture::settle(f.app.vault.indexJob);
    }
}

TEST(ScanForChanges, ApplyIsDroppedWhileAConflictingJobRuns) {
    PlanFixture f;
    f.app.vault.plan = planOf({row(PlanKind::NEW, "a")});
    for (WorkerJob* job : {&f.app.vault.sync.job, &f.app.vault.meta.job, &f.app.vault.tagOp.job}) {
        RunningFor busy(*job);
        f.app.apply_requested = true;
        takeApplyRequest(f.app);
        EXPECT_FALSE(f.app.apply_requested);
        EXPECT_EQ(jobStatus(f.app.vault.apply.job), JobStatus::idle);
    }
}

// The scan posts the sync head with the session's client on this thread: a
// job using that client on another thread refuses it, and the held plan
// stays as it was.
TEST(ScanForChanges, TheScanIsRefusedWhileAnyJobUsesTheSessionsClient) {
    struct Case {
        const char* name;
        WorkerJob& (*slot)(AppState&);
    };
    const Case cases[] = {
        {"index", [](AppState& a) -> WorkerJob& { return a.vault.indexJob; }},
        {"sync", [](AppState& a) -> WorkerJob& { return a.vault.sync.job; }},
        {"apply", [](AppState& a) -> WorkerJob& { return a.vault.apply.job; }},
        {"metadata and sharing", [](AppState& a) -> WorkerJob& { return a.vault.meta.job; }},
        {"tag operation", [](AppState& a) -> WorkerJob& { return a.vault.tagOp.job; }},
        {"favourites", [](AppState& a) -> WorkerJob& { return a.vault.favorite.job; }},
        {"token refresh", [](AppState& a) -> WorkerJob& { return a.token_job; }},
        {"contact details", [](AppState& a) -> WorkerJob& { return a.contact_job.job; }},
        {"passphrase change", [](AppState& a) -> WorkerJob& { return a.password_job.job; }},
        {"recovery key", [](AppState& a) -> WorkerJob& { return a.recovery_job.job; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f;
        f.writeFile("a.txt", "one");
        const auto held = planOf({row(PlanKind::REMOVE, "old.pdf")});
        f.app.vault.plan = held;
        const std::size_t requests = f.server.taken().size();
        {
            RunningFor busy(c.slot(f.app));
            f.scan();
        }
        EXPECT_FALSE(f.app.scan_requested);
        EXPECT_EQ(f.app.vault.plan, held);
        EXPECT_FALSE(f.app.modal);
        EXPECT_EQ(f.server.taken().size(), requests);
    }
    // With none of them running the scan posts the head and opens the plan.
    PlanFixture f;
    f.writeFile("a.txt", "one");
    const std::size_t requests = f.server.taken().size();
    f.scan();
    ASSERT_TRUE(f.app.vault.plan);
    EXPECT_EQ(f.app.vault.plan->rows.size(), 1u);
    EXPECT_TRUE(f.app.modal && f.app.modal->kind == ModalKind::plan);
    const auto taken = f.server.taken();
    ASSERT_EQ(taken.size(), requests + 1);
    EXPECT_EQ(taken.back().requestLine.rfind("POST /v1/sync/head", 0), 0u) << taken.back().requestLine;
}

TEST(ScanForChanges, ASecondScanTakesUnchangedFilesFromTheScanCache) {
    PlanFixture f;
    f.writeFile("a.txt", "one");
    f.writeFile("b.txt", "two");
    f.scan();
    ScanHashCache& cache = f.app.vault.scanCache;
    ASSERT_EQ(cache.entries.size(), 2u);
    ASSERT_TRUE(cache.entries.contains("a.txt"));

    // A mark in place of a.txt's hash stays only if the second scan does not
    // read the file again; b.txt changed size and is read again.
    const std::string mark(64, '0');
    cache.entries.find("a.txt")->second.sha256 = mark;
    const std::string bHash = cache.entries.find("b.txt")->second.sha256;
    f.writeFile("b.txt", "two, longer");
    f.writeFile("c.txt", "three");
    f.scan();
    ASSERT_TRUE(f.app.vault.plan);
    EXPECT_EQ(f.app.vault.plan->rows.size(), 3u);
    ASSERT_EQ(cache.entries.size(), 3u);
    EXPECT_EQ(cache.entries.find("a.txt")->second.sha256, mark);
    EXPECT_NE(cache.entries.find("b.txt")->second.sha256, bHash);
    EXPECT_EQ(cache.entries.find("c.txt")->second.sha256.size(), 64u);
}

TEST(LoggedFailures, AFailedScanCarriesTheErrorNameWithoutScope) {
    test::LogCapture log;
    logScanFailed("AccessDenied");
    EXPECT_NE(log.lines.find("error: scan failed: AccessDenied"), std::string::npos) << log.lines;
}

}  // namespace
}  // namespace ridaz::test
