// The sharing jobs of the meta/share slot against a canned server: the share
// dialog's outcomes and sentences, and the "Shared with me" list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/ShareWorkers.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Json.hpp"
#include "tests/account/ShareTestKeys.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::fixedVaultKey;
using test::keysOf;

// The owner's index as the server holds it, sealed: one file, and the
// sharing keys unless `withKeys` is false.
std::string sealedIndex(bool withKeys, std::string shareSecret = std::string(64, '1')) {
    VaultIndex index;
    index.vault_id = std::string(32, 'v');
    // Sealing a real blob yields a hash and a wrapped key that belong together. Only these two go
    // into the index; the sealed bytes are dropped, so no canned reply carries the file's content.
    SealedFile file = sealFileBlob(systemRandom(), fixedVaultKey(), bytesOf("lease")).value();
    DocEntry doc;
    doc.folder = "Home";
    // Folder and filename must equal the path in dialogRequest. Asking for "gone.pdf" instead
    // finds no entry and gives DocNotFound.
    doc.filename = "lease.pdf";
    doc.blob_hash = file.blob_hash;
    doc.wrapped_key = file.wrapped_key;
    index.docs.insertNew("doc-0", doc);
    if (withKeys) {
        // A caller may pass a secret of the wrong length: 63 digits instead of 64 stand for
        // damaged keys. The default '1' and the '2' below must stay in step with keysOf('1', '2'),
        // from which the safety number is worked out again.
        index.share_secret_key = SecretString(std::move(shareSecret));
        index.identity_seed = SecretString(std::string(64, '2'));
    }
    // Sealed under the same fixed key that CannedSession puts in its session; with another key the
    // worker could not open the index it fetches.
    std::vector<std::uint8_t> sealed = sealIndex(systemRandom(), index, {}, fixedVaultKey()).value();
    return std::string(sealed.begin(), sealed.end());
}

// The lookup reply for a recipient whose keys come from the digits '3' and '4'. The signature is
// made with the recipient's identity seed over the account id and the sharing public key, so
// "rcpt-1" has to be the same in the signed message and in the JSON.
std::string recipientReply() {
    ShareKeys recipient = keysOf('3', '4');
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    Signature64 sig =
        ed25519Sign(recipient.identity_seed, shareKeyBindMessage(buffer, "rcpt-1", recipient.share_public));
    return "{\"account_id\":\"rcpt-1\",\"share_pk\":\"" + hexEncode(recipient.share_public) +
           "\",\"identity_pk\":\"" + hexEncode(recipient.identity_public) + "\",\"share_key_sig\":\"" +
           hexEncode(sig) + "\"}";
}

// The defaults describe a share that succeeds against sealedIndex(true) and recipientReply().
// Tests change one thing at a time, such as the filename, the owner or the dialog flag.
ShareSendRequest dialogRequest(std::string filename = "lease.pdf") {
    ShareSendRequest request;
    request.fromShareDialog = true;
    request.owner = ShareOwner{"owner-1", "xavier"};
    request.file = SharePath{"Home", std::move(filename)};
    request.recipient = "yvonne";
    return request;
}

// An open session whose server is canned.
struct CannedSession {
    // The server is declared before the session because the constructor needs its base URL.
    // Members are destroyed in reverse order, so the session also goes first.
    test::HttpCapture server;
    Session session;
    CannedSession() {
        session.random = systemRandom();
        session.clock = systemWallClock();
        // The token given here is the one the incoming fetch test expects back in its
        // Authorization header.
        session.client = apiClientInit(server.baseUrl(), std::nullopt, "session-token").value();
        session.vaultKey = fixedVaultKey();
    }
};

// Replies are used up in the order the worker asks: index, recipient lookup, share upload, then
// the grant. Each row ends its list at the request after which the share must fail, so the length
// of the list also says how far the worker gets.
TEST(ShareSendWorker, EveryEndHasItsErrorTextAndSentence) {
    struct Row {
        const char* name;
        std::vector<test::CannedReply> replies;
        ShareSendRequest request;
        std::string error;
        std::string sentence;
    };
    ShareSendRequest noOwner = dialogRequest();
    noOwner.owner.reset();
    // The rows also fix the order of the checks. A missing account or missing keys is reported
    // after one request, the index fetch, while a missing file is reported only after the
    // recipient lookup, as its two replies show.
    const std::vector<Row> rows = {
        {"index unavailable", {{500, ""}}, dialogRequest(), "IndexGetFailed", ""},
        {"no account on this device", {{200, sealedIndex(true)}}, noOwner, "no account",
         "This device has no account."},
        {"keys not made yet", {{200, sealedIndex(false)}}, dialogRequest(), "no share keys",
         "Sharing keys aren't set up yet. Try again in a moment."},
        {"keys damaged in the index", {{200, sealedIndex(true, std::string(63, '1'))}}, dialogRequest(),
         "no share keys", "Sharing keys aren't set up yet. Try again in a moment."},
        {"unknown recipient", {{200, sealedIndex(true)}, {404, ""}}, dialogRequest(), "DiscoveryFailed",
         "Could not find or verify that recipient."},
        {"file removed by another device", {{200, sealedIndex(true)}, {200, recipientReply()}},
         dialogRequest("gone.pdf"), "DocNotFound", "That file is no longer in the vault."},
        {"lookup reply out of shape", {{200, sealedIndex(true)}, {200, "{}"}}, dialogRequest(), "InvalidResponse",
         "Could not create the share."},
        {"grant refused", {{200, sealedIndex(true)}, {200, recipientReply()}, {200, "{}"}, {500, ""}},
         dialogRequest(), "GrantUploadFailed", "Could not create the share."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row, so that neither queued replies nor captured requests carry
        // over.
        CannedSession canned;
        for (const test::CannedReply& reply : row.replies) canned.server.reply(reply.status, reply.body);
        ShareSendOutcome outcome = shareSendWorker(canned.session, row.request);
        EXPECT_EQ(outcome.status, JobStatus::failed);
        EXPECT_EQ(outcome.error, row.error);
        EXPECT_EQ(outcome.sentence, row.sentence);
        EXPECT_FALSE(outcome.result);
        // Equality catches both mistakes: fewer requests mean the worker gave up early, more mean
        // it went on after the failure.
        EXPECT_EQ(canned.server.taken().size(), row.replies.size());
    }
    // No row above ends in these two errors, so their sentences are asked for directly. An
    // unverified recipient reads the same as one that was not found.
    EXPECT_EQ(shareFailureSentence(Error::NoMatchingDocs), "Nothing matched.");
    EXPECT_EQ(shareFailureSentence(Error::UnverifiedRecipient), "Could not find or verify that recipient.");
}

TEST(ShareSendWorker, ASharedFileFillsTheDialogAndTheSlot) {
    CannedSession canned;
    canned.server.reply(200, sealedIndex(true));
    canned.server.reply(200, recipientReply());
    canned.server.reply(200, "{}");
    canned.server.reply(200, "{}");
    MessageSlot slot;
    // Old texts are put in the slot and the dialog so that the empty strings expected below prove
    // they were cleared.
    slot.message = "old message";
    ShareDialogResult dialog;
    dialog.sentence = "old sentence";
    test::WakeCounter wakes;
    ASSERT_TRUE(spawnShareSend(slot, dialog, canned.session, dialogRequest(), wakes.refresh()));
    wakes.waitFor(1);
    ASSERT_EQ(jobStatus(slot.job), JobStatus::done);
    jobReset(slot.job);
    EXPECT_TRUE(dialog.present);
    EXPECT_EQ(dialog.items, 1u);
    EXPECT_EQ(dialog.share_id.size(), 32u);
    // Worked out again from both identities: the owner's digits in sealedIndex and the recipient's
    // in recipientReply. Changing the digits in one place only breaks this line.
    EXPECT_EQ(dialog.safety_number,
              safetyNumber(keysOf('1', '2').identity_public, keysOf('3', '4').identity_public));
    EXPECT_EQ(dialog.sentence, "");
    EXPECT_EQ(slot.message, "");
    EXPECT_EQ(slot.job.error, "");
    std::vector<test::CapturedRequest> sent = canned.server.taken();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].requestLine, "GET /v1/index HTTP/1.1");
    // The third request must carry the same share id that the dialog shows.
    EXPECT_EQ(sent[2].requestLine, "PUT /v1/shares/" + dialog.share_id + " HTTP/1.1");
}

TEST(ShareSendWorker, AFailedShareLeavesItsSentenceAndName) {
    CannedSession canned;
    canned.server.reply(200, sealedIndex(true));
    canned.server.reply(404, "");
    MessageSlot slot;
    ShareDialogResult dialog;
    dialog.present = true;  // the previous share's result goes when a new one starts
    test::WakeCounter wakes;
    ASSERT_TRUE(spawnShareSend(slot, dialog, canned.session, dialogRequest(), wakes.refresh()));
    wakes.waitFor(1);
    ASSERT_EQ(jobStatus(slot.job), JobStatus::failed);
    // The error text is read after the reset, so jobReset must leave it in place.
    jobReset(slot.job);
    EXPECT_EQ(slot.job.error, "DiscoveryFailed");
    EXPECT_EQ(dialog.sentence, "Could not find or verify that recipient.");
    EXPECT_FALSE(dialog.present);
}

TEST(ShareSendWorker, ARequestFromAnotherModalStartsNothing) {
    CannedSession canned;
    MessageSlot slot;
    ShareDialogResult dialog;
    dialog.present = true;
    ShareSendRequest request = dialogRequest();
    request.fromShareDialog = false;
    test::WakeCounter wakes;
    // True here doesn't mean that a job was started: the slot stays idle, the earlier result stays
    // in the dialog and no request goes out. That is why nothing is waited for.
    ASSERT_TRUE(spawnShareSend(slot, dialog, canned.session, request, wakes.refresh()));
    EXPECT_EQ(jobStatus(slot.job), JobStatus::idle);
    EXPECT_TRUE(dialog.present);
    EXPECT_TRUE(canned.server.taken().empty());
}

// ---- incoming shares -----------------------------------------------------------------

std::string shareObject(int n, std::string extra = {}) {
    // The id is 31 letters and one digit, 32 characters in all, so n = 3 and n = 13 give the same
    // id. Text in `extra` lands just before the closing brace and must begin with a comma.
    return "{\"share_id\":\"" + std::string(31, 'a') + std::to_string(n % 10) +
           "\",\"owner_username\":\"xavier\",\"owner_account_id\":\"owner-1\",\"sealed_shk\":\"" +
           std::string(160, 'b') + "\"" + extra + "}";
}

TEST(IncomingShares, RepliesGiveRowsOrInvalidResponse) {
    struct Row {
        const char* name;
        std::string body;
        std::size_t rows;  // when accepted
        bool accepted;
    };
    const std::string one = shareObject(1);
    // A missing "shares" member counts as an empty list, but null in its place is refused. For
    // "expires_at" null is accepted and a string is not. Unknown members are skipped, while a
    // known one given twice spoils the whole reply.
    const std::vector<Row> rows = {
        {"empty object", "{}", 0, true},
        {"empty list", "{\"shares\":[]}", 0, true},
        {"one share, no expiry, no state", "{\"shares\":[" + one + "]}", 1, true},
        {"expiry null and a state", "{\"shares\":[" + shareObject(1, ",\"expires_at\":null,\"state\":\"x\"") + "]}",
         1, true},
        {"unknown members at both levels", "{\"next\":1,\"shares\":[" + shareObject(1, ",\"color\":[1]") + "]}", 1,
         true},
        {"shares not an array", "{\"shares\":{}}", 0, false},
        {"shares null", "{\"shares\":null}", 0, false},
        {"element not an object", "{\"shares\":[1]}", 0, false},
        {"element without sealed_shk",
         "{\"shares\":[{\"share_id\":\"a\",\"owner_username\":\"x\",\"owner_account_id\":\"o\"}]}", 0, false},
        {"expiry a string", "{\"shares\":[" + shareObject(1, ",\"expires_at\":\"soon\"") + "]}", 0, false},
        {"state a number", "{\"shares\":[" + shareObject(1, ",\"state\":3") + "]}", 0, false},
        {"member twice", "{\"shares\":[" + shareObject(1, ",\"share_id\":\"b\"") + "]}", 0, false},
        {"not JSON", "shares", 0, false},
        {"top level an array", "[]", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result<std::vector<IncomingShare>> shares = parseIncomingReply(row.body);
        ASSERT_EQ(shares.has_value(), row.accepted);
        if (shares)
            EXPECT_EQ(shares->size(), row.rows);
        else
            EXPECT_EQ(shares.error(), Error::InvalidResponse);
    }
}

TEST(IncomingShares, RowsKeepTheFirstTwoHundredAndCutLongTexts) {
    std::string body = "{\"shares\":[";
    // The expiry carries the position in the list, so 199 in the last row shows that the first 200
    // were kept in order; keeping the last 200 would give 249 there. Ids repeat every ten entries,
    // and rows with equal ids are all kept.
    for (int i = 0; i < 250; ++i) body += (i ? "," : "") + shareObject(i, ",\"expires_at\":" + std::to_string(i));
    body += "]}";
    std::vector<IncomingShareRow> rows = incomingShareRows(parseIncomingReply(body).value());
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows[199].expires_at, 199);
    EXPECT_EQ(rows[0].owner_username, "xavier");

    // The id is cut from 40 to 32 characters and the name from 80 to 64. An expiry that was never
    // set stays empty in the row.
    IncomingShare longOne;
    longOne.share_id = std::string(40, 'c');
    longOne.owner_username = std::string(80, 'u');
    std::vector<IncomingShareRow> cut = incomingShareRows({longOne});
    EXPECT_EQ(cut[0].share_id, std::string(32, 'c'));
    EXPECT_EQ(cut[0].owner_username, std::string(64, 'u'));
    EXPECT_FALSE(cut[0].expires_at);
}

TEST(IncomingShares, TheWorkerAsksWithItsHeadersAndJudgesTheStatus) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string error;
        std::size_t rows;
    };
    // The 401 row has the body "{}", which would parse as an empty list, so its failure can come
    // only from the status.
    const std::vector<Row> rows = {
        {"list", 200, "{\"shares\":[" + shareObject(1) + "," + shareObject(2) + "]}", "", 2},
        {"unauthorized", 401, "{}", "IncomingFetchFailed", 0},
        {"server error", 500, "", "IncomingFetchFailed", 0},
        {"body out of shape", 200, "{\"shares\":3}", "InvalidResponse", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CannedSession canned;
        canned.server.reply(row.status, row.body);
        SharedFetchOutcome outcome = sharedFetchWorker(canned.session);
        EXPECT_EQ(outcome.status, row.error.empty() ? JobStatus::done : JobStatus::failed);
        EXPECT_EQ(outcome.error, row.error);
        EXPECT_EQ(outcome.rows.size(), row.rows);
        std::vector<test::CapturedRequest> sent = canned.server.taken();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].requestLine, "GET /v1/shares/incoming HTTP/1.1");
        // Only these two headers are compared, in the order sent; other header lines are ignored.
        std::vector<std::string> ours;
        for (const std::string& line : sent[0].headerLines)
            if (line.starts_with("Accept:") || line.starts_with("Authorization:")) ours.push_back(line);
        EXPECT_EQ(ours, (std::vector<std::string>{"Accept: */*", "Authorization: Bearer session-token"}));
    }
}

TEST(IncomingShares, AFailedFetchKeepsTheRowsShown) {
    CannedSession canned;
    canned.server.reply(200, "{\"shares\":[" + shareObject(1) + "]}");
    canned.server.reply(401, "");
    MessageSlot slot;
    slot.message = "old";
    IncomingShareList list;
    test::WakeCounter wakes;

    ASSERT_TRUE(spawnSharedFetch(slot, list, canned.session, wakes.refresh()));
    wakes.waitFor(1);
    ASSERT_EQ(jobStatus(slot.job), JobStatus::done);
    jobReset(slot.job);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].owner_username, "xavier");
    EXPECT_EQ(slot.message, "");

    ASSERT_TRUE(spawnSharedFetch(slot, list, canned.session, wakes.refresh()));
    // The counter runs on from the first fetch, so the second one is finished at two wakes.
    // Waiting for one would return at once, and the status could be read too early.
    wakes.waitFor(2);
    ASSERT_EQ(jobStatus(slot.job), JobStatus::failed);
    jobReset(slot.job);
    EXPECT_EQ(slot.job.error, "IncomingFetchFailed");
    // The row from the first fetch is still there: a failure changes the slot's error but not the
    // list.
    EXPECT_EQ(list.rows.size(), 1u);
}

}  // namespace
}  // namespace ridaz
