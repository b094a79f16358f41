// Sharing between two registered accounts on the development server: X
// shares a document with Y, Y's list shows it, and a recipient written from
// the format alone opens what X sent; then the ways a share is refused, and
// what the server refuses of shares and grants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/IncomingShares.hpp"
#include "account/ShareKeys.hpp"
#include "account/ShareSend.hpp"
#include "account/ShareWorkers.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "tests/account/ShareRecipient.hpp"
#include "tests/integration/AccountDevices.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {
namespace {

// A registered account on a device of its own, unlocked.
struct Account {
    // Held by pointer so the device keeps one address when registered() returns the account by
    // value, and lives exactly as long as the account.
    std::unique_ptr<Device> device;
    std::string username;
    // Taken from the device's config. Grants name their recipient by this id, while share() and
    // the recipient lookup go by username.
    std::string accountId;
    Session session;
};

// Supplies the steps the tests build an exchange from. registered() comes first, since the other
// helpers need an account's session; a document must be filed with addDocument() before share()
// can name it; shareKeysOf() reads back the keys that registration left in the index.
class ShareScenario : public AccountScenario {
protected:
    // Registers on a fresh device, then builds a second, separate session from what registration
    // left behind. The config is read after createAccount() because the account id and the access
    // token are both taken from it.
    Account registered() {
        Account account;
        account.device = std::make_unique<Device>(server);
        RegistrationResult created = createAccount(*account.device);
        Config config = account.device->config();
        account.username = created.username;
        account.accountId = config.user->user_guid;
        account.session.random = systemRandom();
        account.session.clock = systemWallClock();
        account.session.vaultKey = account.device->vaultKey(kPassphrase);
        account.session.client = devServerClient(server, config.device->access_token.view());
        return account;
    }

    // Uploads a file's blob and files it in the account's index.
    DocEntry addDocument(Account& account, std::string folder, std::string filename, std::string_view content) {
        // Sealing yields both the blob's hash and the file's key wrapped under the vault key. The
        // index entry below records the two, so whoever holds the vault key can find and open the
        // blob.
        SealedFile file = sealFileBlob(systemRandom(), account.session.vaultKey, bytesOf(content)).value();
        EXPECT_TRUE(putFileBlob(account.session.client, file));
        // The index is changed as a whole: fetched, given one more entry, sealed and put back.
        // Starting from the fetched copy keeps the entries already there, among them the account's
        // share keys, which an index built from nothing would lose.
        FetchedIndex fetched = fetchIndex(systemRandom(), account.session.client, account.session.vaultKey).value();
        DocEntry doc;
        doc.folder = std::move(folder);
        doc.filename = std::move(filename);
        doc.blob_hash = file.blob_hash;
        doc.wrapped_key = file.wrapped_key;
        // The length of the plain content, not of the sealed blob: "the lease, signed" is recorded
        // as 17.
        doc.size_bytes = content.size();
        doc.filed_at = 1700000000000;
        fetched.index.docs.insertNew(randomHexId(systemRandom()).value(), doc);
        std::vector<std::uint8_t> sealed =
            sealIndex(systemRandom(), fetched.index, fetched.search, account.session.vaultKey).value();
        // The new hash is taken over the sealed bytes, as these are what the server receives. The
        // hash of the fetched index goes along to name the version this change is based on.
        HttpResponse put =
            putIndex(account.session.client, sealed, sha256Hex(std::span<const std::uint8_t>(sealed)), fetched.hash).value();
        EXPECT_EQ(put.status, 204);
        // Returned so a test can compare a manifest's blob hash and file key with what was filed.
        return doc;
    }

    // Runs the worker directly on the calling thread, so the outcome is complete on return and the
    // server's log already holds its requests. Folder and filename must match an entry in the
    // sender's index.
    ShareSendOutcome share(Account& from, const std::string& to, std::string folder, std::string filename) {
        ShareSendRequest request;
        request.fromShareDialog = true;
        request.owner = ShareOwner{from.accountId, from.username};
        request.file = SharePath{std::move(folder), std::move(filename)};
        request.recipient = to;
        return shareSendWorker(from.session, request);
    }

    // Fetches the index anew on each call. The first value() requires that the keys could be read,
    // the second that the index has any.
    ShareKeys shareKeysOf(Account& account) {
        FetchedIndex fetched = fetchIndex(systemRandom(), account.session.client, account.session.vaultKey).value();
        return shareKeysFromIndex(fetched.index).value().value();
    }
};

// X sends through the production worker, but Y opens the share step by step: check X's published
// keys, open the share key from the grant, check the manifest's signature, then open the manifest.
// A mistake shared by the sending and receiving code would therefore still show.
TEST_F(ShareScenario, YOpensWhatXSharedAndBothSeeOneSafetyNumber) {
    Account x = registered();
    Account y = registered();
    DocEntry doc = addDocument(x, "Contracts", "lease.pdf", "the lease, signed");

    ShareSendOutcome sent = share(x, y.username, "Contracts", "lease.pdf");
    // Stops the test here on failure, because the result is dereferenced next.
    ASSERT_EQ(sent.status, JobStatus::done) << sent.error;
    ASSERT_TRUE(sent.result);
    const ShareResult& result = *sent.result;
    EXPECT_EQ(result.items, 1u);

    // Y's list: one row, from X.
    std::vector<IncomingShareRow> rows = fetchIncomingShares(y.session.client).value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].share_id, result.share_id);
    EXPECT_EQ(rows[0].owner_username, x.username);
    EXPECT_FALSE(rows[0].expires_at);
    // A share is listed for its recipient and not for its sender.
    EXPECT_TRUE(fetchIncomingShares(x.session.client).value().empty());

    // Y's side from the format alone: X's keys as the server publishes them,
    // the grant from Y's list, the manifest as X uploaded it.
    RecipientKeys ownerKeys = lookupRecipient(y.session.client, x.username).value();
    EXPECT_EQ(ownerKeys.account_id, x.accountId);
    // The signature ties X's share key to X's account id under X's identity key. It is checked
    // first because the same identity key later vouches for the manifest.
    ASSERT_TRUE(verifyRecipientKeys(ownerKeys.identity_pk, ownerKeys.account_id, ownerKeys.share_pk,
                                    ownerKeys.share_key_sig));
    // The same list as above, now parsed from the raw reply for the sealed share key and the
    // owner's account id, which the opening below needs.
    HttpResponse listed = apiJsonRequest(y.session.client, HttpMethod::GET, "/v1/shares/incoming", std::nullopt, true).value();
    std::vector<IncomingShare> incoming = parseIncomingReply(listed.body).value();
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0].owner_account_id, x.accountId);
    std::vector<ServerLogEntry> uploads = requestsTo("PUT", "/v1/shares/" + result.share_id);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(member(uploads[0].body, "expires_at"), "<null>");

    // The grant's additional data and the manifest's signature take the id as raw bytes, so its 32
    // hex digits become 16 bytes.
    std::vector<std::uint8_t> shareId = hexDecode(result.share_id).value();
    ShareKeys yKeys = shareKeysOf(y);
    std::vector<std::uint8_t> sealedShk = hexDecode(incoming[0].sealed_shk).value();
    // The additional data is made of the owner's id, the recipient's id and the share id, in that
    // order. It has to equal what X sealed with, or the key does not open.
    std::optional<Key32> shareKey = openSealedShareKey(
        yKeys.share_secret, sealedShk, recipientGrantAad(incoming[0].owner_account_id, y.accountId, shareId));
    ASSERT_TRUE(shareKey);
    std::vector<std::uint8_t> sealed = hexDecode(member(uploads[0].body, "manifest")).value();
    std::vector<std::uint8_t> signature = hexDecode(member(uploads[0].body, "manifest_sig")).value();
    // The span below has a fixed extent of 64 and reads that many bytes whatever the vector holds,
    // so a shorter signature must end the test here.
    ASSERT_EQ(signature.size(), 64u);
    // The signature covers the sealed manifest, so it can be checked before anything is decrypted.
    EXPECT_TRUE(manifestSignatureValid(ownerKeys.identity_pk, shareId, sealed,
                                       std::span<const std::uint8_t, 64>(signature.data(), 64)));
    std::optional<std::string> manifest = openManifest(*shareKey, sealed);
    ASSERT_TRUE(manifest);
    JsonDocument parsed = jsonParse(*manifest).value();
    EXPECT_EQ(jsonRequiredBytes(jsonRoot(parsed), "owner_username").value(), x.username);
    EXPECT_EQ(jsonRequiredBytes(jsonRoot(parsed), "share_id").value(), result.share_id);
    JsonRef items = jsonRequired(jsonRoot(parsed), "items").value();
    JsonChildren list = jsonItems(items).value();
    std::vector<JsonRef> entries;
    for (JsonMember item : list) entries.push_back(item.value);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(jsonRequiredBytes(entries[0], "blob_hash").value(), doc.blob_hash);
    // The manifest carries the file's own key, the one X's vault key unwraps from the index entry.
    // Y can thus open this file without ever holding X's vault key.
    EXPECT_EQ(jsonRequiredBytes(entries[0], "dek").value(),
              hexEncode(unwrapFileKey(x.session.vaultKey, doc.wrapped_key).value().bytes));

    // The number Y computes for the pair is the one X was shown, and Y
    // sharing back with X is shown the same.
    EXPECT_EQ(safetyNumber(yKeys.identity_public, ownerKeys.identity_pk), result.safety_number);
    addDocument(y, "", "receipt.txt", "paid");
    ShareSendOutcome back = share(y, x.username, "", "receipt.txt");
    ASSERT_EQ(back.status, JobStatus::done) << back.error;
    EXPECT_EQ(back.result->safety_number, result.safety_number);
    std::vector<IncomingShareRow> xRows = fetchIncomingShares(x.session.client).value();
    ASSERT_EQ(xRows.size(), 1u);
    EXPECT_EQ(xRows[0].owner_username, y.username);
}

// Three kinds of refusal in turn: no usable recipient, a server failure halfway, and a recipient
// whose key binding does not verify. The last part overwrites Y's published keys, so it has to
// come after the part that needs them valid.
TEST_F(ShareScenario, RefusedSharesEndWithTheirNames) {
    Account x = registered();
    Account y = registered();
    addDocument(x, "Contracts", "lease.pdf", "the lease");
    TestDevice bare = devServerAddAccount(server, "tess").value();  // an account that published no key
    (void)bare;

    struct Row {
        const char* name;
        std::string recipient;
        std::string error;
        std::string sentence;
    };
    // Both rows expect the same error and sentence, so the sender is not told whether the name is
    // unknown or merely has no key.
    const std::vector<Row> rows = {
        {"nobody by that name", "nobody-here", "DiscoveryFailed", "Could not find or verify that recipient."},
        {"an account without a share key", "tess", "DiscoveryFailed", "Could not find or verify that recipient."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShareSendOutcome outcome = share(x, row.recipient, "Contracts", "lease.pdf");
        EXPECT_EQ(outcome.status, JobStatus::failed);
        EXPECT_EQ(outcome.error, row.error);
        EXPECT_EQ(outcome.sentence, row.sentence);
    }

    // The grant upload fails after the manifest went up: the share stays on
    // the server without a grant, and Y's list stays empty.
    ASSERT_TRUE(devServerClearRequests(server));
    // The hook names the route without a share id, since the id is not known before the call.
    ASSERT_TRUE(devServerHook(server, "POST /v1/shares/grants", "status", 500));
    ShareSendOutcome ungranted = share(x, y.username, "Contracts", "lease.pdf");
    EXPECT_EQ(ungranted.error, "GrantUploadFailed");
    EXPECT_EQ(ungranted.sentence, "Could not create the share.");
    std::vector<ServerLogEntry> all = devServerRequests(server).value();
    std::vector<std::string> order;
    for (const ServerLogEntry& entry : all) {
        // The share id is the sender's secret until the call returns; the
        // route is what counts.
        bool grants = entry.path.ends_with("/grants");
        std::string route = entry.path.starts_with("/v1/shares/") ? (grants ? "/v1/shares/*/grants" : "/v1/shares/*")
                                                                  : entry.path;
        order.push_back(entry.method + " " + route);
    }
    // The comparison is exact, so it also shows that nothing follows the failed grant, neither a
    // retry nor a removal. The manifest goes up before the grant because the server answers 404 to
    // a grant for a share it does not know.
    EXPECT_EQ(order, (std::vector<std::string>{"GET /v1/index", "POST /v1/accounts/share-key", "PUT /v1/shares/*",
                                               "POST /v1/shares/*/grants"}));
    EXPECT_TRUE(fetchIncomingShares(y.session.client).value().empty());

    // Y's published binding no longer signs Y's share key.
    ShareKeys yKeys = shareKeysOf(y);
    // Backs the message built on the next line, so it has to outlive the signing.
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    // A genuine signature by Y's identity key, but over X's account id in place of Y's. The keys
    // themselves are unchanged, so the account id is the one thing that can make verification
    // fail.
    Signature64 wrong = ed25519Sign(yKeys.identity_seed, shareKeyBindMessage(buffer, x.accountId, yKeys.share_public));
    std::string republish = "{\"share_pk\":\"" + hexEncode(yKeys.share_public) + "\",\"identity_pk\":\"" +
                            hexEncode(yKeys.identity_public) + "\",\"share_key_sig\":\"" + hexEncode(wrong) + "\"}";
    // The server accepts this binding with 200, so the refusal below comes from the sender's own
    // check.
    ASSERT_EQ(apiJsonRequest(y.session.client, HttpMethod::PUT, "/v1/auth/share-key", republish, true).value().status, 200);
    // Drops the requests logged so far; the ungranted share's uploads would otherwise fail the
    // loop below.
    ASSERT_TRUE(devServerClearRequests(server));
    ShareSendOutcome unverified = share(x, y.username, "Contracts", "lease.pdf");
    EXPECT_EQ(unverified.error, "UnverifiedRecipient");
    EXPECT_EQ(unverified.sentence, "Could not find or verify that recipient.");
    EXPECT_TRUE(requestsTo("PUT", "/v1/shares/").empty());
    // Kept in a local because a range-for directly over value() of a temporary would walk a log
    // already destroyed.
    std::vector<ServerLogEntry> afterRefusal = devServerRequests(server).value();
    for (const ServerLogEntry& entry : afterRefusal)
        EXPECT_FALSE(entry.path.starts_with("/v1/shares/")) << entry.path;
}

// Makes one good share, then sends requests that each break one rule, and finally checks that Y's
// list still holds just the good one.
TEST_F(ShareScenario, TheServerKeepsSharesToTheirOwners) {
    Account x = registered();
    Account y = registered();
    DocEntry doc = addDocument(x, "", "a.txt", "a");
    ShareSendOutcome sent = share(x, y.username, "", "a.txt");
    ASSERT_EQ(sent.status, JobStatus::done) << sent.error;
    const std::string path = "/v1/shares/" + sent.result->share_id;
    // 160 hex digits, or 80 bytes. It opens nothing, but has the length the server expects, so
    // rows using it are refused for another reason; the row with "cc" tests the length itself.
    const std::string sealedShk(160, 'c');
    auto grantTo = [&](const std::string& recipient) {
        return "{\"grants\":[{\"recipient_id\":\"" + recipient + "\",\"sealed_shk\":\"" + sealedShk + "\"}]}";
    };
    // The signature's 128 digits stand for 64 bytes, the size of a real one, which leaves the blob
    // hash or the share id in the path as the cause of a refusal.
    auto shareWith = [&](const std::string& blob) {
        return "{\"manifest\":\"00ff\",\"manifest_sig\":\"" + std::string(128, 'a') +
               "\",\"expires_at\":null,\"blob_hashes\":[\"" + blob + "\"]}";
    };
    ApiClient anonymous = devServerClient(server, std::nullopt);
    struct Row {
        const char* name;
        // Points to clients owned by the accounts and the test body, which outlive the table.
        ApiClient* client;
        HttpMethod method;
        std::string path;
        std::string body;
        int status;
    };
    // Well formed but belonging to no share. A grant to it gets 404 for the missing share, and the
    // PUT with an unknown blob gets 400 without clashing with an existing id, which would be 409.
    const std::string freshId(32, 'e');
    const std::vector<Row> rows = {
        {"grant by someone not the owner", &y.session.client, HttpMethod::POST, path + "/grants", grantTo(y.accountId), 403},
        {"grant to an unknown account", &x.session.client, HttpMethod::POST, path + "/grants", grantTo("nobody"), 404},
        {"grant for an unknown share", &x.session.client, HttpMethod::POST, "/v1/shares/" + freshId + "/grants",
         grantTo(y.accountId), 404},
        {"grant without a bearer line", &anonymous, HttpMethod::POST, path + "/grants", grantTo(y.accountId), 401},
        {"grant with a short sealed key", &x.session.client, HttpMethod::POST, path + "/grants",
         "{\"grants\":[{\"recipient_id\":\"" + y.accountId + "\",\"sealed_shk\":\"cc\"}]}", 400},
        {"share id reused", &x.session.client, HttpMethod::PUT, path, shareWith(doc.blob_hash), 409},
        {"share of a blob the owner never uploaded", &x.session.client, HttpMethod::PUT, "/v1/shares/" + freshId,
         shareWith(std::string(64, 'd')), 400},
        {"share id not 32 hex digits", &x.session.client, HttpMethod::PUT, "/v1/shares/abc", shareWith(doc.blob_hash), 400},
        {"lookup of a name that is not hex", &anonymous, HttpMethod::POST, "/v1/accounts/share-key",
         "{\"username\":\"xyz\"}", 400},
        {"incoming list without a bearer line", &anonymous, HttpMethod::GET, "/v1/shares/incoming", "", 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty string in the table means the request is sent with no body at all, as for the
        // GET row. The view points into the row, which stays in place throughout the loop.
        std::optional<std::string_view> body;
        if (!row.body.empty()) body = row.body;
        HttpResponse response = apiJsonRequest(*row.client, row.method, row.path, body, true).value();
        EXPECT_EQ(response.status, row.status) << response.body;
    }
    // The one good grant stays the one Y has.
    std::vector<IncomingShareRow> rowsOfY = fetchIncomingShares(y.session.client).value();
    ASSERT_EQ(rowsOfY.size(), 1u);
    EXPECT_EQ(rowsOfY[0].share_id, sent.result->share_id);
}

}  // namespace
}  // namespace ridaz::test
