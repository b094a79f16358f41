#include "tests/integration/VaultDevice.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "core/index/IndexEditLoop.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncWorkers.hpp"

namespace ridaz::test {

WallClock TestClock::wallClock() {
    return WallClock{this, [](void* self) { return static_cast<TestClock*>(self)->nowMs.load(); }};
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
    settle();
}

std::string VaultDevice::path(std::string_view rel) const { return state.vaultPath + "/" + std::string(rel); }

void VaultDevice::write(std::string_view rel, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    writeFile(path(rel), bytes);
}

std::string VaultDevice::read(std::string_view rel) const { return readFile(path(rel)); }

void VaultDevice::settle(std::int64_t ms) {
    std::int64_t newest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state.vaultPath)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0) continue;
        std::int64_t mtime = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        newest = std::max(newest, mtime);
    }
    std::int64_t now = newest + ms;
    clock.nowMs = std::max<std::int64_t>(now, clock.nowMs.load());
}

void VaultDevice::reloadConfig() { state.config = loadConfig(state.env).value(); }

void VaultDevice::loadIndex() { state.index = std::make_shared<const VaultIndex>(serverIndex()); }

VaultIndex VaultDevice::serverIndex() {
    auto fetched = fetchIndex(session().random, session().client, session().vaultKey);
    EXPECT_TRUE(fetched) << errorName(fetched.error());
    return fetched ? std::move(fetched->index) : VaultIndex{};
}

JobStatus VaultDevice::finish(Status started, WorkerJob& job) {
    // A job that did not start never wakes anyone: waiting would hang.
    EXPECT_TRUE(started);
    if (started) wake.waitFor(++wakesSeen);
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
        if (entry.is_symlink()) contents[rel] = "<link>";
        else if (entry.is_regular_file()) contents[rel] = readFile(entry.path().string());
        else if (!entry.is_directory()) contents[rel] = "<special>";
    }
    return contents;
}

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
    Status put = runIndexEditLoop(session, current, 1, [&](VaultIndex& index) -> Status {
        index.docs = docs;
        return {};
    });
    EXPECT_TRUE(put) << errorName(put.error());
}

}  // namespace ridaz::test
