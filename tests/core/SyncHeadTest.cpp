/*
 * Checks one round of the sync head exchange: the stored head is written into a JSON request,
 * posted, and the reply parsed into a list of names to pull. Building and parsing are tested on
 * plain strings, then the whole call runs against a local capture server that gives a prepared
 * reply and keeps the request. A reply must be set before the call it answers.
 */
#include <gtest/gtest.h>

#include "core/sync/SyncHead.hpp"
#include "tests/core/HttpCapture.hpp"

namespace ridaz {
namespace {

TEST(SyncHead, RequestBodyCarriesTheStoredHeadOrEmpty) {
    // A missing config and a config without a head must look the same in the request: both send an
    // empty string. The quote in the third head shows that the value is escaped.
    std::optional<Config> none;
    Config withoutHead;
    Config withHead;
    withHead.head = "h\"7";
    EXPECT_EQ(syncHeadRequestBody(syncHeadOf(none)), R"({"head":""})");
    EXPECT_EQ(syncHeadRequestBody(syncHeadOf(withoutHead)), R"({"head":""})");
    EXPECT_EQ(syncHeadRequestBody(syncHeadOf(withHead)), R"({"head":"h\"7"})");
}

TEST(SyncHead, ReplyParsing) {
    struct Row {
        const char* name;
        const char* body;
        std::optional<Error> error;
        std::vector<std::string> pull;
    };
    // A string may also come as an array of byte values: [97,98] reads as ab. A bare number in the
    // list is refused. Repeats survive parsing and vanish only when the list becomes a set.
    const Row rows[] = {
        {"empty pull", R"({"head":"h","pull":[]})", std::nullopt, {}},
        {"extra members", R"({"x":{"y":null},"head":"h","pull":["a"],"z":1})", std::nullopt, {"a"}},
        {"byte arrays as strings", R"({"head":[104],"pull":[[97,98]]})", std::nullopt, {"ab"}},
        {"duplicates kept in the list", R"({"head":"h","pull":["a","a"]})", std::nullopt, {"a", "a"}},
        {"missing head", R"({"pull":[]})", Error::MissingField, {}},
        {"missing pull", R"({"head":"h"})", Error::MissingField, {}},
        {"null head", R"({"head":null,"pull":[]})", Error::UnexpectedToken, {}},
        {"null pull", R"({"head":"h","pull":null})", Error::UnexpectedToken, {}},
        {"number in pull", R"({"head":"h","pull":[1]})", Error::UnexpectedToken, {}},
        {"head twice", R"({"head":"h","head":"i","pull":[]})", Error::DuplicateField, {}},
        {"not an object", R"(["head"])", Error::UnexpectedToken, {}},
        {"cut short", R"({"head":"h","pull":[)", Error::UnexpectedEndOfInput, {}},
        {"not JSON", "head=h", Error::SyntaxError, {}},
    };
    for (const Row& row : rows) {
        auto reply = parseSyncHeadReply(row.body);
        if (row.error) {
            ASSERT_FALSE(reply) << row.name;
            EXPECT_EQ(reply.error(), *row.error) << row.name;
            continue;
        }
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(reply->pull, row.pull) << row.name;
    }
    // The head is stored in config.json: one the config could not hold is refused.
    auto longest = parseSyncHeadReply(R"({"head":")" + std::string(kSyncHeadMaxSize, 'h') + R"(","pull":[]})");
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->head.size(), kSyncHeadMaxSize);
    for (std::size_t size : {kSyncHeadMaxSize + 1, std::size_t{70000}}) {
        auto tooLong = parseSyncHeadReply(R"({"head":")" + std::string(size, 'h') + R"(","pull":[]})");
        ASSERT_FALSE(tooLong) << size;
        EXPECT_EQ(tooLong.error(), Error::InvalidResponse) << size;
    }
    // The NUL is added as a character, so it counts towards the string's length and the parser is
    // given the bytes after it.
    const std::string nulThenGarbage = std::string(R"({"head":"a","pull":[]})") + '\0' + "garbage";
    auto reply = parseSyncHeadReply(nulThenGarbage);
    ASSERT_FALSE(reply) << "a NUL does not end the reply";
    EXPECT_EQ(reply.error(), Error::SyntaxError);
}

TEST(SyncHead, FetchGivesASetOnlyForAGoodReply) {
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, "tok").value();
    Config config;
    config.head = "h1";
    std::optional<Config> loaded = config;

    server.reply(200, R"({"head":"h2","pull":["a","b","a"]})");
    std::optional<PullSet> set = fetchSyncHead(loaded, &client);
    ASSERT_TRUE(set);
    // The repeated "a" collapses, as the result is a set.
    EXPECT_EQ(*set, (PullSet{"a", "b"}));
    auto request = server.taken().back();
    EXPECT_EQ(request.requestLine, "POST /v1/sync/head HTTP/1.1");
    EXPECT_EQ(request.body, R"({"head":"h1"})");
    EXPECT_NE(std::find(request.headerLines.begin(), request.headerLines.end(), "Authorization: Bearer tok"),
              request.headerLines.end());
    EXPECT_EQ(loaded->head, "h1") << "the reply's head is not taken over";

    server.reply(200, R"({"head":"h","pull":[]})");
    set = fetchSyncHead(loaded, &client);
    ASSERT_TRUE(set) << "an empty list is a set, not none";
    EXPECT_TRUE(set->empty());

    struct Row {
        int status;
        const char* body;
    };
    // Each failure must give no set, which a caller can tell from an empty one. Status 500 counts
    // even though its body is a good reply, and status 200 does not help a body without a head.
    const Row failures[] = {{204, ""}, {401, "{}"}, {500, R"({"head":"h","pull":[]})"}, {200, R"({"pull":[]})"},
                            {200, "not json"}};
    for (const Row& row : failures) {
        server.reply(row.status, row.body);
        EXPECT_FALSE(fetchSyncHead(loaded, &client)) << row.status << " " << row.body;
    }
}

TEST(SyncHead, PostReturnsTheReplyUnjudged) {
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    server.reply(500, "oops");
    // An error status is still a completed exchange here, so status and body come back as
    // received; it is `fetchSyncHead` that turns a 500 into no set.
    HttpResponse response = postSyncHead(client, "").value();
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "oops");
    EXPECT_EQ(server.taken().back().body, R"({"head":""})");
}

}  // namespace
}  // namespace ridaz
