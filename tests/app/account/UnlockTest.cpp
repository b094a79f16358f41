// The locked screen and the unlock behind it: which key file opens the
// vault and what each failure says, re-authentication after a passphrase
// change elsewhere, the token refresh at unlock and between jobs, and the
// dialog frame by frame (the attempt on a worker, shown from the next frame).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "account/KeyFiles.hpp"
#include "account/Labels.hpp"
#include "app/account/UnlockJob.hpp"
#include "app/account/UnlockScreen.hpp"
#include "app/shell/AppJobs.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz {
namespace {

using test::fixedSecret;
using test::kAccountId;
using test::kCheapCost;

// The tests give these two passphrases to different key files or to different epochs of the
// account, so the one that opens the vault shows which file or epoch was used.
constexpr std::string_view kUnlockPassphrase = "plum orchard 42";
constexpr std::string_view kOtherPassphrase = "quiet harbour 77";
// Divided by 1000 it also serves as a time in seconds, 1'800'000'000, in the tests that feed
// expiries in that unit.
constexpr std::int64_t kNowMs = 1'800'000'000'000;
constexpr std::int64_t kFarFutureMs = 4'000'000'000'000;

// One repeated byte makes a key that a table row can name by a single number, such as 0x51.
Key32 keyOf(std::uint8_t byte) {
    Key32 key;
    key.bytes.fill(byte);
    return key;
}

// A device of an account, with the files the test gives it, talking to the
// fixture's canned server.
struct Device {
    // The order of these members matters: serverUrl reads the fixture's server, vars reads
    // serverUrl and env reads vars, and members are initialised in the order they are declared.
    // The fixture, being first, is also destroyed last.
    test::AppFixture f;
    std::string serverUrl;
    test::FakeEnvironment vars;
    Environment env = vars.env();

    // `url` in place of the canned server's: one that nobody answers.
    explicit Device(std::optional<std::string> url = std::nullopt)
        : serverUrl(url.value_or(f.server.baseUrl())),
          vars{{"HOME", f.home.path}, {"DIZUV_UDODIR_EDE", serverUrl}} {
        // The app and the direct calls below share one environment, so a file written by a helper
        // is the one the dialog's worker and the session code read.
        f.app.vault.env = env;
        f.app.key_cost = kCheapCost;
    }
    ~Device() { joinAllJobs(f.app); }  // every worker ends before the environment goes

    // Writes the config file that the unlock reads. It returns nothing because ASSERT_TRUE needs a
    // void function; a failed assertion leaves this helper only, and the calling test runs on. The
    // default expiry lies far beyond kNowMs, so no refresh falls due unless a test passes a nearer
    // one.
    void saveConfig(std::optional<Config::User> user, bool withDevice = true,
                    std::int64_t accessExpiresAt = kFarFutureMs) {
        Config config;
        config.user = std::move(user);
        if (withDevice) {
            Config::Device device;
            device.user_guid = kAccountId;
            device.device_guid = "device-3";
            device.device_label = "desk";
            device.sign_seed = SecretString(std::string(64, 'd'));
            device.enc_secret = SecretString(std::string(64, '1'));
            device.access_token = SecretString("old-access");
            device.access_expires_at = accessExpiresAt;
            device.refresh_token = SecretString("old-refresh");
            // The refresh token stays valid in every test, which leaves the access token's expiry
            // as the only one that varies.
            device.refresh_expires_at = kFarFutureMs;
            config.device = device;
        }
        // The namespace is spelled out because this member hides the free function of the same
        // name.
        ASSERT_TRUE(ridaz::saveConfig(env, config));
    }
    // The default cost is the same kCheapCost that unlock() passes to runUnlock, which keeps the
    // key derivation quick.
    void writeMaster(std::string_view passphrase, const Key32& mek, const Argon2Params& cost = kCheapCost) {
        ASSERT_TRUE(writeMasterKeyFile(env, systemRandom(), passphrase, mek, cost));
    }
    // account.mek of the signed-in user's account at `epoch`.
    test::ServerAccount writeAccountMek(std::string_view passphrase, std::uint32_t epoch) {
        // The account is built with fixedSecret(), so account.mek opens only for a user whose
        // Account Secret is that same value. The returned account carries the key that the file
        // wraps, for comparison with the opened vault key.
        test::ServerAccount account = test::serverAccount(kAccountId, passphrase, fixedSecret(), epoch);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(ridaz::writeAccountMek(env, AccountMekFile{account.epoch, account.salt, account.wrapped}));
        return account;
    }
    // Runs the attempt directly, without the dialog or its job, at the fixed time kNowMs, so
    // whether a token is due depends only on the saved expiry.
    UnlockOutcome unlock(std::string_view typed) { return runUnlock(env, typed, kCheapCost, kNowMs); }
    // Counts the requests whose first line begins with `line`. The count runs from the start of
    // the test: the refused refresh below reads 1, 1 and then 2 from one device, so expected
    // values are totals, not differences.
    std::size_t requestsTo(std::string_view line) {
        std::size_t n = 0;
        for (const test::CapturedRequest& r : f.server.taken()) n += r.requestLine.rfind(line, 0) == 0;
        return n;
    }
};

// Passing nullopt removes the Account Secret that the signed-in user otherwise has; any other text
// is stored as it is, malformed values included.
Config::User userWithSecret(std::optional<std::string> secretHex) {
    Config::User user = test::signedInUser();
    if (secretHex)
        user.account_secret = SecretString(*secretHex);
    else
        user.account_secret.reset();
    return user;
}

TEST(Unlock, TheKeyFilesDecideWhatOpensAndWhatEachFailureSays) {
    // The digits of the secret that writeAccountMek uses. Cut to 31 they are an odd number, which
    // cannot stand for whole bytes.
    const std::string secretHex = hexEncode(fixedSecret().bytes);
    struct Row {
        const char* name;
        // An empty std::optional<std::string> in a row fills the outer optional and leaves the
        // inner one empty, so those rows save a user who has no secret.
        std::optional<std::optional<std::string>> user;  // none: no user record; inner none: no secret
        bool device, accountMek, master;
        std::string_view typed;
        // The sentence of a row is compared only when this is empty; rows that open leave it
        // blank.
        std::optional<std::uint8_t> opensKey;  // the vault key's byte, or none for a refusal
        std::string_view sentence;
    } rows[] = {
        {"master.enc without an Account Secret", std::optional<std::string>{}, true, false, true, kOtherPassphrase,
         0x51, ""},
        {"master.enc, wrong passphrase", std::optional<std::string>{}, true, false, true, "quiet harbour 78", {},
         kUnlockWrongPassphrase},
        {"an empty passphrase is tried and refused", std::optional<std::string>{}, true, false, true, "", {},
         kUnlockWrongPassphrase},
        {"account.mek with a valid Account Secret", secretHex, true, true, true, kUnlockPassphrase, 0x42, ""},
        {"account.mek refuses master.enc's passphrase without trying master.enc", secretHex, true, true, true,
         kOtherPassphrase, {}, kUnlockWrongPassphrase},
        {"a valid secret without account.mek falls back to master.enc", secretHex, true, false, true,
         kOtherPassphrase, 0x51, ""},
        {"a 31-digit secret uses master.enc", secretHex.substr(0, 31), true, true, true, kOtherPassphrase, 0x51, ""},
        {"a secret that is not hexadecimal uses master.enc", std::string(32, 'x'), true, true, true,
         kOtherPassphrase, 0x51, ""},
        {"a user without a device record", secretHex, false, true, true, kUnlockPassphrase, {}, kUnlockFailed},
        {"no key file at all", std::optional<std::string>{}, true, false, false, kOtherPassphrase, {}, kUnlockFailed},
    };
    for (const Row& row : rows) {
        // A new device for each row, so no key file or config of one row can open the vault in the
        // next.
        Device d;
        std::optional<Config::User> user;
        if (row.user) user = userWithSecret(*row.user);
        d.saveConfig(user, row.device);
        // account.mek opens with one passphrase, master.enc with the other.
        if (row.accountMek) d.writeAccountMek(kUnlockPassphrase, 0);
        // master.enc holds 0x51 and account.mek holds 0x42, so the key byte alone tells which file
        // opened the vault.
        if (row.master) d.writeMaster(kOtherPassphrase, keyOf(0x51));
        UnlockOutcome outcome = d.unlock(row.typed);
        if (row.opensKey) {
            ASSERT_TRUE(outcome.opened) << row.name << ": " << outcome.sentence;
            EXPECT_EQ(outcome.opened->vaultKey, keyOf(*row.opensKey)) << row.name;
            EXPECT_EQ(outcome.opened->config.device->device_guid, "device-3") << row.name;
            // The saved token is far from expiry, so the client must carry it unchanged.
            EXPECT_EQ(*outcome.opened->client.bearerLine, bearerHeader("old-access")) << row.name;
        } else {
            EXPECT_FALSE(outcome.opened) << row.name;
            EXPECT_EQ(outcome.sentence, row.sentence) << row.name;
        }
    }
}


TEST(Unlock, APassphraseChangedElsewhereAsksForTheNewOneAndThenUnlocksWithIt) {
    Device d;
    d.saveConfig(test::signedInUser());
    d.writeAccountMek(kUnlockPassphrase, 2);
    test::ServerAccount changed = test::serverAccount(kAccountId, kOtherPassphrase, fixedSecret(), 3);

    // The old passphrase: the server refuses the re-authentication.
    d.f.server.reply(200, test::accountParamsReply(changed));  // the epoch check
    // Replies are handed out in the order they are queued, and this attempt makes three requests:
    // epoch check, parameters, re-authentication. One reply too few or too many would give the 401
    // to the wrong request.
    d.f.server.reply(200, test::accountParamsReply(changed));  // the re-authentication's own
    d.f.server.reply(401);
    UnlockOutcome old = d.unlock(kUnlockPassphrase);
    EXPECT_FALSE(old.opened);
    EXPECT_EQ(old.sentence, kUnlockChangedElsewhere);
    // Epoch 2 must stay on disk after the refusal, so that the next attempt again finds it
    // different from the server's 3 and re-authenticates.
    EXPECT_EQ(readAccountMek(d.env).value().key_epoch, 2u) << "nothing rewritten";

    // The new one re-authenticates, rewrites account.mek and unlocks.
    d.f.server.reply(200, test::accountParamsReply(changed));
    d.f.server.reply(200, test::accountParamsReply(changed));
    d.f.server.reply(200, test::reauthReply(changed));
    UnlockOutcome fresh = d.unlock(kOtherPassphrase);
    ASSERT_TRUE(fresh.opened) << fresh.sentence;
    // The key comes from the account at epoch 3, not from the file that was on disk when the
    // attempt began.
    EXPECT_EQ(fresh.opened->vaultKey, changed.mek);
    EXPECT_EQ(readAccountMek(d.env).value().key_epoch, 3u);
    EXPECT_EQ(fresh.opened->config.device->access_token.view(), "access-1") << "the re-authentication's tokens";
    // One refused and one accepted.
    EXPECT_EQ(d.requestsTo("POST /v1/auth/reauth"), 2u);
}

TEST(Unlock, OnlyAServerThatAnswersCanEndTheAttemptBeforeTheKeyFiles) {
    struct Row {
        const char* name;
        // For {200, 503} the parameters arrive and the re-authentication itself fails; for {500}
        // the attempt ends at the parameters, so a second reply is not needed.
        std::vector<int> statuses;  // after the epoch check's 200
        std::optional<std::string_view> sentence;  // none: unlocked from the files
    } rows[] = {
        {"the re-authentication's parameters answered 500", {500}, kUnlockNotUpdated},
        {"the re-authentication answered 503", {200, 503}, kUnlockNotUpdated},
        {"the re-authentication's reply is unreadable", {200, 200}, std::nullopt},
    };
    for (const Row& row : rows) {
        Device d;
        d.saveConfig(test::signedInUser());
        // The typed passphrase opens this local file at epoch 2, while the server reports epoch 3.
        // Falling back to the files therefore succeeds with the old key.
        test::ServerAccount current = d.writeAccountMek(kUnlockPassphrase, 2);
        test::ServerAccount changed = test::serverAccount(kAccountId, kOtherPassphrase, fixedSecret(), 3);
        d.f.server.reply(200, test::accountParamsReply(changed));
        // Every 200 carries the parameters. As the answer to the re-authentication, the last one
        // in {200, 200}, that body is the wrong kind and cannot be read.
        for (int status : row.statuses) d.f.server.reply(status, status == 200 ? test::accountParamsReply(changed) : "");
        UnlockOutcome outcome = d.unlock(kUnlockPassphrase);
        if (row.sentence) {
            EXPECT_FALSE(outcome.opened) << row.name;
            EXPECT_EQ(outcome.sentence, *row.sentence) << row.name;
        } else {
            ASSERT_TRUE(outcome.opened) << row.name << ": " << outcome.sentence;
            EXPECT_EQ(outcome.opened->vaultKey, current.mek) << row.name;
        }
    }

    // No server at all: the pre-check and the refresh fail quietly.
    Device offline("http://127.0.0.1:1");
    // The token expired one millisecond ago, so the attempt has a refresh to try as well as the
    // epoch check, and neither may stop the files from opening the vault.
    offline.saveConfig(test::signedInUser(), true, kNowMs - 1);
    test::ServerAccount account = offline.writeAccountMek(kUnlockPassphrase, 0);
    UnlockOutcome outcome = offline.unlock(kUnlockPassphrase);
    ASSERT_TRUE(outcome.opened) << outcome.sentence;
    EXPECT_EQ(outcome.opened->vaultKey, account.mek);
}

// The limit is inclusive: 60,000 ms ahead is due, 60,001 is not. Expiries in seconds are scaled
// first, so 1'800'000'060 becomes 1'800'000'060'000, exactly a minute after kNowMs, and is due.
TEST(TokenRefresh, ATokenExpiringWithinAMinuteIsDue) {
    struct Row {
        const char* name;
        std::int64_t expiresAt;
        bool due;
    } rows[] = {
        {"in exactly 60,000 ms", kNowMs + 60'000, true},
        {"in 60,001 ms", kNowMs + 60'001, false},
        {"expired", kNowMs - 1, true},
        {"a seconds value a minute away", kNowMs / 1000 + 60, true},
        {"a seconds value an hour away", kNowMs / 1000 + 3600, false},
    };
    for (const Row& row : rows) {
        Config config;
        config.device = Config::Device{};
        config.device->access_expires_at = row.expiresAt;
        EXPECT_EQ(tokenRefreshDue(config, kNowMs), row.due) << row.name;
    }
    EXPECT_FALSE(tokenRefreshDue(Config{}, kNowMs)) << "no device, nothing to refresh";
    // The unit is told from the size of the number: a value in seconds is multiplied by 1000, one
    // already in milliseconds is returned as it is.
    EXPECT_EQ(expiryMs(1'700'003'600), 1'700'003'600'000);
    EXPECT_EQ(expiryMs(kNowMs), kNowMs);
}

TEST(TokenRefresh, TheUnlockRefreshesADueTokenAndCarriesTheNewOne) {
    for (std::int64_t in : {60'000, 60'001}) {
        Device d;
        d.saveConfig(userWithSecret(std::nullopt), true, kNowMs + in);
        // Only master.enc is written, so there is no epoch check for account.mek that could use up
        // the reply queued for the refresh.
        d.writeMaster(kUnlockPassphrase, keyOf(0x51));
        d.f.server.reply(200, test::jsonObjectWith([](JsonWriter& w) { test::writeTokens(w); }));
        UnlockOutcome outcome = d.unlock(kUnlockPassphrase);
        ASSERT_TRUE(outcome.opened) << outcome.sentence;
        // The reply is queued in both rounds, but at 60,001 ms it must stay unused and the old
        // token must be carried on.
        const bool due = in == 60'000;
        EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), due ? 1u : 0u) << in;
        EXPECT_EQ(*outcome.opened->client.bearerLine, bearerHeader(due ? "access-1" : "old-access")) << in;
        EXPECT_EQ(outcome.opened->config.device->access_token.view(), due ? "access-1" : "old-access") << in;
    }
}

// A device whose session is open, with the config file the refresh reads.
struct OpenDevice : Device {
    explicit OpenDevice(std::int64_t accessExpiresAt) {
        saveConfig(test::signedInUser(), true, accessExpiresAt);
        // The session opened here carries "session-token" rather than the saved "old-access", so
        // the bearer line shows whether a refresh has reached the session.
        f.openSession();
        f.app.vault.config = loadConfig(env).value().value();
    }
    // A refresh takes two calls: the first starts the job if one is due, the second takes its
    // result once the worker has ended. When nothing is due, the round sends nothing.
    void refreshRound(std::int64_t nowMs) {
        keepSessionFresh(f.app, nowMs);
        test::AppFixture::waitEnded(f.app.token_job);
        keepSessionFresh(f.app, nowMs);  // takes the end
    }
};

TEST(TokenRefresh, BetweenJobsADueTokenIsRefreshedAndTheSessionCarriesIt) {
    OpenDevice d(kNowMs + 30'000);
    {
        // Marks the sync job as running for this block only. The token is already due, 30,000 ms
        // being inside the one-minute margin, so the running job is what holds the refresh back.
        test::RunningFor sync(d.f.app.vault.sync.job);
        keepSessionFresh(d.f.app, kNowMs);
        EXPECT_EQ(jobStatus(d.f.app.token_job), JobStatus::idle) << "not while a job uses the session";
    }
    d.f.server.reply(200, test::jsonObjectWith([](JsonWriter& w) { test::writeTokens(w); }));
    d.refreshRound(kNowMs);
    EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 1u);
    EXPECT_EQ(*d.f.app.vault.session->client.bearerLine, bearerHeader("access-1"));
    EXPECT_EQ(d.f.app.vault.config->device->access_token.view(), "access-1");
    EXPECT_EQ(jobStatus(d.f.app.token_job), JobStatus::idle);
}

TEST(TokenRefresh, ARefusedRefreshWaitsBeforeTheNextTry) {
    OpenDevice d(kNowMs + 30'000);
    d.f.server.reply(401);
    d.refreshRound(kNowMs);
    EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 1u);
    // A refusal leaves the session with the token it had.
    EXPECT_EQ(*d.f.app.vault.session->client.bearerLine, bearerHeader("session-token"));
    d.refreshRound(kNowMs + 29'999);
    EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 1u) << "not every frame";
    // The wait after a failure is 30,000 ms, counted here from kNowMs: one millisecond less sends
    // nothing, the full wait sends the second request.
    d.refreshRound(kNowMs + 30'000);
    EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 2u);
}

// A server whose tokens last less than the margin hands out tokens that are
// due at once: the next refresh comes at half the new token's life, counted
// from when the refresh went out, so a refresh taken late does not hold back
// the next; never sooner than a second, and a server that hands out expired
// tokens is asked again only after the retry wait.
TEST(TokenRefresh, AShortLivedTokenIsRefreshedAgainBeforeItExpires) {
    // Half of 4,000 gives 2,000. Taken at 5,000, that moment has passed, so the next refresh goes
    // out at once. Half of 1,000 would be 500 and is raised to 1,000. A life of -5,000 falls back
    // to the 30,000 wait.
    struct Row {
        const char* name;
        std::int64_t lifeMs;     // of the token the first refresh brings
        std::int64_t takenAtMs;  // when the frame takes the refresh's end
        std::int64_t nextMs;     // when the next refresh goes out
    } rows[] = {
        {"four seconds", 4'000, 0, 2'000},
        {"four seconds, taken late", 4'000, 5'000, 5'000},
        {"one second", 1'000, 0, 1'000},
        {"expired on arrival", -5'000, 0, 30'000},
    };
    for (const Row& row : rows) {
        OpenDevice d(kNowMs + 30'000);
        const std::string reply = test::jsonObjectWith([&](JsonWriter& w) {
            jsonKey(w, "access_token");
            jsonString(w, "access-1");
            jsonKey(w, "access_expires_at");
            // The server's expiry is in seconds; the lives in the table are whole seconds, so the
            // division loses nothing.
            jsonInt(w, (kNowMs + row.lifeMs) / 1000);
            jsonKey(w, "refresh_token");
            jsonString(w, "refresh-1");
            jsonKey(w, "refresh_expires_at");
            jsonInt(w, kNowMs / 1000 + 86'400);
        });
        d.f.server.reply(200, reply);
        // Not refreshRound, which would take the end at kNowMs; here the end must stay untaken
        // until takenAtMs.
        keepSessionFresh(d.f.app, kNowMs);
        test::AppFixture::waitEnded(d.f.app.token_job);
        d.f.server.reply(200, reply);
        // Left out when the end is taken late: there the next refresh is due in the very round
        // that takes the first, so no quiet time lies between them.
        if (row.nextMs > row.takenAtMs) {
            d.refreshRound(kNowMs + row.takenAtMs);
            d.refreshRound(kNowMs + row.nextMs - 1);
            EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 1u) << row.name;
        }
        d.refreshRound(kNowMs + row.nextMs);
        EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 2u) << row.name;
    }
}

TEST(TokenRefresh, AFailedIndexLoadGetsOneRefreshEvenBeforeTheTokenIsDue) {
    OpenDevice d(kFarFutureMs);
    d.f.server.reply(401);  // the index load, refused
    startIndexWorker(d.f.app);
    test::AppFixture::settle(d.f.app.vault.indexJob);
    // The rest of the test depends on this failure, because the token itself is nowhere near
    // expiry.
    ASSERT_EQ(jobStatus(d.f.app.vault.indexJob), JobStatus::failed);
    d.f.server.reply(200, test::jsonObjectWith([](JsonWriter& w) { test::writeTokens(w); }));
    d.refreshRound(kNowMs);
    d.refreshRound(kNowMs + 1'000);
    EXPECT_EQ(d.requestsTo("POST /v1/auth/session/refresh"), 1u) << "once for that failure";
    EXPECT_EQ(*d.f.app.vault.session->client.bearerLine, bearerHeader("access-1"));
}

// The dialog on the scripted backend, with the attempt's steps taken in
// the action tail as the frame takes them.
struct LockedScreen : Device {
    // The driver keeps callbacks that capture this object, so it must stay where it was built. The
    // end of an attempt is collected after drawing, which is why a result is first seen one frame
    // later.
    test::ScreenDriver screen{f,
                              [this] {
                                  renderLockedBackdrop(f.app);
                                  renderUnlockModal(f.app);
                              },
                              [this] { collectUnlock(f.app); }};
};

TEST(Unlock, AnAdoptedSessionHoldsTheOnlyCopyOfTheVaultKey) {
    test::AppFixture f;
    OpenedSession opened;
    opened.vaultKey = keyOf(0x5A);
    opened.client = apiClientInit(f.server.baseUrl(), std::nullopt, "session-token").value();
    adoptOpenedSession(f.app, std::move(opened));
    // Adopting the session starts an index load; it has to end here because this test uses the
    // bare fixture, without Device's joining destructor.
    test::AppFixture::settle(f.app.vault.indexJob);
    ASSERT_TRUE(sessionOpen(f.app));
    EXPECT_EQ(f.app.vault.session->vaultKey, keyOf(0x5A));
    // Read after the std::move because moving an array of bytes only copies it; the key would
    // still be here had the adoption not cleared it.
    EXPECT_EQ(opened.vaultKey, Key32{}) << "the hand-over copy is wiped";
}

TEST(UnlockScreen, ShowsTheDialogWithALineKeptForTheSentence) {
    LockedScreen s;
    s.saveConfig(userWithSecret(std::nullopt));
    s.screen.frames(2);  // a floating window shows from its second frame
    // The single blank is the label that holds the sentence's line open while there is no error.
    for (std::string_view text : {"Unlock vault", "Enter your passphrase to open the vault.", "Quit", "Unlock", " "})
        EXPECT_TRUE(s.screen.shows(text)) << text;
    EXPECT_NE(s.screen.find("TextEntry"), nullptr);
    s.screen.click("Label", "Quit");
    EXPECT_TRUE(s.f.app.quit_requested);
}

TEST(UnlockScreen, TheAttemptRunsOnAWorkerAndShowsFromTheNextFrame) {
    LockedScreen s;
    s.saveConfig(userWithSecret(std::nullopt));
    // With account.mek the attempt first asks the server for the key epoch,
    // and the server holds its answer while the frames are looked at.
    s.writeAccountMek(kUnlockPassphrase, 0);
    s.writeMaster(kUnlockPassphrase, keyOf(0x51));
    s.screen.frames(2);
    s.screen.typeInto(0, "plum orchard 43");
    EXPECT_EQ(fieldView(s.f.app.unlock_passphrase), "plum orchard 43");
    {
        // Without the held answer the worker could finish before the frames are checked. The hold
        // ends with this block, before the wait for the job.
        test::HeldAnswers held(s.f.server);
        s.screen.click("Label", "Unlock");
        ASSERT_TRUE(unlockRunning(s.f.app)) << "started in the click's frame";
        s.screen.frame();
        EXPECT_TRUE(unlockRunning(s.f.app));
        EXPECT_TRUE(s.screen.shows("Unlocking\u2026"));
        // The text is matched whole, otherwise "Unlocking…" would count as "Unlock".
        EXPECT_FALSE(s.screen.shows("Unlock"));
    }
    test::AppFixture::waitEnded(s.f.app.unlock_job.job);
    // The first frame collects the outcome after drawing, the second draws the sentence.
    s.screen.frames(2);
    EXPECT_EQ(s.f.app.unlock_error, kUnlockWrongPassphrase);
    EXPECT_TRUE(s.screen.shows("Wrong passphrase."));
    EXPECT_EQ(fieldView(s.f.app.unlock_passphrase), "plum orchard 43") << "kept for another try";
    EXPECT_FALSE(sessionOpen(s.f.app));
}

TEST(UnlockScreen, EnterUnlocksLikeTheButtonAndLeavesNothingOfThePassphrase) {
    LockedScreen s;
    s.saveConfig(userWithSecret(std::nullopt));
    s.writeMaster(kUnlockPassphrase, keyOf(0x51));
    // An error left from an earlier try, so the check below shows that a successful unlock clears
    // it.
    s.f.app.unlock_error = kUnlockWrongPassphrase;
    s.screen.frames(2);
    s.screen.typeInto(0, kUnlockPassphrase);
    s.screen.key(vodi::Key::enter);
    test::AppFixture::waitEnded(s.f.app.unlock_job.job);
    s.screen.frame();
    ASSERT_TRUE(sessionOpen(s.f.app));
    EXPECT_EQ(s.f.app.vault.session->vaultKey, keyOf(0x51));
    EXPECT_TRUE(s.f.app.unlock_error.empty());
    // Goes through the whole buffer, not just the visible text, so characters left behind a
    // terminator would be found.
    for (char c : s.f.app.unlock_passphrase) ASSERT_EQ(c, '\0');
    // Compared with idle rather than running, since the load may already have ended by now.
    EXPECT_NE(jobStatus(s.f.app.vault.indexJob), JobStatus::idle) << "the index load started";
    // The test never sets the app's config itself; it must arrive with the opened session.
    ASSERT_TRUE(s.f.app.vault.config);
    EXPECT_EQ(s.f.app.vault.config->device->device_guid, "device-3");
}

}  // namespace
}  // namespace ridaz
