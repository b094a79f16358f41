// The sharing modals: the share modal opened from the metadata editor, its
// form, its job's failures and its result; the shared-with-me list with its
// caps, empty text and error; and the metadata slot's ends collected by the
// job that ran, whichever modal is open when it ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/modals/MetadataEditor.hpp"
#include "app/modals/ShareModals.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "tests/app/support/ShareAccounts.hpp"

namespace ridaz::test {
namespace {

struct ShareFixture : AppFixture {
    ScreenDriver screen{*this,
                        [this] {
                            if (!app.modal) return;
                            if (app.modal->kind == ModalKind::meta_editor) renderMetaEditor(app);
                            if (app.modal->kind == ModalKind::share) renderShareModal(app);
                            if (app.modal->kind == ModalKind::shared_with_me) renderSharedModal(app);
                        },
                        [this] {
                            openMetaEditorTargets(app);
                            takeMetaEditorRequests(app);
                            collectMetaEditorJob(app);
                            takeShareRequests(app);
                        }};

    explicit ShareFixture(bool session = true) {
        if (!session) return;
        openSession();
        loadAndAdoptIndex();
    }

    // The share modal on a file, as "Share…" of the editor opens it.
    void openShareOn(std::string path) {
        app.meta_editor_target = std::move(path);
        screen.frames(2);
        screen.click("Label", "Share…");
        screen.frame();
    }

    // The open modal; a test that finds it closed fails here rather than
    // reading a modal that is not there.
    ShareModalState& share() {
        if (!app.modal || app.modal->kind != ModalKind::share || !app.modal->share)
            throw std::logic_error("the share modal is not open");
        return *app.modal->share;
    }
    SharedModalState& shared() {
        if (!app.modal || app.modal->kind != ModalKind::shared_with_me || !app.modal->shared)
            throw std::logic_error("the shared-with-me modal is not open");
        return *app.modal->shared;
    }

    // The metadata slot as a job of `kind` leaves it, without a thread.
    void slotRuns(MetaJobKind kind) {
        app.meta_job_kind = kind;
        app.meta_job_collected = false;
        app.vault.meta.job.status.store(static_cast<std::uint8_t>(JobStatus::running), std::memory_order_release);
    }
    void slotEnds(JobStatus status, std::string error = {}) {
        app.vault.meta.job.error = std::move(error);
        app.vault.meta.job.status.store(static_cast<std::uint8_t>(status), std::memory_order_release);
    }

    std::size_t requestsFor(std::string_view path) {
        std::size_t n = 0;
        for (const CapturedRequest& r : server.taken()) n += r.requestLine.find(path) != std::string::npos;
        return n;
    }

    std::vector<std::string> redTexts() {
        backend.draws.clear();
        screen.frame();
        std::vector<std::string> red = textsDrawnIn(backend, palette_current.colors[23]);
        std::erase(red, " ");  // the blank that keeps the message line's room
        return red;
    }
};

// A config with this device's records, as a signed-in device has.
void signIn(AppState& app) {
    Config config;
    config.user = Config::User{"user-1", "alice", {}, {}, {}};
    config.device = Config::Device{};
    config.device->user_guid = "user-1";
    app.vault.config = std::move(config);
}

TEST(ShareModal, OpensFromTheEditorAndARootFileShowsTheSlashBeforeItsName) {
    struct Case {
        const char* path;
        const char* line;
    };
    for (const Case& c : {Case{"notes.txt", "Sharing /notes.txt"}, Case{"Taxes/2024/return.pdf", "Sharing Taxes/2024/return.pdf"}}) {
        SCOPED_TRACE(c.path);
        ShareFixture f;
        f.openShareOn(c.path);
        ASSERT_TRUE(f.app.modal && f.app.modal->kind == ModalKind::share);
        EXPECT_FALSE(f.app.share_file_request);
        f.screen.frame();
        for (const char* text : {"Share file", c.line, "Recipient username", "Cancel", "Share"})
            EXPECT_TRUE(f.screen.shows(text)) << text;
        EXPECT_TRUE(f.screen.find("TextEntry"));
        EXPECT_TRUE(f.redTexts().empty());

        f.screen.click("Label", "Cancel");
        EXPECT_FALSE(f.app.modal);
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle);
    }
}

TEST(ShareModal, TheRecipientIsSentAsItStandsAndAFailureKeepsItAndItsSentence) {
    ShareFixture f;
    signIn(f.app);  // the index the canned server gives holds no sharing keys
    f.openShareOn("notes.txt");

    {
        // The job waits for the server while its modal is looked at.
        HeldAnswers held(f.server);
        // Empty: no check refuses it; the worker's own outcome shows.
        f.screen.click("Label", "Share");
        ASSERT_TRUE(f.share().sending);
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::running);
        // Nothing replaces the modal while its job runs, and it does not close.
        EXPECT_FALSE(openModal(f.app, Modal{ModalKind::settings}));
        f.app.shared_requested = true;
        f.app.share_close_requested = true;
        f.screen.frame();
        ASSERT_TRUE(f.app.modal);
        EXPECT_EQ(f.app.modal->kind, ModalKind::share);
        EXPECT_FALSE(f.app.shared_requested);
        EXPECT_TRUE(f.screen.shows("Sharing…"));
        for (const char* text : {"Share", "Cancel", "Recipient username", "Sharing /notes.txt"})
            EXPECT_FALSE(f.screen.shows(text)) << text;
        EXPECT_FALSE(f.screen.find("TextEntry"));
    }

    AppFixture::waitEnded(f.app.vault.meta.job);
    f.screen.frames(2);
    EXPECT_EQ(f.share().shared_with, "");
    EXPECT_FALSE(f.share().sending);
    EXPECT_TRUE(f.app.meta_job_collected);
    EXPECT_EQ(f.redTexts(), std::vector<std::string>{"Sharing keys aren't set up yet. Try again in a moment."});

    // Another name after the failure; without the account's records the
    // worker stops sooner, with its own sentence.
    f.app.vault.config.reset();
    f.screen.typeInto(0, "bob");
    f.screen.frames(4);
    EXPECT_EQ(f.redTexts().size(), 1u);  // the old sentence stays until "Share"
    {
        HeldAnswers held(f.server);
        f.screen.click("Label", "Share");
        EXPECT_TRUE(f.share().sending);
        EXPECT_FALSE(f.share().message);
    }
    AppFixture::waitEnded(f.app.vault.meta.job);
    f.screen.frames(2);
    EXPECT_EQ(f.share().shared_with, "bob");
    EXPECT_EQ(fieldView(f.share().recipient), "bob");
    EXPECT_EQ(f.redTexts(), std::vector<std::string>{"This device has no account."});
    EXPECT_TRUE(f.screen.shows("Share"));
}

TEST(ShareModal, TheRecipientIsTakenWithoutTrimmingUpToAllOf128Bytes) {
    const std::string full(kRecipientFieldSize, 'r');
    for (const std::string& typed : {std::string(" bob "), full}) {
        ShareFixture f;
        f.openShareOn("notes.txt");
        std::copy(typed.begin(), typed.end(), f.share().recipient.begin());  // no zero byte when full
        f.app.share_send_requested = true;
        f.screen.frame();
        EXPECT_EQ(f.share().shared_with, typed);
        AppFixture::waitEnded(f.app.vault.meta.job);
        f.screen.frames(2);
    }
}

TEST(ShareModal, ShareIsDroppedWhileAMetadataOrTagJobRunsAndWaitsForOtherUsersOfTheClient) {
    struct Case {
        const char* name;
        WorkerJob& (*job)(AppState&);
        bool waits;
    };
    const Case cases[] = {
        {"tag operation", [](AppState& a) -> WorkerJob& { return a.vault.tagOp.job; }, false},
        {"metadata", [](AppState& a) -> WorkerJob& { return a.vault.meta.job; }, false},
        {"sync", [](AppState& a) -> WorkerJob& { return a.vault.sync.job; }, true},
        {"token refresh", [](AppState& a) -> WorkerJob& { return a.token_job; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareFixture f;
        f.openShareOn("notes.txt");
        f.share().message = "Could not create the share.";  // an earlier failure's
        fieldSet(f.share().recipient, "bob");
        WorkerJob& job = c.job(f.app);
        {
            RunningFor running(job);
            f.app.share_send_requested = true;
            f.screen.frames(2);
            EXPECT_EQ(f.app.share_send_requested, c.waits);
            EXPECT_FALSE(f.share().sending);
            EXPECT_EQ(f.share().shared_with, "");
            EXPECT_EQ(f.share().message, "Could not create the share.");  // the form as it was
        }
        // A waiting share starts once the client is free.
        f.screen.frame();
        AppFixture::waitEnded(f.app.vault.meta.job);
        f.screen.frames(2);
        EXPECT_EQ(f.share().shared_with, c.waits ? "bob" : "");
        EXPECT_EQ(f.share().message, c.waits ? "This device has no account." : "Could not create the share.");
    }
}

TEST(ShareModal, AFailedShareShowsTheSentenceOfItsError) {
    struct Case {
        Error error;
        const char* sentence;
    };
    const Case cases[] = {
        {Error::DiscoveryFailed, "Could not find or verify that recipient."},
        {Error::UnverifiedRecipient, "Could not find or verify that recipient."},
        {Error::DocNotFound, "That file is no longer in the vault."},
        {Error::NoMatchingDocs, "Nothing matched."},
        {Error::InvalidResponse, "Could not create the share."},
        {Error::OutOfMemory, "Could not create the share."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(errorName(c.error));
        ShareFixture f;
        f.openShareOn("a.txt");
        f.share().sending = true;
        f.slotRuns(MetaJobKind::share_send);
        f.app.share_result.sentence = std::string(shareFailureSentence(c.error));
        f.slotEnds(JobStatus::failed, std::string(errorName(c.error)));
        f.screen.frames(3);
        EXPECT_EQ(f.redTexts(), std::vector<std::string>{c.sentence});
        EXPECT_FALSE(f.share().done);
    }
    // A failed index fetch or spawn has no sentence: the form simply returns.
    ShareFixture f;
    f.openShareOn("a.txt");
    f.share().sending = true;
    f.slotRuns(MetaJobKind::share_send);
    f.slotEnds(JobStatus::failed, "OutOfMemory");
    f.screen.frame();
    EXPECT_TRUE(f.redTexts().empty());
    EXPECT_TRUE(f.screen.shows("Share"));
}

TEST(ShareModal, ASharedFileShowsItsIdAndSafetyNumberOnlyInTheModalThatSharedIt) {
    const std::string id(32, 'a');
    const std::string safety = "12345 67890 12345 67890 12345 67890";
    ShareFixture f;
    f.openShareOn("Docs/lease.pdf");
    f.share().shared_with = "bob";
    f.share().sending = true;
    f.slotRuns(MetaJobKind::share_send);
    f.app.share_result = ShareDialogResult{"", 1, true, id, safety};
    f.slotEnds(JobStatus::done);
    f.screen.frames(2);
    for (const std::string& text : {std::string("Sharing Docs/lease.pdf"), std::string("Shared with bob."),
                                    std::string("Share id"), id,
                                    std::string("Safety number (confirm with the recipient out of band)"), safety,
                                    std::string("Done")})
        EXPECT_TRUE(f.screen.shows(text)) << text;
    EXPECT_FALSE(f.screen.find("TextEntry"));
    f.screen.click("Label", "Done");
    EXPECT_FALSE(f.app.modal);

    // A share modal that did not start the job never shows its result.
    f.openShareOn("other.txt");
    f.slotRuns(MetaJobKind::share_send);
    f.slotEnds(JobStatus::done);
    f.screen.frames(2);
    EXPECT_TRUE(f.app.meta_job_collected);
    EXPECT_FALSE(f.share().done);
    EXPECT_FALSE(f.screen.shows(id));
}

// A reply of the incoming list with `n` shares.
std::string incomingReply(std::size_t n, std::size_t idLength = 32, std::size_t ownerLength = 5) {
    std::string body = "{\"shares\":[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) body += ",";
        std::string id = std::to_string(i);
        id.resize(idLength, 'f');
        std::string owner = "o" + std::to_string(i);
        owner.resize(ownerLength, 'w');
        body += "{\"share_id\":\"" + id + "\",\"owner_username\":\"" + owner +
                "\",\"owner_account_id\":\"acc\",\"sealed_shk\":\"00\",\"expires_at\":null,\"state\":\"active\"}";
    }
    return body + "]}";
}

TEST(SharedModal, TheListShowsTheServersSharesWithinItsCapsOrItsEmptyTextOrTheError) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::size_t rows;
        std::vector<std::string> red;
        bool hint;
    };
    const Case cases[] = {
        {"two", 200, incomingReply(2), 2, {}, true},
        {"none", 200, "{\"shares\":[]}", 0, {}, false},
        {"too many and too long", 200, incomingReply(201, 40, 70), 200, {}, true},
        {"refused", 500, "", 0, {"IncomingFetchFailed"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareFixture f;
        f.server.reply(c.status, c.body);
        {
            // The fetch waits for the server while its own view is looked at.
            HeldAnswers held(f.server);
            f.app.shared_requested = true;
            f.screen.frame();
            f.screen.frame();
            EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::running);
            EXPECT_TRUE(f.screen.shows("Loading…"));
            EXPECT_FALSE(f.screen.shows("Close"));
        }
        AppFixture::waitEnded(f.app.vault.meta.job);
        f.screen.frames(3);

        const SharedModalState& s = f.shared();
        ASSERT_EQ(s.rows.size(), c.rows);
        for (const IncomingShareRow& row : s.rows) {
            EXPECT_LE(row.share_id.size(), 32u);
            EXPECT_LE(row.owner_username.size(), 64u);
        }
        if (c.rows > 0) {
            EXPECT_TRUE(f.screen.shows("from " + s.rows[0].owner_username));
            EXPECT_TRUE(f.screen.shows(s.rows.back().share_id));
        }
        EXPECT_EQ(f.screen.shows("Download a share with the CLI:  ridaz shared get <id>"), c.hint);
        EXPECT_EQ(f.screen.shows("No one has shared anything with you yet."), c.rows == 0 && c.red.empty());
        EXPECT_EQ(f.redTexts(), c.red);
        f.screen.click("Label", "Close");
        EXPECT_FALSE(f.app.modal);
    }
    {
        // The caps at their limits: a 64-byte owner is kept whole.
        ShareFixture f;
        f.server.reply(200, incomingReply(1, 32, 64));
        f.app.shared_requested = true;
        f.screen.frame();
        AppFixture::waitEnded(f.app.vault.meta.job);
        f.screen.frames(2);
        ASSERT_EQ(f.shared().rows.size(), 1u);
        EXPECT_EQ(f.shared().rows[0].owner_username.size(), 64u);
    }
}

TEST(SharedModal, WithoutASessionOrWhileATagJobRunsTheEmptyTextShowsAtOnce) {
    for (bool session : {false, true}) {
        SCOPED_TRACE(session ? "tag job" : "no session");
        ShareFixture f(session);
        std::optional<RunningFor> tag;
        if (session) tag.emplace(f.app.vault.tagOp.job);
        const std::size_t before = f.server.taken().size();
        f.app.shared_requested = true;
        f.screen.frames(2);
        EXPECT_TRUE(f.screen.shows("No one has shared anything with you yet."));
        EXPECT_TRUE(f.screen.shows("Close"));
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle);
        EXPECT_EQ(f.server.taken().size(), before);
    }
}

// The metadata slot's ends go to the job that ran: a save that ends while
// the shared-with-me modal is open is the save's (its index reload
// included), never the list's; the list is fetched after it.
TEST(MetaSlotCollection, ASaveEndingUnderTheSharedModalIsTheSavesAndTheListFollows) {
    for (JobStatus end : {JobStatus::done, JobStatus::failed}) {
        SCOPED_TRACE(end == JobStatus::done ? "saved" : "save failed");
        ShareFixture f;
        f.app.folder_tags_target = "Work";
        f.screen.frames(2);
        f.slotRuns(MetaJobKind::meta_save);  // the editor's save, still running
        f.app.shared_requested = true;       // the sidebar replaces the editor
        f.screen.frames(2);
        EXPECT_TRUE(f.screen.shows("Loading…"));
        EXPECT_EQ(f.requestsFor("/v1/shares/incoming"), 0u);

        if (end == JobStatus::done) f.server.reply(204);  // the index, loaded again after the save
        f.server.reply(200, incomingReply(1));
        f.slotEnds(end, end == JobStatus::failed ? "NotFound" : "");
        f.screen.frame();
        EXPECT_NE(f.app.meta_job_kind, MetaJobKind::meta_save);  // the save's end taken as the save's
        // A saved index is loaded again; the list waits for that load.
        EXPECT_EQ(!indexAdopted(f.app), end == JobStatus::done);
        AppFixture::settle(f.app.vault.indexJob);
        f.screen.frames(2);
        AppFixture::waitEnded(f.app.vault.meta.job);
        f.screen.frames(2);

        EXPECT_EQ(f.requestsFor("/v1/shares/incoming"), 1u);
        EXPECT_FALSE(f.shared().message);
        ASSERT_EQ(f.shared().rows.size(), 1u);
        EXPECT_TRUE(f.redTexts().empty());
        EXPECT_TRUE(f.app.meta_job_collected);
    }
}

TEST(MetaSlotCollection, AFetchWhoseModalWasReplacedIsCollectedAndServesTheModalOpenedAgain) {
    // The fetch of a list that the settings window replaced runs on; the
    // list opens again before it ended: no second fetch starts, and the
    // first one's rows show.
    ShareFixture f;
    f.slotRuns(MetaJobKind::shared_fetch);
    ASSERT_TRUE(openModal(f.app, Modal{ModalKind::settings}));
    f.app.shared_requested = true;
    const std::size_t before = f.requestsFor("/v1/shares/incoming");
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("Loading…"));
    f.app.incoming_shares.rows = {IncomingShareRow{"id-1", "carol", std::nullopt}};
    f.slotEnds(JobStatus::done);
    f.screen.frames(2);
    EXPECT_EQ(f.requestsFor("/v1/shares/incoming"), before);
    EXPECT_TRUE(f.screen.shows("from carol"));
    EXPECT_TRUE(f.app.meta_job_collected);

    // Ended under another modal: collected all the same, nothing shown there.
    f.slotRuns(MetaJobKind::shared_fetch);
    ASSERT_TRUE(openModal(f.app, Modal{ModalKind::settings}));
    f.slotEnds(JobStatus::failed, "IncomingFetchFailed");
    f.screen.frame();
    EXPECT_TRUE(f.app.meta_job_collected);
    EXPECT_EQ(f.app.meta_job_kind, MetaJobKind::none);
    EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle);
    EXPECT_EQ(f.app.modal->kind, ModalKind::settings);
}

// Alice shares a file with Bob through the metadata editor of her program;
// Bob's program lists it under "Shared with me".
using ShareJourney = ProgramWithServer;

TEST_F(ShareJourney, AFileSharedThroughTheEditorShowsItsIdAndSafetyNumberAndReachesTheRecipient) {
    Result<TestDevice> bob = devServerAddAccount(server, "bob");
    ASSERT_TRUE(bob) << errorName(bob.error());
    ASSERT_TRUE(publishShareKeys(server, *bob));
    ASSERT_TRUE(fileDocumentOnServer(server, device, "Contracts", "lease.pdf"));

    ProgramOutcome shared = runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device) || !shareThroughEditor(j, "Contracts/lease.pdf", "bob")) return;
        const ShareModalState& s = *j.app().modal->share;
        j.check(j.find("Label", "Sharing Contracts/lease.pdf") && j.find("Label", "Shared with bob."),
                "the file and the recipient named");
        j.check(s.share_id.size() == 32 && j.find("Label", s.share_id), "the share id shown: " + s.share_id);
        j.check(s.safety_number.size() == 35 && j.find("Label", s.safety_number),
                "the safety number shown: " + s.safety_number);
        j.note("share " + s.share_id);
        j.click("Label", "Done");
        j.frames(3);
        j.check(!j.app().modal, "Done closes the share modal");
    });
    ASSERT_EQ(shared.status, 0);
    ASSERT_TRUE(reportFailures(shared).empty()) << reportFailures(shared).front();
    std::string shareId;
    for (const std::string& line : shared.report)
        if (line.starts_with("share ")) shareId = line.substr(6);
    ASSERT_EQ(shareId.size(), 32u);
    EXPECT_EQ(requestsTo("PUT", "/v1/shares/" + shareId), 1u);

    TempDir bobHome;
    ASSERT_TRUE(writeAccountConfig(bobHome.path, *bob, "bob"));
    ProgramRun bobRun = run;
    bobRun.home = bobHome.path;
    bobRun.vault = bobHome.path + "/Ridaz";
    ProgramOutcome listed = runProgram(bobRun, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, *bob)) return;
        AppState& app = j.app();
        if (!clickFor(j, "Shared with me", [&] { return app.modal && app.modal->kind == ModalKind::shared_with_me; }))
            return;
        j.frameUntil([&] { return app.meta_job_collected && app.modal && app.modal->shared &&
                                  !app.modal->shared->fetch_waiting; },
                     "the list fetched");
        j.frames(3);
        j.check(j.find("Label", "from alice") != nullptr, "the share listed from alice");
        j.check(j.find("Label", shareId) != nullptr, "the share's id listed");
        j.check(j.find("Label", "Download a share with the CLI:  ridaz shared get <id>") != nullptr, "the CLI hint");
    });
    EXPECT_EQ(listed.status, 0);
    for (const std::string& failure : reportFailures(listed)) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace ridaz::test
