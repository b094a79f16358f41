// The status box of the browsing layout: its three lines as the index, sync
// and favourite slots stand, the short forms of lines too long for their
// buffer, and, frame by frame on the scripted backend, the box drawn with
// failures in the error colour and not drawn at all while the vault is
// locked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/StatusOverlay.hpp"
#include "app/Frame.hpp"
#include "app/shell/Palette.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz {
namespace {

using test::AppFixture;

constexpr std::int64_t kSecond = 1'000'000'000;

void setStatus(WorkerJob& job, JobStatus s, std::string error = {}) {
    job.error = std::move(error);
    job.status.store(static_cast<std::uint8_t>(s), std::memory_order_release);
}

// An index of `n` documents, as the index worker leaves it.
std::shared_ptr<const VaultIndex> indexOf(std::size_t n) {
    VaultIndex index;
    for (std::size_t i = 0; i < n; ++i) {
        DocEntry d;
        d.filename = "doc" + std::to_string(i) + ".pdf";
        index.docs.put(std::to_string(1000 + i), d);
    }
    return std::make_shared<const VaultIndex>(std::move(index));
}

struct Lines {
    std::string index, sync, favorite;
    bool indexFailure = false, syncFailure = false, favoriteFailure = false;
};

Lines linesOf(const AppState& app) {
    StatusLineBuffer a, b, c;
    StatusLineText i = indexStatusText(app, a), s = syncStatusText(app, b), f = favoriteStatusText(app, c);
    return {std::string(i.text), std::string(s.text), std::string(f.text), i.failure, s.failure, f.failure};
}

TEST(StatusOverlay, IndexLineFollowsTheIndexSlot) {
    struct Row {
        const char* name;
        JobStatus status;
        std::string error;
        std::size_t docs;
        std::string want;
        bool failure;
    } rows[] = {
        {"idle: no line", JobStatus::idle, "", 0, "", false},
        {"running", JobStatus::running, "", 0, "Loading…", false},
        {"done with three documents", JobStatus::done, "", 3, "3 documents", false},
        {"done with one document", JobStatus::done, "", 1, "1 document", false},
        {"done and empty", JobStatus::done, "", 0, "0 documents", false},
        {"failed with a name", JobStatus::failed, "SessionExpired", 0, "Stats failed: SessionExpired", true},
        {"failed without a name", JobStatus::failed, "", 0, "Stats failed: ?", true},
        {"failed, too long for the buffer", JobStatus::failed, std::string(90, 'E'), 0, "Stats failed", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState app;
        setStatus(app.vault.indexJob, row.status, row.error);
        if (row.status == JobStatus::done) app.vault.index = indexOf(row.docs);
        Lines l = linesOf(app);
        EXPECT_EQ(l.index, row.want);
        EXPECT_EQ(l.indexFailure, row.failure);
    }
}

TEST(StatusOverlay, SyncLineKeepsTheLastOutcome) {
    struct Row {
        const char* name;
        JobStatus status;
        std::string error;
        std::uint64_t pushed, pulled;
        std::string want;
        bool failure;
    } rows[] = {
        {"never synced", JobStatus::idle, "", 0, 0, "", false},
        {"running", JobStatus::running, "", 0, 0, "Syncing…", false},
        {"nothing moved", JobStatus::done, "", 0, 0, "Up to date", false},
        {"two pulled", JobStatus::done, "", 0, 2, "Synced: 0 pushed, 2 pulled", false},
        {"pushed and pulled", JobStatus::done, "", 4, 1, "Synced: 4 pushed, 1 pulled", false},
        {"failed", JobStatus::failed, "IndexConflict", 0, 0, "Sync failed: IndexConflict", true},
        {"failed without a name", JobStatus::failed, "", 0, 0, "Sync failed: ?", true},
        // "Sync failed: " is 13 bytes: 83 more fill the buffer exactly, 84 overflow it.
        {"failed, exactly the buffer", JobStatus::failed, std::string(83, 'x'), 0, 0,
         "Sync failed: " + std::string(83, 'x'), true},
        {"failed, one byte over", JobStatus::failed, std::string(84, 'x'), 0, 0, "Sync failed", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState app;
        app.vault.sync.rowsApplied = row.pushed;
        app.vault.sync.filesWritten = row.pulled;
        setStatus(app.vault.sync.job, row.status, row.error);
        Lines l = linesOf(app);
        EXPECT_EQ(l.sync, row.want);
        EXPECT_EQ(l.syncFailure, row.failure);
    }
}

// Files the last pass left for a later one (just copied in, still being
// written) and a running apply are not "Up to date".
TEST(StatusOverlay, RowsLeftWaitingAndARunningApplyAreNotUpToDate) {
    struct Row {
        const char* name;
        JobStatus sync;
        std::uint64_t pushed, pulled, waiting;
        JobStatus apply;
        std::string wantSync, wantWaiting;
    } rows[] = {
        {"500 copied files held back", JobStatus::done, 0, 0, 500, JobStatus::idle, "",
         "500 change(s) waiting to be filed"},
        {"some filed, the rest held back", JobStatus::done, 3, 0, 2, JobStatus::idle, "Synced: 3 pushed, 0 pulled",
         "2 change(s) waiting to be filed"},
        {"nothing left", JobStatus::done, 0, 0, 0, JobStatus::idle, "Up to date", ""},
        {"a pass runs again", JobStatus::running, 0, 0, 500, JobStatus::idle, "Syncing…", ""},
        {"apply running after a quiet sync", JobStatus::done, 0, 0, 0, JobStatus::running, "Applying 2/9…", ""},
        {"apply running, rows waiting", JobStatus::done, 0, 0, 4, JobStatus::running, "Applying 2/9…", ""},
        {"apply running, never synced", JobStatus::idle, 0, 0, 0, JobStatus::running, "Applying 2/9…", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppState app;
        app.vault.sync.rowsApplied = row.pushed;
        app.vault.sync.filesWritten = row.pulled;
        app.vault.sync.rowsWaiting = row.waiting;
        setStatus(app.vault.sync.job, row.sync);
        app.vault.apply.total = 9;
        app.vault.apply.progress.store(2, std::memory_order_release);
        setStatus(app.vault.apply.job, row.apply);
        StatusLineBuffer a, b;
        EXPECT_EQ(syncStatusText(app, a).text, row.wantSync);
        EXPECT_EQ(waitingStatusText(app, b).text, row.wantWaiting);
    }
}

TEST(StatusOverlay, FavoriteLineShowsWorkBeforeTheLastFailure) {
    FavEdit edit;
    edit.present = true;
    edit.path = "Taxes/return.pdf";
    AppState app;
    EXPECT_EQ(linesOf(app).favorite, "");
    app.fav_error = "Unexpected";
    EXPECT_EQ(linesOf(app).favorite, "Favorite failed: Unexpected");
    EXPECT_TRUE(linesOf(app).favoriteFailure);
    app.fav_queue.push_back(edit);  // a queued edit hides the old failure
    EXPECT_EQ(linesOf(app).favorite, "Saving favorite…");
    EXPECT_FALSE(linesOf(app).favoriteFailure);
    app.fav_queue.clear();
    app.fav_error = std::string(100, 'F');
    EXPECT_EQ(linesOf(app).favorite, "Favorite failed");
}

// ---- Frame by frame ---------------------------------------------------------------------

struct OverlayFixture : AppFixture {
    vodi::FrameProbe probe;

    OverlayFixture() {
        win.probe = &probe;
        // The browsing screen itself, with no first-run screens and no timed sync.
        app.settings.intro_offered = true;
        app.settings.wizard_offered = true;
        app.settings.auto_sync = false;
    }

    void runFrame(std::int64_t t) {
        backend.draws.clear();
        ASSERT_TRUE(vodi::windowBegin(win, t));
        frame(app);
        ASSERT_TRUE(vodi::windowEnd(win, vodi::WindowEndOptions{false, true}));
    }

    // A change of lines is measured in one frame and laid out in the next,
    // as a user sees it a frame later.
    void show(std::int64_t t) {
        runFrame(t);
        runFrame(t + 16'000'000);
    }

    // The texts drawn in this colour during the last frame, in drawing order.
    std::vector<std::string> textsIn(vodi::Color color) const { return test::textsDrawnIn(backend, color); }
};

TEST(StatusOverlay, TheBoxShowsTheSlotsWithFailuresInTheErrorColour) {
    OverlayFixture f;
    f.openSession();
    f.app.vault.index = indexOf(2);
    setStatus(f.app.vault.indexJob, JobStatus::done);
    setStatus(f.app.vault.sync.job, JobStatus::failed, "Network");
    f.show(kSecond);

    const vodi::ProbeWidget* heading = vodi::probeFind(f.probe, "Label", "STATUS");
    ASSERT_NE(heading, nullptr);
    const auto& p = palette_current.colors;
    using Texts = std::vector<std::string>;
    Texts lines;  // the box's; the main pane's search box shows its placeholder
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(f.probe))
        if (w.kind == "TextLayout" && w.text != "Search your vault…") lines.push_back(w.text);
    EXPECT_EQ(lines, (Texts{"2 documents", "Sync failed: Network"}));  // no favourite line
    EXPECT_EQ(f.textsIn(p[8]), (Texts{"STATUS", "2 documents"}));
    EXPECT_EQ(f.textsIn(p[23]), (Texts{"Sync failed: Network"}));

    // The box sits in the bottom left corner of the window.
    EXPECT_LT(heading->rect.x, 40);
    EXPECT_GT(heading->rect.y, f.backend.pixel_size.h / 2);

    // The index loads again and the sync runs: both lines follow at once.
    setStatus(f.app.vault.indexJob, JobStatus::running);
    setStatus(f.app.vault.sync.job, JobStatus::running);
    f.show(2 * kSecond);
    EXPECT_EQ(f.textsIn(p[23]), Texts{});
    EXPECT_EQ(f.textsIn(p[8]), (Texts{"STATUS", "Loading…", "Syncing…"}));
    setStatus(f.app.vault.indexJob, JobStatus::idle);
    setStatus(f.app.vault.sync.job, JobStatus::idle);
}

// A longer line taking the place of a shorter one gets the box's width, not
// the width the shorter one left behind.
TEST(StatusOverlay, ALineThatGrowsStaysWhole) {
    OverlayFixture f;
    f.openSession();
    setStatus(f.app.vault.indexJob, JobStatus::running);
    f.show(kSecond);
    const auto& p = palette_current.colors;
    using Texts = std::vector<std::string>;
    ASSERT_EQ(f.textsIn(p[8]), (Texts{"STATUS", "Loading…"}));

    f.app.vault.index = indexOf(1);
    setStatus(f.app.vault.indexJob, JobStatus::done);
    for (std::int64_t i = 0; i < 3; ++i) {
        f.runFrame(2 * kSecond + i * 16'000'000);
        EXPECT_EQ(f.textsIn(p[8]), (Texts{"STATUS", "1 document"})) << "frame " << i;
    }
    setStatus(f.app.vault.indexJob, JobStatus::idle);
}

TEST(StatusOverlay, NoBoxWhileTheVaultIsLocked) {
    OverlayFixture f;
    setStatus(f.app.vault.sync.job, JobStatus::failed, "Network");
    f.show(kSecond);
    EXPECT_EQ(vodi::probeFind(f.probe, "Label", "STATUS"), nullptr);
    // The unlock prompt shows instead, with texts of its own, but none of the box's lines.
    EXPECT_EQ(vodi::probeFind(f.probe, "TextLayout", "Sync failed: Network"), nullptr);

    f.openSession();
    f.show(2 * kSecond);
    EXPECT_NE(vodi::probeFind(f.probe, "Label", "STATUS"), nullptr);
    EXPECT_NE(vodi::probeFind(f.probe, "TextLayout", "Sync failed: Network"), nullptr);
    setStatus(f.app.vault.sync.job, JobStatus::idle);
}

}  // namespace
}  // namespace ridaz
