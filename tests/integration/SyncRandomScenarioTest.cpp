// Three devices of one account doing what users do, in an order drawn from a
// fixed seed: files created (from a small pool of names, so that devices
// often pick the same one), edited, deleted and renamed, files renamed onto
// names that other devices hold (copies they keep of documents removed or
// moved elsewhere, their own new files, documents not pulled here yet),
// folders renamed, "Scan for Changes" and Apply, "Sync Now" and auto-sync
// passes. In the auto-sync mode the devices only run auto-sync passes.
//
// A model of what each device meant judges the end state: no version a
// device wrote is lost unless a device knowingly deleted or replaced it;
// after a final round of passes every document of the server is on every
// device with the same bytes; no delete or rename is undone.
//
// RIDAZ_SYNC_RANDOM_SEEDS (a count of seeds) and RIDAZ_SYNC_RANDOM_STEPS
// (steps per run) make a longer run than the one every test run makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

constexpr int kDevices = 3;
constexpr int kDefaultSteps = 80;
constexpr int kMaxFinalRounds = 8;

// The folders files are made in and renamed between; Incoming stays as it is.
const std::vector<std::string> kFolders = {"", "Docs", "Docs/Old", "Archive", "Papers"};

struct RandomRun {
    unsigned seed = 0;
    bool autoOnly = false;  // every step a device takes is a file change or an auto-sync pass
};

int stepsPerRun() {
    const char* steps = std::getenv("RIDAZ_SYNC_RANDOM_STEPS");
    return steps ? std::max(1, std::atoi(steps)) : kDefaultSteps;
}

// Four fixed seeds in the mixed mode and two in the auto-sync mode; with
// RIDAZ_SYNC_RANDOM_SEEDS=n, n seeds in each mode.
std::vector<RandomRun> randomRuns() {
    std::vector<unsigned> mixed = {1u, 7u, 20261212u, 424242u};
    std::vector<unsigned> autoOnly = {39u, 1213u};
    if (const char* count = std::getenv("RIDAZ_SYNC_RANDOM_SEEDS")) {
        const int n = std::max(1, std::atoi(count));
        mixed.clear();
        autoOnly.clear();
        for (int i = 0; i < n; ++i) {
            mixed.push_back(static_cast<unsigned>(1000 + i));
            autoOnly.push_back(static_cast<unsigned>(2000 + i));
        }
    }
    std::vector<RandomRun> runs;
    for (unsigned seed : mixed) runs.push_back(RandomRun{seed, false});
    for (unsigned seed : autoOnly) runs.push_back(RandomRun{seed, true});
    return runs;
}

// What the devices meant, as far as the end state can show it.
struct Model {
    std::map<std::string, std::string> required;  // content hash -> content no device knowingly dropped
    std::vector<std::pair<std::string, std::string>> gone;  // (path, content hash) deleted or renamed away
};

// The files a user sees in a vault folder: hidden ones are not the user's.
std::map<std::string, std::string> userFiles(const VaultDevice& device) {
    std::map<std::string, std::string> files;
    for (auto& [path, content] : folderContents(device.state.vaultPath)) {
        bool hidden = path.starts_with('.') || path.find("/.") != std::string::npos;
        if (!hidden) files.emplace(path, content);
    }
    return files;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class SyncRandomScenario : public DevServerTest, public ::testing::WithParamInterface<RandomRun> {
protected:
    std::vector<std::unique_ptr<VaultDevice>> devices;
    std::mt19937 random;
    Model model;
    std::int64_t fileTime = 0;  // every write gets a later modification time than the last
    std::string trace;  // the steps taken, shown when a judgement fails
    LogCapture log;     // rows refused along the way are expected, not news

    int draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    // Explicit, strictly growing times: a file rewritten within one tick of
    // the clock with the same size would look unchanged to the cache.
    void stamp(VaultDevice& d, const std::string& rel) {
        fileTime += 1000;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = fileTime / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (fileTime % 1000) * 1000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, d.path(rel).c_str(), times, 0), 0);
    }

    void writeUserFile(VaultDevice& d, const std::string& rel, const std::string& content) {
        d.write(rel, content);
        stamp(d, rel);
    }

    std::string poolPath() {
        const std::string& folder = kFolders[static_cast<std::size_t>(draw(static_cast<int>(kFolders.size())))];
        return (folder.empty() ? "" : folder + "/") + "n" + std::to_string(draw(8)) + ".txt";
    }

    // The log's last line, which names what failed a job.
    std::string lastLogLine() const {
        std::string_view lines = log.lines;
        if (lines.ends_with('\n')) lines.remove_suffix(1);
        return std::string(lines.substr(lines.rfind('\n') + 1)) + "\n";
    }

    // Ends a job as the application does: the index is loaded again.
    void afterJob(VaultDevice& d, JobStatus status, std::string_view what) {
        EXPECT_EQ(status, JobStatus::done) << what << ": " << d.state.sync.job.error << "\n" << lastLogLine() << trace;
        d.loadIndex();
    }

    void autoPass(VaultDevice& d) {
        d.settle();
        afterJob(d, d.runAutoSync(), "auto-sync pass");
    }

    // Whether `rel` can be made a file on `d`: free, and no file where one of
    // its folders would be.
    static bool freeOn(const std::map<std::string, std::string>& files, const std::string& rel) {
        if (files.contains(rel)) return false;
        for (std::string folder = folderOf(rel); !folder.empty(); folder = folderOf(folder))
            if (files.contains(folder)) return false;
        return true;
    }

    void renameFile(VaultDevice& d, const std::string& from, const std::string& to, const std::string& hash) {
        std::filesystem::create_directories(std::filesystem::path(d.path(to)).parent_path());
        std::filesystem::rename(d.path(from), d.path(to));
        moved(from, to, hash);
    }

    // A file moved away from `from` is gone from there; at `to` it stands
    // where a device put it knowingly, even where a device had it once.
    void moved(const std::string& from, const std::string& to, const std::string& hash) {
        std::erase(model.gone, std::pair(to, hash));
        model.gone.emplace_back(from, hash);
    }

    // A path another device has a file at and this one has free, or none.
    std::optional<std::string> heldElsewhere(int who, const std::map<std::string, std::string>& files) {
        std::vector<std::string> held;
        for (int other = 0; other < kDevices; ++other) {
            if (other == who) continue;
            for (const auto& [path, content] : userFiles(*devices[static_cast<std::size_t>(other)]))
                if (!path.starts_with("Incoming/") && freeOn(files, path)) held.push_back(path);
        }
        if (held.empty()) return std::nullopt;
        return held[static_cast<std::size_t>(draw(static_cast<int>(held.size())))];
    }

    // Renames one of the pool's folders that the device has to one it has
    // not (never into itself); every file below it moves.
    bool renameFolder(VaultDevice& d, const std::map<std::string, std::string>& files, const std::string& tag) {
        std::vector<std::string> have;
        std::vector<std::string> free;
        for (const std::string& folder : kFolders) {
            if (folder.empty()) continue;
            (std::filesystem::is_directory(d.path(folder)) ? have : free).push_back(folder);
        }
        if (have.empty() || free.empty()) return false;
        const std::string from = have[static_cast<std::size_t>(draw(static_cast<int>(have.size())))];
        const std::string to = free[static_cast<std::size_t>(draw(static_cast<int>(free.size())))];
        if (to.starts_with(from + "/")) return false;
        std::filesystem::create_directories(std::filesystem::path(d.path(to)).parent_path());
        std::filesystem::rename(d.path(from), d.path(to));
        for (const auto& [path, content] : files)
            if (path.starts_with(from + "/")) moved(path, to + path.substr(from.size()), sha256Hex(content));
        trace += tag + ": rename folder " + from + " -> " + to + "\n";
        return true;
    }

    void scanAndApply(VaultDevice& d) {
        const std::optional<PullSet> pull = fetchSyncHead(d.state.config, &d.session().client);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        auto plan = scanLocal(d.state.vaultPath, *d.state.index, nullptr, pull ? &*pull : nullptr, synced);
        ASSERT_TRUE(plan) << errorName(plan.error());
        d.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
        JobStatus status = d.runApply();
        EXPECT_EQ(status, JobStatus::done) << trace;
        d.loadIndex();
    }

    void step(int s) {
        const int who = draw(kDevices);
        VaultDevice& d = *devices[static_cast<std::size_t>(who)];
        std::map<std::string, std::string> files = userFiles(d);
        std::erase_if(files, [](const auto& file) { return file.first.starts_with("Incoming/"); });
        auto pick = [&]() {
            auto it = files.begin();
            std::advance(it, draw(static_cast<int>(files.size())));
            return *it;
        };
        const std::string tag = "step " + std::to_string(s) + " device " + std::to_string(who);
        const int op = draw(20);
        if (op < 4 || files.empty()) {
            std::string rel = poolPath();
            if (!freeOn(files, rel)) return;
            std::string content = "created at " + tag + " as " + rel;
            writeUserFile(d, rel, content);
            model.required.emplace(sha256Hex(content), content);
            trace += tag + ": create " + rel + "\n";
        } else if (op < 8) {
            auto [rel, old] = pick();
            std::string content = old + " / edited at " + tag;
            writeUserFile(d, rel, content);
            model.required.erase(sha256Hex(old));
            model.required.emplace(sha256Hex(content), content);
            trace += tag + ": edit " + rel + "\n";
        } else if (op == 8) {
            auto [rel, old] = pick();
            std::filesystem::remove(d.path(rel));
            model.required.erase(sha256Hex(old));
            model.gone.emplace_back(rel, sha256Hex(old));
            trace += tag + ": delete " + rel + "\n";
        } else if (op == 9) {
            auto [rel, old] = pick();
            std::string to = poolPath();
            if (!freeOn(files, to)) return;
            renameFile(d, rel, to, sha256Hex(old));
            trace += tag + ": rename " + rel + " -> " + to + "\n";
        } else if (op < 12) {
            // Onto a name this device has free and another one holds.
            auto [rel, old] = pick();
            std::optional<std::string> to = heldElsewhere(who, files);
            if (!to) return;
            renameFile(d, rel, *to, sha256Hex(old));
            trace += tag + ": rename " + rel + " -> " + *to + " (held elsewhere)\n";
        } else if (op == 12) {
            renameFolder(d, files, tag);
        } else if (GetParam().autoOnly || op >= 16) {
            trace += tag + ": auto-sync pass\n";
            autoPass(d);
        } else if (op < 14) {
            trace += tag + ": scan and apply\n";
            scanAndApply(d);
        } else {
            trace += tag + ": sync now\n";
            afterJob(d, d.runSync(), "sync now");
        }
    }

    // Passes on every device until a whole round changes nothing.
    void finalRounds() {
        for (int round = 0; round < kMaxFinalRounds; ++round) {
            bool quiet = true;
            for (auto& d : devices) {
                autoPass(*d);
                if (d->state.sync.rowsApplied != 0 || d->state.sync.filesWritten != 0) quiet = false;
            }
            if (quiet) return;
        }
        ADD_FAILURE() << "the devices did not settle in " << kMaxFinalRounds << " rounds\n" << trace;
    }

    // The server's documents and every device's files, for a failed judgement.
    std::string endState(const std::map<std::string, std::string>& docs) {
        std::string text = "server:\n";
        for (const auto& [path, hash] : docs) text += "  " + path + " " + hash.substr(0, 8) + "\n";
        for (std::size_t i = 0; i < devices.size(); ++i) {
            text += "device " + std::to_string(i) + ":\n";
            for (const auto& [path, content] : userFiles(*devices[i]))
                text += "  " + path + " " + sha256Hex(content).substr(0, 8) + " " + content + "\n";
        }
        return text + log.lines;
    }

    void judge() {
        VaultIndex index = devices[0]->serverIndex();
        std::set<std::string> onServer;
        std::map<std::string, std::string> docs;  // path -> content hash
        for (const auto& entry : index.docs) {
            onServer.insert(entry.value.plaintext_sha256);
            docs[syncedPath(entry.value.folder, entry.value.filename)] = entry.value.plaintext_sha256;
        }
        const std::string state = endState(docs);
        for (const auto& [hash, content] : model.required)
            EXPECT_TRUE(onServer.contains(hash)) << "lost: " << content << "\n" << trace << state;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            std::map<std::string, std::string> files = userFiles(*devices[i]);
            for (const auto& [path, hash] : docs) {
                auto file = files.find(path);
                ASSERT_NE(file, files.end()) << "device " << i << " lacks " << path << "\n" << trace << state;
                EXPECT_EQ(sha256Hex(file->second), hash)
                    << "device " << i << " differs at " << path << "\n" << trace << state;
            }
        }
        for (const auto& [path, hash] : model.gone) {
            auto doc = docs.find(path);
            EXPECT_FALSE(doc != docs.end() && doc->second == hash) << "came back: " << path << "\n" << trace << state;
        }
    }
};

TEST_P(SyncRandomScenario, ThreeDevicesLoseNothingAndUndoNothing) {
    random.seed(GetParam().seed);
    fileTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    devices.push_back(std::make_unique<VaultDevice>(server, device));
    for (int i = 1; i < kDevices; ++i)
        devices.push_back(std::make_unique<VaultDevice>(server, devServerAddDevice(server, device.accountId).value()));
    for (auto& d : devices) d->loadIndex();
    const int steps = stepsPerRun();
    for (int s = 0; s < steps; ++s) {
        step(s);
        if (HasFatalFailure()) return;
    }
    finalRounds();
    judge();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncRandomScenario, ::testing::ValuesIn(randomRuns()),
                         [](const ::testing::TestParamInfo<RandomRun>& run) {
                             return std::string(run.param.autoOnly ? "auto_" : "mixed_") +
                                    std::to_string(run.param.seed);
                         });

}  // namespace
}  // namespace ridaz::test
