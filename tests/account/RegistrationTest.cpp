// Registration: the username words and generator, and what the request
// carries and how its answers are judged (against a canned server; the whole
// registration runs against the development server in the scenarios).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "account/Registration.hpp"
#include "account/UsernameWords.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::kCheapCost;

// The size check must come first: for a minimum of at least 1 it turns away an empty word before
// front() and back(), which are undefined on one. Hyphens are allowed inside a word but not at its
// ends.
bool wordRules(std::string_view word, std::size_t min, std::size_t max) {
    if (word.size() < min || word.size() > max || word.front() == '-' || word.back() == '-') return false;
    return std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

TEST(UsernameWords, TablesKeepTheirSizesAndRules) {
    struct Row {
        const char* name;
        std::vector<std::string_view> words;
        std::size_t min, max, hyphenated;
        std::vector<std::string_view> first, last;
    };
    // The bounds, the hyphen counts and the four words at each end are pinned, so adding or
    // removing a word can require a change here too. A new hyphenated adjective, for instance,
    // makes 91 into 92.
    const Row rows[] = {
        {"adjectives",
         {kUsernameAdjectives.begin(), kUsernameAdjectives.end()},
         3,
         20,
         91,
         {"abundant", "accessible", "accommodative", "accomplished"},
         {"worthy", "young", "youthful", "zippy"}},
        {"animals",
         {kUsernameAnimals.begin(), kUsernameAnimals.end()},
         2,
         13,
         5,
         {"aardvark", "aardwolf", "albatross", "alligator"},
         {"zander", "zebra", "zebu", "zorilla"}},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(std::is_sorted(row.words.begin(), row.words.end())) << row.name;
        // is_sorted accepts equal neighbours, so duplicates need this second check: a set drops
        // them and comes out smaller than the list.
        EXPECT_EQ(std::set<std::string_view>(row.words.begin(), row.words.end()).size(), row.words.size()) << row.name;
        std::size_t hyphenated = 0;
        for (std::string_view word : row.words) {
            EXPECT_TRUE(wordRules(word, row.min, row.max)) << row.name << ": " << word;
            // The comparison adds 1 for a word with a hyphen and 0 for one without, however many
            // hyphens it has.
            hyphenated += word.find('-') != std::string_view::npos;
        }
        EXPECT_EQ(hyphenated, row.hyphenated) << row.name;
        EXPECT_TRUE(std::equal(row.first.begin(), row.first.end(), row.words.begin())) << row.name;
        // The offset of 4 has to match the length of the row's last list. A longer list would make
        // std::equal run past the end of the words.
        EXPECT_TRUE(std::equal(row.last.begin(), row.last.end(), row.words.end() - 4)) << row.name;
    }
}

TEST(UsernameGenerator, SeedsFromSplitMix64) {
    // The seed is passed by reference and stepped: from 0 it becomes the SplitMix64 increment
    // 0x9e3779b97f4a7c15, while the returned value is that state after mixing.
    std::uint64_t seed = 0;
    EXPECT_EQ(splitMix64(seed), 0xe220a8397b1dcdafu);
    EXPECT_EQ(seed, 0x9e3779b97f4a7c15u);
    UsernameGenerator a = usernameGenerator(7);
    UsernameGenerator b = usernameGenerator(7);
    UsernameGenerator c = usernameGenerator(8);
    EXPECT_EQ(nextUsername(a), nextUsername(b)) << "a seed decides the names";
    // After drawing one name each, the two generators must still be in step. This also catches a
    // difference in state that the first name did not show.
    EXPECT_EQ(usernameGeneratorNext(a), usernameGeneratorNext(b));
    EXPECT_NE(usernameGeneratorNext(a), usernameGeneratorNext(c));
}

TEST(UsernameGenerator, UniformDrawsRedrawTheBiasedLowProducts) {
    struct Row {
        const char* name;
        std::uint64_t n;
        std::vector<std::uint64_t> outputs;
        std::uint64_t index;
        std::size_t drawn;
    };
    const std::uint64_t top = ~std::uint64_t{0};
    // The index is the high 64 bits of r times n, and a low half under 2^64 mod n is drawn again.
    // For 960 the largest r gives 960·2^64 - 960, so the high half is 959. For 426 the limit is
    // 10: r = 0 is redrawn, then 2^63 + 1 gives 213·2^64 + 426, whose low half 426 passes with
    // index 213.
    const Row rows[] = {
        // 2^64 mod 960 = 256: r = 0 gives the low product 0 and is redrawn.
        {"960, zero redrawn", 960, {0, top}, 959, 2},
        // r·960 with r = 2^64/960 rounded up lands just above 2^64: low half 704.
        {"960, first of index 1", 960, {19215358410114117}, 1, 1},
        {"426, low products under 10 redrawn", 426, {0, (1ull << 63) + 1}, 213, 2},
        {"426, the largest output", 426, {top}, 425, 1},
    };
    for (const Row& row : rows) {
        std::size_t at = 0;
        // Stands in for the generator with scripted outputs, and at counts how many were taken. A
        // row must list as many outputs as its case draws, since the index is not checked against
        // the end.
        auto next = [&] { return row.outputs[at++]; };
        EXPECT_EQ(uniformIndex(next, row.n), row.index) << row.name;
        EXPECT_EQ(at, row.drawn) << row.name;
    }
}

TEST(UsernameGenerator, NamesAreTwoDifferentAdjectivesAndAnAnimal) {
    std::set<std::string_view> adjectives(kUsernameAdjectives.begin(), kUsernameAdjectives.end());
    std::set<std::string_view> animals(kUsernameAnimals.begin(), kUsernameAnimals.end());
    // 200 seeds with 50 names each make 10000 names. Many draws are needed because a repeated
    // adjective is rare and would hardly show in a few.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        UsernameGenerator generator = usernameGenerator(seed);
        for (int i = 0; i < 50; ++i) {
            std::string name = nextUsername(generator);
            ASSERT_LE(name.size(), kUsernameMaxSize);
            // Exactly two spaces is what makes the slicing below valid, as both searches then find
            // one. Table words hold only letters and hyphens, so a space can only be a separator.
            ASSERT_EQ(std::count(name.begin(), name.end(), ' '), 2) << name;
            std::size_t one = name.find(' ');
            std::size_t two = name.find(' ', one + 1);
            // In "brave jolly otter" the spaces are at 5 and 11, so the parts are 0 to 4, 6 to 10
            // and 12 to 16. The views point into name and are good only for this turn of the loop.
            std::string_view first(name.data(), one);
            std::string_view second(name.data() + one + 1, two - one - 1);
            std::string_view animal(name.data() + two + 1, name.size() - two - 1);
            ASSERT_TRUE(adjectives.count(first) && adjectives.count(second) && animals.count(animal)) << name;
            ASSERT_NE(first, second) << name;
        }
    }
}

// A device with its vault key, registering through a canned server.
struct RegisteringDevice {
    // The members are initialised in this order and depend on it: the environment reads home.path
    // through fake, and the client takes the address of the running server.
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    Key32 mek;

    // Without arguments this registers with no e-mail and no phone. The spaces around the invite
    // code are deliberate, as they would reveal any trimming on the way to the server.
    Result<RegistrationOutcome> registerWith(std::optional<std::string> email = std::nullopt,
                                             std::optional<std::string> phone = std::nullopt,
                                             std::string_view label = "desk") {
        return registerAccount(env, systemRandom(), client, "plum orchard 42", mek, email, phone, " Invite-Code 1 ",
                               label, kCheapCost);
    }
    // access returns 0 when the file exists. The refusal tests use config.json as the sign that a
    // registration has stored something.
    bool configWritten() { return ::access((home.path + "/.ridaz/config.json").c_str(), F_OK) == 0; }
};

TEST(RegisterAccount, SendsTheFilledRequestAndTriesFiveNames) {
    RegisteringDevice d;
    // One 409 for each name the client may try. It must stop by itself after the fifth, and then
    // reports UsernameUnavailable as an error rather than as a rejected outcome.
    for (int i = 0; i < 5; ++i) d.server.reply(409, "taken");
    // The label is "büro" in UTF-8, four characters in five bytes. The escape \xbc ends before the
    // r because r is not a hex digit.
    Result<RegistrationOutcome> outcome = d.registerWith(std::nullopt, "+49 30 1234567", "b\xc3\xbcro");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Error::UsernameUnavailable);
    auto requests = d.server.taken();
    ASSERT_EQ(requests.size(), 5u) << "five names, then it gives up";
    std::set<std::string> names;
    for (const auto& request : requests) {
        EXPECT_EQ(request.requestLine, "POST /v1/auth/user HTTP/1.1");
        names.insert(test::memberText(request.body, "username"));
    }
    EXPECT_EQ(names.size(), 5u) << "each attempt draws a new name";
    EXPECT_FALSE(d.configWritten());

    const std::string& body = requests[0].body;
    EXPECT_EQ(test::memberKeys(body),
              (std::vector<std::string>{"username", "email", "phone", "invite_code", "device_label", "pubkey_sign",
                                        "pubkey_enc", "account_id", "account_salt", "verifier_hash", "wrapped_mek",
                                        "key_epoch", "suite_version"}));
    // A contact detail that was not given is still sent, as null. The comma in the pattern makes
    // sure null is the whole value.
    EXPECT_NE(body.find(R"("email":null,)"), std::string::npos) << body;
    // The phone is sent as the hex of its text with the plus and the spaces kept: 2b for '+', 34
    // 39 for "49", 20 for the space, and so on.
    EXPECT_EQ(test::memberText(body, "phone"), "2b3439203330203132333435363" "7");
    EXPECT_EQ(test::memberText(body, "invite_code"), " Invite-Code 1 ") << "the invite travels as typed";
    EXPECT_EQ(test::memberText(body, "device_label"), "62c3bc726f");
    EXPECT_NE(body.find(R"("key_epoch":0,"suite_version":1})"), std::string::npos) << body;
    std::string username;
    // Turns the hex of the username back into text, two digits per character, so the spaces
    // between its three words can be counted.
    for (std::size_t i = 0; i < test::memberText(body, "username").size(); i += 2)
        username.push_back(static_cast<char>(std::stoi(test::memberText(body, "username").substr(i, 2), nullptr, 16)));
    EXPECT_EQ(std::count(username.begin(), username.end(), ' '), 2) << username;
    for (const char* key : {"pubkey_sign", "pubkey_enc", "account_id", "verifier_hash"}) {
        std::string value = test::memberText(body, key);
        EXPECT_EQ(value.size(), 64u) << key;
        EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    }
    // 32 digits are a salt of 16 bytes, and the 144 below are the 72 bytes of a wrapped key, the
    // same size as in a recovery key.
    EXPECT_EQ(test::memberText(body, "account_salt").size(), 32u);
    EXPECT_EQ(test::memberText(body, "wrapped_mek").size(), 144u);
    EXPECT_EQ(test::memberText(requests[4].body, "account_id"), test::memberText(body, "account_id"))
        << "one account, whatever its name";
}

TEST(RegisterAccount, JudgesTheAnswerBeforeAnythingIsStored) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::optional<std::int32_t> rejected;  // none: an error value
        Error expected;
    };
    // Apart from the account id this is a complete reply. The 64 times 'f' cannot be expected to
    // match a randomly drawn id, so the mismatch alone causes the refusal.
    const std::string otherGuid = test::jsonObjectWith([](JsonWriter& w) {
        test::writeTokens(w);
        jsonKey(w, "user_guid");
        jsonString(w, std::string(64, 'f'));
        jsonKey(w, "device_guid");
        jsonString(w, "device-1");
    });
    // A refusing status becomes an outcome that carries the status and the body to the caller. A
    // 201 whose content cannot be used becomes an error value instead, as there is no server
    // message to pass on.
    const Row rows[] = {
        {"invite refused", 403, "invite used", 403, {}},
        {"server fault", 500, "oops", 500, {}},
        // account.mek is wrapped for the id sent: one filed under another id
        // could never be opened.
        {"account filed under another id", 201, otherGuid, std::nullopt, Error::InvalidResponse},
        {"reply without device", 201, R"({"access_token":"a"})", std::nullopt, Error::MissingField},
    };
    std::set<std::string> accountIds;
    for (const Row& row : rows) {
        RegisteringDevice d;
        d.server.reply(row.status, row.body);
        Result<RegistrationOutcome> outcome = d.registerWith();
        if (row.rejected) {
            ASSERT_TRUE(outcome) << row.name << ": " << errorName(outcome.error());
            EXPECT_EQ(outcome->kind, RegistrationOutcome::Kind::rejected) << row.name;
            EXPECT_EQ(outcome->status, *row.rejected) << row.name;
            EXPECT_EQ(outcome->body, row.body) << row.name;
        } else {
            ASSERT_FALSE(outcome) << row.name;
            EXPECT_EQ(outcome.error(), row.expected) << row.name;
        }
        auto requests = d.server.taken();
        // Only one request is expected, so these answers must not lead to another attempt. Trying
        // a new name is kept for 409.
        ASSERT_EQ(requests.size(), 1u) << row.name;
        accountIds.insert(test::memberText(requests[0].body, "account_id"));
        EXPECT_FALSE(d.configWritten()) << row.name;
    }
    // The ids were collected over the rows, one per registration, so a set as large as the table
    // means that none was used twice.
    EXPECT_EQ(accountIds.size(), std::size(rows)) << "every registration makes its own account id";
}

TEST(RegisterAccount, RefusesContactDetailsBeforeAnyRequest) {
    struct Row {
        const char* name;
        std::optional<std::string> email;
        std::optional<std::string> phone;
        Error expected;
    };
    // The national number lacks the leading plus and country code that "+49 30 1234567" has in the
    // test above. Empty text is given, not absent, and so has an error of its own, unlike
    // std::nullopt.
    const Row rows[] = {
        {"empty e-mail", "", std::nullopt, Error::EmailEmpty},
        {"e-mail without domain", "someone@", std::nullopt, Error::EmailInvalid},
        {"empty phone", std::nullopt, "", Error::PhoneEmpty},
        {"national phone", std::nullopt, "030 1234567", Error::PhoneInvalid},
    };
    for (const Row& row : rows) {
        RegisteringDevice d;
        Result<RegistrationOutcome> outcome = d.registerWith(row.email, row.phone);
        ASSERT_FALSE(outcome) << row.name;
        EXPECT_EQ(outcome.error(), row.expected) << row.name;
        // No reply is queued for these rows, and none is needed: the details are checked before
        // the first request leaves.
        EXPECT_TRUE(d.server.taken().empty()) << row.name;
    }
}

// The sharing keys live only in the index: they are published only once the
// server has stored the index that holds them.
TEST(RegisterAccount, PublishesTheSharingKeysOnlyAfterTheIndexIsStored) {
    struct Row {
        const char* name;
        int indexStatus;
        bool published;
    };
    const Row rows[] = {
        {"index stored", 200, true},
        {"index stored without a body", 204, true},
        {"index refused", 409, false},
        {"server fault", 500, false},
    };
    // Every byte drawn is 0x11, so the account id the reply must name is known.
    RandomSource fixed;
    fixed.fill = [](void*, std::span<std::uint8_t> out) -> Status {
        std::fill(out.begin(), out.end(), std::uint8_t{0x11});
        return {};
    };
    const std::string created = test::jsonObjectWith([](JsonWriter& w) {
        test::writeTokens(w);
        jsonKey(w, "user_guid");
        // 32 drawn bytes of 0x11 read as 64 times '1' in hex. Any other id here would be refused
        // as an account filed under another id.
        jsonString(w, std::string(64, '1'));
        jsonKey(w, "device_guid");
        jsonString(w, "device-1");
    });
    for (const Row& row : rows) {
        RegisteringDevice d;
        // The replies are used in the order they are queued, which fixes the order of the steps:
        // create the account, store the recovery records, store the index, publish the share key.
        // When the index is refused, the fourth reply stays unused.
        d.server.reply(201, created);
        d.server.reply(200, "{}");  // the recovery records
        d.server.reply(row.indexStatus, row.indexStatus == 204 ? "" : "index answer");
        d.server.reply(200, "{}");  // the share key, when it is asked for
        // Calls registerAccount directly because registerWith draws from the system's random
        // source, which would make the account id unknown.
        Result<RegistrationOutcome> outcome = registerAccount(d.env, fixed, d.client, "plum orchard 42", d.mek,
                                                              std::nullopt, std::nullopt, "invite", "desk", kCheapCost);
        ASSERT_TRUE(outcome) << row.name << ": " << errorName(outcome.error());
        EXPECT_EQ(outcome->kind, RegistrationOutcome::Kind::ok) << row.name;
        EXPECT_EQ(outcome->recovery_keys.keys.size(), 3u) << row.name << ": the follow-up failure is not reported";
        std::vector<std::string> lines;
        for (const auto& request : d.server.taken()) lines.push_back(request.requestLine);
        // Exactly one attempt in every row, so a refused index is not sent again during
        // registration.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "PUT /v1/index HTTP/1.1"), 1) << row.name;
        // Counts rather than searches, so publishing twice fails as well as publishing too early.
        // For the statuses 409 and 500 the count must be 0.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "PUT /v1/auth/share-key HTTP/1.1"), row.published ? 1 : 0)
            << row.name;
    }
}

}  // namespace
}  // namespace ridaz
