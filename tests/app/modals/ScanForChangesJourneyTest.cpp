// "Scan for Changes" in the real program against the development server:
// files dropped into the vault folder show in the plan, Apply pushes them
// row by row with its progress on screen (the second upload is held by the
// server, so the modal is caught mid-way), "Done" ends the job, and the
// index loaded again from the server holds the new documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/shell/AppState.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"

namespace ridaz::test {
namespace {

struct ScanForChangesJourney : ProgramWithServer {
    void writeVaultFile(const std::string& rel, const std::string& content) {
        const std::filesystem::path path = std::filesystem::path(run.vault) / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
};

// Asks for a scan until the plan modal opens: a token refresh that happens
// to run when the request is taken refuses it, as it shares the client.
bool scanUntilThePlanShows(Journey& j) {
    const bool opened = j.frameUntil(
        [&] {
            AppState& app = j.app();
            if (app.modal && app.modal->kind == ModalKind::plan) return true;
            app.scan_requested = true;
            return false;
        },
        "the plan modal open");
    j.frames(3);  // a floating window shows from its second frame
    return opened;
}

TEST_F(ScanForChangesJourney, ScannedFilesAreAppliedWithProgressAndTheServerHoldsThem) {
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        // Only the plan may push the files: no timed pass takes them first.
        if (!browseWithServerIndex(j, server, device)) return;
        AppState& app = j.app();

        writeVaultFile("a.txt", "first");
        writeVaultFile("Letters/b.txt", "second");
        writeVaultFile("Letters/c.txt", "third");
        if (!scanUntilThePlanShows(j)) return;
        j.check(j.find("Label", "Scan: 3 change(s)") != nullptr, "the plan's header");
        j.check(j.find("Label", "Letters/b.txt") != nullptr, "a row of the plan");

        // The first upload goes through, the second waits for the release.
        j.check(devServerHook(server, "PUT /v1/blobs", "delay", 0).has_value(), "a pass-through hook");
        j.check(devServerHook(server, "PUT /v1/blobs", "hold", 120'000).has_value(), "a hold hook");
        if (!j.click("Label", "Apply")) return;
        j.frameUntil([&] { return j.find("Label", "Applying 1/3…") != nullptr; }, "the progress of the second row");
        j.check(jobRunning(app.vault.apply.job), "the apply job running while a row is held");
        j.check(j.find("Label", "Done") == nullptr && j.find("Label", "Close") == nullptr, "no button while it runs");
        j.check(devServerRelease(server, "PUT /v1/blobs").has_value(), "the held upload released");

        j.frameUntil([&] { return j.find("Label", "Applied 3, 0 error(s)") != nullptr; }, "the apply's outcome");
        j.check(jobStatus(app.vault.apply.job) == JobStatus::done, "the apply job done");
        j.frames(2);  // the button row is packed by the sizes of the frame before
        if (!j.click("Label", "Done")) return;
        j.frames(2);
        j.check(!app.modal, "the modal closed by Done");
        j.check(!app.vault.plan, "the plan freed");
        j.check(jobStatus(app.vault.apply.job) == JobStatus::idle, "the apply slot idle again");

        // The index loaded again is the server's, now with the three documents.
        if (!j.frameUntil([&] { return indexAdopted(j.app()); }, "the index loaded again")) return;
        std::set<std::string> paths;
        for (const auto& doc : app.adopted_index->docs) paths.insert(docRelPath(doc.value));
        j.check(paths == std::set<std::string>{"a.txt", "Letters/b.txt", "Letters/c.txt"},
                "the server's index holds the three files");

        // Nothing left to do: a second scan finds the vault as the index has it.
        if (!scanUntilThePlanShows(j)) return;
        j.check(j.find("Label", "Local vault matches the index. Nothing to do.") != nullptr, "an empty plan");
        j.idleSpell();
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

// Apply with the pointer at rest: the worker's progress reaches the screen
// without input, in frames the program draws by itself as the rows go (the
// uploads are slowed on the server so that they take a while: long enough
// for several frames of a sanitised build on a busy machine), and once
// the job has ended and its outcome shows, the window rests again.
TEST_F(ScanForChangesJourney, ApplysProgressMovesOnScreenWithoutInputAndTheWindowRestsWhenItEnds) {
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        AppState& app = j.app();
        constexpr int kFiles = 12;
        for (int i = 0; i < kFiles; ++i) writeVaultFile("Scans/scan " + std::to_string(i) + ".txt", "page " + std::to_string(i));
        if (!scanUntilThePlanShows(j)) return;
        j.check(j.find("Label", "Scan: 12 change(s)") != nullptr, "the plan's header");
        for (int i = 0; i < kFiles; ++i)
            j.check(devServerHook(server, "PUT /v1/blobs", "delay", 500).has_value(), "a slow upload");
        if (!j.click("Label", "Apply")) return;
        if (!j.frameUntil([&] { return jobStatus(app.vault.apply.job) != JobStatus::idle; }, "the apply job started"))
            return;

        // The rows' positions the frames drawn without input showed.
        std::set<int> positions;
        const int drawn = j.restWhile([&] { return jobRunning(app.vault.apply.job); },
                                      [&] {
                                          for (const vodi::ProbeWidget& w : j.lastFrame()) {
                                              if (w.kind != "Label" || !w.text.starts_with("Applying ")) continue;
                                              const int at = std::atoi(w.text.c_str() + 9);
                                              if (at > 0 && at < kFiles) positions.insert(at);
                                          }
                                      });
        j.note("frames drawn without input while Apply ran: " + std::to_string(drawn) + ", positions shown: " +
               std::to_string(positions.size()));
        j.check(positions.size() >= 2, "the progress moved on screen without input");
        j.frameUntil([&] { return j.find("Label", "Applied 12, 0 error(s)") != nullptr; }, "the apply's outcome");
        j.idleSpell();
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace ridaz::test
