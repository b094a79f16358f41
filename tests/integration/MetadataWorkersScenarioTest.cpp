// The tag, metadata and favorite workers and the pending-metadata flush
// against the development server: each job runs on its slot as the
// application starts it, and the server's request log shows which requests
// changed nothing and so uploaded nothing.
#include <gtest/gtest.h>

#include <functional>

#include "core/index/IndexEditLoop.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using MetadataScenario = DevServerTest;

// Each MetaDevice sets its clock to this fixed time, so a test can compare the updated_at of an
// uploaded index exactly.
constexpr std::int64_t kEditTime = 1'765'000'000'000;

// Returns each logged request as method and path, in log order. Nothing is filtered out, so a test
// clears the log after its setup and just before the job; otherwise the requests made by reset()
// would be counted too.
std::vector<std::string> metadataCalls(const DevServer& server) {
    std::vector<std::string> out;
    const std::vector<ServerLogEntry> log = devServerRequests(server).value();
    for (const ServerLogEntry& entry : log) out.push_back(entry.method + " " + entry.path);
    return out;
}

// Expected when a job reads the index and then stops, either because its edit changes nothing or
// because the fetch or the lookup failed.
const std::vector<std::string> kFetchOnly = {"GET /v1/index"};
// Expected for an upload attempt, including one the server refuses or drops. The table tests take
// a call list longer than one entry to mean that the index was written.
const std::vector<std::string> kOneUpload = {"GET /v1/index", "PUT /v1/index"};

// Builds an index entry in which only the path and the metadata vary. The hashes and the wrapped
// key are the same filler for each document, so a test can tell entries apart only by id, path and
// metadata.
DocEntry doc(std::string folder, std::string filename, std::vector<std::string> tags, std::string description = "",
             bool favorited = false) {
    DocEntry entry;
    entry.folder = std::move(folder);
    entry.filename = std::move(filename);
    entry.blob_hash = std::string(64, 'a');
    entry.wrapped_key = std::string(144, 'b');
    entry.plaintext_sha256 = std::string(64, 'c');
    entry.tags = std::move(tags);
    entry.description = std::move(description);
    entry.favorited = favorited;
    return entry;
}

// The metadata a scenario starts from.
VaultIndex baseIndex() {
    // The entries are chosen to collide. d1 holds both a and b, so renaming a to b produces a
    // repeat; d2 holds A to catch a match that ignores case; d3 and d4 share a filename in
    // different folders, so only the full path tells them apart.
    VaultIndex index;
    index.docs.put("d1", doc("Bills", "power.pdf", {"a", "b", "c"}, "June bill"));
    index.docs.put("d2", doc("", "upper.pdf", {"A"}, "", true));
    index.docs.put("d3", doc("Incoming", "scan.pdf", {}, "scanned"));
    index.docs.put("d4", doc("", "scan.pdf", {"x"}));
    index.folders.put("Finances", FolderEntry{{"money"}, true});
    index.folders.put("Finances/Banking", FolderEntry{{"a"}, false});
    // Shares its first letters with Finances without being below it. A move or forget that
    // compared plain prefixes instead of whole path parts would wrongly take this entry along.
    index.folders.put("FinancesOld", FolderEntry{{"old"}, false});
    // The query tax is saved twice, on both sides of rent, so that removing it shows which of the
    // two goes.
    index.saved_searches = {SavedSearch{"tax"}, SavedSearch{"rent"}, SavedSearch{"tax"}};
    return index;
}

// Runs one worker job at a time from start to finish on a VaultDevice. The wrappers below start a
// job, wait for it and return its status, while the error and message stay readable in the job's
// slot.
struct MetaDevice {
    VaultDevice device;
    MetaDevice(const DevServer& server, const TestDevice& test) : device(server, test) {
        device.clock.nowMs = kEditTime;
    }
    Session& session() { return device.session(); }

    // Replaces the server's metadata by that of `base`.
    void reset(const VaultIndex& base = baseIndex()) {
        // The edit loop starts from the index the server holds now, so reset() can be called again
        // after a job has uploaded a newer one.
        FetchedIndex current = fetchIndex(session().random, session().client, session().vaultKey).value();
        // Only these three parts are replaced; the other fields of the index stay as the server
        // has them. That is why tests read the expected index back from the server instead of
        // using baseIndex() directly. ASSERT_TRUE returns without a value, so this function has to
        // stay void.
        ASSERT_TRUE(runIndexEditLoop(session(), current, 1, [&](VaultIndex& index) -> Status {
            index.docs = base.docs;
            index.folders = base.folders;
            index.saved_searches = base.saved_searches;
            return {};
        }));
    }
    // Waits for the job started on `slot` and leaves it idle.
    JobStatus finish(Status started, MessageSlot& slot) {
        // A job that did not start never wakes anyone: waiting would hang.
        EXPECT_TRUE(started);
        // Waits for the wake after the last one counted: with wakesSeen at 3 it waits for number
        // 4. The counter moves only when a job started, which keeps it in step for the next job on
        // this device.
        if (started) device.wake.waitFor(++device.wakesSeen);
        // The status is copied out before the reset makes the slot idle again. Tests read
        // job.error and the slot's message after this function returns, so they depend on the
        // reset leaving both in place.
        JobStatus status = jobStatus(slot.job);
        jobReset(slot.job);
        return status;
    }
    // Takes the request by value, as the two wrappers below do, so setting the flag and moving the
    // request into the worker leave the const table rows untouched.
    JobStatus tagOp(TagOpRequest request) {
        request.fromTagModal = true;
        // The spawn call runs while the arguments of finish() are evaluated, so the job has been
        // started, or refused, before the waiting begins. The slot passed must be the one this
        // worker reports to.
        return finish(spawnTagOpWorker(device.state, std::move(request)), device.state.tagOp);
    }
    JobStatus editMeta(EditMetaRequest request) {
        request.fromMetaEditor = true;
        return finish(spawnEditMetaWorker(device.state, std::move(request)), device.state.meta);
    }
    JobStatus fav(FavEdit request) {
        request.present = true;
        return finish(spawnFavWorker(device.state, std::move(request)), device.state.favorite);
    }
};

// Passes the new name on untrimmed, so handling of surrounding blanks is left to the worker under
// test.
TagOpRequest renameTag(std::string tag, std::string to) {
    TagOpRequest request;
    request.tag = std::move(tag);
    request.mode = TagOpMode::rename;
    request.renameText = std::move(to);
    return request;
}

TagOpRequest deleteTag(std::string tag) {
    TagOpRequest request;
    request.tag = std::move(tag);
    request.mode = TagOpMode::remove;
    return request;
}

// Lists the folder paths in the container's own order. Comparing these first makes a failed move
// show the differing paths, before the whole indexes are compared.
std::vector<std::string> folderKeys(const VaultIndex& index) {
    std::vector<std::string> keys;
    for (const auto& entry : index.folders) keys.push_back(entry.key);
    return keys;
}

// Traces one rename across documents and folders. In d1 the tags a, b, c become b, b, c and then
// b, c; A in d2 stays; the folder Finances/Banking goes from a to b. The blanks and the tab around
// the new name are dropped.
TEST_F(MetadataScenario, RenamingATagChangesEveryExactHolderInOneUpload) {
    MetaDevice a(server, device);
    a.reset();
    // Puts old text in the slot so that the check for an empty message below proves the job
    // cleared it; an untouched slot could pass that check without any clearing.
    a.device.state.tagOp.message = "from an earlier job";
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.tagOp(renameTag("a", " \tb ")), JobStatus::done) << a.device.state.tagOp.job.error;
    EXPECT_EQ(metadataCalls(server), kOneUpload);
    EXPECT_EQ(a.device.state.tagOp.message, "");
    VaultIndex after = a.device.serverIndex();
    EXPECT_EQ(after.docs.find("d1")->tags, (std::vector<std::string>{"b", "c"})) << "the repeat b goes";
    EXPECT_EQ(after.docs.find("d2")->tags, std::vector<std::string>{"A"}) << "the match is exact";
    EXPECT_EQ(after.folders.find("Finances/Banking")->tags, std::vector<std::string>{"b"});
    EXPECT_EQ(after.updated_at, kEditTime);
}

TEST_F(MetadataScenario, TagOperationsThatChangeNothingOrHaveNoNameUploadNothing) {
    MetaDevice a(server, device);
    a.reset();
    // An empty calls list means that the job must make no request at all, which is stricter than
    // kFetchOnly.
    struct Row {
        const char* name;
        TagOpRequest request;
        JobStatus status;
        const char* error;
        std::vector<std::string> calls;
    };
    // The first two rows need a fetch to find out that no entry holds the tag, and still count as
    // done. A new name of blanks is refused before any request. No row uploads, so one reset
    // before the loop serves them all.
    const Row rows[] = {
        {"deleting a tag nobody holds", deleteTag("nobody"), JobStatus::done, "", kFetchOnly},
        {"renaming a tag nobody holds", renameTag("nobody", "x"), JobStatus::done, "", kFetchOnly},
        {"renaming to blanks", renameTag("a", " \t "), JobStatus::failed, "Empty", {}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(devServerClearRequests(server));
        EXPECT_EQ(a.tagOp(row.request), row.status) << row.name;
        EXPECT_EQ(a.device.state.tagOp.job.error, row.error) << row.name;
        EXPECT_EQ(metadataCalls(server), row.calls) << row.name;
    }
}

TEST_F(MetadataScenario, DeletingTheOnlyTagOfAFolderKeepsItsEntry) {
    MetaDevice a(server, device);
    a.reset();
    // Removing old leaves FinancesOld with no tags and no favorite flag. The entry must survive
    // even though it then carries no metadata.
    ASSERT_EQ(a.tagOp(deleteTag("old")), JobStatus::done);
    const VaultIndex after = a.device.serverIndex();
    const FolderEntry* entry = after.folders.find("FinancesOld");
    // Stops the test here if the entry is gone, since the next lines read through the pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->tags.empty());
    EXPECT_FALSE(entry->favorited);
}

TEST_F(MetadataScenario, AConflictRepeatsTheTagChangeOnTheFreshIndex) {
    MetaDevice a(server, device);
    a.reset();
    ASSERT_TRUE(devServerClearRequests(server));
    // Makes the server answer an upload with a conflict. The expected calls show that the answer
    // is used up by the first PUT: the worker fetches again, repeats its edit on that index and
    // uploads successfully, so the job still ends as done.
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 409));
    ASSERT_EQ(a.tagOp(deleteTag("a")), JobStatus::done);
    EXPECT_EQ(metadataCalls(server), (std::vector<std::string>{"GET /v1/index", "PUT /v1/index", "GET /v1/index", "PUT /v1/index"}));
    VaultIndex after = a.device.serverIndex();
    EXPECT_EQ(after.docs.find("d1")->tags, (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(after.folders.find("Finances/Banking")->tags.empty());
}

// Tags are given here as one comma-separated text, as the editor request takes them, and not as
// the list that the index stores.
EditMetaRequest oneFile(std::string folder, std::string filename, std::string description, std::string tags) {
    EditMetaRequest request;
    request.folder = std::move(folder);
    request.filename = std::move(filename);
    request.description = std::move(description);
    request.tags = std::move(tags);
    return request;
}

TEST_F(MetadataScenario, TheMetadataEditorSavesOneFileAFolderOrASelection) {
    MetaDevice a(server, device);
    EditMetaRequest folder;
    folder.isFolder = true;
    folder.folderPath = "Finances";
    folder.tags = "bank, Accounts";
    // The expected folder entry has no place for this text; the row checks that a description sent
    // with a folder does not stop its tags from being saved.
    folder.description = "folders have none";
    EditMetaRequest selection;
    // Paths are relative to the top level, so scan.pdf names d4 and not d3 in Incoming. The name
    // missing.pdf matches no document and is skipped without failing the job.
    selection.selected = {"Bills/power.pdf", "missing.pdf", "scan.pdf"};
    selection.tags = "paid";
    // Must not reach the documents: the expected index changes only the tags of d1 and d4, so d1
    // keeps its description June bill.
    selection.description = "not used";
    EditMetaRequest noneFound;
    noneFound.selected = {"gone.pdf"};
    noneFound.tags = "paid";

    struct Row {
        const char* name;
        EditMetaRequest request;
        JobStatus status;
        const char* error;
        std::vector<std::string> calls;
        std::function<void(VaultIndex&)> expect;  // turns the base index into the expected one
    };
    // Tag text is split at commas, trimmed, freed of empty parts and repeats, and sorted with
    // capitals first: " tax ,Bills,,tax" gives Bills, tax. The description is stored with its
    // blanks. An unknown file fails when edited alone, but a selection tolerates it and uploads
    // even if none of its names match.
    const Row rows[] = {
        {"one file", oneFile("Bills", "power.pdf", " Paid in full ", " tax ,Bills,,tax"), JobStatus::done, "",
         kOneUpload,
         [](VaultIndex& index) {
             index.docs.find("d1")->description = " Paid in full ";
             index.docs.find("d1")->tags = {"Bills", "tax"};
         }},
        {"one file not in the index", oneFile("Bills", "gone.pdf", "x", "y"), JobStatus::failed, "NotFound",
         kFetchOnly, [](VaultIndex&) {}},
        {"a folder keeps its favorite flag", folder, JobStatus::done, "", kOneUpload,
         [](VaultIndex& index) { index.folders.put("Finances", FolderEntry{{"Accounts", "bank"}, true}); }},
        {"a selection with a file not in the index", selection, JobStatus::done, "", kOneUpload,
         [](VaultIndex& index) {
             index.docs.find("d1")->tags = {"paid"};
             index.docs.find("d4")->tags = {"paid"};
         }},
        {"a selection that names nothing still uploads", noneFound, JobStatus::done, "", kOneUpload,
         [](VaultIndex&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that upload change the server, so each one starts again from the base metadata.
        a.reset();
        // Starting from the server's copy and applying only the row's change lets the final
        // comparison catch a side effect in any other part of the index.
        VaultIndex expected = a.device.serverIndex();
        row.expect(expected);
        // An upload stamps the index with the device's clock. Rows that stop after the fetch must
        // leave the earlier time in place.
        if (row.calls.size() > 1) expected.updated_at = kEditTime;
        ASSERT_TRUE(devServerClearRequests(server));
        EXPECT_EQ(a.editMeta(row.request), row.status);
        EXPECT_EQ(a.device.state.meta.job.error, row.error);
        EXPECT_EQ(metadataCalls(server), row.calls);
        EXPECT_EQ(a.device.serverIndex(), expected);
    }
}

// Leaves newPath and query at their defaults; the helpers below fill them in for the kinds that
// need them.
FavEdit favEdit(FavKind kind, std::string path, bool favorited = false) {
    FavEdit request;
    request.kind = kind;
    request.path = std::move(path);
    request.favorited = favorited;
    return request;
}

FavEdit folderFav(std::string path, bool favorited) {
    return favEdit(FavKind::folder_favorite, std::move(path), favorited);
}

FavEdit moveMeta(std::string from, std::string to) {
    FavEdit request = favEdit(FavKind::move_folder_meta, std::move(from));
    request.newPath = std::move(to);
    return request;
}

FavEdit savedSearch(FavKind kind, std::string query) {
    // A saved search is identified by its query text, so the path stays empty.
    FavEdit request = favEdit(kind, "");
    request.query = std::move(query);
    return request;
}

TEST_F(MetadataScenario, EachFavoriteRequestChangesItsPartOrUploadsNothing) {
    MetaDevice a(server, device);
    struct Row {
        const char* name;
        FavEdit request;
        const char* error;  // "" when done
        std::vector<std::string> calls;
        std::function<void(VaultIndex&)> expect;
    };
    // Rows come in pairs where possible: a request that changes something uploads, and its
    // counterpart that finds the wanted state already there only fetches. Near misses must change
    // nothing: Fin is a prefix of Finances but no folder with metadata, and Tax differs from the
    // saved tax by case.
    const Row rows[] = {
        {"favorite a file", favEdit(FavKind::file_favorite, "Bills/power.pdf", true), "", kOneUpload,
         [](VaultIndex& index) { index.docs.find("d1")->favorited = true; }},
        {"a file already a favorite", favEdit(FavKind::file_favorite, "upper.pdf", true), "", kFetchOnly,
         [](VaultIndex&) {}},
        {"unfavorite a top-level file", favEdit(FavKind::file_favorite, "upper.pdf", false), "", kOneUpload,
         [](VaultIndex& index) { index.docs.find("d2")->favorited = false; }},
        {"a file not in the index", favEdit(FavKind::file_favorite, "Bills/gone.pdf", true), "NotFound",
         kFetchOnly, [](VaultIndex&) {}},
        {"favorite a folder without an entry", folderFav("Taxes", true), "", kOneUpload,
         [](VaultIndex& index) { index.folders.put("Taxes", FolderEntry{{}, true}); }},
        // The request carries no tags: a browser whose index predates the
        // server's tags (applied by a pass meanwhile) cannot wipe them.
        {"unfavorite a folder keeps the tags the server holds", folderFav("Finances", false), "", kOneUpload,
         [](VaultIndex& index) { index.folders.find("Finances")->favorited = false; }},
        {"favorite a tagged folder keeps its tags", folderFav("Finances/Banking", true), "", kOneUpload,
         [](VaultIndex& index) { index.folders.find("Finances/Banking")->favorited = true; }},
        {"a folder already a favorite", folderFav("Finances", true), "", kFetchOnly, [](VaultIndex&) {}},
        {"a folder rename re-keys its metadata and its subfolders'", moveMeta("Finances", "Money"), "", kOneUpload,
         [](VaultIndex& index) {
             // The new path replaces the old one at the front of each key: Finances becomes Money
             // and Finances/Banking becomes Money/Banking, with tags and flags kept. FinancesOld
             // keeps its key because no slash follows the matching letters.
             VaultIndex moved;
             moved.folders.put("FinancesOld", FolderEntry{{"old"}, false});
             moved.folders.put("Money", FolderEntry{{"money"}, true});
             moved.folders.put("Money/Banking", FolderEntry{{"a"}, false});
             index.folders = moved.folders;
         }},
        {"moving a subfolder", moveMeta("Finances/Banking", "Bank"), "", kOneUpload,
         [](VaultIndex& index) {
             // The entry is copied before the erase, because find() gives a pointer to the stored
             // entry, which must not be read once that entry is removed.
             FolderEntry entry = *index.folders.find("Finances/Banking");
             index.folders.erase("Finances/Banking");
             index.folders.put("Bank", entry);
         }},
        {"moving the top level puts every folder below the new path", moveMeta("", "Archive"), "", kOneUpload,
         [](VaultIndex& index) {
             // An empty source path matches every folder, and each key gets the new path in front,
             // so Finances/Banking becomes Archive/Finances/Banking. No entry appears for Archive
             // itself.
             VaultIndex moved;
             moved.folders.put("Archive/Finances", FolderEntry{{"money"}, true});
             moved.folders.put("Archive/Finances/Banking", FolderEntry{{"a"}, false});
             moved.folders.put("Archive/FinancesOld", FolderEntry{{"old"}, false});
             index.folders = moved.folders;
         }},
        {"moving a folder without metadata", moveMeta("Fin", "Money"), "", kFetchOnly, [](VaultIndex&) {}},
        {"forget a folder and its subfolders", favEdit(FavKind::forget_folder_meta, "Finances"), "", kOneUpload,
         [](VaultIndex& index) {
             index.folders.erase("Finances");
             index.folders.erase("Finances/Banking");
         }},
        {"forget a folder without metadata", favEdit(FavKind::forget_folder_meta, "Nothing"), "", kFetchOnly,
         [](VaultIndex&) {}},
        {"add a saved search", savedSearch(FavKind::add_saved_search, "insurance"), "", kOneUpload,
         [](VaultIndex& index) { index.saved_searches.push_back(SavedSearch{"insurance"}); }},
        {"add a saved search already there", savedSearch(FavKind::add_saved_search, "rent"), "", kFetchOnly,
         [](VaultIndex&) {}},
        {"remove a query saved twice removes the first", savedSearch(FavKind::remove_saved_search, "tax"), "",
         kOneUpload,
         [](VaultIndex& index) { index.saved_searches = {SavedSearch{"rent"}, SavedSearch{"tax"}}; }},
        {"remove a query not saved", savedSearch(FavKind::remove_saved_search, "Tax"), "", kFetchOnly,
         [](VaultIndex&) {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        a.reset();
        VaultIndex expected = a.device.serverIndex();
        row.expect(expected);
        if (row.calls.size() > 1) expected.updated_at = kEditTime;
        ASSERT_TRUE(devServerClearRequests(server));
        // The row's error text also decides the expected status. The string_view makes this a test
        // of the text being empty, not of the pointer.
        EXPECT_EQ(a.fav(row.request), std::string_view(row.error).empty() ? JobStatus::done : JobStatus::failed);
        EXPECT_EQ(a.device.state.favorite.job.error, row.error);
        EXPECT_EQ(metadataCalls(server), row.calls);
        VaultIndex after = a.device.serverIndex();
        EXPECT_EQ(folderKeys(after), folderKeys(expected));
        EXPECT_EQ(after, expected);
    }
}

TEST_F(MetadataScenario, EveryWorkerReportsAFailedFetchOrUploadByNameAndLeavesTheServerAsItWas) {
    MetaDevice a(server, device);
    a.reset();
    // Taken once for all twelve combinations of worker and failure. None of them may change the
    // server, so a later run can be compared with the same index.
    const VaultIndex before = a.device.serverIndex();
    struct Worker {
        const char* name;
        std::function<JobStatus()> run;
        // Points into the worker's slot, so reading it after run() gives the error of the latest
        // job and not a copy made when the table was built.
        const std::string* error;
    };
    // Each request would really change the base index: a is held, the editor's texts are new and
    // power.pdf is not yet a favorite. Without a real change, the tag and favorite jobs would stop
    // after the fetch and the upload failures would not be reached.
    const Worker workers[] = {
        {"tag operation", [&] { return a.tagOp(renameTag("a", "z")); }, &a.device.state.tagOp.job.error},
        {"metadata editor", [&] { return a.editMeta(oneFile("Bills", "power.pdf", "d", "t")); },
         &a.device.state.meta.job.error},
        {"favorite", [&] { return a.fav(favEdit(FavKind::file_favorite, "Bills/power.pdf", true)); },
         &a.device.state.favorite.job.error},
    };
    struct Failure {
        const char* endpoint;
        const char* action;
        int value;
        const char* error;
        std::vector<std::string> calls;
    };
    // A failed fetch ends the job without a retry. For the upload, even status 200 counts as a
    // failure, and 412 is not retried, unlike the 409 in the conflict test. A dropped connection
    // gives the transfer error Curl instead of a status error, and the server has still logged the
    // request.
    const Failure failures[] = {
        {"GET /v1/index", "status", 500, "IndexGetFailed", kFetchOnly},
        {"PUT /v1/index", "status", 200, "IndexPutFailed", kOneUpload},
        {"PUT /v1/index", "status", 412, "IndexPutFailed", kOneUpload},
        {"PUT /v1/index", "drop", 0, "Curl", kOneUpload},
    };
    for (const Worker& worker : workers) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(worker.name) + " with " + failure.endpoint + " " + failure.action + " " +
                         std::to_string(failure.value));
            LogCapture log;
            ASSERT_TRUE(devServerClearRequests(server));
            ASSERT_TRUE(devServerHook(server, failure.endpoint, failure.action, failure.value));
            EXPECT_EQ(worker.run(), JobStatus::failed);
            EXPECT_EQ(*worker.error, failure.error);
            EXPECT_EQ(metadataCalls(server), failure.calls);
            EXPECT_EQ(a.device.serverIndex(), before);
        }
    }
}

// The same relative path field names a file or a folder, and isDir tells which.
PendingMeta pending(std::string rel, std::string description, std::vector<std::string> tags, bool isDir = false) {
    PendingMeta entry;
    entry.rel = std::move(rel);
    entry.description = std::move(description);
    entry.tags = std::move(tags);
    entry.is_dir = isDir;
    return entry;
}

// An apply job with nothing to apply: it only flushes the hand-off queue.
JobStatus runEmptyApply(VaultDevice& device) {
    // With an empty plan, the requests logged during the job come from the flush alone, which lets
    // the tests check its calls exactly.
    device.state.plan = std::make_shared<const SyncPlan>();
    return device.runApply();
}

TEST_F(MetadataScenario, AnApplyJobFlushesTheQueuedMetadataAndLeavesWhatItCannotApplyPending) {
    MetaDevice a(server, device);
    a.reset();
    a.device.state.pendingQueue = {
        pending("Incoming/scan.pdf", "letter", {"post", "Bank"}),
        pending("later.pdf", "not filed yet", {"x"}),
        pending("scan.pdf", "top", {}),
        pending("Finances", "ignored", {"money", "2024"}, true),
        pending("Bills/power.pdf", "already applied", {"z"}),
    };
    // Marks the last entry, Bills/power.pdf, as handled before the job runs. Its new text must
    // therefore not reach d1.
    a.device.state.pendingQueue.back().done = true;
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(runEmptyApply(a.device), JobStatus::done);
    EXPECT_EQ(metadataCalls(server), (std::vector<std::string>{"GET /v1/index", "PUT /v1/index"}))
        << "one fetch, one upload for every entry applied";
    std::vector<bool> done;
    for (const PendingMeta& entry : a.device.state.pendingQueue) done.push_back(entry.done);
    // Only the second entry stays pending, because no document has the path later.pdf yet. It
    // neither fails the job nor holds back the entries after it.
    EXPECT_EQ(done, (std::vector<bool>{true, false, true, true, true}));

    VaultIndex after = a.device.serverIndex();
    EXPECT_EQ(after.docs.find("d3")->description, "letter");
    EXPECT_EQ(after.docs.find("d3")->tags, (std::vector<std::string>{"post", "Bank"})) << "in the order given";
    EXPECT_EQ(after.docs.find("d4")->description, "top");
    // An empty list replaces the tags instead of meaning no change: d4 started with x.
    EXPECT_TRUE(after.docs.find("d4")->tags.empty());
    // Folder tags come out sorted, so money, 2024 is stored as 2024, money, whereas the file tags
    // above keep their queue order.
    EXPECT_EQ(*after.folders.find("Finances"), (FolderEntry{{"2024", "money"}, true})) << "the favorite stays";
    EXPECT_EQ(after.docs.find("d1")->description, "June bill") << "a done entry is not applied again";

    // Once the file is filed, the next flush applies the entry left pending.
    VaultIndex filed = baseIndex();
    // A top-level document named later.pdf now matches the path of the pending entry. The queue
    // itself is carried over from the first flush, with its done marks.
    filed.docs.put("d5", doc("", "later.pdf", {}));
    a.reset(filed);
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(runEmptyApply(a.device), JobStatus::done);
    EXPECT_EQ(metadataCalls(server), kOneUpload);
    EXPECT_TRUE(a.device.state.pendingQueue[1].done);
    EXPECT_EQ(a.device.serverIndex().docs.find("d5")->description, "not filed yet");
}

TEST_F(MetadataScenario, AFlushWithNothingQueuedOrNoIndexChangesNothing) {
    MetaDevice a(server, device);
    a.reset();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(runEmptyApply(a.device), JobStatus::done);
    EXPECT_TRUE(metadataCalls(server).empty()) << "an empty queue makes no request";

    // The base index does contain scan.pdf, so this entry could be applied if the fetch succeeded.
    // The failing fetch is thus the only reason for it to stay pending.
    a.device.state.pendingQueue = {pending("scan.pdf", "top", {"x"})};
    ASSERT_TRUE(devServerHook(server, "GET /v1/index", "status", 500));
    ASSERT_EQ(runEmptyApply(a.device), JobStatus::done) << "the flush reports nothing";
    EXPECT_EQ(metadataCalls(server), kFetchOnly);
    // The entry must keep its place as not done, so that a later flush can try it again.
    EXPECT_FALSE(a.device.state.pendingQueue[0].done);
}

}  // namespace
}  // namespace ridaz::test
