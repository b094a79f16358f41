// One device of a test account for the sync scenarios: a home folder of its
// own (config.json under it), a vault folder, a settable clock and the vault
// state the workers read, with a session on the development server. Jobs run
// on their slots exactly as the application starts them.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "core/storage/FileBlob.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/VaultState.hpp"
#include "tests/integration/DevServerFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {

// A wall clock the test sets.
struct TestClock {
    std::atomic<std::int64_t> nowMs{0};
    WallClock wallClock();
};

// Random bytes drawn from a seed: a run that sets the seed gets the same
// ids, keys and nonces, and so the same index and blobs, every time. Jobs
// draw from it on their threads.
struct SeededRandom {
    std::mutex lock;
    std::mt19937_64 engine;
    RandomSource source();
};

// Every device of one account holds the same vault key.
Key32 testVaultKey();

struct VaultDevice {
    TempDir home;
    FakeEnvironment vars;
    TestClock clock;
    SeededRandom seeded;  // outlives the jobs of `state`, which may draw from it
    WakeCounter wake;
    int wakesSeen = 0;
    VaultState state;

    VaultDevice(const DevServer& server, const TestDevice& device);
    VaultDevice(const VaultDevice&) = delete;
    VaultDevice& operator=(const VaultDevice&) = delete;

    Session& session() { return *state.session; }
    std::string path(std::string_view rel) const;  // absolute path of a file of the vault folder
    void write(std::string_view rel, std::string_view bytes);
    std::string read(std::string_view rel) const;
    // Sets the clock this far past the newest file of the vault folder.
    void settle(std::int64_t ms = 10000);

    // From now on the session draws its random bytes from `seed` instead
    // of the system's generator.
    void seedRandom(std::uint64_t seed);

    void reloadConfig();                 // as the application does when a sync job ends
    void loadIndex();                    // as the index worker does: the server's index and its hash become the loaded ones
    VaultIndex serverIndex();            // a fresh fetch

    // Start the job on its slot, wait for it to end, and leave the slot idle
    // with its results in place. Returns the final status.
    JobStatus runSync();
    JobStatus runAutoSync();
    JobStatus runApply();

private:
    JobStatus finish(Status started, WorkerJob& job);
};

// Runs the engine, for the life of the guard, as on a file system that keeps
// no birth time (with `hide`; as the disk keeps them without).
struct BirthTimesHidden {
    explicit BirthTimesHidden(bool hide = true) : hidden(hide) { hideBirthTimesForTests(hide); }
    ~BirthTimesHidden() {
        if (hidden) hideBirthTimesForTests(false);
    }
    BirthTimesHidden(const BirthTimesHidden&) = delete;
    BirthTimesHidden& operator=(const BirthTimesHidden&) = delete;
    bool hidden;
};

// Two devices new to the account, on a server whose index holds no
// document: each case of a table starts afresh, whatever the one before
// left on the server.
struct NewDevicePair {
    VaultDevice a;
    VaultDevice b;
    NewDevicePair(const DevServer& server, std::string_view accountId);
};

// Every file below `root`, hidden ones included, by relative path, with its
// content; symbolic links and special files as markers.
std::map<std::string, std::string> folderContents(const std::string& root);

// The files of a device's vault folder, as folderContents gives them.
inline std::map<std::string, std::string> vaultFiles(const VaultDevice& device) {
    return folderContents(device.state.vaultPath);
}

// A document whose blob is on the server, as another client would file it.
DocEntry uploadDocument(Session& session, std::string_view folder, std::string_view filename,
                        std::string_view content);

// Replaces the server's documents by `docs`, keeping the rest of its index.
void putDocuments(Session& session, const OrderedMap<DocEntry>& docs);

// One auto-sync pass as the application runs it: the files have settled,
// and the index is loaded again when the job ends.
void pass(VaultDevice& device);

// Two rounds of passes, `first`'s then `second`'s: enough for each device to
// file its work and take the other's, a conflict copy's filing included.
void passRounds(VaultDevice& first, VaultDevice& second);

// A's first pass, then B's, each on the server's index as a device loads it
// at start-up: A files what its vault folder holds and B takes it.
void firstPasses(VaultDevice& a, VaultDevice& b);
// A writes `path` with `content`, and other.txt beside it, then the first
// passes; returns the id of the document at `path`.
std::string firstPassesHolding(VaultDevice& a, VaultDevice& b, std::string_view path, std::string_view content);

// `deleting`'s user deletes `path` and both pass, `deleting` first: the
// other device keeps its file as a copy of the deleted document, never
// filed (fatal failures where it does not).
void deleteKeepingACopy(VaultDevice& deleting, VaultDevice& keeping, std::string_view path);

// The server's documents by path, with their content's hash.
std::map<std::string, std::string> serverDocs(VaultDevice& device);
// The server's document ids by path.
std::map<std::string, std::string> serverIds(VaultDevice& device);
// Where each of the server's documents stands, by id.
std::map<std::string, std::string> placesById(VaultDevice& device);
// The id of the server's document at `path`; empty when none stands there.
std::string docIdAt(VaultDevice& device, std::string_view path);
// The device holds every document of the server at its place, and nothing
// more: no document lacking, none come back at an old name.
void expectHoldsTheServersDocuments(VaultDevice& device);
// The contents the server's index holds, whatever their paths.
std::set<std::string> serverContents(VaultDevice& device);

// Sets a file's or folder's access and modification times to `ms`.
void setMtime(const std::string& path, std::int64_t ms);

// Links the file at `rel` from a folder beside the vault folder, so that its
// inode stays taken once the user deletes or replaces it there: without
// birth times, a new file handed a freed inode shows the old one renamed
// there, which is another history than the one a scenario means.
void holdInode(const VaultDevice& device, std::string_view rel);

// How often `what` stands in `text` (log lines, say).
std::size_t count(const std::string& text, std::string_view what);

// Requests the server saw of `method` whose path begins with `pathPrefix`.
std::size_t countRequests(const DevServer& server, std::string_view method, std::string_view pathPrefix);

// One auto-sync pass on `device` cut off once its index upload reached the
// server, before synced.json notes what it filed: the application starts
// again on the record as it stood while the upload was on its way, with
// the index the server then holds.
void passCutOffAfterItsUpload(const DevServer& server, VaultDevice& device);

// "Scan for Changes" on the device's loaded index, as the application runs
// it: with the server's list of blobs to pull, and no pull.
Result<SyncPlan> scanForChanges(VaultDevice& device);

// "Apply" of `plan` at once; the index is loaded again after.
void applyNow(VaultDevice& device, SyncPlan plan);

// Both, one after the other.
void scanAndApply(VaultDevice& device);

// Waits until the server has seen `count` index uploads; the last of them is
// held by a hook, so the count cannot run past it.
bool waitForIndexUploads(const DevServer& server, std::size_t count);

}  // namespace ridaz::test
