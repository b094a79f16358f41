/*
 * Runs sync jobs for simulated devices against a development server, then compares what the
 * server's index and the vault folders hold. A device is built with its config saved, its session
 * open and its clock past its files. A scenario changes files, and a pass then settles the clock,
 * runs the auto-sync job to its end and loads the index again for the next pass. Jobs report their
 * end through the device's wake counter, which is matched by one wait per started job. The helpers
 * that list the server's documents fetch a fresh index instead of the device's loaded one, so they
 * also see what other devices filed.
 */
#include "tests/integration/VaultDevice.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "core/foundation/Sha256.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz::test {

// The result points at this object and reads nowMs at each call, so a session that already holds
// the clock sees a later change at once.
WallClock TestClock::wallClock() {
    return WallClock{this, [](void* self) { return static_cast<TestClock*>(self)->nowMs.load(); }};
}

RandomSource SeededRandom::source() {
    return RandomSource{this, [](void* self, std::span<std::uint8_t> out) -> Status {
        auto& seeded = *static_cast<SeededRandom*>(self);
        std::lock_guard guard(seeded.lock);
        // One 64-bit draw per byte, of which the top eight bits are kept. The stream thus depends
        // on how many bytes were drawn, not on how calls split them: two requests of 16 bytes
        // leave the engine where one of 32 does.
        for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(seeded.engine() >> 56);
        return {};
    }};
}

Key32 testVaultKey() {
    Key32 key;
    key.bytes.fill(0x5A);
    return key;
}

VaultDevice::VaultDevice(const DevServer& server, const TestDevice& device) : vars{{"VOVIR_IRUR", home.path}} {
    state.env = vars.env();
    state.vaultPath = home.path + "/Ridaz";
    std::filesystem::create_directories(state.vaultPath + "/Incoming");
    Config config;
    config.device = devServerDeviceRecord(device);
    EXPECT_TRUE(saveConfig(state.env, config));
    state.config = config;
    state.session.emplace();
    state.session->random = systemRandom();
    state.session->clock = clock.wallClock();
    state.session->client = devServerClient(server, device.token);
    state.session->vaultKey = testVaultKey();
    state.refresh = wake.refresh();
    // Needs the vault folder made above, since the walk through it throws on a missing one.
    settle();
}

std::string VaultDevice::path(std::string_view rel) const { return state.vaultPath + "/" + std::string(rel); }

void VaultDevice::write(std::string_view rel, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    writeFile(path(rel), bytes);
}

std::string VaultDevice::read(std::string_view rel) const { return readFile(path(rel)); }

void VaultDevice::settle(std::int64_t ms) {
    // The vault folder itself too: a removal at its top waits for its time.
    std::int64_t newest = 0;
    // lstat gives a link's own time, not its target's, and a path that cannot be read is passed
    // over. Nanoseconds are cut to milliseconds: 12 s and 345678901 ns become 12345.
    auto take = [&newest](const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return;
        std::int64_t mtime = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        newest = std::max(newest, mtime);
    };
    take(state.vaultPath);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state.vaultPath)) take(entry.path().string());
    std::int64_t now = newest + ms;
    // The clock only moves forward here. With the newest file at 5000 and ms at 10000 it goes to
    // 15000, but a clock already at 20000 stays there, as after the newest file was deleted.
    clock.nowMs = std::max<std::int64_t>(now, clock.nowMs.load());
}

void VaultDevice::seedRandom(std::uint64_t seed) {
    {
        // The engine is shared with job threads, so it is reseeded under the lock they draw under.
        // Seeding again with the same value restarts the same bytes.
        std::lock_guard guard(seeded.lock);
        seeded.engine.seed(seed);
    }
    state.session->random = seeded.source();
}

void VaultDevice::reloadConfig() { state.config = loadConfig(state.env).value(); }

void VaultDevice::loadIndex() {
    auto fetched = fetchIndex(session().random, session().client, session().vaultKey);
    EXPECT_TRUE(fetched) << errorName(fetched.error());
    // A failed fetch is recorded as a test failure and leaves an empty index with no hash, so the
    // code that dereferences state.index still finds one.
    state.index = std::make_shared<const VaultIndex>(fetched ? std::move(fetched->index) : VaultIndex{});
    state.indexHash = fetched ? fetched->hash : std::nullopt;
    noteShownIndex(state.env, state.vaultPath, *state.index);
}

VaultIndex VaultDevice::serverIndex() {
    auto fetched = fetchIndex(session().random, session().client, session().vaultKey);
    EXPECT_TRUE(fetched) << errorName(fetched.error());
    return fetched ? std::move(fetched->index) : VaultIndex{};
}

JobStatus VaultDevice::finish(Status started, WorkerJob& job) {
    // A job that did not start never wakes anyone: waiting would hang.
    EXPECT_TRUE(started);
    // Wakes are counted over the device's whole life, so the third started job waits for a total
    // of three. A job that ended before this line has already raised the count, and the wait
    // returns at once. Counting a job that did not start would put later waits one wake too high.
    if (started) wake.waitFor(++wakesSeen);
    // Read before the reset, which makes the slot idle and would lose the job's final status.
    JobStatus status = jobStatus(job);
    jobReset(job);
    return status;
}

JobStatus VaultDevice::runSync() {
    JobStatus status = finish(spawnSyncWorker(state), state.sync.job);
    reloadConfig();
    return status;
}

JobStatus VaultDevice::runAutoSync() {
    JobStatus status = finish(startAutoSync(state), state.sync.job);
    reloadConfig();
    return status;
}

JobStatus VaultDevice::runApply() {
    JobStatus status = finish(spawnApplyWorker(state), state.apply.job);
    reloadConfig();
    return status;
}

std::map<std::string, std::string> folderContents(const std::string& root) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = std::filesystem::relative(entry.path(), root).string();
        // Links are asked for first because is_regular_file follows them, and would report a link
        // to a file as that file. Folders get no entry, so an empty one makes no difference when
        // two results are compared.
        if (entry.is_symlink()) contents[rel] = "<link>";
        else if (entry.is_regular_file()) contents[rel] = readFile(entry.path().string());
        else if (!entry.is_directory()) contents[rel] = "<special>";
    }
    return contents;
}

// Stores only the blob. The returned entry is unknown to the server's index until putDocuments
// files it. Its size and SHA-256 are those of the plaintext, while blob_hash comes from the sealed
// file.
DocEntry uploadDocument(Session& session, std::string_view folder, std::string_view filename,
                        std::string_view content) {
    auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    SealedFile sealed = sealFileBlob(session.random, session.vaultKey, bytes).value();
    EXPECT_TRUE(putFileBlob(session.client, sealed));
    DocEntry doc;
    doc.folder = std::string(folder);
    doc.filename = std::string(filename);
    doc.blob_hash = sealed.blob_hash;
    doc.wrapped_key = sealed.wrapped_key;
    doc.size_bytes = content.size();
    doc.plaintext_sha256 = sha256Hex(content);
    return doc;
}

void putDocuments(Session& session, const OrderedMap<DocEntry>& docs) {
    FetchedIndex current = fetchIndex(session.random, session.client, session.vaultKey).value();
    // The edit assigns the whole map instead of merging into it, so it gives the same documents
    // whichever index it is run on.
    Status put = runIndexEditLoop(session, current, 1, [&](VaultIndex& index) -> Status {
        index.docs = docs;
        return {};
    });
    EXPECT_TRUE(put) << errorName(put.error());
}

// The clock is settled first so that files just written count as old enough for the job. A job
// that does not end as done returns here before the index is loaded.
void pass(VaultDevice& device) {
    device.settle();
    ASSERT_EQ(device.runAutoSync(), JobStatus::done) << device.state.sync.job.error;
    device.loadIndex();
}

void passRounds(VaultDevice& first, VaultDevice& second) {
    // A fatal failure inside pass returns from pass alone, so the loop asks for it before it
    // starts another round.
    for (int round = 0; round < 2 && !::testing::Test::HasFatalFailure(); ++round) {
        pass(first);
        pass(second);
    }
}

NewDevicePair::NewDevicePair(const DevServer& server, std::string_view accountId)
    : a(server, devServerAddDevice(server, accountId).value()), b(server, devServerAddDevice(server, accountId).value()) {
    // Runs once both devices exist; either session would do, as both hold the same vault key.
    putDocuments(a.session(), {});
}

void firstPasses(VaultDevice& a, VaultDevice& b) {
    a.loadIndex();
    pass(a);
    // Loaded only after a's pass, so that b starts from an index that already lists a's documents.
    b.loadIndex();
    pass(b);
}

std::string firstPassesHolding(VaultDevice& a, VaultDevice& b, std::string_view path, std::string_view content) {
    a.write(path, content);
    a.write("other.txt", "other");
    firstPasses(a, b);
    return docIdAt(a, path);
}

void deleteKeepingACopy(VaultDevice& deleting, VaultDevice& keeping, std::string_view path) {
    const std::string content = deleting.read(path);
    std::filesystem::remove(deleting.path(path));
    pass(deleting);
    pass(keeping);
    ASSERT_EQ(keeping.read(path), content) << "the other device keeps its copy of the deleted document";
    // The file on disk alone would not tell a copy kept on purpose from one the pass had not dealt
    // with, so the record's mark is checked too.
    const SyncedRecord record = readSyncedRecord(keeping.state.env);
    auto kept = record.files.find(std::string(path));
    ASSERT_TRUE(kept != record.files.end() && kept->second.kept) << path << " is recorded as a copy kept";
}

std::map<std::string, std::string> serverDocs(VaultDevice& device) {
    std::map<std::string, std::string> docs;
    // The loop keeps the temporary index alive because docs is its data member; reaching docs
    // through a function's returned reference would not. Two documents at one path share a key
    // here and the later one wins, while placesById shows both.
    for (const auto& entry : device.serverIndex().docs)
        docs[syncedPath(entry.value.folder, entry.value.filename)] = entry.value.plaintext_sha256;
    return docs;
}

std::map<std::string, std::string> serverIds(VaultDevice& device) {
    std::map<std::string, std::string> ids;
    for (const auto& entry : device.serverIndex().docs) ids[syncedPath(entry.value.folder, entry.value.filename)] = entry.key;
    return ids;
}

std::map<std::string, std::string> placesById(VaultDevice& device) {
    std::map<std::string, std::string> places;
    for (const auto& entry : device.serverIndex().docs)
        places[entry.key] = syncedPath(entry.value.folder, entry.value.filename);
    return places;
}

std::string docIdAt(VaultDevice& device, std::string_view path) {
    for (const auto& entry : device.serverIndex().docs)
        if (syncedPath(entry.value.folder, entry.value.filename) == path) return entry.key;
    return {};
}

// Equality of the two maps catches a lacking document, an extra file and changed content alike,
// and a failure prints both sides.
void expectHoldsTheServersDocuments(VaultDevice& device) {
    std::map<std::string, std::string> held;
    for (const auto& [path, bytes] : vaultFiles(device)) held[path] = sha256Hex(bytes);
    EXPECT_EQ(held, serverDocs(device));
}

std::set<std::string> serverContents(VaultDevice& device) {
    std::set<std::string> held;
    for (const auto& [path, content] : serverDocs(device)) held.insert(content);
    return held;
}

void holdInode(const VaultDevice& device, std::string_view rel) {
    const std::filesystem::path held = std::filesystem::path(device.state.vaultPath).parent_path() / "held";
    std::filesystem::create_directories(held);
    // The number of links already held names the next one: 0, then 1, then 2. The folder lies
    // under the device's home but outside the vault, so vaultFiles does not list it.
    const auto count = std::distance(std::filesystem::directory_iterator(held), std::filesystem::directory_iterator());
    std::filesystem::create_hard_link(device.path(rel), held / std::to_string(count));
}

void setMtime(const std::string& path, std::int64_t ms) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    // For ms = 1500 both times become 1 s and 500000000 ns. With flags 0 the call follows a
    // symbolic link and changes its target.
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" stands
    // twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::size_t countRequests(const DevServer& server, std::string_view method, std::string_view pathPrefix) {
    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const ServerLogEntry& e) {
        return e.method == method && e.path.starts_with(pathPrefix);
    }));
}

bool waitForIndexUploads(const DevServer& server, std::size_t count) {
    // 6000 rounds of 20 ms give up after at least 120 seconds, plus the time the requests take.
    for (int wait = 0; wait < 6000; ++wait) {
        if (countRequests(server, "PUT", "/v1/index") >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void passCutOffAfterItsUpload(const DevServer& server, VaultDevice& device) {
    device.settle();
    // The log is emptied so that an upload count of 1 can only mean this pass, and the hook is set
    // before the job starts so that its upload cannot slip through.
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000));
    ASSERT_TRUE(startAutoSync(device.state));
    ASSERT_TRUE(waitForIndexUploads(server, 1));
    const SyncedRecord cutOff = readSyncedRecord(device.state.env);
    ASSERT_TRUE(devServerRelease(server, "PUT /v1/index"));
    // Does by hand what finish does, because the record had to be read between the job's start and
    // its end. Skipping the increment would make the next job's wait return too early.
    device.wake.waitFor(++device.wakesSeen);
    jobReset(device.state.sync.job);
    device.reloadConfig();
    // The released job ran to its end, so the record read during the upload is put back over
    // whatever it saved since. The scan cache is emptied too, as a restarted application would
    // have none in memory.
    ASSERT_TRUE(saveSyncedRecord(device.state.env, cutOff));
    device.state.scanCache = ScanHashCache{};
    device.loadIndex();
}

Result<SyncPlan> scanForChanges(VaultDevice& device) {
    // Kept in a local because the scan takes a pointer to it; without a head the scan gets null.
    // The device's index must have been loaded before.
    const std::optional<PullSet> pull = fetchSyncHead(device.state.config, &device.session().client);
    return scanLocal(device.state.vaultPath, *device.state.index, nullptr, pull ? &*pull : nullptr,
                     readSyncedRecord(device.state.env));
}

void applyNow(VaultDevice& device, SyncPlan plan) {
    // The apply worker is given only the state, so the plan has to be placed there before the job
    // starts.
    device.state.plan = std::make_shared<const SyncPlan>(std::move(plan));
    ASSERT_EQ(device.runApply(), JobStatus::done) << device.state.apply.job.error;
    device.loadIndex();
}

void scanAndApply(VaultDevice& device) {
    Result<SyncPlan> plan = scanForChanges(device);
    ASSERT_TRUE(plan) << errorName(plan.error());
    applyNow(device, std::move(*plan));
}

}  // namespace ridaz::test
