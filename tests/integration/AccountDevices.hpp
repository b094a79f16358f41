// Devices with their own home folders for account scenarios against the
// development server, the first-run forms they fill in, and readers for the
// JSON bodies the server's request log keeps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/KeyFiles.hpp"
#include "account/LogIn.hpp"
#include "account/RegistrationWorker.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {

// The cheap key cost (kCheapCost) and the JSON member reader come from the
// account tests' replies: a batched compile may bring both headers together.
inline constexpr std::string_view kPassphrase = "plum orchard 42";

inline std::string textOfHex(std::string_view hex) {
    auto bytes = hexDecode(hex);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<not hex>");
}

// One member of a JSON object as text; "<null>" for null, "<missing>" when absent.
inline std::string member(std::string_view json, std::string_view key) {
    // Strings and integers come back in the same form, so the number 7 and the string 7 both read
    // as 7; an object or array gets the last marker.
    auto doc = jsonParse(json);
    if (!doc) return "<bad json>";
    auto value = jsonFind(jsonRoot(*doc), key);
    if (!value) return "<missing>";
    if (jsonIsNull(*value)) return "<null>";
    if (auto text = jsonAsBytes(*value)) return *text;
    if (auto number = jsonAsInt(*value)) return std::to_string(*number);
    return "<other>";
}

inline bool isLowerHexText(std::string_view text) {
    // The empty string has no wrong digit, so it must be turned down on its own.
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A device with its own home folder that talks to the development server.
struct Device {
    // Declared first and so removed last, after the environment and context built on its path.
    TempDir home;
    std::unique_ptr<FakeEnvironment> fake;
    AccountJobContext context;

    explicit Device(const DevServer& server) {
        // A HOME of its own keeps each device's files apart within one process. The base URL and
        // certificate path are read here, so the server has to be started before a Device is made.
        fake = std::make_unique<FakeEnvironment>(std::initializer_list<std::pair<std::string, std::string>>{
            {"HOME", home.path}, {"DIZUV_UDODIR_EDE", server.baseUrl()}, {"RUZEV_IZ_IZIR", server.certPath()}});
        context.env = fake->env();
        context.cost = kCheapCost;
    }
    RegistrationResult run(const RegistrationRequest& request) {
        // The job may return no result; require guards the dereference below against an empty
        // optional.
        std::optional<RegistrationResult> result = runRegistrationJob(request, context);
        require(result.has_value(), "the scenarios use the create, log-in and recover forms");
        return std::move(*result);
    }
    Key32 vaultKey(std::string_view passphrase) { return unlockVaultKey(context.env, passphrase, kCheapCost).value(); }
    // Loads the config again at each call. The first value() unwraps the load and the second the
    // config itself, so the device must have run a form before.
    Config config() { return loadConfig(context.env).value().value(); }
};

inline RegistrationRequest createForm(std::string invite, std::string device = "laptop") {
    RegistrationRequest request;
    request.form = RegistrationForm::create;
    request.passphrase = SecretString(kPassphrase);
    request.invite_code = std::move(invite);
    request.device_name = std::move(device);
    request.email = "  ada@example.org\t";
    return request;
}

inline RegistrationRequest logInForm(std::string username, std::string words, std::string device,
                              std::string_view passphrase = kPassphrase) {
    RegistrationRequest request;
    request.form = RegistrationForm::log_in;
    request.passphrase = SecretString(passphrase);
    request.username = std::move(username);
    // For a log-in these are the words of the account secret, as wordsOf spells them; recoverForm
    // puts a recovery phrase in the same field.
    request.words = SecretString(words);
    request.device_name = std::move(device);
    return request;
}

// The default passphrase differs from kPassphrase, since a recovery sets a new one; vaultKey needs
// that one afterwards.
inline RegistrationRequest recoverForm(std::string username, std::string_view phrase, std::string device,
                                std::string_view passphrase = "fresh meadow 77") {
    RegistrationRequest request;
    request.form = RegistrationForm::recover;
    request.passphrase = SecretString(passphrase);
    request.username = std::move(username);
    request.words = SecretString(phrase);
    request.device_name = std::move(device);
    return request;
}

inline std::string wordsOf(const AccountSecret& secret) {
    // The words are written to this local buffer and copied into the returned string before it
    // goes out of scope.
    std::array<char, kPhraseMaxSize> buffer{};
    return std::string(secretToWords(secret, buffer));
}

class AccountScenario : public ::testing::Test {
protected:
    TempDir dataDir;
    DevServer server;
    // If the start fails, gtest skips the test body but still calls TearDown, so devServerStop
    // runs in that case as well.
    void SetUp() override { ASSERT_TRUE(devServerStart(server, dataDir.path + "/server")); }
    void TearDown() override { devServerStop(server); }

    std::string newInvite() {
        ApiClient admin = devServerClient(server, std::nullopt);
        HttpResponse response = apiJsonRequest(admin, HttpMethod::POST, "/test/invite", "{}", false).value();
        EXPECT_EQ(response.status, 200);
        return member(response.body, "invite_code");
    }
    // Matches method and path exactly and keeps the log's order. Requests from before the last
    // devServerClearRequests are gone, so a test that counts its own requests clears the log
    // first.
    std::vector<ServerLogEntry> requestsTo(std::string_view method, std::string_view path) {
        std::vector<ServerLogEntry> found;
        std::vector<ServerLogEntry> all = devServerRequests(server).value();
        for (ServerLogEntry& entry : all)
            if (entry.method == method && entry.path == path) found.push_back(std::move(entry));
        return found;
    }
    // Registers a new account on `device` and checks that it went through.
    RegistrationResult createAccount(Device& device) {
        RegistrationResult created = device.run(createForm(newInvite()));
        // EXPECT and not ASSERT, because ASSERT only works in functions that return void; a failed
        // registration is therefore still returned to the caller.
        EXPECT_EQ(created.status, JobStatus::done) << created.sentence;
        return created;
    }
};

}  // namespace ridaz::test
