// The signed-in device's "Link a device" dialog: its checks and their
// sentences, the busy dialog that neither cancels nor gives way to another
// modal, the secrets that go with the dialog however it goes, and, in the
// real program against the development server, an approval for a headless
// new device that then logs in to the account's vault key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "account/LinkCode.hpp"
#include "account/LinkWorkers.hpp"
#include "app/modals/LinkApproveDialog.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/SystemMenu.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Random.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "tests/integration/AccountDevices.hpp"

namespace ridaz::test {
namespace {

constexpr std::string_view kCode = "1234-ocean-table-river";
constexpr std::string_view kStoredSecret = "00112233445566778899aabbccddeeff";

// Whether `needle` stands anywhere in the bytes.
bool holds(std::span<const std::byte> bytes, std::span<const std::byte> needle) {
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}
bool holds(std::span<const std::byte> bytes, std::string_view text) {
    return holds(bytes, std::as_bytes(std::span(text)));
}

// A config of the signed-in account with the Account Secret as stored.
Config configWithSecret(std::optional<std::string_view> stored) {
    Config config;
    Config::User user;
    user.user_guid = "user-1";
    user.username = "alice-ocean";
    if (stored) user.account_secret = SecretString(*stored);
    config.user = std::move(user);
    return config;
}

struct Dialog {
    AppFixture f;
    ScreenDriver screen{f, [this] { renderLinkApprove(f.app); }, [this] { takeLinkApproveRequests(f.app); }};

    Dialog() {
        f.app.link_approve_open_requested = true;
        takeLinkApproveRequests(f.app);
    }
    LinkApprovalState& state() {
        LinkApprovalState* dialog = openLinkApproval(f.app);
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }
    // Approve, as the button asks for it, with the code typed so far.
    std::string approve(std::string_view code) {
        fieldSet(state().code.text, code);
        f.app.link_approve_requested = true;
        takeLinkApproveRequests(f.app);
        return openLinkApproval(f.app) ? state().message : "<closed>";
    }
};

// ---- The checks ---------------------------------------------------------------------------

TEST(LinkApprove, EachCheckStopsWithItsSentenceInOrder) {
    enum class Device { locked, no_config, unlocked };
    struct Row {
        const char* name;
        Device device;
        std::optional<Config> config;
        std::string_view code;
        std::string_view sentence;
    };
    const Config full = configWithSecret(kStoredSecret);
    const Row rows[] = {
        {"nothing typed", Device::unlocked, full, "", kApproveEnterCode},
        {"only spaces", Device::unlocked, full, "   ", kApproveCodeNotValid},
        {"two words", Device::unlocked, full, "1234-ocean-table", kApproveCodeNotValid},
        {"four words", Device::unlocked, full, "1234-ocean-table-river-ocean", kApproveCodeNotValid},
        {"channel 10000", Device::unlocked, full, "10000-ocean-table-river", kApproveCodeNotValid},
        {"a word not in the list", Device::unlocked, full, "1234-ocean-table-rivers", kApproveCodeNotValid},
        {"locked, valid code", Device::locked, full, kCode, kApproveUnlockFirst},
        {"locked, invalid code", Device::locked, full, "1234-ocean", kApproveCodeNotValid},
        // Past the code check: each way of typing it is accepted.
        {"spaces for hyphens", Device::no_config, std::nullopt, "1234 ocean table river", kApproveNoAccount},
        {"separators in runs", Device::no_config, std::nullopt, "1234 -\t-ocean--table \r\n river", kApproveNoAccount},
        {"blanks around", Device::no_config, std::nullopt, "  1234-ocean-table-river \n", kApproveNoAccount},
        {"upper case", Device::no_config, std::nullopt, "1234-OCEAN-Table-RIVER", kApproveNoAccount},
        {"no user record", Device::unlocked, Config{}, kCode, kApproveNoAccount},
        {"no Account Secret", Device::unlocked, configWithSecret(std::nullopt), kCode, kApproveNoSecret},
        {"31 characters", Device::unlocked, configWithSecret(kStoredSecret.substr(1)), kCode, kApproveIncomplete},
        {"33 characters", Device::unlocked, configWithSecret(std::string(kStoredSecret) + "0"), kCode,
         kApproveIncomplete},
        {"not hexadecimal", Device::unlocked, configWithSecret("00112233445566778899aabbccddeefg"), kCode,
         kApproveMalformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Dialog d;
        if (row.device != Device::locked) d.f.openSession();
        d.f.app.vault.config = row.config;
        d.state().message = "an earlier sentence";
        EXPECT_EQ(d.approve(row.code), row.sentence);
        EXPECT_FALSE(d.state().busy);
        EXPECT_EQ(jobStatus(d.f.app.approve_job), JobStatus::idle) << "no job started";
        EXPECT_EQ(d.state().secret, AccountSecret{}) << "no secret decoded for a refused approval";
    }
}

// ---- The dialog on screen ---------------------------------------------------------------

TEST(LinkApprove, TheDialogTakesATypedCodeShowsItsSentenceInRedAndGoesOnCancel) {
    Dialog d;
    d.screen.frames(2);
    for (std::string_view text : {"Link a device", "Link code", "Cancel", "Approve"})
        EXPECT_TRUE(d.screen.shows(text)) << text;
    // The help text's example reads as a code the new device would show.
    EXPECT_TRUE(parseLinkCode(kLinkApproveExample));
    EXPECT_TRUE(d.screen.shows("On the new device, choose \"Link from another device\" and type the short code it "
                               "shows here (" + std::string(kLinkApproveExample) + "):"));

    d.screen.typeInto(0, "1234 ocean table");
    EXPECT_EQ(fieldView(d.state().code.text), "1234 ocean table");
    // Enter in the entry approves nothing.
    d.screen.key(vodi::Key::enter);
    d.screen.frames(1);
    EXPECT_EQ(d.state().message, "");
    EXPECT_FALSE(d.f.app.link_approve_requested);

    d.screen.click("Label", "Approve");
    d.screen.frames(1);
    EXPECT_EQ(d.state().message, kApproveCodeNotValid);
    d.f.backend.draws.clear();
    d.screen.frames(1);
    EXPECT_EQ(textsDrawnIn(d.f.backend, palette_current.colors[23]),
              std::vector<std::string>{std::string(kApproveCodeNotValid)});

    d.screen.click("Label", "Cancel");
    EXPECT_FALSE(d.f.app.modal) << "the dialog closed";
}

// In a small window the help sentence wraps inside the dialog, whose
// buttons stay in the window.
TEST(LinkApprove, TheHelpSentenceWrapsInASmallWindow) {
    for (vodi::Size size : {vodi::Size{800, 500}, vodi::Size{480, 400}}) {
        Dialog d;
        d.screen.resize(size);
        d.screen.frames(4);
        EXPECT_EQ(d.screen.cutTexts(), std::vector<std::string>{}) << size.w;
        for (std::string_view text : {"Cancel", "Approve"}) {
            const vodi::ProbeWidget* w = d.screen.find("Label", text);
            ASSERT_NE(w, nullptr) << text;
            EXPECT_TRUE(vodi::probeInside(*w, vodi::RectPhysical{0, 0, size.w, size.h})) << text << " " << size.w;
        }
    }
}

// While the job runs the dialog shows "Linking…" alone, drops Cancel and
// keeps its place against every other modal; the ended job then reports
// into it.
TEST(LinkApprove, ABusyDialogStaysUntilItsJobIsCollected) {
    Dialog d;
    d.state().busy = true;
    fieldSet(d.state().code.text, kCode);
    {
        RunningFor running(d.f.app.approve_job);
        d.screen.frames(2);
        EXPECT_TRUE(d.screen.shows("Linking…"));
        EXPECT_FALSE(d.screen.find("TextEntry"));
        EXPECT_FALSE(d.screen.shows("Approve"));

        d.f.app.link_approve_cancel_requested = true;
        d.screen.frame();
        EXPECT_TRUE(openLinkApproval(d.f.app)) << "Cancel is dropped while busy";
        EXPECT_FALSE(d.f.app.link_approve_cancel_requested) << "and not kept for later";

        EXPECT_TRUE(modalBusy(d.f.app));
        EXPECT_FALSE(openModal(d.f.app, Modal{ModalKind::settings}));
        d.f.app.link_approve_open_requested = true;  // a second "Link a device"
        d.screen.frame();
        ASSERT_TRUE(openLinkApproval(d.f.app)) << "not replaced";
        EXPECT_TRUE(d.state().busy);
        EXPECT_EQ(fieldView(d.state().code.text), kCode) << "not replaced by an empty one";
    }

    // The worker's sentence, with nothing to fall back on.
    d.f.app.approve_job.error = std::string(kLinkCodeMismatch);
    d.f.app.approve_job.status.store(static_cast<std::uint8_t>(JobStatus::failed));
    d.screen.frames(2);
    ASSERT_TRUE(openLinkApproval(d.f.app));
    EXPECT_FALSE(d.state().busy);
    EXPECT_EQ(d.state().message, kLinkCodeMismatch);
    EXPECT_EQ(jobStatus(d.f.app.approve_job), JobStatus::idle);
    EXPECT_TRUE(d.screen.shows(kLinkCodeMismatch));
    EXPECT_FALSE(modalBusy(d.f.app));
    EXPECT_TRUE(openModal(d.f.app, Modal{ModalKind::settings})) << "idle again: another modal may replace it";

    // Done: the dialog closes.
    Dialog done;
    done.state().busy = true;
    done.f.app.approve_job.status.store(static_cast<std::uint8_t>(JobStatus::done));
    done.screen.frame();
    EXPECT_FALSE(done.f.app.modal);
    EXPECT_EQ(jobStatus(done.f.app.approve_job), JobStatus::idle);
}

// ---- The secrets go with the dialog --------------------------------------------------------

// A secret field zeroes the storage it lived in when it goes, and an
// assignment leaves nothing of the old text. The storage is an array that
// outlives the field, so reading it after is sound.
TEST(LinkApprove, ASecretFieldZeroesItsBytesWhenItGoes) {
    using Field = SecretField<kTextFieldSize>;
    alignas(Field) std::byte storage[sizeof(Field)];
    Field* field = new (storage) Field;
    fieldSet(field->text, kCode);
    ASSERT_TRUE(holds(storage, kCode));
    Field shorter;
    fieldSet(shorter.text, "12-ocean");
    *field = shorter;
    EXPECT_FALSE(holds(storage, "table-river")) << "the longer old text is overwritten";
    field->~Field();
    EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [](std::byte b) { return b == std::byte{0}; }));
}

// Every way the dialog goes, the application state's own bytes keep no copy
// of the typed code, the username or the secret: replaced by another
// modal, cancelled, collected after a failure and after a success, and at
// quit. The state lives in storage of the test's own, read as bytes.
TEST(LinkApprove, NoWayOutOfTheDialogLeavesItsSecretsInTheState) {
    const std::string username = "alice-ocean-username";
    AccountSecret secret;
    ASSERT_TRUE(hexDecodeInto(kStoredSecret, secret.bytes));
    const auto secretBytes = std::as_bytes(std::span(secret.bytes));

    struct Way {
        const char* name;
        void (*leave)(AppState& app);
        bool code_stays = false;  // a failed job leaves the dialog open with the code as typed
    };
    const Way ways[] = {
        {"replaced", [](AppState& app) { ASSERT_TRUE(openModal(app, Modal{ModalKind::settings})); }},
        {"reopened empty",
         [](AppState& app) {
             app.link_approve_open_requested = true;
             takeLinkApproveRequests(app);
         }},
        {"cancelled",
         [](AppState& app) {
             app.link_approve_cancel_requested = true;
             takeLinkApproveRequests(app);
         }},
        {"done",
         [](AppState& app) {
             openLinkApproval(app)->busy = true;
             app.approve_job.status.store(static_cast<std::uint8_t>(JobStatus::done));
             takeLinkApproveRequests(app);
         }},
        {"failed",
         [](AppState& app) {
             openLinkApproval(app)->busy = true;
             app.approve_job.status.store(static_cast<std::uint8_t>(JobStatus::failed));
             takeLinkApproveRequests(app);
         },
         true},
        {"quit", [](AppState& app) { app.~AppState(); }},
    };
    vodi::TestBackend backend;
    vodi::Window win;
    ASSERT_TRUE(vodi::windowInit(win, vodi::WindowInit{vodi::testBackendOps(backend), vodi::recordingRenderOps()}));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto storage = std::make_unique<std::byte[]>(sizeof(AppState) + alignof(AppState));
        void* place = storage.get();
        std::size_t room = sizeof(AppState) + alignof(AppState);
        ASSERT_TRUE(std::align(alignof(AppState), sizeof(AppState), place, room));
        auto* app = new (place) AppState;
        app->window = &win;
        const std::span<const std::byte> bytes(static_cast<const std::byte*>(place), sizeof(AppState));

        app->link_approve_open_requested = true;
        takeLinkApproveRequests(*app);
        LinkApprovalState& dialog = *openLinkApproval(*app);
        fieldSet(dialog.code.text, kCode);
        fieldSet(dialog.username.text, username);
        dialog.username_len = username.size();
        dialog.secret = secret;
        ASSERT_TRUE(holds(bytes, kCode) && holds(bytes, username) && holds(bytes, secretBytes));

        way.leave(*app);
        EXPECT_EQ(holds(bytes, kCode), way.code_stays);
        EXPECT_FALSE(holds(bytes, username));
        EXPECT_FALSE(holds(bytes, secretBytes));
        if (std::string_view(way.name) != "quit") app->~AppState();
    }
}

// ---- The real program against the development server ---------------------------------------

struct ApproveJourney : ::testing::Test {
    TempDir dataDir;
    DevServer server;

    void SetUp() override { ASSERT_TRUE(devServerStart(server, dataDir.path + "/server")); }
    void TearDown() override { devServerStop(server); }
};

// The signed-in program unlocks, opens the dialog from the settings
// window's "Link a device" and approves the code of a new device that runs
// headless on the account library; that device then logs in with the
// account password and holds the very vault key the signed-in one has.
TEST_F(ApproveJourney, ApprovingFromTheDialogLinksANewDeviceToTheSameVaultKey) {
    Device existing(server);
    const std::string invite = devServerInvite(server).value();
    const RegistrationResult created = existing.run(createForm(invite));
    ASSERT_EQ(created.status, JobStatus::done) << created.sentence;
    Device fresh(server);

    ProgramRun run;
    run.home = existing.home.path;
    run.vault = existing.home.path + "/Ridaz";
    run.server_url = server.baseUrl();
    run.ca_file = server.certPath();
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        if (!j.frameUntil([&] { return j.find("Label", "Unlock") != nullptr; }, "the unlock dialog")) return;
        if (!unlockInto(j, kPassphrase)) return;

        // The new device shows a code and waits for this one.
        const LinkServer relay = linkServerFrom(fresh.context.env);
        NewDeviceLink link;
        {
            Result<ApiClient> client = linkClient(relay);
            j.check(client.has_value(), "a client of the relay");
            if (!client) return;
            auto started = startNewDeviceLink(*client, systemRandom());
            apiClientDeinit(*client);
            j.check(started.has_value(), "the new device shows a code");
            if (!started) return;
            link.session = std::move(*started);
        }
        WorkerJob handshake;
        j.check(spawnLinkHandshake(handshake, link, relay, systemLinkClock(), Refresh{}).has_value(),
                "the new device waits");
        const std::string code = formatLinkCode(LinkCode{link.session.channel, link.session.words});

        // "Preferences…", the Devices tab, "Link a device".
        app.settings_tab = SettingsTab::devices;
        ridazMenuAction(app, MenuTag::preferences);
        j.frames(3);
        if (!clickFor(j, "Link a device", [&] { return openLinkApproval(app) != nullptr; })) return;
        j.frames(2);
        j.check(j.find("Label", "Link code") && j.find("Label", "Approve"), "the dialog shows in its place");
        fieldSet(openLinkApproval(app)->code.text, code);
        if (!clickFor(j, "Approve", [&] { return !openLinkApproval(app) || openLinkApproval(app)->busy; })) return;
        j.frameUntil([&] { return !openLinkApproval(app); }, "the dialog closed", kJobLimitMs);
        j.check(!app.modal, "approved: " + (openLinkApproval(app) ? openLinkApproval(app)->message : ""));
        joinWorkerThread(handshake.thread);
        j.check(jobStatus(handshake) == JobStatus::done && link.payloadArrived,
                "the account arrived: " + handshake.error);
        if (!link.payloadArrived) return;

        LinkLoginRequest login;
        login.username = link.username;
        login.secret = link.secret;
        login.password = SecretString(kPassphrase);
        login.deviceName = "headless tablet";
        login.server = relay;
        const LinkLoginEnd loggedIn = regLinkLoginWorker(login, fresh.context);
        j.check(loggedIn.end.status == JobStatus::done, "the new device logged in: " + loggedIn.end.sentence);
        j.check(loggedIn.vaultKey == app.vault.session->vaultKey, "the new device's vault key is this one's");
        j.note("approver " + hexEncode(app.vault.session->vaultKey.bytes));
        j.note("linked " + hexEncode(loggedIn.vaultKey.bytes));
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;

    const Key32 accountKey = existing.vaultKey(kPassphrase);
    const std::string expected = "linked " + hexEncode(accountKey.bytes);
    EXPECT_NE(std::find(outcome.report.begin(), outcome.report.end(), expected), outcome.report.end())
        << "the linked device's vault key is the account's";
    const Result<std::optional<Config>> linked = loadConfig(fresh.context.env);
    ASSERT_TRUE(linked && *linked && (*linked)->user && (*linked)->device) << "the new device's config.json";
    EXPECT_EQ((*linked)->user->username, created.username);
    EXPECT_EQ((*linked)->device->device_label, "headless tablet");
    EXPECT_EQ(fresh.vaultKey(kPassphrase), accountKey) << "its own key file opens with the account password";
}

}  // namespace
}  // namespace ridaz::test
