// Sending a share against a canned server: what each request carries, that a
// recipient opens what was sent, and how every failure ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "account/ShareSend.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "tests/account/ShareRecipient.hpp"
#include "tests/account/ShareTestKeys.hpp"
#include "tests/core/HttpCapture.hpp"

namespace ridaz {
namespace {

const std::string kOwnerId = "owner-" + std::string(30, 'o');     // 36 bytes
const std::string kRecipientId = "rcpt-" + std::string(31, 'r');  // 36 bytes

using test::fixedVaultKey;
using test::keysOf;

// Builds an index entry with a real sealed file behind it, so its wrapped key can truly be opened.
// The file's name doubles as its content, and the sealed bytes themselves are dropped because
// sharing needs only the hash and the key. Passing another vault key gives an entry this vault
// cannot open.
DocEntry docAt(std::string folder, std::string filename, std::vector<std::string> tags = {},
               const Key32& vaultKey = fixedVaultKey()) {
    // Sealing reads the filename, so it has to come before the name is moved into the entry.
    SealedFile sealed = sealFileBlob(systemRandom(), vaultKey, bytesOf(filename)).value();
    DocEntry doc;
    doc.folder = std::move(folder);
    doc.filename = std::move(filename);
    doc.blob_hash = sealed.blob_hash;
    doc.wrapped_key = sealed.wrapped_key;
    doc.tags = std::move(tags);
    doc.size_bytes = 1234;
    doc.filed_at = 1699999999000;
    // The quotes are there to make the manifest writer escape them; the tests look for the escaped
    // form.
    doc.description = "flat \"A\"";
    return doc;
}

// Ids follow the order of the list, so the first entry is doc-0, the second doc-1 and so on. The
// expectations below rely on that numbering.
VaultIndex indexWith(std::vector<DocEntry> docs) {
    VaultIndex index;
    int n = 0;
    for (DocEntry& doc : docs) index.docs.insertNew("doc-" + std::to_string(n++), std::move(doc));
    return index;
}

// The lookup's reply for `recipient` under `accountId`; the binding is signed
// over `signedId` and `signedShare` so a test can make it sign something else.
std::string lookupReply(const std::string& accountId, const ShareKeys& recipient,
                        const std::string& signedId, const PublicKey32& signedShare) {
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    // The recipient signs the binding with its identity key. With the account id and share key it
    // publishes, the signature verifies; with anything else it is a valid signature over the wrong
    // message, which is what the binding rows need.
    Signature64 sig = ed25519Sign(recipient.identity_seed, shareKeyBindMessage(buffer, signedId, signedShare));
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "account_id");
    jsonString(w, accountId);
    // The published key comes from the recipient's keys and not from the signed one, so a test can
    // make the two disagree.
    jsonKey(w, "share_pk");
    jsonString(w, hexEncode(recipient.share_public));
    jsonKey(w, "identity_pk");
    jsonString(w, hexEncode(recipient.identity_public));
    jsonKey(w, "share_key_sig");
    jsonString(w, hexEncode(sig));
    // An unknown member that readers must skip. The parsing test also renames it to get an object
    // with the same member twice.
    jsonKey(w, "extra");
    jsonString(w, "ignored");
    jsonObjectEnd(w);
    return std::move(w.out);
}

std::string goodReply(const ShareKeys& recipient) {
    return lookupReply(kRecipientId, recipient, kRecipientId, recipient.share_public);
}

// The members of a JSON object in order, and one member as text.
std::vector<std::string> keysOfObject(std::string_view json) {
    // The keys are copied into strings because the parsed document is gone when the function
    // returns. Their order is kept, so comparing the whole list catches a missing, added or moved
    // member.
    std::vector<std::string> keys;
    JsonDocument doc = jsonParse(json).value();
    JsonChildren members = jsonMembers(jsonRoot(doc)).value();
    for (JsonMember m : members) keys.emplace_back(m.key);
    return keys;
}

std::string textMember(std::string_view json, std::string_view key) {
    JsonDocument doc = jsonParse(json).value();
    return jsonRequiredBytes(jsonRoot(doc), key).value();
}

// Text written as the JSON array of its byte values.
std::string byteArray(std::string_view text) {
    std::string out = "[";
    // The comma is written once there is more than the opening bracket. The cast matters where
    // char is signed, since bytes from 128 up would otherwise come out negative. As an example,
    // "rc" becomes [114,99].
    for (char c : text) out += (out.size() > 1 ? "," : "") + std::to_string(static_cast<unsigned char>(c));
    return out + "]";
}

// Compares the complete line, name and value, so a different token does not count as a match.
bool hasHeader(const test::CapturedRequest& request, std::string_view line) {
    for (const std::string& header : request.headerLines)
        if (header == line) return true;
    return false;
}

// Looks at the start of the line alone, whatever the value, because it is used to show that a
// request carries no such header at all.
bool hasAuthorization(const test::CapturedRequest& request) {
    for (const std::string& header : request.headerLines)
        if (header.starts_with("Authorization:")) return true;
    return false;
}

// An owner's open session with a canned server and a clock that stands still.
struct Owner {
    test::HttpCapture server;
    Session session;
    // The owner and the recipient get keys from different seeds, so a mix-up of the two sides
    // cannot go unnoticed.
    ShareKeys keys = keysOf('1', '2');
    ShareKeys recipient = keysOf('3', '4');

    Owner() {
        session.random = systemRandom();
        // The fixed time appears as it stands in the manifest's created_at, which makes an exact
        // comparison of the manifest possible.
        session.clock = WallClock{nullptr, [](void*) { return std::int64_t{1700000000123}; }};
        // The server member is declared before the session and is already running here, so its
        // address can be used. The token is what the upload requests are expected to carry as
        // their bearer line.
        session.client = apiClientInit(server.baseUrl(), std::nullopt, "owner-token").value();
        session.vaultKey = fixedVaultKey();
    }

    Result<ShareResult> share(const VaultIndex& index, const ShareSelection& selection,
                              std::string_view ownerId = kOwnerId, std::string_view to = "yvonne") {
        return sendShare(session, keys, ownerId, "xavier", index, selection, to);
    }
};

// The kind is left at its default, which selects by the listed files; the manifest then says
// "files" with a null selector.
ShareSelection oneFile(std::string folder, std::string filename) {
    ShareSelection selection;
    selection.files.push_back(SharePath{std::move(folder), std::move(filename)});
    return selection;
}

TEST(SendShare, RecipientOpensGrantChecksSignatureAndFindsFileKey) {
    Owner owner;
    VaultIndex index = indexWith({docAt("Home", "lease.pdf")});
    const DocEntry& doc = *index.docs.find("doc-0");
    // Replies are used up in the order of the requests: first the lookup of the recipient, then
    // the manifest upload, then the grant.
    owner.server.reply(200, goodReply(owner.recipient));
    owner.server.reply(200, "{}");
    owner.server.reply(200, "{}");

    ShareResult result = owner.share(index, oneFile("Home", "lease.pdf")).value();
    EXPECT_EQ(result.items, 1u);
    // The share id is 16 bytes written as hex, so 32 digits.
    ASSERT_EQ(result.share_id.size(), 32u);
    // The arguments are given with the recipient first. The number does not depend on the order,
    // as the safety number test shows.
    EXPECT_EQ(result.safety_number, safetyNumber(owner.recipient.identity_public, owner.keys.identity_public));

    std::vector<test::CapturedRequest> sent = owner.server.taken();
    // Has to stop the test on a mismatch, since the following lines index into the list.
    ASSERT_EQ(sent.size(), 3u);
    // The lookup goes out without the bearer line, the uploads with it.
    EXPECT_EQ(sent[0].requestLine, "POST /v1/accounts/share-key HTTP/1.1");
    EXPECT_EQ(sent[0].body, "{\"username\":\"" + hexEncode(bytesOf("yvonne")) + "\"}");
    EXPECT_FALSE(hasAuthorization(sent[0]));
    EXPECT_EQ(sent[1].requestLine, "PUT /v1/shares/" + result.share_id + " HTTP/1.1");
    EXPECT_EQ(sent[2].requestLine, "POST /v1/shares/" + result.share_id + "/grants HTTP/1.1");
    for (std::size_t i : {1u, 2u}) EXPECT_TRUE(hasHeader(sent[i], "Authorization: Bearer owner-token"));

    const std::string& upload = sent[1].body;
    EXPECT_EQ(keysOfObject(upload),
              (std::vector<std::string>{"manifest", "manifest_sig", "expires_at", "blob_hashes"}));
    EXPECT_NE(upload.find("\"expires_at\":null,\"blob_hashes\":[\"" + doc.blob_hash + "\"]}"), std::string::npos);
    const std::string& grant = sent[2].body;
    // The grant object is cut out by position: the opening {"grants":[ takes 11 characters and the
    // closing ]} takes 2, together the 13 subtracted here. More than one grant in the list would
    // leave text that is not a single JSON object.
    const std::string sealedShkHex = textMember(
        std::string_view(grant).substr(11, grant.size() - 13), "sealed_shk");  // the one grant object
    // Rebuilding the whole body from the extracted value shows that nothing else is sent with the
    // grant.
    EXPECT_EQ(grant, "{\"grants\":[{\"recipient_id\":\"" + kRecipientId + "\",\"sealed_shk\":\"" + sealedShkHex +
                         "\"}]}");
    // 160 hex digits are 80 bytes: 32 for the one-time public key, 32 for the sealed share key and
    // 16 for the tag.
    ASSERT_EQ(sealedShkHex.size(), 160u);

    // The recipient's side.
    std::vector<std::uint8_t> shareId = hexDecode(result.share_id).value();
    std::vector<std::uint8_t> sealedShk = hexDecode(sealedShkHex).value();
    std::vector<std::uint8_t> aad = test::recipientGrantAad(kOwnerId, kRecipientId, shareId);
    // The label has 22 bytes, and each of the three values has a 4-byte length in front: 22 + 4 +
    // 36 + 4 + 36 + 4 + 16 = 122.
    EXPECT_EQ(aad.size(), 122u);
    // From here on the test uses the recipient's own secret and its separately written opening
    // code, so an error made alike in sealing and opening by the sending side would still show.
    std::optional<Key32> shareKey = test::openSealedShareKey(owner.recipient.share_secret, sealedShk, aad);
    ASSERT_TRUE(shareKey);
    std::vector<std::uint8_t> sealed = hexDecode(textMember(upload, "manifest")).value();
    std::vector<std::uint8_t> signature = hexDecode(textMember(upload, "manifest_sig")).value();
    ASSERT_EQ(signature.size(), 64u);
    std::span<const std::uint8_t, 64> sig(signature.data(), 64);
    EXPECT_TRUE(test::manifestSignatureValid(owner.keys.identity_public, shareId, sealed, sig));
    std::optional<std::string> manifest = test::openManifest(*shareKey, sealed);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(sealed.size(), manifest->size() + 45);
    // The recipient does not have the owner's vault key, so the manifest has to carry the file's
    // key already unwrapped. Comparing it with the key from the index entry shows that it is the
    // right one.
    const std::string dek = hexEncode(unwrapFileKey(owner.session.vaultKey, doc.wrapped_key).value().bytes);
    // Compared as one exact text, which fixes the order of the members, the nulls and the escaping
    // of the quotes in the description.
    EXPECT_EQ(*manifest, "{\"version\":1,\"share_id\":\"" + result.share_id +
                             "\",\"owner_username\":\"xavier\",\"owner_account_id\":\"" + kOwnerId +
                             "\",\"created_at\":1700000000123,\"kind\":\"files\",\"selector\":null,\"live\":false,"
                             "\"items\":[{\"blob_hash\":\"" + doc.blob_hash + "\",\"dek\":\"" + dek +
                             "\",\"filename\":\"lease.pdf\",\"folder\":\"Home\",\"size_bytes\":1234,"
                             "\"filed_at\":1699999999000,\"description\":\"flat \\\"A\\\"\",\"previous_id\":null}]}");

    // Any changed byte of either sealed format is refused.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::vector<std::uint8_t> bad = sealed;
        // Flipping the lowest bit changes one byte at a time, so a byte that neither the seal nor
        // the signature covered would show up by its number.
        bad[i] ^= 0x01;
        EXPECT_FALSE(test::openManifest(*shareKey, bad)) << "manifest byte " << i;
        EXPECT_FALSE(test::manifestSignatureValid(owner.keys.identity_public, shareId, bad, sig)) << "byte " << i;
    }
    for (std::size_t i = 0; i < sealedShk.size(); ++i) {
        std::vector<std::uint8_t> bad = sealedShk;
        // Bytes 0 to 31 are the one-time public key, and changing one alters the derived key and
        // the nonce. Bytes 32 to 63 are the sealed key and 64 to 79 the tag, where a change makes
        // the authenticated opening fail.
        bad[i] ^= 0x01;
        EXPECT_FALSE(test::openSealedShareKey(owner.recipient.share_secret, bad, aad)) << "grant byte " << i;
    }
    // A grant read as addressed to anyone else, or by anyone else, stays shut.
    EXPECT_FALSE(test::openSealedShareKey(owner.recipient.share_secret, sealedShk,
                                          test::recipientGrantAad(kOwnerId, "someone-else", shareId)));
    // The owner made the grant but cannot open it with its own share secret, because the key is
    // derived from the recipient's.
    EXPECT_FALSE(test::openSealedShareKey(owner.keys.share_secret, sealedShk, aad));
}

TEST(SendShare, FailuresEndTheShareAtTheirStep) {
    const ShareKeys recipient = keysOf('3', '4');
    PublicKey32 otherShare = keysOf('5', '6').share_public;
    PublicKey32 lowOrder{};  // the all-zero point: X25519 with it gives nothing secret
    auto lowOrderReply = [&] {
        // The zero key is signed as well as published, so the binding check passes and the failure
        // comes from the key agreement alone.
        ShareKeys weak = keysOf('3', '4');
        weak.share_public = lowOrder;
        return lookupReply(kRecipientId, weak, kRecipientId, lowOrder);
    };
    auto withPk = [&](std::string sharePkHex) {
        // Changes the published key's text and leaves the signature as it was. Dropping one digit
        // gives 63, and the reply must fail on its shape before the signature plays any part.
        std::string reply = goodReply(recipient);
        std::string good = hexEncode(recipient.share_public);
        return reply.replace(reply.find(good), good.size(), sharePkHex);
    };
    struct Row {
        const char* name;
        std::vector<test::CannedReply> replies;
        // Edits the index after it is built and before the share starts, for the rows where the
        // fault lies in the vault and not on the server.
        std::function<void(VaultIndex&)> change;
        std::string ownerId;
        std::string recipientName;
        Error expected;
        // Shows the step where the share ended: 0 before the lookup, 1 after it, 2 at the manifest
        // upload and 3 at the grant.
        std::size_t requests;
    };
    const std::vector<test::CannedReply> found = {{200, goodReply(recipient)}};
    auto none = [](VaultIndex&) {};
    // The faults in the index give one request, so the recipient is looked up before the documents
    // are selected and their keys opened, and nothing is uploaded when that fails. The two rows
    // with 129 characters are stopped on the device, one above the 128 that the layout test
    // accepts for ids.
    const std::vector<Row> rows = {
        {"unknown recipient", {{404, "no"}}, none, kOwnerId, "yvonne", Error::DiscoveryFailed, 1},
        {"lookup refused", {{500, ""}}, none, kOwnerId, "yvonne", Error::DiscoveryFailed, 1},
        {"binding signs another share key",
         {{200, lookupReply(kRecipientId, recipient, kRecipientId, otherShare)}}, none, kOwnerId, "yvonne",
         Error::UnverifiedRecipient, 1},
        {"binding signs another account",
         {{200, lookupReply(kRecipientId, recipient, "someone-else", recipient.share_public)}}, none, kOwnerId,
         "yvonne", Error::UnverifiedRecipient, 1},
        {"share_pk of 63 digits", {{200, withPk(hexEncode(recipient.share_public).substr(1))}}, none, kOwnerId,
         "yvonne", Error::InvalidResponse, 1},
        {"share_pk not hex", {{200, withPk(std::string(64, 'g'))}}, none, kOwnerId, "yvonne",
         Error::InvalidResponse, 1},
        {"recipient key of small order", {{200, lowOrderReply()}}, none, kOwnerId, "yvonne", Error::IdentityElement,
         1},
        {"file removed meanwhile", found, [](VaultIndex& index) { index.docs.find("doc-0")->filename = "x"; },
         kOwnerId, "yvonne", Error::DocNotFound, 1},
        {"wrapped key of 142 digits", found,
         [](VaultIndex& index) { index.docs.find("doc-0")->wrapped_key.resize(142); }, kOwnerId, "yvonne",
         Error::InvalidDoc, 1},
        {"wrapped key under another vault key", found,
         [](VaultIndex& index) {
             // This wrapped key has the right length and form but was made under another vault
             // key. It passes a check of the length, unlike the row with 142 digits, and fails
             // when it is opened; both end in the same error.
             Key32 other;
             other.bytes.fill(7);
             index.docs.find("doc-0")->wrapped_key = docAt("Home", "lease.pdf", {}, other).wrapped_key;
         },
         kOwnerId, "yvonne", Error::InvalidDoc, 1},
        {"manifest upload refused", {found[0], {500, ""}}, none, kOwnerId, "yvonne", Error::ShareUploadFailed, 2},
        {"grant upload refused after the manifest went up", {found[0], {200, "{}"}, {500, ""}}, none, kOwnerId,
         "yvonne", Error::GrantUploadFailed, 3},
        {"recipient name too long to exist", {}, none, kOwnerId, std::string(129, 'y'), Error::DiscoveryFailed, 0},
        {"owner id too long to bind", {}, none, std::string(129, 'o'), "yvonne", Error::InvalidShareKey, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own owner, so unused replies and recorded requests of one row cannot
        // leak into the next.
        Owner owner;
        for (const test::CannedReply& reply : row.replies) owner.server.reply(reply.status, reply.body);
        VaultIndex index = indexWith({docAt("Home", "lease.pdf")});
        row.change(index);
        Result<ShareResult> result = owner.share(index, oneFile("Home", "lease.pdf"), row.ownerId, row.recipientName);
        ASSERT_FALSE(result);
        // Compares names instead of values so that a failing row prints readable errors.
        EXPECT_EQ(errorName(result.error()), errorName(row.expected));
        EXPECT_EQ(owner.server.taken().size(), row.requests);
    }
}

TEST(RecipientKeys, RepliesOutOfShapeAreInvalid) {
    const ShareKeys recipient = keysOf('3', '4');
    const std::string good = goodReply(recipient);
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        // If the text to replace is not found, the position is out of range and
        // std::string::replace throws, so a row cannot quietly test the unchanged reply.
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string sig = textMember(good, "share_key_sig");
    struct Row {
        const char* name;
        std::string body;
        bool valid;
    };
    // Parsing judges the shape alone. The upper-case row overwrites the first two digits of the
    // signature and is still valid here, although the signature itself no longer fits. In the byte
    // array rows the array holds the characters of the text, so the signature's array has 128
    // numbers for its hex digits, not 64 raw bytes. In [114,256] the first value fits a byte and
    // the second is one too large.
    const std::vector<Row> rows = {
        {"as published, unknown member skipped", good, true},
        {"upper-case hex", replaced(sig, std::string(sig.begin(), sig.end()).replace(0, 2, "AB")), true},
        {"not JSON", "{", false},
        {"not an object", "[]", false},
        {"account id missing", replaced("\"account_id\"", "\"account\""), false},
        {"account id empty", replaced("\"" + kRecipientId + "\"", "\"\""), false},
        {"account id of 129 bytes", replaced(kRecipientId, std::string(129, 'r')), false},
        {"account id a number", replaced("\"" + kRecipientId + "\"", "5"), false},
        {"signature of 127 digits", replaced(sig, sig.substr(1)), false},
        {"member twice", replaced("\"extra\"", "\"share_pk\""), false},
        // Like every other reader, a byte array stands where a string is expected.
        {"account id as a byte array", replaced("\"" + kRecipientId + "\"", byteArray(kRecipientId)), true},
        {"signature as a byte array", replaced("\"" + sig + "\"", byteArray(sig)), true},
        {"byte array with a value over 255", replaced("\"" + kRecipientId + "\"", "[114,256]"), false},
        {"account id an empty byte array", replaced("\"" + kRecipientId + "\"", "[]"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result<RecipientKeys> keys = parseRecipientKeys(row.body);
        EXPECT_EQ(keys.has_value(), row.valid);
        // An error is asked for only when there is one; a reply that was wrongly accepted is
        // already reported by the line above.
        if (!row.valid && !keys) {
            EXPECT_EQ(keys.error(), Error::InvalidResponse);
        }
    }
    RecipientKeys parsed = parseRecipientKeys(good).value();
    EXPECT_EQ(parsed.account_id, kRecipientId);
    RecipientKeys asArrays =
        parseRecipientKeys(replaced("\"" + kRecipientId + "\"", byteArray(kRecipientId))).value();
    EXPECT_EQ(asArrays.account_id, kRecipientId);
    // Both spellings must lead to the same bytes, not merely both be accepted.
    EXPECT_EQ(asArrays.share_key_sig, parsed.share_key_sig);
    // The untouched keys have to verify first, or the refusals in the loop below would prove
    // nothing about the changed byte.
    EXPECT_TRUE(verifyRecipientKeys(parsed.identity_pk, parsed.account_id, parsed.share_pk, parsed.share_key_sig));
    for (std::size_t i = 0; i < parsed.share_key_sig.size(); ++i) {
        RecipientKeys bad = parsed;
        bad.share_key_sig[i] ^= 0x01;
        EXPECT_FALSE(verifyRecipientKeys(bad.identity_pk, bad.account_id, bad.share_pk, bad.share_key_sig)) << i;
    }
}

TEST(ShareSelection, FoldersTakeTheirSubfoldersAndTagsMatchExactly) {
    VaultIndex index = indexWith({docAt("a", "1"), docAt("a/b", "2"), docAt("ab", "3"), docAt("", "4", {"Work"}),
                                  docAt("b", "5", {"work"}), docAt("a/b/c", "6", {"Work", "x"})});
    // Turns the numbers in the rows into the ids that indexWith hands out.
    auto ids = [](std::vector<int> numbers) {
        std::vector<std::string> out;
        for (int n : numbers) out.push_back("doc-" + std::to_string(n));
        return out;
    };
    // Lists one file twice with another in between. The result keeps the order of the list and the
    // repetition, giving 0, 2, 0.
    ShareSelection twice = oneFile("a", "1");
    twice.files.push_back(SharePath{"ab", "3"});
    twice.files.push_back(SharePath{"a", "1"});
    struct Row {
        const char* name;
        ShareKind kind;
        std::string selector;
        std::vector<std::string> expected;
    };
    // "a" takes in "a", "a/b" and "a/b/c" but not "ab", so a match needs a slash after the name
    // and not just the same beginning. The empty selector means the top level and brings in its
    // one document, not the whole vault.
    const std::vector<Row> rows = {
        {"folder a: a and below, not ab", ShareKind::folder, "a", ids({0, 1, 5})},
        {"folder a/b", ShareKind::folder, "a/b", ids({1, 5})},
        {"top level only", ShareKind::folder, "", ids({3})},
        {"tag with its case", ShareKind::tag, "Work", ids({3, 5})},
        {"tag lower case", ShareKind::tag, "work", ids({4})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShareSelection selection;
        selection.kind = row.kind;
        selection.selector = row.selector;
        EXPECT_EQ(selectShareDocs(index, selection).value(), row.expected);
    }
    EXPECT_EQ(selectShareDocs(index, twice).value(), ids({0, 2, 0}));

    struct Refused {
        const char* name;
        ShareSelection selection;
        Error expected;
    };
    // The index has "Work" and "work" but not this spelling, so the refusal shows that case is not
    // ignored.
    ShareSelection noTag;
    noTag.kind = ShareKind::tag;
    noTag.selector = "WORK";
    ShareSelection noFolder;
    noFolder.kind = ShareKind::folder;
    // A trailing slash is not trimmed; "a/" is taken as a folder name that no document has.
    noFolder.selector = "a/";
    // Two different errors: a selection that comes to nothing is reported as having no matching
    // documents, while a file named in the list but absent from the index is reported as not
    // found.
    const std::vector<Refused> refused = {
        {"tag nobody carries", noTag, Error::NoMatchingDocs},
        {"folder with a trailing slash", noFolder, Error::NoMatchingDocs},
        {"no files listed", ShareSelection{}, Error::NoMatchingDocs},
        {"a listed file that is gone", oneFile("a", "9"), Error::DocNotFound},
    };
    for (const Refused& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(selectShareDocs(index, row.selection).error(), row.expected);
    }
}

// The limit itself is accepted and one more is refused, with no shortening of the list to fit.
TEST(ShareSelection, AThousandItemsAreTheMostAShareTakes) {
    for (std::size_t count : {std::size_t{1000}, std::size_t{1001}}) {
        SCOPED_TRACE(count);
        VaultIndex index;
        DocEntry doc;
        // A tag is all these entries need, because selecting documents does not open their keys.
        doc.tags = {"bulk"};
        for (std::size_t i = 0; i < count; ++i) index.docs.insertNew("d" + std::to_string(i), doc);
        ShareSelection selection;
        selection.kind = ShareKind::tag;
        selection.selector = "bulk";
        Result<std::vector<std::string>> selected = selectShareDocs(index, selection);
        if (count == kShareItemsMax)
            EXPECT_EQ(selected.value().size(), count);
        else
            EXPECT_EQ(selected.error(), Error::TooManyItems);
    }
}

TEST(ShareSelection, AFolderShareWritesItsSelectorAndEveryItem) {
    Owner owner;
    VaultIndex index = indexWith({docAt("a", "1"), docAt("ab", "2"), docAt("a/b", "3")});
    // Gives one item a predecessor, so the manifest has to show the id as text; the other test
    // covers the null.
    index.docs.find("doc-2")->previous_id = "prev";
    owner.server.reply(200, goodReply(owner.recipient));
    owner.server.reply(200, "{}");
    owner.server.reply(200, "{}");
    ShareSelection selection;
    selection.kind = ShareKind::folder;
    selection.selector = "a";
    ShareResult result = owner.share(index, selection).value();
    // Documents 0 and 2 are in or below the folder; document 1 lies in "ab", which merely begins
    // with the same letter.
    EXPECT_EQ(result.items, 2u);

    std::vector<test::CapturedRequest> sent = owner.server.taken();
    ASSERT_EQ(sent.size(), 3u);
    // The hashes come in the order of the index, with nothing between them, so the hash of
    // document 1 is not sent to the server either.
    EXPECT_NE(sent[1].body.find("\"blob_hashes\":[\"" + index.docs.find("doc-0")->blob_hash + "\",\"" +
                                index.docs.find("doc-2")->blob_hash + "\"]"),
              std::string::npos);
    const std::string grant = sent[2].body;
    std::vector<std::uint8_t> shareId = hexDecode(result.share_id).value();
    // The 14 skipped characters are the member's name in quotes (12), the colon and the opening
    // quote; the 160 after them are the sealed key in hex.
    std::string shkHex = grant.substr(grant.find("\"sealed_shk\":\"") + 14, 160);
    std::vector<std::uint8_t> shk = hexDecode(shkHex).value();
    Key32 shareKey = test::openSealedShareKey(owner.recipient.share_secret, shk,
                                              test::recipientGrantAad(kOwnerId, kRecipientId, shareId))
                         .value();
    std::string manifest =
        test::openManifest(shareKey, hexDecode(textMember(sent[1].body, "manifest")).value()).value();
    EXPECT_NE(manifest.find("\"kind\":\"folder\",\"selector\":\"a\",\"live\":false"), std::string::npos);
    // The closing brackets at the end of the text tie this to the last item, so the subfolder's
    // file follows the one from the folder itself.
    EXPECT_NE(manifest.find("\"folder\":\"a/b\",\"size_bytes\":1234,\"filed_at\":1699999999000,"
                            "\"description\":\"flat \\\"A\\\"\",\"previous_id\":\"prev\"}]}"),
              std::string::npos);
    EXPECT_EQ(manifest.find("\"folder\":\"ab\""), std::string::npos);
}

TEST(SafetyNumber, GroupsComeFromTheDigestsFirstThirtyBytes) {
    struct Row {
        const char* name;
        std::array<std::uint8_t, 5> firstBytes;
        std::string firstGroup;
    };
    // Five bytes are read as one number with the highest byte first, and the group is its
    // remainder by 100000, written with five digits. 0x2A is 42 and gives 00042. The largest
    // value, 1099511627775, gives 27775. 0x0186A0 is exactly 100000 and wraps to 00000.
    const std::vector<Row> rows = {
        {"small number keeps its zeros", {0x00, 0x00, 0x00, 0x00, 0x2A}, "00042"},
        {"largest 40-bit number", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "27775"},
        {"zero", {0, 0, 0, 0, 0}, "00000"},
        {"exactly 100000", {0x00, 0x00, 0x01, 0x86, 0xA0}, "00000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::array<std::uint8_t, 32> digest{};
        std::copy(row.firstBytes.begin(), row.firstBytes.end(), digest.begin());
        std::string number = safetyNumberFromDigest(digest);
        // The rest of the digest is zero, so the other five groups must be zero too; a group that
        // read the first bytes by mistake would show here.
        EXPECT_EQ(number, row.firstGroup + " 00000 00000 00000 00000 00000");
    }
    // Every group reads its own five bytes; the last two bytes play no part.
    std::array<std::uint8_t, 32> digest{};
    // Sets the lowest byte of each group, positions 4, 9, 14, 19, 24 and 29, so group 0 comes to 1
    // and group 5 to 6.
    for (std::size_t group = 0; group < 6; ++group) digest[5 * group + 4] = static_cast<std::uint8_t>(group + 1);
    // Bytes 30 and 31 lie behind the sixth group, so the expected number stays the same with them
    // set.
    digest[30] = 0xFF;
    digest[31] = 0xFF;
    EXPECT_EQ(safetyNumberFromDigest(digest), "00001 00002 00003 00004 00005 00006");
}

TEST(SafetyNumber, BothAccountsSeeTheSameNumber) {
    const ShareKeys x = keysOf('1', '2');
    const ShareKeys y = keysOf('3', '4');
    const ShareKeys z = keysOf('5', '6');
    const std::string xy = safetyNumber(x.identity_public, y.identity_public);
    // The two people compare the number from opposite sides, each with its own key first, so
    // swapping the arguments must not change it.
    EXPECT_EQ(xy, safetyNumber(y.identity_public, x.identity_public));
    EXPECT_NE(xy, safetyNumber(x.identity_public, z.identity_public));
    ASSERT_EQ(xy.size(), kSafetyNumberSize);
    // Six groups of five digits with five spaces between them make 35 characters, with the spaces
    // at positions 5, 11, 17, 23 and 29, where the remainder by 6 is 5.
    for (std::size_t i = 0; i < xy.size(); ++i)
        EXPECT_TRUE(i % 6 == 5 ? xy[i] == ' ' : (xy[i] >= '0' && xy[i] <= '9')) << xy;
}

TEST(ShareFormats, SignatureMessageAndGrantDataHaveTheirLayout) {
    ShareIdBytes shareId{};
    // The bytes run from 0xA0 to 0xAF and all differ, so a reversed or shifted id would not
    // compare equal.
    for (std::size_t i = 0; i < shareId.size(); ++i) shareId[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::vector<std::uint8_t> sealed = {1, 2, 3};
    auto message = manifestSignatureMessage(shareId, sealed);
    // The parts add up as 27 for the label, 4 for the id's length, 16 for the id, 32 for the
    // digest and 8 zero bytes, which is 87. The offsets 27, 31, 47 and 79 below are the running
    // sums.
    ASSERT_EQ(message.size(), 87u);
    EXPECT_EQ(std::string(message.begin(), message.begin() + 27), kManifestSigLabel);
    // The length is written with the lowest byte first, so 16 is 16, 0, 0, 0.
    EXPECT_EQ(std::vector<std::uint8_t>(message.begin() + 27, message.begin() + 31),
              (std::vector<std::uint8_t>{16, 0, 0, 0}));
    EXPECT_TRUE(std::equal(shareId.begin(), shareId.end(), message.begin() + 31));
    auto digest = sha256(std::span<const std::uint8_t>(sealed));
    // The message holds the SHA-256 of the sealed manifest and not the manifest, so its size stays
    // the same however long the manifest is.
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), message.begin() + 47));
    EXPECT_EQ(std::vector<std::uint8_t>(message.begin() + 79, message.end()), std::vector<std::uint8_t>(8, 0));

    std::vector<std::uint8_t> aad = grantAssociatedData(kOwnerId, kRecipientId, shareId);
    EXPECT_EQ(aad.size(), 122u);
    // Compares the sending code's bytes with those the recipient's helper builds on its own. If
    // the two differed by a single byte, the grant could not be opened.
    EXPECT_EQ(aad, test::recipientGrantAad(kOwnerId, kRecipientId, shareId));
    // With both ids at 128 bytes, the size is 22 + 4 + 128 + 4 + 128 + 4 + 16 = 306, so ids of
    // that length are taken in full and not cut.
    EXPECT_EQ(grantAssociatedData(std::string(128, 'o'), std::string(128, 'r'), shareId).size(), 306u);
}

}  // namespace
}  // namespace ridaz
