// Device linking against the development server's relay: the channel
// requests, the waits on a test clock, and both devices' jobs, each on a
// thread of its own, or one of them played by the test to show how the other
// meets a peer that misbehaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "account/KeyFiles.hpp"
#include "account/LinkChannel.hpp"
#include "account/LinkCode.hpp"
#include "account/LinkHandshake.hpp"
#include "account/LinkWorkers.hpp"
#include "account/RegistrationWorker.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {
namespace {

// A wall clock that moves only when a wait pauses: each pause moves it by
// `stepMs` and really sleeps a millisecond, so a peer on another thread gets
// on while ten minutes of waiting pass in moments.
struct LinkTestClock {
    // Atomic because the waits of a worker thread move it while the test's thread may read it.
    std::atomic<std::int64_t> now{1765500000000};
    // With the default step the clock moves as far as a wait asks for: 300 ms a pause, so a
    // 90-second wait is over after 300 pauses.
    std::int64_t stepMs = kLinkPollIntervalMs;
    std::atomic<int> pauses{0};
    std::atomic<std::int64_t> askedMs{0};  // the length of the last pause asked for
    // Called on the thread that waits, after the clock and the count have moved. Set it before the
    // wait starts, since it is not guarded.
    std::function<void(int)> onPause;  // told the number of the pause just made

    // The returned clock points back at this object, so the object must outlive every wait that
    // uses it. Tests with threads join them before the clock goes out of scope.
    LinkClock clock() {
        LinkClock c;
        c.context = this;
        c.nowMs = [](void* self) { return static_cast<LinkTestClock*>(self)->now.load(); };
        c.sleepMs = [](void* self, std::int64_t ms) {
            auto* clock = static_cast<LinkTestClock*>(self);
            // The length asked for is recorded but does not set the length of the pause. A test
            // can so check the poll interval while time runs at its own step.
            clock->askedMs = ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock->now += clock->stepMs;
            int count = ++clock->pauses;
            if (clock->onPause) clock->onPause(count);
        };
        return c;
    }
};

// For a side whose peer runs on another thread: a pause moves the clock no
// further than it really slept, so each deadline of the protocol lasts at
// least as long in real time, and a peer held up by a loaded machine still
// answers in time. On the fast clock the waiting side would run out of its
// ninety seconds within a few hundred polls.
struct PeerPacedClock : LinkTestClock {
    // With a step of 1 ms, ninety seconds take 90,000 pauses of at least a real millisecond each.
    PeerPacedClock() { stepMs = 1; }
};

std::string channelPathOf(std::uint32_t channel) { return "/v1/link/channel/" + std::to_string(channel); }

class LinkScenario : public DevServerTest {
protected:
    // Used on the test's thread. The workers get a LinkServer and connect by themselves.
    ApiClient relay;  // the test's own relay client, without a token
    void SetUp() override {
        DevServerTest::SetUp();
        // An ASSERT that fails in the base class returns from that SetUp alone. Without this check
        // the client would be made for a server that may not be running.
        if (HasFatalFailure()) return;
        relay = devServerClient(server, std::nullopt);
    }
    void TearDown() override {
        // The client goes before the base class ends the server. gtest also runs TearDown after a
        // SetUp that failed, so a client that was never set up can arrive here.
        apiClientDeinit(relay);
        DevServerTest::TearDown();
    }

    // Made anew from the running server for each call, since its address and certificate are known
    // only after SetUp.
    LinkServer linkServer() const { return LinkServer{server.baseUrl(), server.certPath()}; }

    std::uint32_t openChannel() {
        // Opens a channel without posting message 0, which `startNewDeviceLink` would do. Tests
        // use it for a channel with no new device behind it.
        HttpResponse opened = openLinkChannel(relay).value();
        EXPECT_EQ(opened.status, 201) << opened.body;
        return parseLinkOpenReply(opened.body).value().channel;
    }

    // `since` is the number of the first message wanted. A refused read and an empty channel both
    // give an empty list, so a caller that must tell them apart passes `status`.
    std::vector<LinkMessage> read(std::uint32_t channel, std::uint64_t since, std::int32_t* status = nullptr) {
        HttpResponse response = pollLinkChannel(relay, channel, since).value();
        if (status) *status = response.status;
        if (response.status != 200) return {};
        return parseLinkMessages(response.body).value();
    }

    // Requests to one channel's path (posts and reads), in the order made.
    std::vector<ServerLogEntry> channelRequests(std::uint32_t channel) {
        // Matching by the start of the path takes in the abort notices as well, whose path is the
        // channel's with "/abort" behind it.
        std::vector<ServerLogEntry> mine;
        std::vector<ServerLogEntry> all = devServerRequests(server).value();
        for (ServerLogEntry& entry : all)
            if (entry.path.starts_with(channelPathOf(channel))) mine.push_back(std::move(entry));
        return mine;
    }
};

// ---- the relay ------------------------------------------------------------------------

TEST_F(LinkScenario, RelayNumbersMessagesByArrivalAndReadsFromAGivenNumber) {
    HttpResponse opened = openLinkChannel(relay).value();
    ASSERT_EQ(opened.status, 201);
    JsonDocument doc = jsonParse(opened.body).value();
    // The names are collected in document order, so the check fails for an additional member as
    // well as for a missing or reordered one.
    std::vector<std::string> members;
    JsonChildren children = jsonMembers(jsonRoot(doc)).value();
    for (JsonMember member : children) members.emplace_back(member.key);
    EXPECT_EQ(members, (std::vector<std::string>{"channel", "expires_in_ms"}));
    LinkOpenReply reply = parseLinkOpenReply(opened.body).value();
    EXPECT_LT(reply.channel, kLinkChannelLimit);
    EXPECT_GT(reply.expiresInMs, kLinkHandshakeWaitMs) << "a channel outlives the longest wait on it";

    for (std::string body : {"aa", "bb", "cc"})
        EXPECT_EQ(linkChannelSend(relay, reply.channel, body).value().status, 201);
    struct Row {
        std::uint64_t since;
        std::vector<std::string> bodies;
    };
    // With three messages numbered 0 to 2, since 3 is the next one to come and 99 lies far beyond.
    // Both give an empty list and not an error.
    const Row rows[] = {{0, {"aa", "bb", "cc"}}, {1, {"bb", "cc"}}, {2, {"cc"}}, {3, {}}, {99, {}}};
    for (const Row& row : rows) {
        std::vector<LinkMessage> messages = read(reply.channel, row.since);
        ASSERT_EQ(messages.size(), row.bodies.size()) << "since " << row.since;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Numbers are absolute and not relative to the read: since 1 gives messages 1 and 2,
            // at positions 0 and 1 of the list.
            EXPECT_EQ(messages[i].idx, row.since + i);
            EXPECT_EQ(messages[i].body, row.bodies[i]);
        }
    }

    std::uint32_t other = openChannel();
    EXPECT_NE(other, reply.channel);
    EXPECT_TRUE(read(other, 0).empty()) << "channels do not share messages";

    abortLinkChannel(relay, reply.channel);
    // The status is needed here, because the empty list alone would look the same as a channel
    // without messages.
    std::int32_t status = 0;
    read(reply.channel, 0, &status);
    EXPECT_EQ(status, 404) << "an aborted channel answers nothing more";
    EXPECT_EQ(linkChannelSend(relay, reply.channel, "dd").value().status, 404);
    abortLinkChannel(relay, reply.channel);  // a second notice is swallowed

    // Relay requests go without a token, and a read asks for any type.
    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    // This goes over the requests of the whole test, so it covers opening, posting, reading and
    // aborting at once.
    for (const ServerLogEntry& entry : log) {
        if (!entry.path.starts_with("/v1/link/")) continue;
        EXPECT_FALSE(entry.header("Authorization")) << entry.method << " " << entry.path;
        if (entry.method == "GET") {
            EXPECT_EQ(entry.header("Accept"), "*/*");
        }
    }
}

TEST_F(LinkScenario, RelayBoundsItsChannels) {
    std::uint32_t channel = openChannel();
    // The limit is inclusive: 16384 characters are taken, one more is answered with 413.
    EXPECT_EQ(linkChannelSend(relay, channel, std::string(16384, 'a')).value().status, 201);
    EXPECT_EQ(linkChannelSend(relay, channel, std::string(16385, 'a')).value().status, 413);
    // The refused long message takes no place. One message is stored, the loop adds 15, and the
    // next one would be the seventeenth.
    for (int i = 1; i < 16; ++i) ASSERT_EQ(linkChannelSend(relay, channel, "ab").value().status, 201) << i;
    EXPECT_EQ(linkChannelSend(relay, channel, "ab").value().status, 409) << "a channel takes 16 messages";
    EXPECT_EQ(read(channel, 0).size(), 16u);

    // The channel is full by now, yet these get 400 and not 409: the shape of a body is judged
    // before the room left in the channel.
    EXPECT_EQ(apiJsonRequest(relay, HttpMethod::POST, channelPathOf(channel), R"({"body":5})", false)->status, 400);
    EXPECT_EQ(apiJsonRequest(relay, HttpMethod::POST, channelPathOf(channel), "not json", false)->status, 400);
    // The remainder keeps the number within the range of valid channels, so the 404 is about an
    // unopened channel and not about a number out of range.
    EXPECT_EQ(linkChannelSend(relay, (channel + 1) % kLinkChannelLimit, "ab").value().status, 404)
        << "a channel nobody opened";
}

TEST_F(LinkScenario, WaitReturnsTheWantedMessageOrNothingAtTheDeadline) {
    std::uint32_t channel = openChannel();
    ASSERT_EQ(linkChannelSend(relay, channel, "m0").value().status, 201);
    ASSERT_EQ(linkChannelSend(relay, channel, "m1").value().status, 201);

    LinkTestClock found;
    // The result has two layers: the outer one says whether the reads worked, the inner one
    // whether the message came before the deadline. Message 0 is on the channel too and must not
    // be returned in place of number 1.
    auto body = waitLinkMessage(relay, channel, 1, found.clock());
    ASSERT_TRUE(body && *body);
    EXPECT_EQ(**body, "m1");
    EXPECT_EQ(found.pauses, 0) << "the first read happens at once";

    // Only other numbers on the channel: read at once, then after every
    // pause of 300 ms, up to and including the read at the 90-second mark.
    // This clock makes each pause take 9 seconds, so the wait ends after ten.
    ASSERT_TRUE(devServerClearRequests(server));
    LinkTestClock waiting;
    // Ten pauses of 9 seconds make 90 seconds. With the read before the first pause that gives
    // eleven reads.
    waiting.stepMs = 9000;
    auto nothing = waitLinkMessage(relay, channel, 2, waiting.clock());
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    // The wait still asks for 300 ms although this clock moves by 9000.
    EXPECT_EQ(waiting.askedMs, 300);
    EXPECT_EQ(waiting.pauses, 10);
    EXPECT_EQ(channelRequests(channel).size(), 11u);

    struct Row {
        const char* name;
        std::uint32_t channel;
        int forcedStatus;  // answered to the read by a test hook; 0: none
    };
    // The neighbour of the open channel, kept within range by the remainder.
    std::uint32_t unknown = (channel + 1) % kLinkChannelLimit;
    const Row rows[] = {{"unknown channel", unknown, 0}, {"server error", channel, 500}};
    for (const Row& row : rows) {
        if (row.forcedStatus != 0) {
            ASSERT_TRUE(devServerHook(server, "GET /v1/link/channel", "status", row.forcedStatus));
        }
        LinkTestClock clock;
        // A read that is answered with an error status ends the wait at once: no pause is made and
        // nothing is tried again. That differs from a missing message, which is waited for.
        auto failed = waitLinkMessage(relay, row.channel, 0, clock.clock());
        ASSERT_FALSE(failed) << row.name;
        EXPECT_EQ(failed.error(), Error::LinkPollFailed) << row.name;
        EXPECT_EQ(clock.pauses, 0) << row.name;
    }
}

// ---- starting a link on the new device --------------------------------------------------

TEST_F(LinkScenario, StartOpensAChannelAndPostsTheFirstMessage) {
    auto session = startNewDeviceLink(relay, systemRandom());
    ASSERT_TRUE(session) << session.error();
    std::vector<LinkMessage> messages = read(session->channel, 0);
    ASSERT_EQ(messages.size(), 1u);
    // The first message can be rebuilt from the session alone, so what the relay stores is
    // compared with it exactly.
    EXPECT_EQ(messages[0].body, linkMessage0(*session));
    // Words are kept as positions in a list of 2048, so 2047 is the highest.
    for (std::uint16_t word : session->words) EXPECT_LT(word, 2048);
    LinkCode shown;
    shown.channel = session->channel;
    shown.words = session->words;
    // The code has to survive being shown and typed in again, as the other device gets it in no
    // other way.
    EXPECT_EQ(parseLinkCode(formatLinkCode(shown)).value(), shown);

    struct Row {
        const char* name;
        const char* endpoint;
        int status;
        std::string_view sentence;
    };
    // The second row has the expected status but a body that is no reply to an open, so it gets a
    // different sentence. In the third the channel is opened and the post of message 0 fails,
    // which the person is told in the same words as a refused open.
    const Row rows[] = {
        {"open refused", "POST /v1/link/open", 503, kLinkServerWouldNotOpen},
        {"open answered with something else", "POST /v1/link/open", 201, kLinkCouldNotStart},
        {"first message refused", "POST /v1/link/channel", 500, kLinkServerWouldNotOpen},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(devServerHook(server, row.endpoint, "status", row.status));
        auto refused = startNewDeviceLink(relay, systemRandom());
        ASSERT_FALSE(refused) << row.name;
        EXPECT_EQ(refused.error(), row.sentence) << row.name;
    }
}

// ---- both devices -----------------------------------------------------------------------

// Counts the wake-ups of the GUI thread.
struct WakeCount {
    // Two worker threads may count at the same time, hence the atomic.
    std::atomic<int> wakes{0};
    Refresh refresh() {
        // The Refresh holds a plain pointer to this counter, so the counter has to outlive the
        // jobs that use it.
        return Refresh{this, [](void* self) { ++static_cast<WakeCount*>(self)->wakes; }};
    }
};

// Fills the secret with rising bytes: 0x30 gives 0x30, 0x31, 0x32 and so on. A swapped, shifted or
// cut-off secret so compares unequal, which a single repeated byte would not show.
AccountSecret secretOf(std::uint8_t first) {
    AccountSecret secret;
    for (std::size_t i = 0; i < secret.size(); ++i) secret.bytes[i] = static_cast<std::uint8_t>(first + i);
    return secret;
}

TEST_F(LinkScenario, TwoDevicesLinkWithTheShownCode) {
    NewDeviceLink link;
    auto session = startNewDeviceLink(relay, systemRandom());
    ASSERT_TRUE(session) << session.error();
    // The session has to be in `link` before the handshake job starts, as the job works from it
    // and writes its results back to the same object.
    link.session = *session;
    LinkCode shown;
    shown.channel = session->channel;
    shown.words = session->words;

    WakeCount wakes;
    WorkerJob registration;
    WorkerJob approve;
    PeerPacedClock newClock;
    PeerPacedClock existingClock;
    // Message 0 is already on the channel from the start of the link, and the relay keeps what is
    // posted. The two jobs may therefore run in any order.
    ASSERT_TRUE(spawnLinkHandshake(registration, link, linkServer(), newClock.clock(), wakes.refresh()));
    ApproveRequest request;
    request.code = formatLinkCode(shown);
    request.username = "brave yellow otter";
    request.secret = secretOf(0x30);
    request.server = linkServer();
    ASSERT_TRUE(spawnApprove(approve, request, existingClock.clock(), systemRandom(), wakes.refresh()));
    // Both threads are joined before any result is read. They also use the clocks and the wake
    // counter of this scope.
    joinWorkerThread(approve.thread);
    joinWorkerThread(registration.thread);

    EXPECT_EQ(jobStatus(approve), JobStatus::done) << approve.error;
    EXPECT_EQ(approve.error, "");
    ASSERT_EQ(jobStatus(registration), JobStatus::done) << registration.error;
    // One wake for each job, so the GUI learns of both ends.
    EXPECT_EQ(wakes.wakes, 2);
    EXPECT_TRUE(link.confirmed);
    EXPECT_TRUE(link.payloadArrived);
    EXPECT_EQ(link.username, "brave yellow otter");
    EXPECT_EQ(link.secret, secretOf(0x30));

    // On the wire: messages 0 to 3, each of its size, and the payload only
    // as ciphertext.
    std::vector<LinkMessage> messages = read(shown.channel, 0);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].body.size(), kLinkMessage0HexSize);
    EXPECT_EQ(messages[1].body.size(), kLinkMessage1HexSize);
    EXPECT_EQ(messages[2].body.size(), kLinkMessage2HexSize);
    // The payload is rebuilt by hand and not with `writeLinkPayload`, so its exact text is fixed
    // here: the two members, their order and the secret as hex.
    std::string payloadHex = hexEncode(bytesOf(R"({"username":"brave yellow otter","account_secret":")" +
                                               hexEncode(secretOf(0x30).bytes) + R"("})"));
    // Encryption keeps the length and adds a tag of 16 bytes, which are 32 hex digits.
    EXPECT_EQ(messages[3].body.size(), payloadHex.size() + 32);
    EXPECT_EQ(messages[3].body.find(hexEncode(secretOf(0x30).bytes)), std::string::npos);
}

// Cheap enough for a sanitised build; what is proven does not depend on it.
constexpr Argon2Params kLinkCheapCost{1, 256, 4};
constexpr std::string_view kLinkPassphrase = "plum orchard 42";

// A device with a home folder of its own.
struct HomeDevice {
    // `home` must stay declared before `vars`: members are initialised in the order of their
    // declaration, and `vars` is built from `home.path`.
    TempDir home;
    FakeEnvironment vars;
    AccountJobContext context;
    explicit HomeDevice(const DevServer& server)
        : vars({{"HOME", home.path}, {"DIZUV_UDODIR_EDE", server.baseUrl()}, {"RUZEV_IZ_IZIR", server.certPath()}}) {
        context.env = vars.env();
        context.cost = kLinkCheapCost;
    }
};

TEST_F(LinkScenario, ALinkedDeviceLogsInToTheSameVaultKey) {
    // The existing device: an account of its own, created as on first run.
    HomeDevice existing(server);
    // This client serves the test and belongs to neither device. It gets the invite that creating
    // an account asks for.
    ApiClient admin = devServerClient(server, std::nullopt);
    HttpResponse invite = apiJsonRequest(admin, HttpMethod::POST, "/test/invite", "{}", false).value();
    ASSERT_EQ(invite.status, 200);
    JsonDocument inviteDoc = jsonParse(invite.body).value();
    RegistrationRequest create;
    create.form = RegistrationForm::create;
    create.passphrase = SecretString(kLinkPassphrase);
    create.invite_code = jsonRequiredBytes(jsonRoot(inviteDoc), "invite_code").value();
    create.device_name = "laptop";
    // Runs on the test's thread and saves the account in the existing device's home, from where
    // the approval reads it below.
    RegistrationResult created = runRegistrationJob(create, existing.context).value();
    ASSERT_EQ(created.status, JobStatus::done) << created.sentence;
    apiClientDeinit(admin);

    // The new device shows a code; the existing one approves it from its
    // saved account, each job on its own thread.
    HomeDevice fresh(server);
    NewDeviceLink link;
    // This client is needed for opening the channel and posting message 0. The handshake job is
    // given the server's address and connects by itself, so the client can go before the job
    // starts.
    ApiClient freshRelay = linkClient(linkServerFrom(fresh.context.env)).value();
    link.session = startNewDeviceLink(freshRelay, systemRandom()).value();
    apiClientDeinit(freshRelay);
    LinkCode shown;
    shown.channel = link.session.channel;
    shown.words = link.session.words;

    // The approval uses what was saved to disk, not the result in memory, so it also shows that
    // the saved account is enough to link another device.
    Config saved = loadConfig(existing.context.env).value().value();
    ApproveRequest approve;
    approve.code = formatLinkCode(shown);
    approve.username = saved.user->username;
    // The config holds the secret as hex text, while the request wants the bytes.
    ASSERT_TRUE(hexDecodeInto(saved.user->account_secret->view(), approve.secret.bytes));
    approve.server = linkServerFrom(existing.context.env);

    WorkerJob registrationSlot;
    WorkerJob approveSlot;
    PeerPacedClock newClock;
    PeerPacedClock existingClock;
    ASSERT_TRUE(spawnLinkHandshake(registrationSlot, link, linkServerFrom(fresh.context.env), newClock.clock(),
                                   Refresh{}));
    ASSERT_TRUE(spawnApprove(approveSlot, approve, existingClock.clock(), systemRandom(), Refresh{}));
    joinWorkerThread(approveSlot.thread);
    joinWorkerThread(registrationSlot.thread);
    ASSERT_EQ(jobStatus(approveSlot), JobStatus::done) << approveSlot.error;
    ASSERT_EQ(jobStatus(registrationSlot), JobStatus::done) << registrationSlot.error;
    ASSERT_TRUE(link.payloadArrived);
    EXPECT_EQ(link.username, created.username);
    EXPECT_EQ(link.secret, created.account_secret);

    // The person types the account password; the new device signs in with
    // what arrived and opens the very vault key of the existing device.
    jobReset(registrationSlot);
    LinkLoginRequest login;
    login.username = link.username;
    login.secret = link.secret;
    login.password = SecretString(kLinkPassphrase);
    // This name is now taken in the account, which one of the failing rows further down relies on.
    login.deviceName = "phone";
    login.server = linkServerFrom(fresh.context.env);
    ASSERT_TRUE(spawnLinkLogin(registrationSlot, link, login, fresh.context));
    joinWorkerThread(registrationSlot.thread);
    ASSERT_EQ(jobStatus(registrationSlot), JobStatus::done) << registrationSlot.error;
    // Each device unlocks from its own home folder. Equal keys mean that both open the same vault
    // and not merely the same account.
    Key32 existingKey = unlockVaultKey(existing.context.env, kLinkPassphrase, kLinkCheapCost).value();
    EXPECT_EQ(unlockVaultKey(fresh.context.env, kLinkPassphrase, kLinkCheapCost).value(), existingKey);
    EXPECT_EQ(link.vaultKey, existingKey) << "the log-in hands back the key the session opens with";
    Config signedIn = loadConfig(fresh.context.env).value().value();
    EXPECT_EQ(signedIn.user->username, created.username);
    EXPECT_EQ(signedIn.user->user_guid, saved.user->user_guid);
    EXPECT_EQ(signedIn.device->device_label, "phone");

    // How a log-in after a link fails, in the person's words.
    HomeDevice wrongPassword(server);
    HomeDevice takenName(server);
    HomeDevice serverTrouble(server);
    struct Row {
        const char* name;
        // A reference, because each row works on a home folder that has to persist, and the last
        // row needs the one that is already signed in.
        HomeDevice& device;
        std::string_view password;
        std::string deviceName;
        int forcedLoginStatus;  // 0: none
        std::string_view sentence;
    };
    // Every row differs from the successful log-in in one respect. The last one uses "phone 2", a
    // name not yet taken, so that the existing vault is the reason it fails and not the device
    // name.
    const Row rows[] = {
        {"wrong account password", wrongPassword, "another meadow 17", "tablet", 0, kLinkWrongPassword},
        {"device name in use", takenName, kLinkPassphrase, "phone", 0, kLinkDeviceNameTaken},
        {"server error", serverTrouble, kLinkPassphrase, "desk", 500, kLinkLoginRejected},
        {"this device has a vault already", fresh, kLinkPassphrase, "phone 2", 0, kLinkAlreadyHasVault},
    };
    for (const Row& row : rows) {
        if (row.forcedLoginStatus != 0) {
            ASSERT_TRUE(devServerHook(server, "POST /v1/auth/login", "status", row.forcedLoginStatus));
        }
        LinkLoginRequest attempt = login;
        // User name, secret and server are kept from the log-in that worked. Whose home folder is
        // used comes from the context and not from the request.
        attempt.password = SecretString(row.password);
        attempt.deviceName = row.deviceName;
        // Called directly on this thread, so the end can be read without a job slot.
        LinkLoginEnd end = regLinkLoginWorker(attempt, row.device.context);
        EXPECT_EQ(end.end.status, JobStatus::failed) << row.name;
        EXPECT_EQ(end.end.sentence, row.sentence) << row.name;
        EXPECT_EQ(end.vaultKey, Key32{}) << row.name;
    }
}

TEST_F(LinkScenario, OneWrongWordFailsOnBothSidesAndNoConfirmTagIsSent) {
    NewDeviceLink link;
    link.session = startNewDeviceLink(relay, systemRandom()).value();
    LinkCode typed;
    typed.channel = link.session.channel;
    typed.words = link.session.words;
    // The next word in the list is always a different one, and the remainder keeps it in range:
    // 2047 becomes 0. The channel stays right, so both devices still meet.
    typed.words[1] = static_cast<std::uint16_t>((typed.words[1] + 1) % 2048);

    WorkerJob registration;
    WorkerJob approve;
    PeerPacedClock newClock;
    PeerPacedClock existingClock;
    ASSERT_TRUE(spawnLinkHandshake(registration, link, linkServer(), newClock.clock(), Refresh{}));
    ApproveRequest request;
    request.code = formatLinkCode(typed);
    request.username = "brave yellow otter";
    request.secret = secretOf(0x30);
    request.server = linkServer();
    ASSERT_TRUE(spawnApprove(approve, request, existingClock.clock(), systemRandom(), Refresh{}));
    // Either side may end first, so both are joined before the first check.
    joinWorkerThread(registration.thread);
    joinWorkerThread(approve.thread);

    EXPECT_EQ(jobStatus(registration), JobStatus::failed);
    // The new device is the one that finds out: the answer in message 1 was made from other words
    // and does not fit its own.
    EXPECT_EQ(registration.error, kLinkPeerRejectedSentence);
    EXPECT_FALSE(link.confirmed);
    EXPECT_FALSE(link.payloadArrived);
    EXPECT_EQ(jobStatus(approve), JobStatus::failed);
    // The new device's abort notice ends the wait of the existing device at
    // its next read, with the sentence of a mismatched code.
    EXPECT_EQ(approve.error, kLinkCodeMismatch);

    // Reads are left out, since their number depends on how the two threads happen to run. The
    // posts have a fixed order.
    std::vector<std::string> posts;
    for (const ServerLogEntry& entry : channelRequests(typed.channel))
        if (entry.method == "POST") posts.push_back(entry.path);
    std::string path = channelPathOf(typed.channel);
    EXPECT_EQ(posts, (std::vector<std::string>{path, path, path + "/abort"}))
        << "messages 0 and 1, then the new device's abort: no message 2";
}

TEST_F(LinkScenario, CancelEndsTheWaitAfterThePauseItWasSetIn) {
    NewDeviceLink link;
    link.session = startNewDeviceLink(relay, systemRandom()).value();
    ASSERT_TRUE(devServerClearRequests(server));
    LinkTestClock clock;
    // The worker is called directly below, so this runs on the same thread, between a pause and
    // the read that would follow it.
    clock.onPause = [&link](int pause) {
        if (pause == 3) link.cancel.store(1, std::memory_order_release);
    };
    LinkHandshakeEnd end = regLinkHandshakeWorker(link.session, linkServer(), link.cancel, clock.clock());
    EXPECT_EQ(end.end.status, JobStatus::failed);
    EXPECT_EQ(end.end.sentence, kLinkCanceled);
    EXPECT_EQ(clock.pauses, 3);
    // One read at once and one after each of the first two pauses make three. The third pause sets
    // the flag, and the fourth read is not made.
    EXPECT_EQ(channelRequests(link.session.channel).size(), 3u) << "no read after the pause in which cancel came";

    // The flag is looked at before the first request and not only between pauses.
    std::atomic<std::uint8_t> preset{1};
    ASSERT_TRUE(devServerClearRequests(server));
    LinkHandshakeEnd early = regLinkHandshakeWorker(link.session, linkServer(), preset, clock.clock());
    EXPECT_EQ(early.end.sentence, kLinkCanceled);
    EXPECT_TRUE(devServerRequests(server).value().empty()) << "a cancel set before the start sends nothing";
}

// The test plays the existing device by hand up to message 3, which each row
// makes from the agreed keys.
TEST_F(LinkScenario, NewDeviceJudgesMessageThreeOfAnExistingDeviceItTrusts) {
    // The payload carries the secret as hex text. The same secret is used in all rows, so those
    // that succeed are checked against `secretOf(0x40)`.
    const std::string secretHexText = hexEncode(secretOf(0x40).bytes);
    auto payloadWith = [&](std::string username) {
        return writeLinkPayload(username, secretHexText);
    };
    auto sealed = [](const LinkKeys& keys, const SecretString& payload) {
        // Room for the ciphertext, which is as long as the payload, and for the 16 bytes of the
        // tag.
        std::vector<std::uint8_t> out(payload.text.size() + 16);
        sealLinkPayload(keys.channel_key, bytesOf(payload.view()), out);
        return out;
    };
    struct Row {
        const char* name;
        // Made late, by a function, because the keys are agreed anew in each run of the loop.
        std::function<std::string(const LinkKeys&)> message3;
        JobStatus status;
        std::string_view sentence;  // when failed
        std::string username;       // when done
    };
    // Two sentences are told apart here. A message with the wrong shape, or one that opens but has
    // a username of more than 96 bytes, is unexpected. One with a good shape that does not open
    // under the agreed key means that the link was not completed. 32 hex digits are 16 bytes, a
    // tag with no ciphertext behind it.
    const std::vector<Row> rows = {
        {"a username of 96 bytes",
         [&](const LinkKeys& k) { return hexEncode(sealed(k, payloadWith(std::string(96, 'u')))); }, JobStatus::done,
         "", std::string(96, 'u')},
        {"a username of 97 bytes",
         [&](const LinkKeys& k) { return hexEncode(sealed(k, payloadWith(std::string(97, 'u')))); }, JobStatus::failed,
         kLinkUnexpectedResponse, ""},
        {"one ciphertext byte changed",
         [&](const LinkKeys& k) {
             std::vector<std::uint8_t> bytes = sealed(k, payloadWith("alice"));
             // Changes a single bit of the ciphertext. The tag covers all of it, so opening must
             // fail and not give a slightly wrong name.
             bytes[3] ^= 0x20;
             return hexEncode(bytes);
         },
         JobStatus::failed, kLinkNotCompleted, ""},
        {"sealed under another key",
         [&](const LinkKeys& k) {
             LinkKeys other;
             // The confirm key comes from the same handshake, so this row shows that the two keys
             // are not interchangeable.
             other.channel_key = k.confirm_key;
             return hexEncode(sealed(other, payloadWith("alice")));
         },
         JobStatus::failed, kLinkNotCompleted, ""},
        {"shorter than a tag and a byte", [](const LinkKeys&) { return std::string(32, '0'); }, JobStatus::failed,
         kLinkUnexpectedResponse, ""},
        {"odd length", [](const LinkKeys&) { return std::string(41, '0'); }, JobStatus::failed, kLinkUnexpectedResponse,
         ""},
        {"not hex", [](const LinkKeys&) { return std::string(40, 'x'); }, JobStatus::failed, kLinkUnexpectedResponse,
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewDeviceLink link;
        link.session = startNewDeviceLink(relay, systemRandom()).value();
        LinkCode code;
        code.channel = link.session.channel;
        code.words = link.session.words;
        // The peer is played on the test's thread, so the worker needs the clock that does not run
        // ahead of real time.
        PeerPacedClock clock;
        LinkHandshakeEnd end;
        std::thread newDevice(
            [&] { end = regLinkHandshakeWorker(link.session, linkServer(), link.cancel, clock.clock()); });

        // The existing device, by hand.
        PeerPacedClock peerClock;
        auto first = waitLinkMessage(relay, code.channel, 0, peerClock.clock()).value();
        // Message 0 is 48 bytes, 96 hex digits: a part of 16 bytes and then one of 32, split again
        // just below.
        std::array<std::uint8_t, 48> opening{};
        ASSERT_TRUE(first && hexDecodeInto(*first, opening));
        std::span<const std::uint8_t, 48> parts(opening);
        LinkResponse response = respondToLink(code, parts.first<16>(), parts.last<32>(), systemRandom()).value();
        std::array<std::uint8_t, 64> reply{};
        // Message 1 is 64 bytes: `yb` in the first 32, the tag in the last 32. The new device
        // reads them by position, so the order is part of the protocol.
        std::copy(response.yb.begin(), response.yb.end(), reply.begin());
        std::copy(response.tag.begin(), response.tag.end(), reply.begin() + 32);
        ASSERT_EQ(linkChannelSend(relay, code.channel, hexEncode(reply)).value().status, 201);
        auto second = waitLinkMessage(relay, code.channel, 2, peerClock.clock()).value();
        ASSERT_TRUE(second);
        // An equal tag shows that both sides came to the same keys. It is also the new device's
        // sign that it accepted message 1, so message 3 may follow.
        EXPECT_EQ(*second, hexEncode(linkConfirmNew(response.keys)));
        ASSERT_EQ(linkChannelSend(relay, code.channel, row.message3(response.keys)).value().status, 201);
        // `end` is written by the other thread and must not be read before the join.
        newDevice.join();

        EXPECT_EQ(end.end.status, row.status);
        // Confirmed also in the rows that fail: the handshake is over before message 3 is judged.
        // A device can thus be confirmed and still have no account.
        EXPECT_TRUE(end.confirmed);
        EXPECT_EQ(end.keys.channel_key, response.keys.channel_key);
        if (row.status == JobStatus::done) {
            ASSERT_TRUE(end.account);
            EXPECT_EQ(end.account->username, row.username);
            EXPECT_EQ(end.account->secret, secretOf(0x40));
        } else {
            EXPECT_EQ(end.end.sentence, row.sentence);
            EXPECT_FALSE(end.account);
        }
    }
}

TEST_F(LinkScenario, NewDeviceRefusesAMalformedFirstAnswerWithoutAnAbort) {
    // A proper answer is 64 bytes, 128 hex digits. This one has the length but not the digits, the
    // next has the digits but is a byte short.
    const std::string notHex(128, 'g');
    const std::string tooShort(126, '0');
    for (const std::string& body : {notHex, tooShort}) {
        NewDeviceLink link;
        link.session = startNewDeviceLink(relay, systemRandom()).value();
        // Posted before the worker starts, so its first read already finds the message and no
        // second thread is needed.
        ASSERT_EQ(linkChannelSend(relay, link.session.channel, body).value().status, 201);
        LinkTestClock clock;
        LinkHandshakeEnd end = regLinkHandshakeWorker(link.session, linkServer(), link.cancel, clock.clock());
        EXPECT_EQ(end.end.sentence, kLinkPeerRejectedSentence) << body;
        std::int32_t status = 0;
        // The two messages are message 0 and the malformed answer. The channel still lists them,
        // as no abort has closed it.
        EXPECT_EQ(read(link.session.channel, 0, &status).size(), 2u) << body;
        EXPECT_EQ(status, 200) << "no abort for a malformed message";
    }
}

TEST_F(LinkScenario, EachSideGivesUpOnASilentPeer) {
    // The existing device never answers: the new device stops at ten minutes.
    {
        NewDeviceLink link;
        link.session = startNewDeviceLink(relay, systemRandom()).value();
        LinkTestClock clock;
        // Ten pauses of a minute reach the ten minutes, which is the count checked below.
        clock.stepMs = 60000;
        LinkHandshakeEnd end = regLinkHandshakeWorker(link.session, linkServer(), link.cancel, clock.clock());
        EXPECT_EQ(end.end.sentence, kLinkOtherDeviceSilent);
        EXPECT_EQ(clock.pauses, 10);
        EXPECT_EQ(clock.askedMs, kLinkPollIntervalMs);
    }
    // No new device ever posted message 0: the existing device stops at 90
    // seconds; there is nothing to abort yet.
    {
        std::uint32_t channel = openChannel();
        LinkCode code;
        code.channel = channel;
        // Any three words will do: without message 0 there is nothing they could be checked
        // against.
        code.words = {1, 2, 3};
        ApproveRequest request;
        request.code = formatLinkCode(code);
        request.username = "alice";
        request.server = linkServer();
        LinkTestClock clock;
        // Three pauses of 30 seconds reach the 90 seconds that the existing device waits for a
        // message.
        clock.stepMs = 30000;
        LinkJobEnd end = approveWorker(request, clock.clock(), systemRandom());
        EXPECT_EQ(end.sentence, kLinkNewDeviceSilent);
        // The sentence is the same as in the next case, so the channel's status is what tells the
        // two apart: 200 here, 404 there.
        std::int32_t status = 0;
        read(channel, 0, &status);
        EXPECT_EQ(status, 200);
    }
    // The new device posts message 0 and never its confirm tag: the existing
    // device stops at 90 seconds and aborts the channel.
    {
        // Starting the link posts message 0, so the existing device gets as far as its own answer
        // before it waits in vain.
        LinkSession session = startNewDeviceLink(relay, systemRandom()).value();
        LinkCode code;
        code.channel = session.channel;
        code.words = session.words;
        ApproveRequest request;
        request.code = formatLinkCode(code);
        request.username = "alice";
        request.server = linkServer();
        LinkTestClock clock;
        clock.stepMs = 30000;
        LinkJobEnd end = approveWorker(request, clock.clock(), systemRandom());
        EXPECT_EQ(end.sentence, kLinkNewDeviceSilent);
        std::int32_t status = 0;
        read(session.channel, 0, &status);
        EXPECT_EQ(status, 404) << "the channel was aborted";
    }
}

TEST_F(LinkScenario, ExistingDeviceRefusesBadCodesAndBadMessages) {
    // A code with two words fails before any request.
    ASSERT_TRUE(devServerClearRequests(server));
    ApproveRequest twoWords;
    // Channel 42 with two words where a code has three. It is refused while being parsed, so no
    // channel has to exist.
    twoWords.code = "42-ocean-table";
    twoWords.server = linkServer();
    LinkTestClock clock;
    LinkJobEnd end = approveWorker(twoWords, clock.clock(), systemRandom());
    EXPECT_EQ(end.status, JobStatus::failed);
    EXPECT_EQ(end.sentence, kLinkCodeNotValid);
    EXPECT_TRUE(devServerRequests(server).value().empty());

    // A first message of the wrong shape reads as a wrong code, without an abort.
    for (const std::string& body : {std::string(94, '0'), std::string(96, 'q')}) {
        // Message 0 has 96 hex digits. The first body is a byte short, the second has the length
        // but is not hex.
        std::uint32_t channel = openChannel();
        ASSERT_EQ(linkChannelSend(relay, channel, body).value().status, 201);
        LinkCode code;
        code.channel = channel;
        code.words = {1, 2, 3};
        ApproveRequest request;
        request.code = formatLinkCode(code);
        request.server = linkServer();
        // The message is already there for the first read, so the clock left over from above can
        // be used again.
        EXPECT_EQ(approveWorker(request, clock.clock(), systemRandom()).sentence, kLinkCodeNotValid) << body;
        std::int32_t status = 0;
        read(channel, 0, &status);
        EXPECT_EQ(status, 200) << body;
    }

    // A confirm tag of the wrong shape or value: abort, and no payload.
    for (const std::string& tag : {std::string(62, '0'), std::string(64, 'z'), std::string(64, '0')}) {
        // The tag is 32 bytes, 64 hex digits. The three are a byte short, not hex, and of the
        // right shape with a wrong value. All must end alike, so the sentence does not tell which
        // check failed.
        LinkSession session = startNewDeviceLink(relay, systemRandom()).value();
        LinkCode code;
        code.channel = session.channel;
        code.words = session.words;
        ApproveRequest request;
        request.code = formatLinkCode(code);
        request.username = "alice";
        request.secret = secretOf(1);
        request.server = linkServer();
        LinkJobEnd result;
        PeerPacedClock existingClock;
        // The existing device runs on a thread of its own, because the test has to answer it
        // between its message 1 and the end of its wait.
        std::thread existing([&] { result = approveWorker(request, existingClock.clock(), systemRandom()); });
        PeerPacedClock waitClock;
        // The tag has to become message 2. Posted before the answer has arrived, it would take
        // number 1 and the existing device would wait for the wrong message.
        auto answer = waitLinkMessage(relay, session.channel, 1, waitClock.clock());
        ASSERT_TRUE(answer && *answer);
        ASSERT_EQ(linkChannelSend(relay, session.channel, tag).value().status, 201);
        // The thread writes `result`, so it is read after the join.
        existing.join();
        EXPECT_EQ(result.sentence, kLinkCodeMismatch) << tag;
        std::int32_t status = 0;
        read(session.channel, 0, &status);
        // The 404 shows that the channel was aborted, which also means that no payload can be
        // picked up from it.
        EXPECT_EQ(status, 404) << tag;
    }
}

}  // namespace
}  // namespace ridaz::test
