// A file dropped on the real program's window against the development
// server: the import dialog takes it with tags and a description, the next
// auto-sync pass pushes it, and the index loaded from the server holds the
// document under its vault-relative path with that metadata.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppState.hpp"
#include "app/ImportDialog.hpp"
#include "tests/app/ProgramAccount.hpp"
#include "tests/app/ProgramHarness.hpp"

namespace ridaz::test {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;

struct ImportJourney : ProgramWithServer {};

// The pointer leads into the adopted index and is null while none is adopted or no path matches.
// It is good only until that index is replaced, so look the document up again after running
// frames.
const DocEntry* findDoc(const AppState& app, std::string_view rel) {
    if (!indexAdopted(app)) return nullptr;
    for (const auto& doc : app.adopted_index->docs)
        if (docRelPath(doc.value) == rel) return &doc.value;
    return nullptr;
}

TEST_F(ImportJourney, ADroppedFileIsPushedWithItsTagsAndDescription) {
    const std::string source = home.path + "/Desktop/receipt.pdf";
    std::filesystem::create_directories(home.path + "/Desktop");
    std::ofstream(source, std::ios::binary) << "receipt of march";

    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        // Auto-sync is switched off in there, so no automatic pass pushes the file before the test
        // turns it on again.
        if (!browseWithServerIndex(j, server, device)) return;
        AppState& app = j.app();

        j.dropFile(source);
        if (!j.frameUntil([&] { return app.import_state && app.import_state->items.size() == 1; },
                          "the dropped file listed"))
            return;
        j.frames(2);
        j.check(j.find("Label", "receipt.pdf") != nullptr, "the dialog's row");
        j.check(j.find("Label", "Description:") != nullptr, "a single file can be described");
        fieldSet(app.import_state->tags, "Receipts, 2024");
        fieldSet(app.import_state->description, "March");
        // Asks for the import through the request flag, not a click; the frames that follow take
        // it, so the fields must be filled before.
        app.import_requests.run = true;
        j.frames(2);
        j.check(!app.import_state, "the dialog closed by the import");
        j.check(std::filesystem::exists(run.vault + "/Incoming/receipt.pdf"), "the copy in Incoming");
        j.check(app.last_auto_sync_ns == 0, "the next auto-sync check comes at once");

        app.settings.auto_sync = true;
        // Eleven seconds exceed the ten-second interval of fresh settings, and the last check
        // stands at 0, so a pass is due.
        j.advance(11 * kSecondNs);
        const bool tagged = j.frameUntil(
            [&] {
                const DocEntry* doc = findDoc(app, "Incoming/receipt.pdf");
                // Being listed does not end the wait: a document that is there but has no tags yet
                // keeps it going.
                if (doc && !doc->tags.empty()) return true;
                // The clock moves on only while no sync runs, which makes another pass due in case
                // the metadata needs one.
                if (!jobRunning(app.vault.sync.job)) j.advance(11 * kSecondNs);
                return false;
            },
            "the document in the index with its tags");
        if (!tagged) return;
        const DocEntry* doc = findDoc(app, "Incoming/receipt.pdf");
        // Typed as Receipts, 2024 in the dialog; split at the comma and held with 2024 first.
        j.check(doc->tags == std::vector<std::string>{"2024", "Receipts"}, "the tags applied");
        j.check(doc->description == "March", "the description applied");
        j.check(app.pending_meta.empty(), "nothing left pending");
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace ridaz::test
