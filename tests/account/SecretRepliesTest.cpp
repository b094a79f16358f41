// Replies that carry session tokens: what a device would store from them is
// bounded, and their bodies are wiped however the reading ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "account/LogIn.hpp"
#include "account/Reauthentication.hpp"
#include "account/RecoveryKeys.hpp"
#include "account/Registration.hpp"
#include "account/SessionRecords.hpp"
#include "tests/account/AccountServerReplies.hpp"

namespace ridaz {
namespace {

// Every member any of the readers below needs, with the token and ids given.
std::string replyWith(std::string_view accessToken, std::string_view deviceGuid, std::string_view userGuid = "u-1") {
    return test::jsonObjectWith([&](JsonWriter& w) {
        jsonKey(w, "access_token");
        jsonString(w, accessToken);
        jsonKey(w, "access_expires_at");
        jsonInt(w, 1700003600);
        jsonKey(w, "refresh_token");
        jsonString(w, "refresh-1");
        jsonKey(w, "refresh_expires_at");
        jsonInt(w, 1702592000);
        jsonKey(w, "device_guid");
        jsonString(w, deviceGuid);
        jsonKey(w, "user_guid");
        jsonString(w, userGuid);
        jsonKey(w, "account_id");
        jsonString(w, "a-1");
        jsonKey(w, "wrapped_mek");
        jsonString(w, "00");
        jsonKey(w, "key_epoch");
        jsonInt(w, 1);
    });
}

// Each reader of a token-carrying reply, as "did it read the body".
struct Reader {
    // The two flags say which members a reader looks at. The tests use them to decide whether an
    // oversized token or device id has to be refused, so they must be kept in step with the
    // readers.
    const char* name;
    bool readsTokens;
    bool readsDeviceId;
    // The body is passed as a changeable string because the reader wipes it in place.
    std::function<Status(std::string&)> read;
};

// Keeps the error and drops the value, so parsers with different result types fit the one function
// type in the table.
template <class T>
Status asStatus(const Result<T>& result) {
    if (!result) return fail(result.error());
    return {};
}

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"log-in", true, true, [](std::string& b) { return asStatus(parseLoginReply(b)); }},
        {"registration", true, true, [](std::string& b) { return asStatus(parseRegistrationReply(b)); }},
        {"recovery log-in", false, false, [](std::string& b) { return asStatus(parseRecoveryLoginReply(b)); }},
        {"recovery reset", true, true, [](std::string& b) { return asStatus(parseRecoveryResetReply(b)); }},
        {"re-authentication", true, false, [](std::string& b) { return asStatus(parseReauthReply(b)); }},
        {"session refresh", true, false,
         [](std::string& b) {
             // This reader calls the token parser through the general wrapper for secret replies.
             // The macro returns early with the parser's error, and an empty status means the
             // tokens were read.
             return readSecretReply(b, [](JsonRef root) -> Status {
                 RIDAZ_TRY(parseSessionTokens(root));
                 return {};
             });
         }},
    };
    return all;
}

// Emptying a string sets its length and can leave the old characters in the buffer. The check
// therefore goes through the whole capacity and wants zeros there as well as a length of zero.
bool wiped(const std::string& body) {
    const char* bytes = body.data();
    return body.empty() && std::all_of(bytes, bytes + body.capacity(), [](char c) { return c == 0; });
}

TEST(SecretReplies, BodiesAreWipedWhateverTheOutcome) {
    const std::string good = replyWith("access-1", "device-7");
    struct Body {
        const char* name;
        std::string text;
        bool good;
        // False by default, so the ordinary rows can leave it out.
        bool tooLongToken = false;
    };
    // The bodies fail at different depths: "cut short" lacks just the closing brace, the next is
    // valid JSON of the wrong kind, and the one after that is a good object followed by more text.
    // Wiping must not depend on how far the reading came.
    const std::vector<Body> bodies = {
        {"good", good, true},
        {"cut short", good.substr(0, good.size() - 1), false},
        {"not an object", "[\"access-1\"]", false},
        {"garbage after the value", good + " x", false},
        {"a member missing", R"({"access_token":"access-1"})", false},
        {"a token too long", replyWith(std::string(kSessionTokenMaxSize + 1, 't'), "device-7"), false, true},
    };
    for (const Reader& reader : readers()) {
        for (const Body& b : bodies) {
            // A fresh copy for each pair, since the reader empties what it is given and the next
            // reader needs the same text.
            std::string body = b.text;
            Status read = reader.read(body);
            // The recovery log-in is the one reader without tokens, so it alone accepts the body
            // with the long token. Of the 36 pairs, 7 are readable: six readers with the good
            // body, and that one.
            const bool readable = b.good || (b.tooLongToken && !reader.readsTokens);
            EXPECT_EQ(read.has_value(), readable) << reader.name << ", " << b.name;
            EXPECT_TRUE(wiped(body)) << reader.name << ", " << b.name;
        }
    }
}

TEST(SecretReplies, StoredValuesAreBounded) {
    struct Row {
        const char* name;
        std::string body;
        std::optional<Error> expected;
    };
    // The limits are inclusive: a token or id of exactly the maximum size is read, and one more
    // byte is refused.
    const std::vector<Row> rows = {
        {"longest token and ids", replyWith(std::string(kSessionTokenMaxSize, 't'), std::string(kDeviceGuidMaxSize, 'd'),
                                            std::string(kAccountIdMaxSize, 'u')),
         std::nullopt},
        {"token of 70,000 bytes", replyWith(std::string(70000, 't'), "device-7"), Error::InvalidResponse},
        {"token one byte too long", replyWith(std::string(kSessionTokenMaxSize + 1, 't'), "device-7"),
         Error::InvalidResponse},
        {"device id one byte too long", replyWith("access-1", std::string(kDeviceGuidMaxSize + 1, 'd')),
         Error::InvalidResponse},
    };
    for (const Row& row : rows) {
        for (const Reader& reader : readers()) {
            if (!reader.readsTokens) continue;
            std::string body = row.body;
            Status read = reader.read(body);
            if (!row.expected) {
                // The message, with its call for the error, is evaluated only when the expectation
                // fails, so a successful read is never asked for an error.
                EXPECT_TRUE(read) << reader.name << ", " << row.name << ": " << errorName(read.error());
                continue;
            }
            // The row's name takes part in the logic. Re-authentication and session refresh do not
            // look at the device id, so rows whose name starts with "device" are skipped for them;
            // renaming such a row would change what is tested.
            if (std::string_view(row.name).starts_with("device") && !reader.readsDeviceId) continue;
            ASSERT_FALSE(read) << reader.name << ", " << row.name;
            EXPECT_EQ(read.error(), *row.expected) << reader.name << ", " << row.name;
        }
    }
    // The user id shares its limit with account ids, so one byte above that limit has to fail even
    // though the token and the device id are fine.
    std::string longUser = replyWith("access-1", "device-7", std::string(kAccountIdMaxSize + 1, 'u'));
    Result<RegistrationReply> registered = parseRegistrationReply(longUser);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), Error::InvalidResponse) << "the user id a registration stores is bounded too";
}

}  // namespace
}  // namespace ridaz
