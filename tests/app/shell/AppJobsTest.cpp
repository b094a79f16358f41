// The slot table around the built workers: index adoption and its retry,
// the refusals of sync starts, the favourites queue, the metadata job's
// collection, and the hand-over of pending metadata with gui.json.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/browser/IndexAdoption.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/GuiSettings.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/AppFixture.hpp"

namespace ridaz {
namespace {

using test::AppFixture;
using test::RunningFor;

// Nanoseconds in one second. The retry tests pass the time in as an argument, so they step through
// delays of several seconds without waiting for them.
constexpr std::int64_t kSecond = 1'000'000'000;

using test::readFile;

// Walks one index through load, adoption and reload. The job status and indexAdopted are checked
// separately, because a finished load counts as adopted only after adoptLoadedIndex has taken it.
TEST(IndexAdoption, OnePredicateFromLoadToAdoptionAndAgainAfterAReload) {
    AppFixture f;
    startIndexWorker(f.app);  // no session: nothing starts
    EXPECT_EQ(jobStatus(f.app.vault.indexJob), JobStatus::idle);

    f.openSession();
    startIndexWorker(f.app);
    AppFixture::settle(f.app.vault.indexJob);
    EXPECT_EQ(jobStatus(f.app.vault.indexJob), JobStatus::done);
    EXPECT_FALSE(indexAdopted(f.app));  // loaded is not yet adopted
    EXPECT_TRUE(adoptLoadedIndex(f.app));
    EXPECT_TRUE(indexAdopted(f.app));
    EXPECT_FALSE(adoptLoadedIndex(f.app));  // once per load
    EXPECT_EQ(jobStatus(f.app.vault.indexJob), JobStatus::done);  // done means "loaded" and is kept

    startIndexWorker(f.app);
    // Adoption is dropped as soon as a reload starts, before its result is in, so a caller that
    // checks indexAdopted never sees the old answer while the job runs.
    EXPECT_FALSE(indexAdopted(f.app));
    AppFixture::settle(f.app.vault.indexJob);
    EXPECT_TRUE(adoptLoadedIndex(f.app));
    EXPECT_TRUE(indexAdopted(f.app));
}

// The replies queued with reply(500) are used up one per request, so the number of queued failures
// decides which attempt succeeds.
TEST(IndexAdoption, AFailedLoadIsRetriedWithGrowingDelaysUntilItLoads) {
    AppFixture f;
    f.openSession();
    f.server.reply(500);
    startIndexWorker(f.app);
    AppFixture::settle(f.app.vault.indexJob);
    ASSERT_EQ(jobStatus(f.app.vault.indexJob), JobStatus::failed);
    EXPECT_EQ(f.app.vault.indexJob.error, "IndexGetFailed");

    // First failure seen at 10 s: retried at 12 s; the second failure waits 4 s.
    f.server.reply(500);
    struct Step {
        std::int64_t now;
        bool starts;
    };
    // The delay runs from the first call that sees the failure, not from the failure itself. The
    // call at 10 s only notes it, so 10 + 2 = 12 s starts a load. That load fails too and is first
    // seen at 13 s, so 13 + 4 = 17 s is the next start and 16 s is still too early.
    const Step steps[] = {{10 * kSecond, false}, {11 * kSecond, false}, {12 * kSecond, true},
                          {13 * kSecond, false}, {16 * kSecond, false}, {17 * kSecond, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        // Counted anew for each step, so the check below sees only the request this call caused:
        // one when a load starts, none while the delay runs.
        const std::size_t requests = f.server.taken().size();
        retryFailedIndexLoad(f.app, step.now);
        AppFixture::settle(f.app.vault.indexJob);
        EXPECT_EQ(f.server.taken().size(), requests + (step.starts ? 1 : 0));
    }
    // The second retry found the server answering again.
    EXPECT_EQ(jobStatus(f.app.vault.indexJob), JobStatus::done);
    EXPECT_TRUE(adoptLoadedIndex(f.app));
    // A load that succeeds resets the delay, so a later failure starts again from the short wait
    // instead of going on from 4 s.
    EXPECT_EQ(f.app.index_retry_delay_ns, 0);

    // Without a session nothing is retried.
    f.server.reply(500);
    startIndexWorker(f.app);
    AppFixture::settle(f.app.vault.indexJob);
    f.app.vault.session.reset();
    // Two calls are needed. The first could merely note the failure and begin the delay; the
    // second comes 900 s later, well past it, so only the absent session can explain why the
    // status stays failed.
    retryFailedIndexLoad(f.app, 100 * kSecond);
    retryFailedIndexLoad(f.app, 1000 * kSecond);
    EXPECT_EQ(jobStatus(f.app.vault.indexJob), JobStatus::failed);
}

TEST(SyncStarts, RefusedWhileAConflictingJobRunsAndAutoSyncWaitsForTheIndex) {
    AppFixture f;
    EXPECT_FALSE(startSyncNow(f.app));  // no session
    f.openSession();
    EXPECT_FALSE(startAutoSync(f.app));  // index not adopted yet
    f.loadAndAdoptIndex();

    VaultState& v = f.app.vault;
    struct Row {
        const char* name;
        // Null for the contact save, which is tracked by a flag in the app and has no WorkerJob to
        // mark as running.
        WorkerJob* running;
        bool contactSave;
    };
    const Row rows[] = {{"sync", &v.sync.job, false},   {"apply", &v.apply.job, false},
                        {"metadata", &v.meta.job, false}, {"tag operation", &v.tagOp.job, false},
                        {"contact save", nullptr, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Holds the row's job in the running state until the end of the loop body, so each row
        // tests exactly one conflict.
        std::optional<RunningFor> busy;
        if (row.running) busy.emplace(*row.running);
        f.app.contact_save_running = row.contactSave;
        EXPECT_FALSE(startAutoSync(f.app));
        EXPECT_FALSE(startSyncNow(f.app));
        // A refused start must leave the flag set. Clearing it would announce a sync end that
        // never comes.
        EXPECT_TRUE(f.app.sync_end_handled);
        // Cleared for every row, since a flag left over from the last one would also refuse the
        // start expected to succeed below.
        f.app.contact_save_running = false;
    }

    EXPECT_TRUE(startSyncNow(f.app));
    EXPECT_FALSE(f.app.sync_end_handled);
    AppFixture::settle(v.sync.job);
    EXPECT_TRUE(takeSyncEnd(f.app));
    EXPECT_FALSE(takeSyncEnd(f.app));  // the end is taken once
    EXPECT_TRUE(f.app.sync_end_handled);
    EXPECT_FALSE(indexAdopted(f.app));  // the index is loaded again after a sync
    AppFixture::settle(v.indexJob);
    EXPECT_TRUE(adoptLoadedIndex(f.app));
}

TEST(PendingMeta, AnAutoSyncHoldsTheEntriesAndGivesBackWhatItDidNotApply) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    // The index has no document at this path, so the sync finds nothing to apply the entry to and
    // has to give it back.
    f.app.pending_meta.push_back(makePendingMeta("Incoming/new.pdf", false, "not in the index yet", {"a"}));

    ASSERT_TRUE(startAutoSync(f.app));
    AppFixture::settle(f.app.vault.sync.job);
    EXPECT_TRUE(f.app.pending_meta.empty());  // held by the job until its end is taken
    EXPECT_EQ(f.app.vault.pendingQueue.size(), 1u);

    EXPECT_TRUE(takeSyncEnd(f.app));
    EXPECT_TRUE(f.app.vault.pendingQueue.empty());
    ASSERT_EQ(f.app.pending_meta.size(), 1u);
    EXPECT_EQ(f.app.pending_meta[0].rel, "Incoming/new.pdf");
    // Taking the end also writes the settings file, so the returned entry is on disk as well as in
    // memory.
    EXPECT_NE(readFile(f.settingsFile).find("Incoming/new.pdf"), std::string::npos);
}

TEST(PendingMeta, HandOffDropsAppliedEntriesAndSavesOnlyWhenItHasSomething) {
    AppFixture f;
    handOffPendingMeta(f.app);
    EXPECT_FALSE(std::filesystem::exists(f.settingsFile));  // nothing handed back, nothing written

    f.app.pending_meta.push_back(makePendingMeta("kept", false, "", {}));
    PendingMeta applied = makePendingMeta("applied", false, "", {});
    applied.done = true;
    // One unfinished and one done entry, as a job might leave them. Only the first may come back,
    // and it is appended after "kept", which was already waiting.
    f.app.vault.pendingQueue = {makePendingMeta("returned", true, "", {"t"}), applied};
    {
        RunningFor sync(f.app.vault.sync.job);
        handOffPendingMeta(f.app);  // the job still holds them
        EXPECT_EQ(f.app.vault.pendingQueue.size(), 2u);
    }
    handOffPendingMeta(f.app);
    ASSERT_EQ(f.app.pending_meta.size(), 2u);
    EXPECT_EQ(f.app.pending_meta[1].rel, "returned");
    const std::string saved = readFile(f.settingsFile);
    // The quotes are part of the search text, so it matches a complete string value and not a
    // fragment of a longer one.
    EXPECT_NE(saved.find("\"returned\""), std::string::npos);
    EXPECT_EQ(saved.find("\"applied\""), std::string::npos);
}

// While a job runs, its entries are missing from pending_meta. A save that wrote only that list
// would drop them from the file, so both lists are written, the waiting entries first and the held
// ones after them.
TEST(PendingMeta, ASaveWhileAJobHoldsEntriesWritesThemToo) {
    AppFixture f;
    f.app.pending_meta.push_back(makePendingMeta("imported-later", false, "", {}));
    PendingMeta held = makePendingMeta("held", false, "", {});
    f.app.vault.pendingQueue = {held};
    {
        RunningFor apply(f.app.vault.apply.job);
        saveGuiSettings(f.app);
    }
    auto parsed = parseGuiSettings(readFile(f.settingsFile));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_EQ(parsed->entries[0].rel, "imported-later");
    EXPECT_EQ(parsed->entries[1].rel, "held");
}

TEST(FavouritesQueue, StartsOneEditAtATimeAndReloadsTheIndexOnlyAfterAFailure) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    FavEdit unchanged;  // removing a search the index does not hold succeeds without an upload
    unchanged.present = true;
    unchanged.kind = FavKind::remove_saved_search;
    unchanged.query = "lease";
    f.app.fav_queue = {unchanged, unchanged};

    {
        RunningFor meta(f.app.vault.meta.job);
        serviceFavQueue(f.app);
        EXPECT_FALSE(f.app.fav_request);  // refused while the metadata job runs
    }
    serviceFavQueue(f.app);
    ASSERT_TRUE(f.app.fav_request);
    EXPECT_EQ(f.app.fav_queue.size(), 1u);
    serviceFavQueue(f.app);  // the first is still out: the second waits
    EXPECT_EQ(f.app.fav_queue.size(), 1u);

    // A stale error, planted to show that collecting a success clears it.
    f.app.fav_error = "old";
    AppFixture::waitEnded(f.app.vault.favorite.job);
    // Taken after the first edit has ended, so its requests are not counted. An upload or an index
    // reload would push the total below past one.
    const std::size_t requests = f.server.taken().size();
    serviceFavQueue(f.app);  // collects the success and starts the second
    EXPECT_FALSE(f.app.fav_error);
    EXPECT_TRUE(indexAdopted(f.app));  // no reload after a success
    EXPECT_TRUE(f.app.fav_queue.empty());
    AppFixture::waitEnded(f.app.vault.favorite.job);
    EXPECT_EQ(f.server.taken().size(), requests + 1);  // the second edit's fetch only

    // Queued only after the second edit has ended, so that the third edit's fetch receives the
    // failure.
    f.server.reply(500);
    f.app.fav_queue = {unchanged};
    serviceFavQueue(f.app);  // collects the second, starts the third
    AppFixture::waitEnded(f.app.vault.favorite.job);
    serviceFavQueue(f.app);
    EXPECT_EQ(f.app.fav_error, "IndexGetFailed");
    EXPECT_FALSE(f.app.fav_request);
    EXPECT_FALSE(indexAdopted(f.app));  // the server's index replaces the optimistic edit
    AppFixture::settle(f.app.vault.indexJob);
}

TEST(MetaJob, CollectionShowsAFailureOnlyInTheOpenEditorAndReloadsAfterSuccess) {
    struct Row {
        const char* name;
        JobStatus status;
        bool editorOpen;
        std::optional<std::string> shown;
        bool reloads;
        // False for the closed editor as well, as there is no modal to keep.
        bool editorStaysOpen;
    };
    const Row rows[] = {
        {"failed, editor open", JobStatus::failed, true, "NotFound", false, true},
        {"failed, editor closed", JobStatus::failed, false, std::nullopt, false, false},
        {"done, editor open", JobStatus::done, true, std::nullopt, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppFixture f;
        f.openSession();
        f.loadAndAdoptIndex();
        if (row.editorOpen) f.app.modal = Modal{ModalKind::meta_editor};
        f.app.meta_job_collected = false;
        f.app.vault.meta.job.error = row.status == JobStatus::failed ? "NotFound" : "";
        // The error text is written before this release store, so a reader that acquires the
        // status also sees the matching error.
        f.app.vault.meta.job.status.store(static_cast<std::uint8_t>(row.status), std::memory_order_release);
        EXPECT_EQ(finishMetaJob(f.app), row.shown);
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle);
        EXPECT_TRUE(f.app.meta_job_collected);
        EXPECT_EQ(indexAdopted(f.app), !row.reloads);
        EXPECT_EQ(f.app.modal.has_value(), row.editorStaysOpen);
        AppFixture::settle(f.app.vault.indexJob);
    }
}

TEST(AdoptedIndex, AFolderRenameMovesItsEntriesAndQueuesTheServerEdit) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    VaultIndex& index = *f.app.adopted_index;
    index.folders.put("Work", FolderEntry{{}, true});
    index.folders.put("Work/2024", FolderEntry{{"tax"}, false});
    // Shares the first four letters with "Work" but is not inside it. A rename that matched by
    // bare prefix would wrongly turn it into "Jobshop".
    index.folders.put("Workshop", FolderEntry{{}, true});
    DocEntry doc;
    doc.folder = "Work";
    doc.filename = "cv.pdf";
    doc.favorited = true;
    index.docs.put("d1", doc);

    rekeyFolderEntries(f.app, "Work", "Jobs");
    EXPECT_FALSE(index.folders.contains("Work"));
    EXPECT_FALSE(index.folders.contains("Work/2024"));
    ASSERT_TRUE(index.folders.contains("Jobs/2024"));
    EXPECT_EQ(index.folders.find("Jobs/2024")->tags, std::vector<std::string>{"tax"});
    // "Jobs" keeps the favourite mark of "Work", while "Jobs/2024" is absent because its entry was
    // never a favourite.
    EXPECT_EQ(f.app.favorite_folders, (std::vector<std::string>{"Workshop", "Jobs"}));
    EXPECT_EQ(f.app.favorite_docs, std::vector<std::string>{"Work/cv.pdf"});  // documents move with the next scan
    // One queued edit covers the folder and its subfolder; the server side gets the old and new
    // path, not an edit for each entry.
    ASSERT_EQ(f.app.fav_queue.size(), 1u);
    EXPECT_EQ(f.app.fav_queue.back().kind, FavKind::move_folder_meta);
    EXPECT_EQ(f.app.fav_queue.back().path, "Work");
    EXPECT_EQ(f.app.fav_queue.back().newPath, "Jobs");
}

}  // namespace
}  // namespace ridaz
