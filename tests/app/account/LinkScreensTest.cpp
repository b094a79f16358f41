// The new device's link steps, frame by frame on the test backend, against
// the development server: the code is read from the frame probe and typed
// on a signed-in device that the account library drives directly, as the
// approving screen will.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "account/KeyFiles.hpp"
#include "account/LinkCode.hpp"
#include "account/LinkWorkers.hpp"
#include "account/RegistrationWorker.hpp"
#include "app/AppLifecycle.hpp"
#include "app/account/LinkScreens.hpp"
#include "app/account/RegistrationScreen.hpp"
#include "app/account/RegistrationSteps.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/Palette.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/integration/AccountDevices.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/testing/TestBackend.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz::test {
namespace {

constexpr std::int64_t kFrameNs = 16'000'000;

class LinkScreens : public ::testing::Test {
protected:
    TempDir dataDir;
    DevServer server;
    std::optional<Device> device;  // the new device's home
    vodi::TestBackend backend;
    vodi::Window win;
    vodi::FrameProbe probe;
    std::optional<AppState> app;  // after the window: its workers are joined before the window goes

    void SetUp() override {
        ASSERT_TRUE(devServerStart(server, dataDir.path + "/server"));
        device.emplace(server);
        ASSERT_TRUE(vodi::windowInit(win, vodi::WindowInit{vodi::testBackendOps(backend), vodi::recordingRenderOps()}));
        win.probe = &probe;
        app.emplace();
        app->vault.env = device->context.env;
        app->vault.vaultPath = device->home.path + "/Ridaz";
        app->current_folder = app->vault.vaultPath;
        app->window = &win;
        app->vault.refresh = toolkitRefresh(&win);
        prepareRegistration(*app);
        app->reg.mode = RegistrationForm::link;
    }
    void TearDown() override {
        app.reset();
        devServerStop(server);
    }

    // One frame: the link steps, then the action tail's link steps in order.
    void frame() {
        vodi::testAdvance(backend, kFrameNs);
        ASSERT_TRUE(vodi::windowBegin(win, std::max(vodi::windowClockNow(win), win.frame_time_ns)));
        themeApply(win, false);
        // A column standing in for the registration card.
        vodi::BoxInitOptions column;
        column.dir = vodi::Direction::vertical;
        vodi::Options fill;
        fill.expand = vodi::Expand::both;
        vodi::BoxWidget& card = vodi::box(std::source_location::current(), column, fill);
        renderLinkSteps(*app);
        vodi::boxDeinit(card);
        takeLinkStartRequest(*app);
        takeLinkFinishRequest(*app);
        takeRegistrationLeave(*app);
        collectLinkJob(*app);
        ASSERT_TRUE(vodi::windowEnd(win, vodi::WindowEndOptions{false, true}));
    }

    // Frames until `done` holds, or a generous limit for a loaded machine;
    // then one more, so the probe shows what the state now says.
    bool framesUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            frame();
            if (done()) {
                frame();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    bool shows(std::string_view text) {
        return vodi::probeFind(probe, "Label", text) != nullptr || vodi::probeFind(probe, "TextLayout", text) != nullptr;
    }

    // Presses and releases the mouse over a widget of the last frame, one
    // frame each.
    void clickAt(const vodi::ProbeWidget& widget) {
        vodi::Point p{widget.rect.x + widget.rect.w / 2, widget.rect.y + widget.rect.h / 2};
        ASSERT_TRUE(vodi::addEventMouseMotion(win, std::nullopt, p));
        ASSERT_TRUE(vodi::addEventMouseButton(win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
        frame();
        ASSERT_TRUE(vodi::addEventMouseButton(win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
        frame();
        frame();  // the action tail took the request after the drawing; this frame shows its outcome
    }
    void click(std::string_view buttonText) {
        frame();  // the layout settles: a box whose children changed asks for one more frame
        const vodi::ProbeWidget* label = vodi::probeFind(probe, "Label", buttonText);
        ASSERT_NE(label, nullptr) << buttonText;
        clickAt(*label);
    }

    // Clicks the entry that follows a caption and types into it.
    void type(std::string_view caption, std::string_view text) {
        const auto& widgets = vodi::probeLastFrame(probe);
        auto at = std::find_if(widgets.begin(), widgets.end(),
                               [&](const vodi::ProbeWidget& w) { return w.kind == "Label" && w.text == caption; });
        ASSERT_NE(at, widgets.end()) << caption;
        auto entry = std::find_if(at, widgets.end(), [](const vodi::ProbeWidget& w) { return w.kind == "TextEntry"; });
        ASSERT_NE(entry, widgets.end()) << caption;
        clickAt(*entry);
        ASSERT_TRUE(vodi::addEventText(win, text));
        frame();
    }

    // The code the new device shows, as the person reads it off the screen.
    std::string shownCode() {
        const vodi::ProbeWidget* entry = vodi::probeFind(probe, "TextEntry");
        return entry ? entry->text : std::string();
    }

    // An account registered on a signed-in device, as on its first run, at
    // the program's own key cost, which the new device's log-in uses.
    struct SignedIn {
        Device device;
        RegistrationResult created;
        explicit SignedIn(const DevServer& server) : device(server) { device.context.cost = kKeyDerivationCost; }
    };
    std::unique_ptr<SignedIn> signedInDevice() {
        auto existing = std::make_unique<SignedIn>(server);
        ApiClient admin = devServerClient(server, std::nullopt);
        HttpResponse invite = apiJsonRequest(admin, HttpMethod::POST, "/test/invite", "{}", false).value();
        apiClientDeinit(admin);
        existing->created = existing->device.run(createForm(member(invite.body, "invite_code")));
        EXPECT_EQ(existing->created.status, JobStatus::done) << existing->created.sentence;
        return existing;
    }

    // The signed-in device approves `code` on a worker of its own.
    static void approve(WorkerJob& job, const SignedIn& existing, std::string code) {
        Config saved = loadConfig(existing.device.context.env).value().value();
        ApproveRequest request;
        request.code = std::move(code);
        request.username = saved.user->username;
        ASSERT_TRUE(hexDecodeInto(saved.user->account_secret->view(), request.secret.bytes));
        request.server = linkServerFrom(existing.device.context.env);
        ASSERT_TRUE(spawnApprove(job, request, systemLinkClock(), systemRandom(), Refresh{}));
    }

    void showCode() {
        frame();
        click("Show link code");
        ASSERT_EQ(app->reg.phase, RegPhase::link_code) << app->reg.message;
        ASSERT_TRUE(shows(kLinkWaitingText));
    }
};

TEST_F(LinkScreens, TheShownCodeIsApprovedAndTheDeviceIsSignedInWithItsIndexLoading) {
    std::unique_ptr<SignedIn> existing = signedInDevice();
    showCode();
    const std::string code = shownCode();
    Result<LinkCode> parsed = parseLinkCode(code);
    ASSERT_TRUE(parsed) << code;
    EXPECT_EQ(formatLinkCode(*parsed), code) << "the display form: number and three words joined by hyphens";
    click("Copy code");
    EXPECT_EQ(backend.clipboard, code);

    WorkerJob approval;
    approve(approval, *existing, code);
    ASSERT_TRUE(framesUntil([&] { return app->reg.phase == RegPhase::link_finish && !app->reg.busy; }))
        << app->reg.message;
    joinWorkerThread(approval.thread);
    EXPECT_EQ(jobStatus(approval), JobStatus::done) << approval.error;
    EXPECT_TRUE(shows("Finish linking"));

    click("Finish");
    EXPECT_EQ(app->reg.message, kLinkEnterPassword);
    type("Account password", kPassphrase);
    EXPECT_EQ(fieldView(app->reg.passphrase), kPassphrase);
    const vodi::ProbeWidget* masked = vodi::probeFind(probe, "TextEntry");
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->text, "") << "the password entry shows no text to the probe";
    click("Finish");
    ASSERT_TRUE(framesUntil([&] { return !app->reg.busy; })) << app->reg.message;

    // Signed in: the session holds the account's vault key, the index load
    // runs, and nothing of the link or the password stays behind.
    ASSERT_TRUE(sessionOpen(*app)) << app->reg.message;
    EXPECT_EQ(app->screen, Screen::browsing);
    EXPECT_EQ(app->vault.session->vaultKey, unlockVaultKey(existing->device.context.env, kPassphrase).value());
    EXPECT_NE(jobStatus(app->vault.indexJob), JobStatus::idle) << "the index load started";
    ASSERT_TRUE(app->vault.config && app->vault.config->user);
    EXPECT_EQ(app->vault.config->user->username, existing->created.username);
    EXPECT_FALSE(app->link_present);
    EXPECT_EQ(app->new_device_link.vaultKey, Key32{});
    EXPECT_EQ(app->new_device_link.secret, AccountSecret{});
    EXPECT_EQ(fieldView(app->reg.passphrase), "");
    joinWorkerThread(app->vault.indexJob.thread);
    EXPECT_EQ(jobStatus(app->vault.indexJob), JobStatus::done) << app->vault.indexJob.error;
}

TEST_F(LinkScreens, OneWrongWordFailsOnBothSidesAndTryAgainShowsANewCode) {
    std::unique_ptr<SignedIn> existing = signedInDevice();
    showCode();
    const std::string code = shownCode();
    LinkCode typed = parseLinkCode(code).value();
    typed.words[2] = static_cast<std::uint16_t>((typed.words[2] + 1) % 2048);

    WorkerJob approval;
    approve(approval, *existing, formatLinkCode(typed));
    ASSERT_TRUE(framesUntil([&] { return !app->reg.busy; }));
    joinWorkerThread(approval.thread);
    EXPECT_EQ(jobStatus(approval), JobStatus::failed);
    EXPECT_FALSE(approval.error.empty());
    EXPECT_EQ(app->reg.phase, RegPhase::link_code);
    EXPECT_EQ(app->reg.message, kLinkPeerRejectedSentence);
    EXPECT_FALSE(app->new_device_link.payloadArrived);
    EXPECT_FALSE(sessionOpen(*app));
    EXPECT_FALSE(shows(kLinkWaitingText));

    click("Try again");
    EXPECT_TRUE(app->reg.busy);
    EXPECT_EQ(app->reg.message, "");
    const std::string fresh = shownCode();
    ASSERT_TRUE(parseLinkCode(fresh)) << fresh;
    EXPECT_NE(fresh, code) << "a new channel and new words";
}

// A discarded attempt leaves nothing of the link and returns to the first
// registration step, whether it was cancelled while waiting or after a
// failed handshake: this device has no account to unlock.
TEST_F(LinkScreens, CancelReturnsToTheFirstRegistrationStep) {
    std::unique_ptr<SignedIn> existing = signedInDevice();
    const std::string deviceName(fieldView(app->reg.device_name));
    struct Row {
        const char* name;
        bool failFirst;  // cancel once the handshake has failed, not while it waits
    };
    for (const Row row : {Row{"while waiting", false}, Row{"after a failure", true}}) {
        SCOPED_TRACE(row.name);
        showCode();
        if (row.failFirst) {
            LinkCode typed = parseLinkCode(shownCode()).value();
            typed.words[0] = static_cast<std::uint16_t>((typed.words[0] + 7) % 2048);
            WorkerJob approval;
            approve(approval, *existing, formatLinkCode(typed));
            ASSERT_TRUE(framesUntil([&] { return !app->reg.busy; })) << formatLinkCode(typed);
            joinWorkerThread(approval.thread);
            EXPECT_EQ(app->reg.message, kLinkPeerRejectedSentence);
        }
        fieldSet(app->reg.passphrase, "typed earlier");
        click("Cancel");
        ASSERT_TRUE(framesUntil([&] { return !app->reg.busy; }));
        EXPECT_EQ(app->screen, Screen::registration);
        EXPECT_EQ(app->reg.phase, RegPhase::form);
        EXPECT_EQ(app->reg.mode, RegistrationForm::create);
        EXPECT_EQ(app->reg.message, "");
        EXPECT_EQ(fieldView(app->reg.passphrase), "");
        EXPECT_EQ(fieldView(app->reg.device_name), deviceName);
        EXPECT_FALSE(app->link_present);
        EXPECT_EQ(app->new_device_link.session.scalar, Scalar32{});
        EXPECT_EQ(app->new_device_link.session.channel, 0u);
        EXPECT_EQ(app->new_device_link.cancel.load(), 0);
        app->reg.mode = RegistrationForm::link;
    }
}

TEST_F(LinkScreens, ADeviceThatHasAVaultShowsNoCode) {
    std::filesystem::create_directories(device->home.path + "/.ridaz");
    std::ofstream(device->home.path + "/.ridaz/master.enc") << "x";
    ASSERT_TRUE(devServerClearRequests(server));
    frame();
    click("Show link code");
    EXPECT_EQ(app->reg.phase, RegPhase::form);
    EXPECT_EQ(app->reg.message, kLinkAlreadyHasVault);
    EXPECT_FALSE(app->reg.busy);
    EXPECT_TRUE(devServerRequests(server).value().empty()) << "no channel was opened";
}

TEST_F(LinkScreens, QuitWhileWaitingForTheOtherDeviceDoesNotWaitItOut) {
    showCode();
    ASSERT_TRUE(jobRunning(app->registration_job.job));
    const auto start = std::chrono::steady_clock::now();
    appTeardown(*app);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kHangLimit) << "a hang: the handshake waits ten minutes";
    EXPECT_EQ(jobStatus(app->registration_job.job), JobStatus::failed);
    EXPECT_FALSE(app->link_present) << "the link's key material is wiped at quit";
}

}  // namespace
}  // namespace ridaz::test
