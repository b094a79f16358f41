/*
 * Sends requests through the API client to small test servers and checks both what the client
 * returns and what arrived at the other end. HttpCapture serves the tests of headers, bodies,
 * statuses and threads. KeptAliveServer also tells which connection a request came on and whether
 * it was answered, which the tests of connection reuse need. Those tests draw on two lists of
 * exchanges, one of requests that may be sent twice and one of requests that must go out once, and
 * run each list through a single client, because the connection left by one request matters to the
 * next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "core/index/IndexTransfer.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/sync/SyncHead.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/core/KeptAliveServer.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::HttpCapture;

// Gives no extra CA file. Without a token the client has no bearer line, even for a call that asks
// for one.
ApiClient clientFor(std::string_view baseUrl, std::optional<std::string_view> token = std::nullopt) {
    return apiClientInit(baseUrl, std::nullopt, token).value();
}

// The header lines a caller chose, in order, without those libcurl adds itself.
std::vector<std::string> callerLines(const test::CapturedRequest& request) {
    // rfind from position 0 can match only at the start, which makes it a prefix test. Accept is
    // not filtered out, so the expected lists have to name it.
    std::vector<std::string> lines;
    for (const std::string& line : request.headerLines)
        if (line.rfind("Host:", 0) != 0 && line.rfind("User-Agent:", 0) != 0 &&
            line.rfind("Content-Length:", 0) != 0 && line.rfind("Expect:", 0) != 0)
            lines.push_back(line);
    return lines;
}

// The prefix may be a bare name with its colon, to ask whether a header is there at all, or a
// longer piece to check the value too. Case matters.
bool hasLine(const test::CapturedRequest& request, std::string_view prefix) {
    for (const std::string& line : request.headerLines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(ApiClient, EnvironmentNamesServerAndCaFile) {
    test::FakeEnvironment none({});
    EXPECT_EQ(serverUrl(none.env()), kDefaultServerUrl);
    EXPECT_EQ(caFilePath(none.env()), std::nullopt);
    test::FakeEnvironment set({{"DIZUV_UDODIR_EDE", ""}, {"RUZEV_IZ_IZIR", "ca.pem"}});
    EXPECT_EQ(serverUrl(set.env()), "") << "set but empty is used unchanged";
    EXPECT_EQ(caFilePath(set.env()), "ca.pem");
    EXPECT_EQ(bearerHeader("tok").view(), "Authorization: Bearer tok");
    // Base and path are joined as they stand, so a base ending in a slash yields two in a row.
    EXPECT_EQ(apiUrl("https://h/base/", "/v1/index"), "https://h/base//v1/index");
}

TEST(ApiClient, CaFileIsAppendedAfterTheSystemBundleFramedByLineFeeds) {
    test::TempDir dir;
    std::string system = pathJoin(dir.path, "system.pem");
    std::string extra = pathJoin(dir.path, "extra.pem");
    test::writeFile(system, "SYSTEM");
    test::writeFile(extra, "EXTRA");
    // Without an extra file the system bundle comes back untouched. With one, a line feed goes on
    // either side of it, so that a PEM file lacking its final line feed cannot run into the text
    // of its neighbour.
    EXPECT_EQ(buildCaBundle(system, std::nullopt).value(), "SYSTEM");
    EXPECT_EQ(buildCaBundle(system, extra).value(), "SYSTEM\nEXTRA\n");

    struct Row {
        const char* name;
        std::size_t size;
        std::optional<Error> expected;
    };
    const Row rows[] = {
        {"exactly 1 MiB is accepted", kCaFileLimit, std::nullopt},
        {"one byte more is refused", kCaFileLimit + 1, Error::StreamTooLong},
    };
    for (const Row& row : rows) {
        test::writeFile(extra, std::string(row.size, 'x'));
        auto bundle = buildCaBundle(system, extra);
        if (row.expected) {
            ASSERT_FALSE(bundle) << row.name;
            EXPECT_EQ(bundle.error(), *row.expected) << row.name;
        } else {
            ASSERT_TRUE(bundle) << row.name;
            // The 6 bytes are SYSTEM and the 2 are the line feeds. The limit applies to the extra
            // file alone, so the bundle may be larger than it.
            EXPECT_EQ(bundle->size(), 6 + 2 + row.size) << row.name;
        }
    }
    // A bad CA file is reported when the client is made, before any request, and with the same
    // errors as the bundle builder gives.
    auto missing = apiClientInit("https://h", pathJoin(dir.path, "absent.pem"), std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error::FileNotFound);
    auto oversized = apiClientInit("https://h", extra, std::nullopt);  // the last row's file
    ASSERT_FALSE(oversized);
    EXPECT_EQ(oversized.error(), Error::StreamTooLong);
}

TEST(ApiClient, FromConfigNeedsADeviceRecord) {
    test::TempDir home;
    // HOME points into the temporary folder, so the configuration saved below is written and read
    // there.
    test::FakeEnvironment env({{"HOME", home.path}});
    auto noConfig = apiClientFromConfig(env.env());
    ASSERT_FALSE(noConfig);
    EXPECT_EQ(noConfig.error(), Error::MissingDevice);

    // A configuration that has a user but no device gives the same error as having none at all.
    Config config;
    config.user = Config::User{};
    ASSERT_TRUE(saveConfig(env.env(), config));
    auto noDevice = apiClientFromConfig(env.env());
    ASSERT_FALSE(noDevice);
    EXPECT_EQ(noDevice.error(), Error::MissingDevice);

    config.device = Config::Device{};
    config.device->access_token = SecretString("saved-token");
    ASSERT_TRUE(saveConfig(env.env(), config));
    ApiClient client = apiClientFromConfig(env.env()).value();
    ASSERT_TRUE(client.bearerLine);
    EXPECT_EQ(client.bearerLine->view(), "Authorization: Bearer saved-token");
    EXPECT_EQ(client.baseUrl, kDefaultServerUrl);
}

TEST(ApiClient, JsonRequestSendsContentTypeThenBearerOnlyWhenAsked) {
    HttpCapture server;
    // Two clients and the last argument make three cases: a token that is asked for, a token that
    // is not, and a request for a token the client lacks. The last still goes out, just without
    // the header.
    ApiClient withToken = clientFor(server.baseUrl(), "t0k");
    ApiClient withoutToken = clientFor(server.baseUrl());
    ASSERT_TRUE(apiJsonRequest(withToken, HttpMethod::POST, "/a", R"({"x":1})", true));
    ASSERT_TRUE(apiJsonRequest(withToken, HttpMethod::POST, "/b", R"({"x":1})", false));
    ASSERT_TRUE(apiJsonRequest(withoutToken, HttpMethod::POST, "/c", R"({"x":1})", true));
    auto requests = server.taken();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].requestLine, "POST /a HTTP/1.1");
    // The whole list is compared, so an additional header or a changed order fails as well.
    EXPECT_EQ(callerLines(requests[0]),
              (std::vector<std::string>{"Accept: */*", "Content-Type: application/json", "Authorization: Bearer t0k"}));
    EXPECT_EQ(requests[0].body, R"({"x":1})");
    EXPECT_EQ(callerLines(requests[1]), (std::vector<std::string>{"Accept: */*", "Content-Type: application/json"}));
    EXPECT_EQ(callerLines(requests[2]), (std::vector<std::string>{"Accept: */*", "Content-Type: application/json"}));
}

TEST(ApiClient, BaseUrlWithPathIsFollowedDirectlyByThePath) {
    HttpCapture server;
    struct Row {
        std::string base;
        const char* expectedLine;
    };
    const Row rows[] = {
        {server.baseUrl() + "/api", "GET /api/v1/index HTTP/1.1"},
        {server.baseUrl() + "/api/", "GET /api//v1/index HTTP/1.1"},
    };
    for (const Row& row : rows) {
        ApiClient client = clientFor(row.base);
        ASSERT_TRUE(apiJsonRequest(client, HttpMethod::GET, "/v1/index", std::nullopt, false));
        EXPECT_EQ(server.taken().back().requestLine, row.expectedLine);
    }
}

TEST(ApiClient, RequestAfterABodyCarriesNoBodyOfItsOwn) {
    HttpCapture server;
    // One client serves all seven exchanges on purpose. A libcurl handle keeps its options from
    // one transfer to the next, so a body, method, header list or sink that was not reset would
    // show up in a later request.
    ApiClient client = clientFor(server.baseUrl());
    std::string url = apiUrl(client.baseUrl, "/x");
    HttpRequest put;
    put.method = HttpMethod::PUT;
    put.body = "payload";
    put.headers = {"Accept: */*"};
    ASSERT_EQ(httpFetch(client, url, put).value(), 204);
    HttpRequest get;
    get.headers = {"Accept: */*"};
    ASSERT_EQ(httpFetch(client, url, get).value(), 204);
    HttpRequest del;
    del.method = HttpMethod::DELETE;
    del.headers = {"Accept: */*"};
    ASSERT_EQ(httpFetch(client, url, del).value(), 204);
    HttpRequest post;  // a POST without a body still says it has none
    post.method = HttpMethod::POST;
    post.headers = {"Accept: */*"};
    ASSERT_EQ(httpFetch(client, url, post).value(), 204);
    {
        HttpRequest withHeaders;  // its header list and sink are gone when the next exchange runs
        std::string sink;
        withHeaders.headers = {"X-Gone: 1"};
        withHeaders.sink = &sink;
        server.reply(200, "first");
        ASSERT_EQ(httpFetch(client, url, withHeaders).value(), 200);
        EXPECT_EQ(sink, "first");
    }
    HttpRequest bare;
    // This request has no sink, and the one before it pointed at a string that no longer exists.
    // The reply's body must be dropped and not written there.
    server.reply(200, "nobody asked");
    ASSERT_EQ(httpFetch(client, url, bare).value(), 200);
    HttpRequest head;  // the reply announces a body that a HEAD must not wait for
    head.method = HttpMethod::HEAD;
    // Were the method not treated specially, the client would wait for three bytes that a HEAD
    // reply never carries.
    server.reply(200, "abc");
    ASSERT_EQ(httpFetch(client, url, head).value(), 200);

    auto requests = server.taken();
    // The order is PUT, GET, DELETE, POST, GET with a header, bare GET, HEAD. The indexes below
    // rely on it, so a new exchange belongs at the end.
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_FALSE(hasLine(requests[5], "X-Gone:"));
    EXPECT_EQ(requests[6].requestLine, "HEAD /x HTTP/1.1");
    EXPECT_EQ(requests[0].requestLine, "PUT /x HTTP/1.1");
    EXPECT_EQ(requests[0].body, "payload");
    EXPECT_EQ(requests[1].requestLine, "GET /x HTTP/1.1");
    EXPECT_EQ(requests[1].body, "");
    // Neither header may linger from the PUT before it, since it would announce a body that does
    // not follow.
    EXPECT_FALSE(hasLine(requests[1], "Content-Length:"));
    EXPECT_FALSE(hasLine(requests[1], "Content-Type:"));
    EXPECT_EQ(requests[2].requestLine, "DELETE /x HTTP/1.1");
    EXPECT_FALSE(hasLine(requests[2], "Content-Length:"));
    EXPECT_EQ(requests[3].requestLine, "POST /x HTTP/1.1");
    EXPECT_TRUE(hasLine(requests[3], "Content-Length: 0"));
    EXPECT_EQ(requests[3].body, "");
}

TEST(ApiClient, ErrorStatusesAreOrdinaryReplies) {
    HttpCapture server;
    ApiClient client = clientFor(server.baseUrl());
    // A status of 400 or more is a value and not an Error, and the reply's body is kept. Callers
    // therefore have to look at the status themselves; an Error means that no reply was obtained.
    for (int status : {409, 500}) {
        server.reply(status, "reason " + std::to_string(status));
        HttpResponse response = apiJsonRequest(client, HttpMethod::PUT, "/r", "{}", false).value();
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "reason " + std::to_string(status));
    }
}

TEST(ApiClient, RefusedConnectionFailsWithCurlAndOneLogLine) {
    int port;
    {
        HttpCapture closed;  // a port that was just free and is closed again
        port = closed.port;
    }
    ApiClient client = clientFor("http://127.0.0.1:" + std::to_string(port));
    test::LogCapture log;
    auto response = apiJsonRequest(client, HttpMethod::GET, "/v1/index", std::nullopt, false);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), Error::Curl);
    // The line carries libcurl's own wording and the full URL, so both the port and the path have
    // to be right.
    EXPECT_EQ(log.lines, "error: curl error: Couldn't connect to server (http://127.0.0.1:" +
                             std::to_string(port) + "/v1/index)\n");
}

TEST(ApiClient, TokenCanBeReplacedAndDeinitReleasesTheHandle) {
    HttpCapture server;
    ApiClient client = clientFor(server.baseUrl(), "old");
    apiClientSetToken(client, "new");
    ASSERT_TRUE(apiJsonRequest(client, HttpMethod::GET, "/t", std::nullopt, true));
    EXPECT_TRUE(hasLine(server.taken().back(), "Authorization: Bearer new"));
    // Deinit also clears the fields, which is why they can still be looked at afterwards.
    apiClientDeinit(client);
    EXPECT_EQ(client.handle, nullptr);
    EXPECT_FALSE(client.bearerLine);
    EXPECT_TRUE(client.caBundle.empty());
}

TEST(ApiClient, ConcurrentExchangesOnOneClientAreSerialised) {
    HttpCapture server;
    ApiClient client = clientFor(server.baseUrl(), "token-0");
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    // Runs against the requests without any fixed order, so a request may carry any of the tokens
    // from 0 to 50, but never a half-replaced one.
    threads.emplace_back([&client] {  // a session refresh while requests run
        for (int i = 1; i <= 50; ++i) apiClientSetToken(client, "token-" + std::to_string(i));
    });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&client, &ok, t] {
            for (int i = 0; i < 5; ++i) {
                // Each body is unique, so that the server's side can tell the 4 x 5 = 20 calls
                // apart.
                std::string body = "thread " + std::to_string(t) + " call " + std::to_string(i);
                auto response = apiJsonRequest(client, HttpMethod::PUT, "/c", body, true);
                if (response && response->status == 204) ++ok;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(ok.load(), 20);
    // A set drops duplicates: if one thread's body went out in another's request, fewer than 20
    // would remain.
    std::set<std::string> bodies;
    for (const auto& request : server.taken()) {
        bodies.insert(request.body);
        EXPECT_TRUE(hasLine(request, "Authorization: Bearer token-")) << "a whole bearer line every time";
    }
    EXPECT_EQ(bodies.size(), 20u) << "each exchange sent its own body";
}

// One request sent the way its caller sends it; the reply's status.
struct Exchange {
    std::string_view what;
    std::function<Result<std::int32_t>(ApiClient&)> send;
};

// Reduces a reply to its status and passes an error on, so that differently typed calls fit one
// signature.
Result<std::int32_t> statusOf(Result<HttpResponse> response) {
    if (!response) return fail(response.error());
    return response->status;
}

// Stands at namespace scope so that the lambdas below can use it without capturing anything.
const std::vector<std::uint8_t> kSealed(300, 0x5a);

// Requests the client may send again when a kept-alive connection closes under them. The index
// upload belongs here only with its last argument set; with an empty one it is in the other list.
std::vector<Exchange> repeatableExchanges() {
    return {
        {"index download", [](ApiClient& c) { return statusOf(httpGet(c, indexUrl(c), 1024)); }},
        {"blob download", [](ApiClient& c) { return statusOf(httpGet(c, blobUrl(c, std::string(64, 'b')), 1024)); }},
        {"blob upload",
         [](ApiClient& c) -> Result<std::int32_t> {
             // Only success or failure is taken from putFileBlob, so success is reported as 200 to
             // pass the same check as the other exchanges.
             SealedFile file{kSealed, std::string(64, 'c'), std::string(144, 'd')};
             RIDAZ_TRY(putFileBlob(c, file));
             return 200;
         }},
        {"conditional index upload",
         [](ApiClient& c) { return statusOf(putIndex(c, kSealed, std::string(64, 'e'), std::string(64, 'f'))); }},
        {"sync head", [](ApiClient& c) { return statusOf(postSyncHead(c, std::string(64, 'a'))); }},
    };
}

// Requests that must not be repeated, because a lost connection does not tell whether the server
// had already acted on them. PUT and DELETE appear here too, so the method alone does not make a
// request repeatable.
std::vector<Exchange> otherExchanges() {
    return {
        {"first index upload", [](ApiClient& c) { return statusOf(putIndex(c, kSealed, std::string(64, 'e'), {})); }},
        {"JSON POST",
         [](ApiClient& c) { return statusOf(apiJsonRequest(c, HttpMethod::POST, "/v1/auth/login", "{}", false)); }},
        {"JSON PUT",
         [](ApiClient& c) { return statusOf(apiJsonRequest(c, HttpMethod::PUT, "/v1/auth/user", "{}", true)); }},
        {"PATCH", [](ApiClient& c) { return statusOf(apiJsonRequest(c, HttpMethod::PATCH, "/p", "{}", true)); }},
        {"DELETE",
         [](ApiClient& c) { return statusOf(apiJsonRequest(c, HttpMethod::DELETE, "/d", std::nullopt, true)); }},
    };
}

TEST(ApiClient, RepeatableRequestsOutliveKeptAliveConnectionsTheServerCloses) {
    test::KeptAliveServer server;
    ApiClient client = clientFor(server.baseUrl(), "token");
    test::LogCapture log;
    // Leaves a kept-alive connection, which the server closes when the next
    // request comes; so it goes for every request after this one.
    ASSERT_TRUE(httpGet(client, server.baseUrl() + "/first", 1024));
    // More closed connections than libcurl's own second tries last for over
    // one handle's life.
    for (int round = 0; round < 3; ++round)
        for (const Exchange& exchange : repeatableExchanges()) {
            // Counted afresh for each exchange, so the two entries from this index on are its own
            // tries. The second try's connection is kept alive in turn and is the one closed under
            // the next exchange: 3 rounds of 5 make 15 closed connections for one client.
            std::size_t before = server.taken().size();
            auto status = exchange.send(client);
            ASSERT_TRUE(status) << exchange.what << ", round " << round;
            EXPECT_EQ(*status, 200) << exchange.what;
            auto arrived = server.taken();
            ASSERT_EQ(arrived.size(), before + 2) << exchange.what << ": the closed try and one more";
            EXPECT_FALSE(arrived[before].answered);
            EXPECT_TRUE(arrived[before + 1].answered);
            EXPECT_EQ(arrived[before + 1].requestLine, arrived[before].requestLine);
            // Trying again on the closed connection would fail the same way, so the second try has
            // to open another.
            EXPECT_NE(arrived[before + 1].connection, arrived[before].connection) << exchange.what;
        }
    EXPECT_EQ(log.lines, "") << "a second try that succeeds is no failure";
}

TEST(ApiClient, OtherRequestsGoOutOnceOnANewConnection) {
    test::KeptAliveServer server;
    ApiClient client = clientFor(server.baseUrl(), "token");
    for (const Exchange& exchange : otherExchanges()) {
        // A kept-alive connection the server would close on the next request.
        ASSERT_TRUE(httpGet(client, server.baseUrl() + "/before", 1024));
        // Remembers which connection is now waiting for reuse, to show below that the exchange
        // left it alone.
        int kept = server.taken().back().connection;
        std::size_t before = server.taken().size();
        auto status = exchange.send(client);
        ASSERT_TRUE(status) << exchange.what;
        EXPECT_EQ(*status, 200) << exchange.what;
        auto arrived = server.taken();
        ASSERT_EQ(arrived.size(), before + 1) << exchange.what << " reached the server more than once";
        EXPECT_TRUE(arrived[before].answered);
        // A new connection is what makes a single try enough: on the kept one the request would go
        // unanswered and could not be sent again.
        EXPECT_NE(arrived[before].connection, kept) << exchange.what;
    }
}

TEST(ApiClient, KeptAliveConnectionsAreReusedOnlyWithinHalfTheIdleTimeTheServerAnnounced) {
    {
        test::KeptAliveServer server(30);
        ApiClient client = clientFor(server.baseUrl(), "token");
        ASSERT_TRUE(httpGet(client, server.baseUrl() + "/first", 1024));
        ASSERT_TRUE(httpGet(client, server.baseUrl() + "/second", 1024));
        // The client learned this from the server's reply; with 30 s announced, a request that
        // follows at once is far inside the 15 s for reuse.
        EXPECT_EQ(client.serverIdleSeconds, 30);
        auto arrived = server.taken();
        ASSERT_EQ(arrived.size(), 2u);
        EXPECT_TRUE(arrived[1].answered);
        EXPECT_EQ(arrived[1].connection, arrived[0].connection) << "well within its idle time";
    }
    {
        // Closes a connection idle for 2 s when the next request comes on it.
        test::KeptAliveServer server(2);
        ApiClient client = clientFor(server.baseUrl(), "token");
        test::LogCapture log;
        ASSERT_TRUE(httpGet(client, server.baseUrl() + "/first", 1024));
        // Half of the announced 2 s is 1 s, so after 2.2 s the connection is too old for the
        // client and would be closed by the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        for (const Exchange& exchange : repeatableExchanges()) {
            std::size_t before = server.taken().size();
            auto status = exchange.send(client);
            ASSERT_TRUE(status) << exchange.what;
            auto arrived = server.taken();
            ASSERT_EQ(arrived.size(), before + 1) << exchange.what << " was sent on a connection past its age";
            EXPECT_TRUE(arrived[before].answered) << exchange.what;
            // Only the first, aged connection is ruled out. The exchanges follow each other
            // quickly and may share a newer one.
            EXPECT_NE(arrived[before].connection, arrived[0].connection) << exchange.what;
        }
        EXPECT_EQ(log.lines, "");
    }
}

TEST(ApiClient, IdleTimeIsReadFromTheKeepAliveHeader) {
    // The timeout is found in any position and in either case. A value that is not a number, or a
    // header without a timeout, leaves the idle time unknown instead of zero.
    const std::vector<std::pair<std::string, std::optional<long>>> cases = {
        {"timeout=5, max=5", 5},
        {"max=100,timeout=60", 60},
        {"Timeout=9", 9},
        {"timeout=soon", std::nullopt},
        {"max=3", std::nullopt},
    };
    for (const auto& [header, seconds] : cases) {
        // A fresh server and client for each header, so that a value read in an earlier case
        // cannot pass for this one's.
        test::KeptAliveServer server(std::nullopt, header);
        ApiClient client = clientFor(server.baseUrl());
        ASSERT_TRUE(httpGet(client, server.baseUrl() + "/", 1024)) << header;
        EXPECT_EQ(client.serverIdleSeconds, seconds) << header;
    }
}

}  // namespace
}  // namespace ridaz
