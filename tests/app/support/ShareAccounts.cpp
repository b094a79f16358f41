/*
 * Prepares the two sides of a share through client sessions, then makes the share itself through
 * the program's interface. The two setup helpers each open a session of their own, fetch the
 * account's vault index and change what the server holds, naming the step that failed in their
 * assertion result. The last helper works on a running program instead: it clicks and types frame
 * by frame and reads the modal's state to learn how the share ended.
 */
#include "tests/app/support/ShareAccounts.hpp"

#include "account/Crypto.hpp"
#include "account/SharingKeyStep.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "tests/app/support/ProgramAccount.hpp"

namespace ridaz::test {

::testing::AssertionResult fileDocumentOnServer(const DevServer& server, const TestDevice& device,
                                                const std::string& folder, const std::string& filename) {
    Session session = journeySession(server, device);
    const std::string content = "the content of " + filename;
    Result<SealedFile> file = sealFileBlob(session.random, session.vaultKey, bytesOf(content));
    if (!file) return ::testing::AssertionFailure() << "sealing: " << errorName(file.error());
    // The blob goes up before the index is edited, so a failed upload returns here and leaves no
    // index entry pointing at a missing blob.
    if (auto put = putFileBlob(session.client, *file); !put)
        return ::testing::AssertionFailure() << "blob upload: " << errorName(put.error());
    Result<FetchedIndex> fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return ::testing::AssertionFailure() << "index fetch: " << errorName(fetched.error());
    // The fixed time given to the loop is also stored as filed_at, so the entry does not depend on
    // the clock.
    Status edited = runIndexEditLoop(session, *fetched, 1700000000000, [&](VaultIndex& index) -> Status {
        DocEntry doc;
        doc.folder = folder;
        doc.filename = filename;
        doc.blob_hash = file->blob_hash;
        doc.wrapped_key = file->wrapped_key;
        // The length of the plain content, not of the sealed blob: "a.pdf" gives "the content of
        // a.pdf", 20 bytes.
        doc.size_bytes = content.size();
        doc.filed_at = 1700000000000;
        std::string id = RIDAZ_TRY(randomHexId(session.random));
        // The key is a fresh random id, so filing the same folder and filename twice is not a
        // clash of keys.
        index.docs.insertNew(std::move(id), std::move(doc));
        return {};
    });
    if (!edited) return ::testing::AssertionFailure() << "index upload: " << errorName(edited.error());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult publishShareKeys(const DevServer& server, const TestDevice& device) {
    Session session = journeySession(server, device);
    Result<FetchedIndex> fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return ::testing::AssertionFailure() << "index fetch: " << errorName(fetched.error());
    ShareKeyState keys;
    runShareKeyStep(keys, session, device.accountId, *fetched);
    // The step's outcome is read from the state it filled in: keys that were made but not
    // published count as a failure too.
    if (!keys.keys || !keys.published) return ::testing::AssertionFailure() << "the sharing keys were not published";
    return ::testing::AssertionSuccess();
}

bool shareThroughEditor(Journey& j, const std::string& path, std::string_view recipient) {
    AppState& app = j.app();
    app.meta_editor_target = path;  // as the browser's "Edit metadata" sets it
    j.frames(4);
    if (!clickFor(j, "Share…", [&] { return app.modal && app.modal->kind == ModalKind::share; })) return false;
    j.frames(4);
    // The modal's entry, drawn after the browser's search box.
    const vodi::ProbeWidget* entry = nullptr;
    // Runs on without a break so that the last entry in drawing order is kept; stopping at the
    // first would type the recipient into the search box.
    for (const vodi::ProbeWidget& w : j.lastFrame())
        if (w.kind == "TextEntry") entry = &w;
    j.check(entry != nullptr, "the recipient's entry");
    if (!entry) return false;
    j.clickOn(*entry);
    j.frames(2);
    j.type(std::string(recipient));
    j.frames(2);
    // The job may have ended by the time the click is checked.
    auto started = [&] {
        // Looked up afresh on each call, since the modal can close or change between frames.
        const ShareModalState* s = app.modal && app.modal->share ? &*app.modal->share : nullptr;
        return s && (s->sending || s->done || s->message);
    };
    if (!clickFor(j, "Share", started)) return false;
    // A closed modal does not satisfy this condition, so it cannot pass for a finished share.
    const bool ended = j.frameUntil(
        [&] { return app.modal && app.modal->share && !app.modal->share->sending; }, "the share's end");
    j.frames(4);
    const ShareModalState* s = app.modal && app.modal->share ? &*app.modal->share : nullptr;
    const bool done = ended && s && s->done;
    j.check(done, "the share made: " + (s ? s->message.value_or("no message") : std::string("the modal closed")));
    return done;
}

}  // namespace ridaz::test
