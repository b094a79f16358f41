// Three devices of one account doing what users do, in an order drawn from a
// fixed seed: files created (some under a name another device may use too),
// edited, deleted and renamed, "Scan for Changes" and Apply, "Sync Now" and
// auto-sync passes. A model of what each device meant judges the end state:
// no content a device wrote is lost unless a device knowingly deleted or
// replaced it; after a final round of passes every document of the server is
// on every device with the same bytes; no delete or rename is undone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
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
constexpr int kSteps = 60;
constexpr int kMaxFinalRounds = 6;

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

class SyncRandomScenario : public DevServerTest, public ::testing::WithParamInterface<unsigned> {
protected:
    std::vector<std::unique_ptr<VaultDevice>> devices;
    std::mt19937 random;
    Model model;
    std::int64_t fileTime = 0;  // every write gets a later modification time than the last
    int names = 0;
    std::string trace;  // the steps taken, shown when a judgement fails
    LogCapture log;     // rows refused along the way are expected, not news

    int draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    void writeUserFile(VaultDevice& d, const std::string& rel, const std::string& content) {
        d.write(rel, content);
        // Explicit, strictly growing times: a file rewritten within one tick
        // of the clock with the same size would look unchanged to the cache.
        fileTime += 1000;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = fileTime / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (fileTime % 1000) * 1000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, d.path(rel).c_str(), times, 0), 0);
    }

    std::string newPath(std::string_view prefix) {
        static const char* folders[] = {"", "Docs/", "Docs/Old/"};
        return std::string(folders[draw(3)]) + std::string(prefix) + std::to_string(names++) + ".txt";
    }

    // Ends a job as the application does: the index is loaded again.
    void afterJob(VaultDevice& d, JobStatus status, std::string_view what) {
        EXPECT_EQ(status, JobStatus::done) << what << ": " << d.state.sync.job.error << "\n" << trace;
        d.loadIndex();
    }

    void autoPass(VaultDevice& d) {
        d.settle();
        afterJob(d, d.runAutoSync(), "auto-sync pass");
    }

    void step(int s) {
        const int who = draw(kDevices);
        VaultDevice& d = *devices[static_cast<std::size_t>(who)];
        std::map<std::string, std::string> files = userFiles(d);
        auto pick = [&]() {
            auto it = files.begin();
            std::advance(it, draw(static_cast<int>(files.size())));
            return *it;
        };
        const std::string tag = "step " + std::to_string(s) + " device " + std::to_string(who);
        const int op = draw(12);
        if (op < 3 || files.empty()) {
            // Now and then a name that another device may create as well.
            std::string rel = draw(4) == 0 ? "shared" + std::to_string(draw(2)) + ".txt" : newPath("f");
            if (files.contains(rel)) return;
            std::string content = "created at " + tag + " as " + rel;
            writeUserFile(d, rel, content);
            model.required.emplace(sha256Hex(content), content);
            trace += tag + ": create " + rel + "\n";
        } else if (op < 6) {
            auto [rel, old] = pick();
            std::string content = old + " / edited at " + tag;
            writeUserFile(d, rel, content);
            model.required.erase(sha256Hex(old));
            model.required.emplace(sha256Hex(content), content);
            trace += tag + ": edit " + rel + "\n";
        } else if (op == 6) {
            auto [rel, old] = pick();
            std::filesystem::remove(d.path(rel));
            model.required.erase(sha256Hex(old));
            model.gone.emplace_back(rel, sha256Hex(old));
            trace += tag + ": delete " + rel + "\n";
        } else if (op == 7) {
            auto [rel, old] = pick();
            std::string to = newPath("r");
            std::filesystem::create_directories(std::filesystem::path(d.path(to)).parent_path());
            std::filesystem::rename(d.path(rel), d.path(to));
            model.gone.emplace_back(rel, sha256Hex(old));
            trace += tag + ": rename " + rel + " -> " + to + "\n";
        } else if (op == 8) {
            // "Scan for Changes" and Apply.
            trace += tag + ": scan and apply\n";
            const std::optional<PullSet> pull = fetchSyncHead(d.state.config, &d.session().client);
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            auto plan = scanLocal(d.state.vaultPath, *d.state.index, nullptr, pull ? &*pull : nullptr, synced);
            ASSERT_TRUE(plan) << errorName(plan.error());
            d.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
            JobStatus status = d.runApply();
            EXPECT_EQ(status, JobStatus::done) << trace;
            d.loadIndex();
        } else if (op == 9) {
            trace += tag + ": sync now\n";
            afterJob(d, d.runSync(), "sync now");
        } else {
            trace += tag + ": auto-sync pass\n";
            autoPass(d);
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
    random.seed(GetParam());
    fileTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    devices.push_back(std::make_unique<VaultDevice>(server, device));
    for (int i = 1; i < kDevices; ++i)
        devices.push_back(std::make_unique<VaultDevice>(server, devServerAddDevice(server, device.accountId).value()));
    for (auto& d : devices) d->loadIndex();
    for (int s = 0; s < kSteps; ++s) {
        step(s);
        if (HasFatalFailure()) return;
    }
    finalRounds();
    judge();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncRandomScenario, ::testing::Values(1u, 7u, 20261212u, 424242u));

}  // namespace
}  // namespace ridaz::test
