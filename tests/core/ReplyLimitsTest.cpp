// Reply bodies are bounded by request kind, and the bound holds while the
// body arrives: an endless reply is cut off, not buffered.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "core/index/IndexTransfer.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "core/sync/SyncHead.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// One connection: announces a 1 GiB body and sends it in 64 KiB chunks until
// the client hangs up, or until `cap` bytes are out; counts what it sent.
struct EndlessReply {
    static constexpr std::size_t kChunk = 65536;
    int listenFd = -1;
    int port = 0;
    std::size_t cap;
    std::atomic<std::size_t> sent{0};
    std::thread thread;

    explicit EndlessReply(std::size_t capBytes) : cap(capBytes) {
        listenFd = test::listenOnLoopback(4, port);
        thread = std::thread([this] { serve(); });
    }
    EndlessReply(const EndlessReply&) = delete;
    EndlessReply& operator=(const EndlessReply&) = delete;
    ~EndlessReply() {
        shutdown(listenFd, SHUT_RDWR);
        close(listenFd);
        thread.join();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    void serve() {
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk(kChunk, '{');
        while (sent < cap) {
            ssize_t put = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (put <= 0) break;  // the client hung up
            sent += static_cast<std::size_t>(put);
        }
        close(fd);
    }
};

TEST(ReplyLimits, AnEndlessReplyIsCutOffAsItArrives) {
    constexpr std::size_t kCap = 48 * 1048576;
    EndlessReply server(kCap);
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    client.replyLimits.json = 100000;
    auto response = apiJsonRequest(client, HttpMethod::POST, "/v1/sync/head", "{}", false);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), Error::StreamTooLong);
    // The client stopped reading right past its limit; what the server got
    // out beyond that sits in the two sockets' buffers.
    EXPECT_LT(server.sent.load(), kCap);
}

// A reply that runs on past its limit: the buffer that holds it never grows
// past the limit, and whenever it grows the old buffer and the bytes copied
// into the new one stay within the limit, so a 300 MB reply costs about the
// limit and not twice it.
TEST(ReplyLimits, AReplyBufferGrowsToItsLimitAndNoFurther) {
    constexpr std::size_t kHostile = 300'000'000;
    constexpr std::size_t kChunk = 16384;  // what libcurl hands over at a time
    for (std::size_t limit : {std::size_t{1000}, kJsonReplyLimit, kSyncHeadReplyLimit}) {
        std::size_t size = 0;
        std::size_t capacity = 15;  // a fresh string's own room
        std::size_t peak = 0;
        while (size < kHostile) {
            const std::size_t chunk = std::min(kChunk, limit - std::min(limit, size));
            if (chunk == 0) break;  // the exchange is refused here
            if (size + chunk > capacity) {
                const std::size_t grown = grownSinkCapacity(capacity, size + chunk, limit);
                ASSERT_GE(grown, size + chunk) << limit;
                ASSERT_LE(grown, limit) << limit;
                peak = std::max(peak, 2 * size);  // the old buffer and its copy
                capacity = grown;
            }
            size += chunk;
            peak = std::max(peak, size);
        }
        EXPECT_LE(peak, limit) << limit;
    }

    // The same through a real exchange that runs on.
    constexpr std::size_t kLimit = 3'000'000;
    EndlessReply server(16 * kLimit);
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    std::string sink;
    HttpRequest request;
    request.headers.push_back("Accept: */*");
    request.sink = &sink;
    request.sinkLimit = kLimit;
    request.secretSink = true;
    auto status = httpFetch(client, server.baseUrl() + "/v1/sync/head", request);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), Error::StreamTooLong);
    EXPECT_LE(sink.capacity(), kLimit);
    EXPECT_TRUE(std::all_of(sink.data(), sink.data() + sink.capacity(), [](char c) { return c == 0; }));
}

TEST(ReplyLimits, WhatArrivedOfABrokenReplyIsWiped) {
    EndlessReply server(1);  // one chunk of the announced gigabyte, then the line drops
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    std::string sink;
    HttpRequest request;
    request.headers.push_back("Accept: */*");
    request.sink = &sink;
    test::LogCapture log;
    auto status = httpFetch(client, server.baseUrl() + "/v1/auth/login", request);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), Error::Curl);
    EXPECT_TRUE(sink.empty());
    EXPECT_TRUE(std::all_of(sink.data(), sink.data() + sink.capacity(), [](char c) { return c == 0; }))
        << "what came is zeroed, not only dropped";
}

TEST(ReplyLimits, ABodyOfExactlyTheLimitPassesOneMoreByteFails) {
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    client.replyLimits.json = 1000;
    server.reply(200, std::string(1000, 'a'));
    auto fits = apiJsonRequest(client, HttpMethod::GET, "/r", std::nullopt, false);
    ASSERT_TRUE(fits) << errorName(fits.error());
    EXPECT_EQ(fits->body.size(), 1000u);

    server.reply(200, std::string(1001, 'a'));
    auto over = apiJsonRequest(client, HttpMethod::GET, "/r", std::nullopt, false);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), Error::StreamTooLong);

    std::string sink = "left over";
    HttpRequest request;
    request.headers.push_back("Accept: */*");
    request.sink = &sink;
    request.sinkLimit = 1000;
    server.reply(200, std::string(1000, 'b'));
    auto status = httpFetch(client, server.baseUrl() + "/r", request);
    ASSERT_FALSE(status) << "the sink's own bytes count towards the limit";
    EXPECT_EQ(status.error(), Error::StreamTooLong);
    EXPECT_TRUE(sink.empty()) << "a refused body is not left behind";
}

// Each request kind is held to its own limit: with that limit at the body's
// size and every other one at a single byte, the body passes; one byte less
// of its own limit refuses it.
TEST(ReplyLimits, EachRequestKindHasItsOwnLimit) {
    constexpr std::size_t kBody = 300;
    struct Row {
        const char* name;
        std::size_t ReplyLimits::* limit;
        std::function<Error(ApiClient&)> call;  // Unexpected when the exchange took the reply
    };
    auto errorOf = [](const auto& result) { return result ? Error::Unexpected : result.error(); };
    Key32 key;
    const SealedFile sealed = sealFileBlob(systemRandom(), key, {}).value();
    const std::vector<std::uint8_t> noIndex;
    const std::vector<Row> rows = {
        {"JSON request", &ReplyLimits::json,
         [&](ApiClient& c) { return errorOf(apiJsonRequest(c, HttpMethod::POST, "/x", "{}", true)); }},
        {"sync head", &ReplyLimits::syncHead, [&](ApiClient& c) { return errorOf(postSyncHead(c, "h")); }},
        {"index download", &ReplyLimits::index,
         [&](ApiClient& c) {
             Error e = errorOf(fetchIndex(systemRandom(), c, key));
             return e == Error::StreamTooLong ? e : Error::Unexpected;  // the body itself is no index
         }},
        {"index upload", &ReplyLimits::json,
         [&](ApiClient& c) { return errorOf(putIndex(c, noIndex, "hash", std::nullopt)); }},
        {"blob download", &ReplyLimits::blob, [&](ApiClient& c) { return errorOf(getFileBlob(c, "abc")); }},
        {"blob upload", &ReplyLimits::json, [&](ApiClient& c) { return errorOf(putFileBlob(c, sealed)); }},
    };
    test::HttpCapture server;
    for (const Row& row : rows) {
        ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, "tok").value();
        client.replyLimits = ReplyLimits{1, 1, 1, 1};
        client.replyLimits.*row.limit = kBody;
        server.reply(200, std::string(kBody, 'x'));
        EXPECT_EQ(errorName(row.call(client)), errorName(Error::Unexpected)) << row.name << ": within its limit";
        client.replyLimits.*row.limit = kBody - 1;
        server.reply(200, std::string(kBody, 'x'));
        EXPECT_EQ(errorName(row.call(client)), errorName(Error::StreamTooLong)) << row.name << ": past its limit";
    }
}

TEST(ReplyLimits, TheRealLimitsAreTheDocumentedOnes) {
    const ReplyLimits limits;
    EXPECT_EQ(limits.json, 1048576u) << "1 MiB for JSON and upload replies";
    EXPECT_EQ(limits.syncHead, 75497472u) << "72 MiB: a pull list of a million blob hashes";
    EXPECT_EQ(limits.index, 2147483648u) << "2 GiB: 2 KiB for each of a million documents";
    EXPECT_EQ(limits.blob, kMaxFileBytes + kEnvelopeOverhead) << "the largest file in its envelope";
    EXPECT_EQ(limits.blob, 524288045u);
    ApiClient client = apiClientInit("http://127.0.0.1:1", std::nullopt, std::nullopt).value();
    EXPECT_EQ(client.replyLimits.index, limits.index) << "a new client applies them";
    EXPECT_EQ(client.replyLimits.blob, limits.blob);
}

// A million pull hashes in the reply's own form fit the sync head's limit.
TEST(ReplyLimits, TheSyncHeadLimitHoldsAMillionHashes) {
    const std::size_t perHash = 64 + 3;  // quoted and followed by a comma
    const std::size_t reply = std::string_view(R"({"head":"","pull":[]})").size() + kSyncHeadMaxSize +
                              1000000 * perHash;
    EXPECT_LE(reply, kSyncHeadReplyLimit);
}

}  // namespace
}  // namespace ridaz
