// Applying plan rows and pulling into the vault folder against the
// development server, on one device, with the server's request log and
// forced answers where a case needs them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>

#include "core/sync/ApplyPlan.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "core/foundation/Sha256.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using ApplyPullScenario = DevServerTest;

// Gives the log as "METHOD path" lines in its own order. Blob paths are cut to "/v1/blobs",
// because the rest differs from blob to blob and the tests compare with fixed text.
std::vector<std::string> requestLines(const DevServer& server) {
    std::vector<std::string> lines;
    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    for (const ServerLogEntry& entry : log) {
        std::string path = entry.path.starts_with("/v1/blobs/") ? "/v1/blobs" : entry.path;
        lines.push_back(entry.method + " " + path);
    }
    return lines;
}

// std::count returns a signed number; the cast lets the tests compare with unsigned literals such
// as 100u.
std::size_t countOf(const std::vector<std::string>& lines, std::string_view line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Builds the rows that read a local file, NEW and UPDATE. "Incoming" and "scan.pdf" give the path
// Incoming/scan.pdf, while an empty folder gives the bare filename without a leading slash. The
// file is not checked here, so a test can name one that doesn't exist.
PlanRow fileRow(const VaultDevice& d, PlanKind kind, std::string folder, std::string filename) {
    PlanRow row;
    row.kind = kind;
    row.folder = folder;
    row.filename = filename;
    row.path = folder.empty() ? filename : folder + "/" + filename;
    row.local_path = d.path(row.path);
    return row;
}

// Builds the rows that only edit the index, MOVE and REMOVE. local_path stays unset because no
// file is read, and a REMOVE leaves the destination empty.
PlanRow placeRow(PlanKind kind, std::string folder, std::string filename, std::string toFolder = {},
                 std::string toFilename = {}) {
    PlanRow row;
    row.kind = kind;
    row.folder = folder;
    row.filename = filename;
    row.to_folder = toFolder;
    row.to_filename = toFilename;
    row.path = folder.empty() ? filename : folder + "/" + filename;
    return row;
}

// Returns nullptr when no document is filed at that place. The pointer leads into index, so the
// index has to outlive it; a temporary index is good only for a comparison with nullptr in the
// same expression.
const DocEntry* docAt(const VaultIndex& index, std::string_view folder, std::string_view filename) {
    std::optional<std::string> id = findDocByPath(index, folder, filename);
    return id ? index.docs.find(*id) : nullptr;
}

// Reads a document back the way a reader must: the blob by its hash, the file key unwrapped with
// the vault key, then the content opened with the file key. It therefore checks the blob and the
// index entry together.
std::string openOnServer(Session& session, const DocEntry& doc) {
    std::string blob = getFileBlob(session.client, doc.blob_hash).value();
    Key32 fileKey = unwrapFileKey(session.vaultKey, doc.wrapped_key).value();
    // The blob arrives as chars while openFileBlob takes unsigned bytes. The span only borrows
    // them, so blob has to stay alive through the call.
    auto plain = openFileBlob(fileKey, std::span<const std::uint8_t>(
                                           reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()))
                     .value();
    return std::string(plain.begin(), plain.end());
}

TEST_F(ApplyPullScenario, ANewFileIsSealedUploadedAndFiled) {
    VaultDevice d(server, device);
    d.write("Incoming/scan.pdf", "%PDF-1.7 a scanned letter");
    d.write("empty.txt", "");
    // A fixed clock makes filed_at, updated_at and the first part of the document id predictable.
    d.clock.nowMs = 1760000000123;
    for (const PlanRow& row : {fileRow(d, PlanKind::NEW, "Incoming", "scan.pdf"), fileRow(d, PlanKind::NEW, "", "empty.txt")})
        ASSERT_TRUE(applyPlan(d.session(), d.state.env, row)) << row.path;

    VaultIndex index = d.serverIndex();
    const DocEntry* scan = docAt(index, "Incoming", "scan.pdf");
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(openOnServer(d.session(), *scan), "%PDF-1.7 a scanned letter");
    EXPECT_EQ(scan->size_bytes, 25u);
    EXPECT_EQ(scan->filed_at, 1760000000123);
    EXPECT_EQ(scan->plaintext_sha256, sha256Hex(std::string_view("%PDF-1.7 a scanned letter")));
    EXPECT_TRUE(scan->content_tokens.empty()) << "no text is taken from any file";
    EXPECT_FALSE(scan->previous_id);
    EXPECT_FALSE(scan->favorited);
    EXPECT_EQ(index.updated_at, 1760000000123);
    // 1760000000123 is 199c82cc07b in hex, padded to twelve digits for the 48 bits. The remaining
    // four digits of the id are drawn at random and left out of the check.
    std::optional<std::string> scanId = findDocByPath(index, "Incoming", "scan.pdf");
    EXPECT_TRUE(scanId->starts_with("0199c82cc07b")) << *scanId << ": the time in the id's top 48 bits";

    const DocEntry* empty = docAt(index, "", "empty.txt");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size_bytes, 0u);
    // With no content at all, the 45 bytes are purely what sealing adds. size_bytes counts the
    // plaintext and stays 0.
    EXPECT_EQ(getFileBlob(d.session().client, empty->blob_hash).value().size(), 45u);

    // The blob upload's head went into config.json, nothing else changed.
    std::optional<Config> saved = loadConfig(d.state.env).value();
    ASSERT_TRUE(saved && saved->head);
    EXPECT_FALSE(saved->head->empty());
    // The expected config is the one in memory with only the saved head taken over, so a change to
    // any other field fails the comparison.
    Config expected = *d.state.config;
    expected.head = saved->head;
    EXPECT_EQ(*saved, expected);
}

// Each refusal has to come before the index is uploaded, and the index on the server must equal
// the copy taken beforehand once all rows have run.
TEST_F(ApplyPullScenario, RowsThatDoNotFitTheIndexAreRefused) {
    VaultDevice d(server, device);
    d.write("a.txt", "a");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "a.txt")));
    d.write("Other/b.txt", "b");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "Other", "b.txt")));
    VaultIndex before = d.serverIndex();
    // The row names Other/a.txt, where the index has no document, but local_path points to the
    // a.txt that exists. A missing file can then not be the reason for the refusal.
    PlanRow updateOfNothing = fileRow(d, PlanKind::UPDATE, "Other", "a.txt");
    updateOfNothing.local_path = d.path("a.txt");
    struct Row {
        const char* name;
        PlanRow row;
        Error error;
    };
    // The rows lean on the two documents filed above: a.txt is the occupied place for NEW and the
    // source of a move, and Other/b.txt is the occupied destination.
    const Row rows[] = {
        {"NEW where a document is", fileRow(d, PlanKind::NEW, "", "a.txt"), Error::AlreadyExists},
        {"UPDATE where none is", updateOfNothing, Error::DoesNotExist},
        {"file gone since the scan", fileRow(d, PlanKind::NEW, "", "gone.txt"), Error::FileNotFound},
        {"MOVE of nothing", placeRow(PlanKind::MOVE, "", "nothing.txt", "", "x.txt"), Error::NotFound},
        {"MOVE onto another document", placeRow(PlanKind::MOVE, "", "a.txt", "Other", "b.txt"),
         Error::DestinationOccupied},
        {"REMOVE of nothing", placeRow(PlanKind::REMOVE, "", "nothing.txt"), Error::NotFound},
    };
    for (const Row& row : rows) {
        // Filing the two documents uploaded the index as well, so the log has to be emptied for
        // the count of zero to speak of this row alone.
        ASSERT_TRUE(devServerClearRequests(server));
        Status applied = applyPlan(d.session(), d.state.env, row.row);
        ASSERT_FALSE(applied) << row.name;
        EXPECT_EQ(applied.error(), row.error) << row.name;
        EXPECT_EQ(countOf(requestLines(server), "PUT /v1/index"), 0u) << row.name;
    }
    EXPECT_EQ(d.serverIndex(), before);
}

TEST_F(ApplyPullScenario, AnUpdateKeepsTheUsersMetadataAndAnUnchangedFileUploadsNothing) {
    VaultDevice d(server, device);
    d.write("Bills/water.txt", "water: 10");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "Bills", "water.txt")));
    VaultIndex index = d.serverIndex();
    std::string id = *findDocByPath(index, "Bills", "water.txt");
    // The metadata is set on a copy of the documents, which putDocuments then uploads. A NEW row
    // leaves favorited false and the tokens empty, so values that an update might change have to
    // be planted this way.
    OrderedMap<DocEntry> docs = index.docs;
    DocEntry* doc = docs.find(id);
    doc->description = "quarterly";
    doc->tags = {"utilities", "home"};
    doc->favorited = true;
    doc->content_tokens = {"water"};
    putDocuments(d.session(), docs);
    // Remembered now because the changed version must name this blob as its previous_id.
    const std::string oldBlob = doc->blob_hash;

    // Same content: nothing is uploaded, the head stays.
    const std::optional<std::string> head = loadConfig(d.state.env).value()->head;
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::UPDATE, "Bills", "water.txt")));
    // The index alone is enough to tell that the content is unchanged: the blob is not fetched for
    // comparison, and neither a blob nor an index goes up.
    EXPECT_EQ(requestLines(server), std::vector<std::string>{"GET /v1/index"});
    EXPECT_EQ(loadConfig(d.state.env).value()->head, head);

    d.write("Bills/water.txt", "water: 12");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::UPDATE, "Bills", "water.txt")));
    VaultIndex after = d.serverIndex();
    ASSERT_EQ(after.docs.size(), 1u);
    const DocEntry* updated = after.docs.find(id);
    ASSERT_NE(updated, nullptr) << "an update keeps the document's id";
    EXPECT_EQ(updated->description, "quarterly");
    EXPECT_EQ(updated->tags, (std::vector<std::string>{"utilities", "home"}));
    // Description and tags outlive the update, while favorited and the tokens, set to true and
    // "water" above, are back at their starting values.
    EXPECT_FALSE(updated->favorited);
    EXPECT_TRUE(updated->content_tokens.empty());
    EXPECT_EQ(updated->previous_id, oldBlob);
    EXPECT_EQ(openOnServer(d.session(), *updated), "water: 12");
}

// A move is checked by looking at both places in the index, a removal by the empty document list
// and by the absence of blob uploads.
TEST_F(ApplyPullScenario, MovesAndRemovesEditOnlyTheIndex) {
    VaultDevice d(server, device);
    d.write("a.txt", "a");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "a.txt")));

    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, placeRow(PlanKind::MOVE, "", "a.txt", "", "a.txt")));
    EXPECT_EQ(requestLines(server), std::vector<std::string>{"GET /v1/index"}) << "same place: no upload";

    ASSERT_TRUE(applyPlan(d.session(), d.state.env, placeRow(PlanKind::MOVE, "", "a.txt", "Archive", "old-a.txt")));
    VaultIndex moved = d.serverIndex();
    ASSERT_NE(docAt(moved, "Archive", "old-a.txt"), nullptr);
    EXPECT_EQ(docAt(moved, "", "a.txt"), nullptr);

    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, placeRow(PlanKind::REMOVE, "Archive", "old-a.txt")));
    EXPECT_TRUE(d.serverIndex().docs.empty());
    EXPECT_EQ(countOf(requestLines(server), "PUT /v1/blobs"), 0u);
}

// applyPlanTo works on an index handed to it, which gives a conflict without any timing: this
// device fetches, the other one changes the index, and only then does this one upload its edit of
// the outdated copy.
TEST_F(ApplyPullScenario, AConflictRepeatsTheEditOnTheFreshIndex) {
    VaultDevice d(server, device);
    // The second device belongs to the same account, so both edit one index.
    VaultDevice other(server, devServerAddDevice(server, device.accountId).value());
    d.write("a.txt", "a");
    d.write("b.txt", "b");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "a.txt")));
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "b.txt")));

    // REMOVE: the other device removed the document after this one fetched.
    // The fresh index already holds the removal, so it is not uploaded again.
    FetchedIndex stale = fetchIndex(d.session().random, d.session().client, d.session().vaultKey).value();
    ASSERT_TRUE(applyPlan(other.session(), other.state.env, placeRow(PlanKind::REMOVE, "", "a.txt")));
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(applyPlanTo(d.session(), d.state.env, placeRow(PlanKind::REMOVE, "", "a.txt"), stale));
    EXPECT_EQ(requestLines(server), (std::vector<std::string>{"PUT /v1/index", "GET /v1/index"}));
    EXPECT_EQ(docAt(d.serverIndex(), "", "b.txt") != nullptr, true);
    EXPECT_EQ(d.serverIndex().docs.size(), 1u);

    // MOVE: the document went away meanwhile; the repeat finds nothing there.
    stale = fetchIndex(d.session().random, d.session().client, d.session().vaultKey).value();
    ASSERT_TRUE(applyPlan(other.session(), other.state.env, placeRow(PlanKind::REMOVE, "", "b.txt")));
    // A removal whose document is already gone counts as done, but a move has nothing left to file
    // at the new place and has to fail.
    Status moved = applyPlanTo(d.session(), d.state.env, placeRow(PlanKind::MOVE, "", "b.txt", "X", "b.txt"), stale);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), Error::NotFound);
    EXPECT_TRUE(d.serverIndex().docs.empty());
}

// System random bytes, except that the two-byte draws of document ids come
// from a queue.
struct PinnedIdRandom {
    // Handed out from the front, and once the queue is empty the two-byte draws are random again.
    // Both devices in the test share this queue, so it must be filled in the order in which the
    // draws will happen.
    std::deque<std::array<std::uint8_t, 2>> ids;
    // The source holds a plain pointer to this object beside a function without captures. The
    // object therefore has to stay where it is for as long as a session draws from the source.
    RandomSource source() {
        return RandomSource{this, [](void* self, std::span<std::uint8_t> out) -> Status {
                                auto* pinned = static_cast<PinnedIdRandom*>(self);
                                // Requests of another size pass the queue by, so only the draws of
                                // the length used for the end of an id are pinned.
                                if (out.size() == 2 && !pinned->ids.empty()) {
                                    std::copy(pinned->ids.front().begin(), pinned->ids.front().end(), out.begin());
                                    pinned->ids.pop_front();
                                    return {};
                                }
                                return randomFill(systemRandom(), out);
                            }};
    }
};

TEST_F(ApplyPullScenario, ANewDocumentNeverTakesTheIdOfAnother) {
    VaultDevice d(server, device);
    VaultDevice other(server, devServerAddDevice(server, device.accountId).value());
    PinnedIdRandom pinned;
    d.session().random = pinned.source();
    other.session().random = pinned.source();
    // Equal clocks give both devices the same first twelve digits, 0199c82cc000, so the two pinned
    // bytes alone decide whether two ids collide.
    d.clock.nowMs = other.clock.nowMs = 1760000000000;

    // Taken in the index this device fetched: drawn again at once.
    pinned.ids = {{0xAB, 0xCD}};
    other.write("theirs.txt", "theirs");
    ASSERT_TRUE(applyPlan(other.session(), other.state.env, fileRow(other, PlanKind::NEW, "", "theirs.txt")));
    // The first draw gives abcd, which theirs.txt already holds in the fetched index, so mine.txt
    // goes on to the second and is filed under 0001.
    pinned.ids = {{0xAB, 0xCD}, {0x00, 0x01}};
    d.write("mine.txt", "mine");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "mine.txt")));

    // Taken by a document filed by the other device while this upload waited:
    // drawn again on the fresh index after the conflict.
    FetchedIndex stale = fetchIndex(d.session().random, d.session().client, d.session().vaultKey).value();
    pinned.ids = {{0x00, 0x07}};
    other.write("later.txt", "later");
    ASSERT_TRUE(applyPlan(other.session(), other.state.env, fileRow(other, PlanKind::NEW, "", "later.txt")));
    // On the outdated index 0007 looks free and goes into the first upload. After the conflict the
    // fresh index shows it taken by later.txt, the next draw is 0007 once more, and the third
    // gives the free 0008.
    pinned.ids = {{0x00, 0x07}, {0x00, 0x07}, {0x00, 0x08}};
    d.write("also-mine.txt", "also mine");
    ASSERT_TRUE(applyPlanTo(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "also-mine.txt"), stale));

    VaultIndex index = d.serverIndex();
    std::vector<std::pair<std::string, std::string>> byId;
    for (const auto& entry : index.docs) byId.emplace_back(entry.key, entry.value.filename);
    // Sorted by id so that the comparison does not depend on the order in which the index holds
    // its documents.
    std::sort(byId.begin(), byId.end());
    EXPECT_EQ(byId, (std::vector<std::pair<std::string, std::string>>{{"0199c82cc0000001", "mine.txt"},
                                                                      {"0199c82cc0000007", "later.txt"},
                                                                      {"0199c82cc0000008", "also-mine.txt"},
                                                                      {"0199c82cc000abcd", "theirs.txt"}}));
}

TEST_F(ApplyPullScenario, UnexpectedAnswersFailTheRow) {
    VaultDevice d(server, device);
    d.write("a.txt", "a");
    struct Row {
        const char* endpoint;
        int status;
        Error error;
    };
    // A success code is not enough, it has to be the expected one: 202 and 204 fail a blob upload,
    // and 200 fails an index upload, just as a 500 does.
    const Row rows[] = {
        {"PUT /v1/blobs", 202, Error::PutFailed},
        {"PUT /v1/blobs", 204, Error::PutFailed},
        {"PUT /v1/blobs", 500, Error::PutFailed},
        {"PUT /v1/index", 200, Error::IndexPutFailed},
        {"PUT /v1/index", 500, Error::IndexPutFailed},
        {"GET /v1/index", 500, Error::IndexGetFailed},
    };
    for (const Row& row : rows) {
        // The hook is spent by this row's own request, so the next row starts with a server that
        // answers normally again.
        ASSERT_TRUE(devServerHook(server, row.endpoint, "status", row.status));
        Status applied = applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "a.txt"));
        ASSERT_FALSE(applied) << row.endpoint << " " << row.status;
        EXPECT_EQ(applied.error(), row.error) << row.endpoint << " " << row.status;
    }
    // Whichever step failed, no row may leave the document listed. This read also needs the forced
    // GET answer of the last row to be used up.
    EXPECT_TRUE(d.serverIndex().docs.empty());
}

TEST_F(ApplyPullScenario, OneHundredConflictsInARowEndTheEdit) {
    VaultDevice d(server, device);
    d.write("a.txt", "a");
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "a.txt")));
    VaultIndex before = d.serverIndex();
    // One forced 409 for each upload the edit may try, 100 in all as the counts below show. They
    // must be used up exactly, since a leftover would add a conflict to the second half of the
    // test.
    for (int i = 0; i < kMaxIndexUploads; ++i) ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 409));
    ASSERT_TRUE(devServerClearRequests(server));
    Status removed = applyPlan(d.session(), d.state.env, placeRow(PlanKind::REMOVE, "", "a.txt"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), Error::IndexPushConflict);
    std::vector<std::string> lines = requestLines(server);
    EXPECT_EQ(countOf(lines, "PUT /v1/index"), 100u);
    EXPECT_EQ(countOf(lines, "GET /v1/index"), 101u) << "the first fetch, then one after every 409";
    // The edit ends on a fetch: even the hundredth 409 is followed by a GET before the error is
    // returned, which gives 1 + 100 fetches for 100 uploads.
    EXPECT_EQ(lines.back(), "GET /v1/index");
    EXPECT_EQ(d.serverIndex(), before);

    // One conflict, then success: one refetch, two uploads, edit on the fresh index.
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 409));
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(applyPlan(d.session(), d.state.env, placeRow(PlanKind::REMOVE, "", "a.txt")));
    EXPECT_EQ(requestLines(server),
              (std::vector<std::string>{"GET /v1/index", "PUT /v1/index", "GET /v1/index", "PUT /v1/index"}));
    EXPECT_TRUE(d.serverIndex().docs.empty());
}

TEST_F(ApplyPullScenario, AFileOverTheSizeLimitIsRefused) {
    VaultDevice d(server, device);
    d.write("huge.bin", "");
    std::filesystem::resize_file(d.path("huge.bin"), kMaxFileBytes + 1);  // sparse: no disk used
    ASSERT_TRUE(devServerClearRequests(server));
    // One byte over kMaxFileBytes is the smallest size that must be refused, and the refusal has
    // to come before any blob is uploaded.
    Status applied = applyPlan(d.session(), d.state.env, fileRow(d, PlanKind::NEW, "", "huge.bin"));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), Error::StreamTooLong);
    EXPECT_EQ(countOf(requestLines(server), "PUT /v1/blobs"), 0u);
}

// Sets up one document for each case the pull tells apart, with local files that are missing,
// edited, identical or unrelated, and checks the folder after one pull. A second device then
// changes one document to show what being listed by the server does.
TEST_F(ApplyPullScenario, ThePullWritesWhatIsListedMissingOrAnotherFileAndLeavesEditsAlone) {
    VaultDevice d(server, device);
    Session& s = d.session();
    OrderedMap<DocEntry> docs;
    docs.put("listed", uploadDocument(s, "", "listed.txt", "server version"));
    docs.put("kept", uploadDocument(s, "", "kept.txt", "server kept"));
    // The folder has an empty part and a trailing slash; the pull must tidy it, so the file is
    // expected at a/b/deep.txt.
    docs.put("deep", uploadDocument(s, "a//b/", "deep.txt", "deep"));
    // 255 bytes is a filename that still gets written, while the test of refused paths below has
    // one of 256 bytes skipped.
    docs.put("long", uploadDocument(s, "", std::string(255, 'n'), "long name"));
    // A reserved name with an extension is written like any other, whereas the bare CON in the
    // test below is skipped.
    docs.put("reserved-like", uploadDocument(s, "", "con.txt", "not reserved"));
    // The twins name the same blob and differ only in their filename. twin-late is put in last,
    // which makes it the one whose place the pull writes.
    DocEntry twin = uploadDocument(s, "", "twin-early.txt", "twin");
    docs.put("twin-early", twin);
    twin.filename = "twin-late.txt";
    docs.put("twin-late", twin);
    docs.put("foreign", uploadDocument(s, "", "foreign.txt", "server foreign"));
    putDocuments(s, docs);
    (void)uploadDocument(s, "", "unfiled.txt", "a blob no document names");

    // "kept" was pulled earlier and edited here since; "listed" too, but the
    // server lists it again. "foreign.txt" is a file this device made, never
    // synced as the document of that name.
    ASSERT_TRUE(updateConfig(d.state.env, [](Config&) -> Status { return {}; }));
    SyncedRecord synced;
    for (const char* id : {"kept", "listed"}) {
        const DocEntry& doc = *docs.find(id);
        // Notes the server's version as the last one synced, so the different contents written
        // next count as edits of these documents. foreign.txt gets no such entry, which is why it
        // is treated as another file and moved aside.
        synced.files[doc.filename] = SyncedFile{doc.blob_hash, doc.plaintext_sha256, false, id};
    }
    ASSERT_TRUE(saveSyncedRecord(d.state.env, synced));
    d.write("kept.txt", "local edit");
    d.write("listed.txt", "local copy");
    d.write("twin-late.txt", "twin");
    d.write("foreign.txt", "made here");
    // The conflict copy is named after this time down to the second: 08:15:00.250 becomes 081500
    // and the milliseconds are dropped.
    d.clock.nowMs = 1797063300250;  // 2026-12-12 08:15:00.250 UTC
    // Those writes settled long before: a place emptied just now waits for a
    // save that may be writing it anew.
    setMtime(d.state.vaultPath, d.clock.nowMs - 60000);
    LogCapture log;
    auto pulled = pullIndex(s, d.state.env, d.state.config, d.state.vaultPath);
    ASSERT_TRUE(pulled) << errorName(pulled.error());
    // Blobs this very device uploaded are not in its pull list, so only
    // missing files are fetched here: deep, long, con.txt, and the twins' blob
    // (the earlier twin's file is missing) written at the later one's place;
    // and the document whose place holds another file, which is kept.
    std::map<std::string, std::string> files = folderContents(d.state.vaultPath);
    EXPECT_EQ(files["kept.txt"], "local edit");
    EXPECT_EQ(files["listed.txt"], "local copy");
    EXPECT_EQ(files["foreign.txt"], "server foreign");
    EXPECT_EQ(files["foreign (conflict 2026-12-12 081500).txt"], "made here");
    EXPECT_NE(log.lines.find("kept a conflict copy: foreign (conflict 2026-12-12 081500).txt"), std::string::npos)
        << log.lines;
    EXPECT_EQ(files["a/b/deep.txt"], "deep");
    EXPECT_EQ(files[std::string(255, 'n')], "long name");
    EXPECT_EQ(files["con.txt"], "not reserved");
    EXPECT_EQ(files["twin-late.txt"], "twin");
    EXPECT_FALSE(files.contains("twin-early.txt")) << "only the later of two documents sharing a blob";
    EXPECT_FALSE(files.contains("unfiled.txt"));
    // The five are deep.txt, the long name, con.txt, twin-late.txt and foreign.txt. The conflict
    // copy made from the old foreign.txt is not counted.
    EXPECT_EQ(*pulled, 5u);
    for (const auto& [rel, content] : files) EXPECT_EQ(rel.find(".ridaz-pull"), std::string::npos) << rel;

    // Another device lists "listed" for this one: its local copy is replaced.
    VaultDevice other(server, devServerAddDevice(server, device.accountId).value());
    OrderedMap<DocEntry> newer = d.serverIndex().docs;
    newer.put("listed", uploadDocument(other.session(), "", "listed.txt", "server version 2"));
    putDocuments(other.session(), newer);
    // The first pull saved its head to the config file. The copy in memory is what the second pull
    // is given, so it has to be loaded again to start from that head.
    d.reloadConfig();
    pulled = pullIndex(s, d.state.env, d.state.config, d.state.vaultPath);
    ASSERT_TRUE(pulled);
    EXPECT_EQ(*pulled, 2u) << "the listed document, and the twins' blob again";
    EXPECT_EQ(d.read("listed.txt"), "server version 2");
    EXPECT_EQ(d.read("kept.txt"), "local edit");
}

// Such a document is skipped with a log line rather than stopping the pull:
// one bad document must not hold back every later pull.
TEST_F(ApplyPullScenario, PathsThatWouldLeaveTheVaultFolderAreNeverWritten) {
    struct Row {
        const char* name;
        std::string folder;
        std::string filename;
    };
    // The first five are paths that lead elsewhere or are no usable filename. The last five would
    // be accepted by a POSIX system but not by Windows, and they are refused here as well; "Lpt9"
    // shows that letter case makes no difference.
    const Row rows[] = {
        {"absolute folder", "/tmp", "x.txt"},
        {"dot-dot folder", "a/../b", "x.txt"},
        {"dot-dot filename", "sub", ".."},
        {"slash in filename", "", "a/b.txt"},
        {"256-byte filename", "", std::string(256, 'n')},
        {"reserved name", "", "CON"},
        {"reserved name, mixed case", "", "Lpt9"},
        {"colon", "", "a:b"},
        {"question mark", "", "why?"},
        {"tab", "", "a\tb"},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so the check for an empty folder cannot be upset by the row
        // before.
        VaultDevice d(server, device);
        OrderedMap<DocEntry> docs;
        docs.put("bad", uploadDocument(d.session(), row.folder, row.filename, "payload"));
        putDocuments(d.session(), docs);
        LogCapture log;
        auto pulled = pullIndex(d.session(), d.state.env, d.state.config, d.state.vaultPath);
        ASSERT_TRUE(pulled) << row.name << ": " << errorName(pulled.error());
        EXPECT_EQ(*pulled, 0u) << row.name;
        EXPECT_NE(log.lines.find("pull skipped "), std::string::npos) << row.name;
        EXPECT_EQ(folderContents(d.state.vaultPath), (std::map<std::string, std::string>{})) << row.name;
        // The head is saved although the document was skipped, so later pulls can go on from
        // there.
        EXPECT_TRUE(loadConfig(d.state.env).value()->head) << row.name;
        // Some other program may have left a /tmp/x.txt on the machine, so only one that holds
        // this test's payload counts as a failure.
        EXPECT_FALSE(std::filesystem::exists("/tmp/x.txt") && readFile("/tmp/x.txt") == "payload");
    }
}

TEST_F(ApplyPullScenario, ThePullStopsOnBadAnswersWithoutSavingTheHead) {
    struct Row {
        const char* endpoint;
        int status;
        Error error;
    };
    // The rows spoil the three kinds of request a pull makes, one at a time. A 204 to the head
    // request fails too, although it is a success code.
    const Row rows[] = {
        {"POST /v1/sync/head", 503, Error::SyncFailed},
        {"POST /v1/sync/head", 204, Error::SyncFailed},
        {"GET /v1/index", 500, Error::IndexGetFailed},
        {"GET /v1/blobs", 404, Error::GetFailed},
    };
    for (const Row& row : rows) {
        VaultDevice d(server, device);
        OrderedMap<DocEntry> docs;
        docs.put("a", uploadDocument(d.session(), "", "a.txt", "a"));
        putDocuments(d.session(), docs);
        ASSERT_TRUE(devServerHook(server, row.endpoint, "status", row.status));
        ASSERT_TRUE(devServerClearRequests(server));
        auto pulled = pullIndex(d.session(), d.state.env, d.state.config, d.state.vaultPath);
        ASSERT_FALSE(pulled) << row.endpoint;
        EXPECT_EQ(pulled.error(), row.error) << row.endpoint;
        // Without a saved head the next pull starts from the same point and meets the unfinished
        // document again.
        EXPECT_EQ(loadConfig(d.state.env).value()->head, std::nullopt) << row.endpoint;
        EXPECT_FALSE(std::filesystem::exists(d.path("a.txt"))) << row.endpoint;
        // Only the rows that fail on the first request can expect a log of one line; the others
        // got past it.
        if (row.error == Error::SyncFailed) {
            EXPECT_EQ(requestLines(server), std::vector<std::string>{"POST /v1/sync/head"}) << "no GET after it";
        }
    }
}

TEST_F(ApplyPullScenario, ASpecialFileWhereADocumentBelongsDoesNotHangThePull) {
    VaultDevice d(server, device);
    OrderedMap<DocEntry> docs;
    docs.put("a", uploadDocument(d.session(), "", "a.txt", "a"));
    putDocuments(d.session(), docs);
    // Opening a FIFO for reading waits until somebody opens it for writing, so a pull that read it
    // like an ordinary file would never return.
    ASSERT_EQ(::mkfifo(d.path("a.txt").c_str(), 0600), 0);
    auto pulled = pullIndex(d.session(), d.state.env, d.state.config, d.state.vaultPath);
    ASSERT_TRUE(pulled) << errorName(pulled.error());
    EXPECT_EQ(*pulled, 0u) << "something stands there, so nothing is fetched";
}

// The limit on file size stands in for a full disk. The first sync puts the old content in place,
// the second fails while replacing it, and the third, with the limit lifted, must bring the new
// content.
TEST_F(ApplyPullScenario, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
    VaultDevice d(server, device);
    VaultDevice other(server, devServerAddDevice(server, device.accountId).value());
    // Both contents are longer than the limit of 8192 bytes set below, so a write gets under way
    // before it fails.
    const std::string oldContent(20000, 'o');
    const std::string newContent(20000, 'n');
    OrderedMap<DocEntry> docs;
    // Uploaded by the other device because a device's own blobs are missing from its pull list,
    // and replacing an existing file depends on the document being listed.
    docs.put("a", uploadDocument(other.session(), "", "a.txt", oldContent));
    putDocuments(other.session(), docs);
    ASSERT_EQ(d.runSync(), JobStatus::done);
    ASSERT_EQ(d.read("a.txt"), oldContent);

    docs.put("a", uploadDocument(other.session(), "", "a.txt", newContent));
    putDocuments(other.session(), docs);
    // A full disk, as far as this process can tell: writes past 8 KiB fail.
    struct sigaction ignore {};
    // A write past the limit raises SIGXFSZ, which ends the process by default. Once the signal is
    // ignored, the write returns an error that the sync can handle.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again without special rights.
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<std::string> head = d.state.config->head;
    // The limit and the signal setting hold for the whole process and are put back right after
    // this call. A check that returned early in between would leave them in force for the tests
    // that follow.
    JobStatus status = d.runSync();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(status, JobStatus::failed);
    // The sync reports the exceeded size limit under the same error name as a full disk.
    EXPECT_EQ(d.state.sync.job.error, "NoSpaceLeft");
    EXPECT_EQ(folderContents(d.state.vaultPath), (std::map<std::string, std::string>{{"a.txt", oldContent}}))
        << "the old file whole, no temporary file left";
    // The head must stay where it was, or the next sync would no longer be told about the document
    // it failed to write. The last sync below depends on that.
    EXPECT_EQ(d.state.config->head, head);
    ASSERT_EQ(d.runSync(), JobStatus::done);
    EXPECT_EQ(d.read("a.txt"), newContent);
}

}  // namespace
}  // namespace ridaz::test
