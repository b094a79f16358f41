// Sync heads and pull lists against the development server, with blobs
// uploaded by several devices of one account.
#include <gtest/gtest.h>

#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncHead.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {
namespace {

// PUT /v1/blobs/<hash> of `bytes`; the reply body is the new head.
HttpResponse putBlobBytes(ApiClient& client, std::string_view bytes, std::optional<std::string> hash = {}) {
    std::string name = hash.value_or(sha256Hex(bytes));
    HttpResponse response;
    HttpRequest request;
    request.method = HttpMethod::PUT;
    request.body = bytes;
    request.headers = {"Accept: */*", "Content-Type: application/octet-stream"};
    request.bearerAt = 2;
    request.sink = &response.body;
    response.status = httpFetch(client, apiUrl(client.baseUrl, "/v1/blobs/" + name), request).value();
    return response;
}

HttpResponse getBlobBytes(ApiClient& client, std::string_view hash) {
    HttpResponse response;
    HttpRequest request;
    request.headers = {"Accept: */*"};
    request.bearerAt = 1;
    request.sink = &response.body;
    response.status = httpFetch(client, apiUrl(client.baseUrl, "/v1/blobs/" + std::string(hash)), request).value();
    return response;
}

SyncHeadReply syncAt(ApiClient& client, std::string_view head) {
    HttpResponse response = postSyncHead(client, head).value();
    EXPECT_EQ(response.status, 200) << response.body;
    return parseSyncHeadReply(response.body).value();
}

using SyncHeadScenario = DevServerTest;

TEST_F(SyncHeadScenario, BlobsRoundTripAndBadNamesAreRefused) {
    HttpResponse put = putBlobBytes(client, "sealed blob bytes");
    EXPECT_EQ(put.status, 200);
    EXPECT_FALSE(put.body.empty()) << "the upload answers the new head";
    HttpResponse got = getBlobBytes(client, sha256Hex(std::string_view("sealed blob bytes")));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "sealed blob bytes");

    EXPECT_EQ(putBlobBytes(client, "x", std::string(64, 'a')).status, 400) << "name must be the body's hash";
    EXPECT_EQ(putBlobBytes(client, "x", sha256Hex(std::string_view("x")).substr(0, 63)).status, 400);
    std::string upper = sha256Hex(std::string_view("x"));
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(putBlobBytes(client, "x", upper).status, 400);
    EXPECT_EQ(getBlobBytes(client, std::string(64, 'b')).status, 404);
    EXPECT_EQ(getBlobBytes(client, "not-a-hash").status, 400);

    TestDevice other = devServerAddAccount(server, "mallory").value();
    ApiClient stranger = devServerClient(server, other.token);
    EXPECT_EQ(getBlobBytes(stranger, sha256Hex(std::string_view("sealed blob bytes"))).status, 404)
        << "blobs belong to their account";
}

TEST_F(SyncHeadScenario, NoUploadOfAnotherDeviceIsLeftOutWhateverHeadsCameBetween) {
    ApiClient& phone = client;
    TestDevice laptopDevice = devServerAddDevice(server, device.accountId).value();
    ApiClient laptop = devServerClient(server, laptopDevice.token);

    SyncHeadReply start = syncAt(laptop, "");
    EXPECT_TRUE(start.pull.empty());
    std::string laptopHead = start.head;

    // The phone uploads X; the laptop then uploads Y and, like the client,
    // saves the head the upload answered at once.
    std::string x = sha256Hex(std::string_view("blob X"));
    ASSERT_EQ(putBlobBytes(phone, "blob X").status, 200);
    HttpResponse laptopUpload = putBlobBytes(laptop, "blob Y");
    ASSERT_EQ(laptopUpload.status, 200);
    laptopHead = laptopUpload.body;

    // Its own upload is not listed, the phone's is, even though the head it
    // shows was made after the phone's upload.
    SyncHeadReply laptopPull = syncAt(laptop, laptopHead);
    EXPECT_EQ(laptopPull.pull, std::vector<std::string>{x});
    // A scan's request does not count as having pulled: asked again with
    // the same head, X is still listed.
    EXPECT_EQ(syncAt(laptop, laptopHead).pull, std::vector<std::string>{x});
    // After the pull saves the reply's head, X is done.
    EXPECT_TRUE(syncAt(laptop, laptopPull.head).pull.empty());

    // The phone sees Y whatever head it shows: none, a stale one, or a head
    // that belongs to the laptop.
    std::string y = sha256Hex(std::string_view("blob Y"));
    EXPECT_EQ(syncAt(phone, "").pull, std::vector<std::string>{y});
    EXPECT_EQ(syncAt(phone, "garbage").pull, std::vector<std::string>{y});
    EXPECT_EQ(syncAt(phone, laptopPull.head).pull, std::vector<std::string>{y});

    // fetchSyncHead turns the list into the set a scan uses.
    Config config;
    config.head = laptopHead;
    std::optional<PullSet> set = fetchSyncHead(config, &phone);
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, PullSet{y});
}

TEST_F(SyncHeadScenario, ANewDeviceIsListedEverythingUploadedBeforeIt) {
    ASSERT_EQ(putBlobBytes(client, "one").status, 200);
    ASSERT_EQ(putBlobBytes(client, "two").status, 200);
    ApiClient fresh = devServerClient(server, devServerAddDevice(server, device.accountId).value().token);
    EXPECT_EQ(syncAt(fresh, "").pull, (std::vector<std::string>{sha256Hex(std::string_view("one")),
                                                                sha256Hex(std::string_view("two"))}));
}

TEST_F(SyncHeadScenario, BadSyncHeadRequestsAreRefused) {
    for (std::string_view body : {"", "{", R"({"head":null})", R"({"nohead":""})", R"({"head":"a","head":"b"})"}) {
        HttpResponse response = apiJsonRequest(client, HttpMethod::POST, "/v1/sync/head", body, true).value();
        EXPECT_EQ(response.status, 400) << body;
    }
    ApiClient stranger = devServerClient(server, std::nullopt);
    EXPECT_EQ(postSyncHead(stranger, "").value().status, 401);
    ASSERT_TRUE(devServerHook(server, "POST /v1/sync/head", "status", 500));
    EXPECT_FALSE(fetchSyncHead(std::nullopt, &client));
}

TEST_F(SyncHeadScenario, ShareKeyPublicationIsCheckedAndStored) {
    auto body = [](std::string share, std::string identity, std::string sig) {
        JsonWriter w;
        jsonObjectBegin(w);
        jsonKey(w, "share_pk");
        jsonString(w, share);
        jsonKey(w, "identity_pk");
        jsonString(w, identity);
        jsonKey(w, "share_key_sig");
        jsonString(w, sig);
        jsonObjectEnd(w);
        return std::move(w.out);
    };
    std::string good = body(std::string(64, 'a'), std::string(64, 'b'), std::string(128, 'c'));
    EXPECT_EQ(apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/share-key", good, true).value().status, 200);
    std::string shortSig = body(std::string(64, 'a'), std::string(64, 'b'), std::string(127, 'c'));
    EXPECT_EQ(apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/share-key", shortSig, true).value().status, 400);
    std::string notHex = body(std::string(64, 'g'), std::string(64, 'b'), std::string(128, 'c'));
    EXPECT_EQ(apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/share-key", notHex, true).value().status, 400);
    EXPECT_EQ(apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/share-key", good, false).value().status, 401);
}

}  // namespace
}  // namespace ridaz::test
