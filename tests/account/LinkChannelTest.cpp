// Reading the relay's replies. The requests themselves run against the
// development server in the integration scenarios.
#include <gtest/gtest.h>

#include <optional>

#include "account/LinkChannel.hpp"

namespace ridaz {
namespace {

// A reply needs both members, once each and with the right type. Unknown members are passed over,
// but a repeated known one is an error and does not let the last value win.
TEST(LinkOpenReply, ReadsChannelAndExpiryAndSkipsUnknownMembers) {
    struct Row {
        const char* name;
        const char* json;
        std::optional<Error> expected;  // none: channel 42 read
    };
    // Out-of-range numbers share UnexpectedToken with wrong types: 4294967296 is 2^32, one more
    // than 32 bits hold. Text that breaks off midway gets UnexpectedEndOfInput instead.
    const Row rows[] = {
        {"both members", R"({"channel":42,"expires_in_ms":600000})", std::nullopt},
        // Like every other reply the client reads: a server that adds a
        // member must not break linking.
        {"an unknown member", R"({"channel":42,"relay":"eu-1","expires_in_ms":600000})", std::nullopt},
        {"channel missing", R"({"expires_in_ms":600000})", Error::MissingField},
        {"expiry missing", R"({"channel":42})", Error::MissingField},
        {"channel twice", R"({"channel":42,"channel":43,"expires_in_ms":1})", Error::DuplicateField},
        {"channel as text", R"({"channel":"42","expires_in_ms":1})", Error::UnexpectedToken},
        {"channel negative", R"({"channel":-1,"expires_in_ms":1})", Error::UnexpectedToken},
        {"channel beyond 32 bits", R"({"channel":4294967296,"expires_in_ms":1})", Error::UnexpectedToken},
        {"expiry as text", R"({"channel":42,"expires_in_ms":"soon"})", Error::UnexpectedToken},
        {"not an object", R"([42])", Error::UnexpectedToken},
        {"not JSON", R"({"channel":)", Error::UnexpectedEndOfInput},
    };
    for (const Row& row : rows) {
        auto reply = parseLinkOpenReply(row.json);
        if (!row.expected) {
            // gtest evaluates the streamed message only when the assertion fails, so error() is
            // not read from a successful reply.
            ASSERT_TRUE(reply) << row.name << ": " << errorName(reply.error());
            EXPECT_EQ(reply->channel, 42u) << row.name;
            EXPECT_EQ(reply->expiresInMs, 600000) << row.name;
            continue;
        }
        ASSERT_FALSE(reply) << row.name;
        EXPECT_EQ(reply.error(), *row.expected) << row.name << ": got " << errorName(reply.error());
    }
    // 4294967295 is 2^32 - 1, the largest value accepted, next to the refused 2^32 in the table.
    // An expiry of 0 is also read without complaint.
    EXPECT_EQ(parseLinkOpenReply(R"({"channel":4294967295,"expires_in_ms":0})").value().channel, 4294967295u)
        << "the reader takes any 32-bit number; the caller refuses channels of 10000 and more";
}

TEST(LinkMessages, ReadsEveryElementWithBothMembers) {
    // The second element has its members in reverse order plus an unknown one, and idx jumps from
    // 1 to 3: order is free, and gaps are neither refused nor renumbered.
    auto messages = parseLinkMessages(R"({"messages":[{"idx":1,"body":"ab"},{"body":"cd","idx":3,"x":0}]})");
    ASSERT_TRUE(messages);
    // Stops here on a wrong count, since the indexing below is unchecked.
    ASSERT_EQ(messages->size(), 2u);
    EXPECT_EQ((*messages)[0].idx, 1u);
    EXPECT_EQ((*messages)[0].body, "ab");
    EXPECT_EQ((*messages)[1].idx, 3u);
    EXPECT_EQ((*messages)[1].body, "cd");
    // An empty list is a valid result, unlike a missing list, which is MissingField.
    EXPECT_TRUE(parseLinkMessages(R"({"messages":[]})").value().empty());

    struct Row {
        const char* name;
        const char* json;
        Error expected;
    };
    // A bad element fails the whole parse; it is not dropped to leave a shorter list. The element
    // rules match those of the open reply: both members present, none repeated, idx not negative.
    const Row rows[] = {
        {"list missing", R"({})", Error::MissingField},
        {"list not an array", R"({"messages":{}})", Error::UnexpectedToken},
        {"idx missing", R"({"messages":[{"body":"ab"}]})", Error::MissingField},
        {"body missing", R"({"messages":[{"idx":0}]})", Error::MissingField},
        {"idx negative", R"({"messages":[{"idx":-1,"body":"ab"}]})", Error::UnexpectedToken},
        {"body a number", R"({"messages":[{"idx":0,"body":7}]})", Error::UnexpectedToken},
        {"element not an object", R"({"messages":["ab"]})", Error::UnexpectedToken},
        {"idx twice", R"({"messages":[{"idx":0,"idx":1,"body":"ab"}]})", Error::DuplicateField},
    };
    for (const Row& row : rows) {
        auto parsed = parseLinkMessages(row.json);
        ASSERT_FALSE(parsed) << row.name;
        EXPECT_EQ(parsed.error(), row.expected) << row.name << ": got " << errorName(parsed.error());
    }
}

}  // namespace
}  // namespace ridaz
