// Auto-sync passes at rest: nothing changed in the vault folder and nothing
// new on the server. Such a pass writes neither config.json nor the synced
// record, and neither downloads the index nor leaves the shell a reason to
// load it again; what changes elsewhere, with a blob or without one, still
// arrives at the next pass.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncRestScenario = DevServerTest;

// What replacing a file changes: its inode (a rename over it) and its time.
struct FileStamp {
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return FileStamp{status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                        status.st_mtim.tv_nsec};
}

std::vector<FileStamp> settingsStamps(const VaultDevice& d) {
    return {stampOf(d.home.path + "/.ridaz/config.json"), stampOf(d.home.path + "/.ridaz/synced.json")};
}

// What happens to the files of the settings folder while it is watched:
// how often each was opened, and which were written (made, replaced or
// written through).
struct SettingsWatch {
    int fd = -1;
    std::map<std::string, int> opened;
    std::map<std::string, int> written;

    explicit SettingsWatch(const std::string& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd, 0);
        // Closes are watched too, though not counted: the queue merges an
        // event into an equal one still unread before it, and two opens of
        // one file in a row would count as one.
        EXPECT_GE(::inotify_add_watch(fd, folder.c_str(),
                                      IN_OPEN | IN_CLOSE_NOWRITE | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE),
                  0);
    }
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;
    ~SettingsWatch() {
        if (fd >= 0) ::close(fd);
    }

    // Takes the events queued so far; the calls that caused them have returned.
    void take() {
        alignas(inotify_event) std::array<char, 8192> buffer{};
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                if (event->mask & IN_OPEN) ++opened[name];
                if (event->mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE)) ++written[name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    void clear() {
        take();
        opened.clear();
        written.clear();
    }
};

// Whether the shell keeps the loaded index after the pass: the pull found
// the very index that is loaded (as the shell decides at a sync's end).
bool loadedIndexStands(const VaultDevice& d) {
    return d.state.sync.pulledIndex && d.state.sync.pulledIndexHash == d.state.indexHash;
}

// One pass as the application runs it: the index is loaded again only when
// the pull found another one. Whether it was.
bool passAsTheShell(VaultDevice& d) {
    d.settle();
    EXPECT_EQ(d.runAutoSync(), JobStatus::done) << d.state.sync.job.error;
    if (loadedIndexStands(d)) return false;
    d.loadIndex();
    return true;
}

TEST_F(SyncRestScenario, APassAtRestWritesAndFetchesNothingWhileChangesElsewhereStillArrive) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Bills/power.pdf", "power bill, March");
    a.write("lease.pdf", "lease agreement");
    firstPasses(a, b);
    ASSERT_EQ(b.read("lease.pdf"), "lease agreement");
    passAsTheShell(b);

    const std::vector<FileStamp> atRest = settingsStamps(b);
    SettingsWatch watch(b.home.path + "/.ridaz");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1) + " at rest");
        ASSERT_TRUE(devServerClearRequests(server));
        watch.clear();
        EXPECT_FALSE(passAsTheShell(b)) << "the index is not loaded again";
        EXPECT_EQ(b.state.sync.rowsApplied, 0u);
        EXPECT_EQ(b.state.sync.filesWritten, 0u);
        EXPECT_EQ(settingsStamps(b), atRest) << "config.json and synced.json are left as they were";
        // The record is read once for the whole pass (scan, rows and pull),
        // and its bytes once more at the end to tell it unchanged; nothing
        // in the settings folder is written.
        watch.take();
        EXPECT_LE(watch.opened["synced.json"], 2);
        EXPECT_EQ(watch.written, (std::map<std::string, int>{}));
        // The head twice (scan and pull) and the index only if it changed.
        std::vector<ServerLogEntry> log = devServerRequests(server).value();
        std::vector<std::string> calls;
        for (const ServerLogEntry& entry : log) calls.push_back(entry.method + " " + entry.path);
        EXPECT_EQ(calls, (std::vector<std::string>{"POST /v1/sync/head", "POST /v1/sync/head", "GET /v1/index"}));
        if (log.size() == 3u) {
            EXPECT_EQ(log[2].header("If-None-Match"), "\"" + b.state.indexHash.value_or("") + "\"");
        }
    }

    // A tag edited on the other device uploads no blob: the head stands,
    // config.json with it, and the edited index comes all the same.
    FetchedIndex current = fetchIndex(a.session().random, a.session().client, a.session().vaultKey).value();
    ASSERT_TRUE(runIndexEditLoop(a.session(), current, 1, [](VaultIndex& index) -> Status {
        for (auto& entry : index.docs)
            if (entry.value.filename == "lease.pdf") entry.value.tags = {"home"};
        return {};
    }));
    EXPECT_TRUE(passAsTheShell(b)) << "the shell loads the edited index";
    bool tagged = false;
    for (const auto& entry : b.state.index->docs)
        tagged = tagged || (entry.value.filename == "lease.pdf" && entry.value.tags == std::vector<std::string>{"home"});
    EXPECT_TRUE(tagged);
    EXPECT_EQ(settingsStamps(b)[0], atRest[0]);

    // A file edited there comes with its blob and a new head.
    a.write("lease.pdf", "lease agreement, signed");
    pass(a);
    passAsTheShell(b);
    EXPECT_EQ(b.state.sync.filesWritten, 1u);
    EXPECT_EQ(b.read("lease.pdf"), "lease agreement, signed");
    EXPECT_NE(settingsStamps(b)[0], atRest[0]);
}

// A pull looks only at the places of documents it may fetch something for,
// folder by folder; the documents of different folders here alternate in
// index order. What this device synced is left as the user left it
// (deleted or edited), what is new or missing elsewhere is written, a file
// of the user's at a new document's place is kept as a conflict copy, and
// a blob that another document also holds still comes to that document.
TEST_F(SyncRestScenario, ThePullStillFindsWhatIsMissingInFoldersTheIndexInterleaves) {
    VaultDevice d(server, device);
    Session& s = d.session();
    OrderedMap<DocEntry> docs;
    const DocEntry gone = uploadDocument(s, "x", "gone.txt", "deleted here");
    const DocEntry shared = uploadDocument(s, "x", "shared.txt", "shared content");
    docs.put("x-gone", gone);
    docs.put("y-new", uploadDocument(s, "y", "new.txt", "new elsewhere"));
    docs.put("x-shared", shared);
    docs.put("y-edited", uploadDocument(s, "y", "edited.txt", "as synced"));
    DocEntry twin = shared;
    twin.folder = "z";
    twin.filename = "twin.txt";
    docs.put("z-twin", twin);
    docs.put("x-foreign", uploadDocument(s, "x", "foreign.txt", "server foreign"));
    docs.put("y-kept", uploadDocument(s, "y", "kept.txt", "unchanged"));
    putDocuments(s, docs);

    // This device synced gone, shared, edited and kept; it deleted gone and
    // shared, and edited edited. It made foreign.txt itself.
    ASSERT_TRUE(updateConfig(d.state.env, [](Config&) -> Status { return {}; }));
    SyncedRecord synced;
    for (const char* id : {"x-gone", "x-shared", "y-edited", "y-kept"}) {
        const DocEntry& doc = *docs.find(id);
        synced.files[syncedPath(doc.folder, doc.filename)] =
            SyncedFile{doc.blob_hash, doc.plaintext_sha256, false, id};
    }
    ASSERT_TRUE(saveSyncedRecord(d.state.env, synced));
    d.write("y/edited.txt", "edited here");
    d.write("y/kept.txt", "unchanged");
    d.write("x/foreign.txt", "made here");
    d.clock.nowMs = 1797063300250;  // 2026-12-12 08:15:00.250 UTC
    for (const char* folder : {"", "/x", "/y"}) setMtime(d.state.vaultPath + folder, d.clock.nowMs - 60000);

    auto pulled = pullIndex(s, d.state.env, d.state.config, d.state.vaultPath);
    ASSERT_TRUE(pulled) << errorName(pulled.error());
    EXPECT_EQ(*pulled, 3u);
    std::map<std::string, std::string> files = folderContents(d.state.vaultPath);
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"x/foreign (conflict 2026-12-12 081500).txt", "made here"},
                         {"x/foreign.txt", "server foreign"},
                         {"y/edited.txt", "edited here"},
                         {"y/kept.txt", "unchanged"},
                         {"y/new.txt", "new elsewhere"},
                         {"z/twin.txt", "shared content"},
                     }));
}

}  // namespace
}  // namespace ridaz::test
