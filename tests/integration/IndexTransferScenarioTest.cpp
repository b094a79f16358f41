// The vault index against the development server: fetch, seal, conditional
// upload, and what the client sends on the wire.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "core/storage/FileSystem.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Sha256.hpp"
#include "devserver/Certificate.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same key at every call, so an index sealed by one call opens in another.
Key32 vaultKey() {
    Key32 key;
    key.bytes.fill(0x5a);
    return key;
}

// Only the filename varies. The hashes and the wrapped key are filler of fixed length, and no blob
// is uploaded for them, so these documents serve index tests only.
DocEntry docNamed(std::string filename) {
    DocEntry doc;
    doc.filename = std::move(filename);
    doc.folder = "Bills";
    doc.blob_hash = std::string(64, '1');
    doc.wrapped_key = std::string(144, '2');
    doc.plaintext_sha256 = std::string(64, '3');
    doc.size_bytes = 1234;
    return doc;
}

// Uploads `index` as the successor of `from` (its hash, none for the first).
Result<HttpResponse> upload(ApiClient& client, const VaultIndex& index, std::optional<std::string> from,
                            Bytes* sealedOut = nullptr) {
    // Sealing draws on systemRandom, so sealing the same index again need not give the same bytes.
    // A test that needs the stored hash must take it from sealedOut. The search part is left
    // empty.
    Bytes sealed = RIDAZ_TRY(sealIndex(systemRandom(), index, {}, vaultKey()));
    if (sealedOut) *sealedOut = sealed;
    // The hash is computed from the very bytes sent, as the server demands; `from` becomes the
    // If-Match header, and none sends no such header.
    return putIndex(client, sealed, sha256Hex(sealed), from);
}

using IndexTransferScenario = DevServerTest;

TEST_F(IndexTransferScenario, IndexRoundTrip) {
    // With nothing stored, fetchIndex still succeeds: it hands out a new index with a vault id and
    // no hash, ready for a first upload.
    FetchedIndex first = fetchIndex(systemRandom(), client, vaultKey()).value();
    EXPECT_FALSE(first.hash) << "no index on the server yet";
    EXPECT_EQ(first.index.vault_id.size(), 32u);

    first.index.docs.put("d1", docNamed("a.pdf"));
    first.index.docs.put("d0", docNamed("b.pdf"));
    // Large enough that the upload asks the server to continue first.
    Bytes search(2 * 1024 * 1024 + 3);
    // A repeating byte pattern, reduced modulo 256: position 36 holds 252 and position 37 holds 3.
    // A shifted or cut search part would therefore not compare equal.
    for (std::size_t i = 0; i < search.size(); ++i) search[i] = static_cast<std::uint8_t>(i * 7);
    Bytes sealed = sealIndex(systemRandom(), first.index, search, vaultKey()).value();
    ASSERT_EQ(putIndex(client, sealed, sha256Hex(sealed), std::nullopt).value().status, 204);
    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    // One GET from fetchIndex and one PUT. The fixture's own calls to the /test endpoints are not
    // counted in the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].header("Expect"), "100-continue");
    EXPECT_EQ(log[1].bodySha256, sha256Hex(sealed));

    FetchedIndex second = fetchIndex(systemRandom(), client, vaultKey()).value();
    EXPECT_EQ(second.index, first.index);
    EXPECT_EQ(second.search, search);
    EXPECT_EQ(second.hash, sha256Hex(sealed)) << "the hash names the exact bytes stored";

    // An edit on top of the fetched version goes through.
    second.index.docs.erase("d1");
    // Naming the hash just fetched is what makes this an accepted successor. Of d0 and d1 only d0
    // is left.
    ASSERT_EQ(upload(client, second.index, second.hash).value().status, 204);
    FetchedIndex third = fetchIndex(systemRandom(), client, vaultKey()).value();
    EXPECT_EQ(third.index.docs.size(), 1u);
    EXPECT_NE(third.hash, second.hash);
}

// An upload is accepted only if its If-Match names the stored version. Each refused attempt must
// leave the stored index as it was.
TEST_F(IndexTransferScenario, StaleOrMissingIfMatchIsAConflictAndChangesNothing) {
    FetchedIndex base = fetchIndex(systemRandom(), client, vaultKey()).value();
    ASSERT_EQ(upload(client, base.index, std::nullopt).value().status, 204);
    FetchedIndex v1 = fetchIndex(systemRandom(), client, vaultKey()).value();

    // Two edits start from v1; the second to arrive is stale.
    VaultIndex editA = v1.index;
    editA.docs.put("a", docNamed("a.pdf"));
    VaultIndex editB = v1.index;
    editB.docs.put("b", docNamed("b.pdf"));
    // From here the stored hash is editA's, so v1.hash is out of date for the next upload.
    ASSERT_EQ(upload(client, editA, v1.hash).value().status, 204);
    EXPECT_EQ(upload(client, editB, v1.hash).value().status, 409);
    EXPECT_EQ(upload(client, editB, std::nullopt).value().status, 409) << "no If-Match while an index exists";
    // A well-formed hash that names no stored version is refused like a stale one.
    EXPECT_EQ(upload(client, editB, std::string(64, '0')).value().status, 409);

    FetchedIndex now = fetchIndex(systemRandom(), client, vaultKey()).value();
    // Equality with editA shows that none of the three refused uploads got through.
    EXPECT_EQ(now.index, editA);

    // Retrying the edit on the fresh index succeeds.
    now.index.docs.put("b", docNamed("b.pdf"));
    // The merge works because now.hash belongs to the index the edit was added to; the result
    // holds both a and b.
    EXPECT_EQ(upload(client, now.index, now.hash).value().status, 204);
}

TEST_F(IndexTransferScenario, FirstUploadNamingAnIndexThatDoesNotExistIsAConflict) {
    VaultIndex index = fetchIndex(systemRandom(), client, vaultKey()).value().index;
    // With nothing stored, any If-Match is wrong, just as a missing one is wrong once an index
    // exists.
    EXPECT_EQ(upload(client, index, std::string(64, 'f')).value().status, 409);
    EXPECT_FALSE(fetchIndex(systemRandom(), client, vaultKey()).value().hash);
}

TEST_F(IndexTransferScenario, BadUploadsAreRefusedAndChangeNothing) {
    VaultIndex index = fetchIndex(systemRandom(), client, vaultKey()).value().index;
    Bytes sealed = sealIndex(systemRandom(), index, {}, vaultKey()).value();
    // The hash has the right length but is not the digest of the body, so the server must have
    // compared the two.
    EXPECT_EQ(putIndex(client, sealed, std::string(64, 'a'), std::nullopt).value().status, 400)
        << "X-Index-Hash must name the body";
    EXPECT_EQ(putIndex(client, sealed, "", std::nullopt).value().status, 400);
    ApiClient stranger = devServerClient(server, "not-a-token");
    EXPECT_EQ(putIndex(stranger, sealed, sha256Hex(sealed), std::nullopt).value().status, 401);
    // The same refusal shows up differently in the two calls: putIndex returns the 401 as a
    // status, while fetchIndex turns it into IndexGetFailed.
    auto denied = fetchIndex(systemRandom(), stranger, vaultKey());
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), Error::IndexGetFailed);
    // Asked with the valid token, since the stranger could not tell a refused read from an absent
    // index.
    EXPECT_FALSE(fetchIndex(systemRandom(), client, vaultKey()).value().hash) << "still no index";
}

TEST_F(IndexTransferScenario, RequestsCarryTheHeadersTheClientNames) {
    FetchedIndex base = fetchIndex(systemRandom(), client, vaultKey()).value();
    Bytes first;
    ASSERT_EQ(upload(client, base.index, std::nullopt, &first).value().status, 204);
    Bytes second;
    // The index is unchanged but sealed anew; the server compares hashes of sealed bytes, so the
    // first upload's hash must be named.
    ASSERT_EQ(upload(client, base.index, sha256Hex(first), &second).value().status, 204);

    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    // The log keeps arrival order: the fetch, the first upload, then its successor.
    ASSERT_EQ(log.size(), 3u);
    const std::string bearer = "Bearer " + device.token;
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/v1/index");
    EXPECT_EQ(log[0].header("Accept"), "*/*");
    EXPECT_EQ(log[0].header("Authorization"), bearer);
    EXPECT_EQ(log[0].header("Content-Length"), std::nullopt) << "a GET carries no body";

    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(log[1].header("Authorization"), bearer);
    EXPECT_EQ(log[1].header("X-Index-Hash"), sha256Hex(first));
    // nullopt means the header was not sent at all, not that it was sent empty.
    EXPECT_EQ(log[1].header("If-Match"), std::nullopt);
    EXPECT_EQ(log[1].bodySha256, sha256Hex(first));

    EXPECT_EQ(log[2].header("X-Index-Hash"), sha256Hex(second));
    // If-Match carries the bare hash, unlike If-None-Match in the conditional fetch, which puts it
    // in quotes.
    EXPECT_EQ(log[2].header("If-Match"), sha256Hex(first));
    EXPECT_EQ(log[2].bodySha256, sha256Hex(second));
}

TEST_F(IndexTransferScenario, AnIndexTheDeviceHoldsIsNotDownloadedAgainWhileTheServerKeepsIt) {
    VaultIndex index;
    index.docs.put("d1", docNamed("a.pdf"));
    Bytes sealed;
    ASSERT_EQ(upload(client, index, std::nullopt, &sealed).value().status, 204);
    // The hash must be that of the uploaded bytes, because it is what the server compares with its
    // stored index.
    const HeldIndex held{std::make_shared<const VaultIndex>(index), sha256Hex(sealed)};

    // Unchanged on the server: the held index itself is the answer.
    ASSERT_TRUE(devServerClearRequests(server));
    HeldIndex same = fetchIndexUnlessHeld(systemRandom(), client, vaultKey(), held).value();
    // Compares the shared pointers, not the contents: the very same object must come back, not an
    // equal copy.
    EXPECT_EQ(same.index, held.index);
    EXPECT_EQ(same.hash, held.hash);
    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    ASSERT_EQ(log.size(), 1u);
    // An entity tag includes its double quotes, so they are added around the hash.
    EXPECT_EQ(log[0].header("If-None-Match"), "\"" + *held.hash + "\"");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer " + device.token);

    // Changed elsewhere without a blob (a tag): the new index comes, opened.
    VaultIndex tagged = index;
    tagged.docs.find("d1")->tags = {"taxes"};
    Bytes newer;
    ASSERT_EQ(upload(client, tagged, held.hash, &newer).value().status, 204);
    HeldIndex fresh = fetchIndexUnlessHeld(systemRandom(), client, vaultKey(), held).value();
    ASSERT_TRUE(fresh.index);
    // Different pointers: the changed index is a new object and the held one stays untouched.
    EXPECT_NE(fresh.index, held.index);
    EXPECT_EQ(fresh.hash, sha256Hex(newer));
    EXPECT_EQ(fresh.index->docs.find("d1")->tags, std::vector<std::string>{"taxes"});

    // Nothing held, or an index held without its hash: a plain fetch.
    for (const HeldIndex& unknown : {HeldIndex{}, HeldIndex{held.index, std::nullopt}}) {
        ASSERT_TRUE(devServerClearRequests(server));
        HeldIndex fetched = fetchIndexUnlessHeld(systemRandom(), client, vaultKey(), unknown).value();
        ASSERT_TRUE(fetched.index);
        EXPECT_EQ(fetched.hash, sha256Hex(newer));
        EXPECT_EQ(fetched.index->docs.find("d1")->tags, std::vector<std::string>{"taxes"});
        log = devServerRequests(server).value();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].header("If-None-Match"), std::nullopt);
    }
}

// Sends hand-written If-None-Match lines through httpFetch, because the index functions would only
// produce the single quoted form.
TEST_F(IndexTransferScenario, TheServerAnswersAConditionalFetchByTheStoredIndexsTag) {
    VaultIndex index;
    index.docs.put("d1", docNamed("a.pdf"));
    Bytes sealed;
    ASSERT_EQ(upload(client, index, std::nullopt, &sealed).value().status, 204);
    const std::string tag = "\"" + sha256Hex(sealed) + "\"";
    const std::string other = "\"" + std::string(64, 'f') + "\"";
    struct Case {
        std::string condition;
        int status;
    };
    // A match gives 304: the tag itself, its weak form with W/, a list that contains it, or the
    // star for whatever is stored. A foreign tag or a bare hash does not match and gives the full
    // 200 reply.
    const Case cases[] = {
        {tag, 304},
        {"W/" + tag, 304},
        {other + ", " + tag, 304},
        {"*", 304},
        {other, 200},
        {sha256Hex(sealed), 200},  // not a tag without its quotes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::string line = "If-None-Match: " + c.condition;
        HttpResponse response;
        HttpRequest request;
        request.headers = {"Accept: */*", line};
        request.bearerAt = 1;
        request.sink = &response.body;
        request.sinkLimit = client.replyLimits.index;
        response.status = httpFetch(client, indexUrl(client), request).value();
        EXPECT_EQ(response.status, c.status);
        // A 304 must come without a body, while a 200 brings as many bytes as were uploaded.
        EXPECT_EQ(response.body.size(), c.status == 200 ? sealed.size() : 0u);
    }
}

TEST_F(IndexTransferScenario, ServerWithUntrustedCertificateFailsWithCurlAndOneLogLine) {
    // Without a CA file only the system's certificates count, and the server's own certificate is
    // not among them.
    auto untrusting = apiClientInit(server.baseUrl(), std::nullopt, device.token);
    ASSERT_TRUE(untrusting);
    LogCapture log;
    auto fetched = fetchIndex(systemRandom(), *untrusting, vaultKey());
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), Error::Curl);
    const std::string prefix = "error: curl error: ";
    const std::string suffix = " (" + server.baseUrl() + "/v1/index)\n";
    // rfind with position 0 looks only at the start, so this is a prefix check. The text between
    // prefix and suffix is curl's and is left open.
    ASSERT_EQ(log.lines.rfind(prefix, 0), 0u) << log.lines;
    // Must be an assertion that stops the test: with a shorter log the subtraction below would
    // wrap around and substr would throw.
    ASSERT_GE(log.lines.size(), prefix.size() + suffix.size());
    EXPECT_EQ(log.lines.substr(log.lines.size() - suffix.size()), suffix);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), '\n'), 1);
}

// The CA file's certificates join the system's, and nothing else is trusted:
// a certificate for the server's own names but of another key is refused,
// and a CA file that is no PEM bundle at all fails every exchange as it
// always has. The client's second exchange names the server as localhost, so
// it goes out on a connection of its own that resumes no earlier session and
// checks the server's certificate again.
TEST_F(IndexTransferScenario, TheServerIsTrustedOnlyThroughTheCaFile) {
    TempDir dir;
    const std::string serverCert = readFile(server.certPath());
    // Makes a second certificate, with its own key, in a separate folder. It differs from the
    // server's only in ways that should make it useless for trusting this server.
    const std::string otherCert = readFile(devserver::ensureCertificate(dir.path).value().certPath);
    ASSERT_NE(otherCert, serverCert);
    // These are libcurl's own texts: the first for a peer that fails verification, the second for
    // a CA file it cannot load.
    const std::string notTrusted = "SSL peer certificate or SSH remote key was not OK";
    const std::string unreadable = "Problem with the SSL CA cert (path? access rights?)";
    struct Row {
        const char* name;
        std::string caText;
        std::optional<std::string> curlError;
    };
    // Text without any PEM block adds no certificates, so the server is merely not trusted. A
    // block that begins like a certificate but cannot be decoded makes the file itself unusable,
    // hence the other message.
    const Row rows[] = {
        {"the server's certificate", serverCert, std::nullopt},
        {"the server's certificate after a line that is no PEM", "# development server\n" + serverCert, std::nullopt},
        {"another key's certificate for the same names", otherCert, notTrusted},
        {"no certificate", "not a certificate\n", notTrusted},
        {"an empty file", "", notTrusted},
        {"a malformed certificate", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n", unreadable},
    };
    const std::string caFile = pathJoin(dir.path, "ca.pem");
    const std::string byName = "https://localhost:" + std::to_string(server.port);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The one file is rewritten for each row, before the client that reads it is made.
        writeFile(caFile, row.caText);
        ApiClient trusting = apiClientInit(server.baseUrl(), caFile, std::nullopt).value();
        trusting.timeoutMs = kTestExchangeLimitMs;
        // A new capture per row, so the lines compared below come from this row's two exchanges.
        LogCapture log;
        auto first = apiJsonRequest(trusting, HttpMethod::GET, "/test/requests", std::nullopt, false);
        trusting.baseUrl = byName;
        auto second = apiJsonRequest(trusting, HttpMethod::GET, "/test/requests", std::nullopt, false);
        if (!row.curlError) {
            ASSERT_TRUE(first);
            EXPECT_EQ(first->status, 200);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->status, 200);
            EXPECT_EQ(log.lines, "");
            continue;
        }
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error(), Error::Curl);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), Error::Curl);
        const std::string line = "error: curl error: " + *row.curlError + " (";
        EXPECT_EQ(log.lines, line + server.baseUrl() + "/test/requests)\n" + line + byName + "/test/requests)\n");
    }
}

// The server's certificate names 127.0.0.1 and localhost; the same server
// reached as an IPv6-mapped address, which the certificate does not name, is
// refused though its certificate is trusted.
TEST_F(IndexTransferScenario, ServerReachedUnderAnAddressItsCertificateLacksIsRefused) {
    // Only asks whether the machine offers IPv6 sockets; nothing is connected, and the test is
    // skipped if there are none.
    int probe = socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0) GTEST_SKIP() << "no IPv6 sockets on this machine";
    close(probe);
    const std::string mapped = "https://[::ffff:127.0.0.1]:" + std::to_string(server.port);
    // The certificate itself is trusted here, so a refusal can only come from the address it does
    // not name.
    ApiClient trusting = apiClientInit(mapped, server.certPath(), std::nullopt).value();
    trusting.timeoutMs = kTestExchangeLimitMs;
    LogCapture log;
    auto listed = apiJsonRequest(trusting, HttpMethod::GET, "/test/requests", std::nullopt, false);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), Error::Curl);
    EXPECT_EQ(log.lines, "error: curl error: SSL peer certificate or SSH remote key was not OK (" + mapped +
                             "/test/requests)\n");
}

TEST_F(IndexTransferScenario, ForcedStatusesDropsAndDelaysReachTheCaller) {
    ASSERT_TRUE(devServerHook(server, "GET /v1/index", "status", 503));
    auto unavailable = fetchIndex(systemRandom(), client, vaultKey());
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), Error::IndexGetFailed);

    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 409));
    // This GET does not use up the queued action, since actions belong to one endpoint and the
    // hook is for PUT.
    VaultIndex index = fetchIndex(systemRandom(), client, vaultKey()).value().index;
    EXPECT_EQ(upload(client, index, std::nullopt).value().status, 409);
    // The repeat succeeds as a first upload, which also shows that the forced 409 stored nothing.
    EXPECT_EQ(upload(client, index, std::nullopt).value().status, 204) << "a hook answers one request only";

    // Captures from here on, so the count below covers the dropped and the late fetch but not the
    // forced statuses above.
    LogCapture log;
    ASSERT_TRUE(devServerHook(server, "GET /v1/index", "drop", 0));
    auto dropped = fetchIndex(systemRandom(), client, vaultKey());
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), Error::Curl);

    ASSERT_TRUE(devServerHook(server, "GET /v1/index", "delay", 1500));
    // Shorter than the 1500 ms delay, so the client gives up before the server answers.
    client.timeoutMs = 300;
    auto late = fetchIndex(systemRandom(), client, vaultKey());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), Error::Curl);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), '\n'), 2) << log.lines;
    // The normal limit has to be back before the last fetch, which would otherwise have only 300
    // ms on a loaded machine.
    client.timeoutMs = kTestExchangeLimitMs;
    EXPECT_TRUE(fetchIndex(systemRandom(), client, vaultKey())) << "the client works on after failures";
}

TEST(DevServerRestart, StoredIndexSurvivesARestart) {
    TempDir dir;
    DevServer server;
    // A failed assertion or a throwing value() must not leave the server
    // running for the rest of the test program.
    struct StopAtEnd {
        DevServer& server;
        ~StopAtEnd() { devServerStop(server); }
    } stopAtEnd{server};
    ASSERT_TRUE(devServerStart(server, pathJoin(dir.path, "server")));
    TestDevice device = devServerAddAccount(server, "bob").value();
    ApiClient client = devServerClient(server, device.token);
    VaultIndex index = fetchIndex(systemRandom(), client, vaultKey()).value().index;
    index.docs.put("kept", docNamed("kept.pdf"));
    Bytes sealed;
    ASSERT_EQ(upload(client, index, std::nullopt, &sealed).value().status, 204);
    std::string certBefore = readFile(server.certPath());
    // Closed before the stop for the same reason as in TearDown: an open connection would delay
    // the server's shutdown.
    apiClientDeinit(client);
    devServerStop(server);

    // The same folder is what carries the state over. The port may be another one, so the old
    // client cannot be used again.
    ASSERT_TRUE(devServerStart(server, pathJoin(dir.path, "server")));
    EXPECT_EQ(readFile(server.certPath()), certBefore) << "the certificate is made once";
    // The token dates from before the restart, so the account and its device must have been kept
    // along with the index.
    ApiClient again = devServerClient(server, device.token);
    FetchedIndex fetched = fetchIndex(systemRandom(), again, vaultKey()).value();
    EXPECT_EQ(fetched.index, index);
    // Matches the hash of the bytes uploaded earlier, so the index was stored unchanged and not
    // sealed again.
    EXPECT_EQ(fetched.hash, sha256Hex(sealed));
    apiClientDeinit(again);
}

}  // namespace
}  // namespace ridaz::test
