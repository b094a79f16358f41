/*
 * Shares chosen documents with another user by uploading a sealed manifest and then a grant that
 * lets the recipient open it. sendShare sets the order: look up and verify the recipient, select
 * documents, build and seal the manifest under a random share key, sign it, and seal that key to
 * the recipient. The random share id appears in the manifest, the signed message, the grant's
 * associated data and the request paths, which ties them together. The key work is finished before
 * the first upload, so a failure in it leaves no share on the server.
 */
#include "account/ShareSend.hpp"

#include <algorithm>
#include <functional>

#include "account/Labels.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "core/foundation/Sha256.hpp"

namespace ridaz {

namespace {

// Four bytes, low byte first, as in the share key's binding message: 16 becomes 10 00 00 00. The
// prefix marks where the next part ends, so bytes cannot shift from one part to its neighbour and
// still give the same output.
void putLength(std::vector<std::uint8_t>& out, std::size_t length) {
    const auto value = static_cast<std::uint32_t>(length);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A folder selection takes the folder itself and every folder below it, but
// not a sibling that merely starts with the same letters ("ab" under "a").
bool inFolder(std::string_view folder, std::string_view selector) {
    if (folder == selector) return true;
    // An empty selector has already matched an empty folder above. Without this line it would also
    // take any folder that begins with a slash.
    if (selector.empty()) return false;
    // The length test must come first, because the last test reads the byte just after the prefix.
    // Under "a", the folder "a/b" has a slash at index 1 and matches.
    return folder.size() > selector.size() && folder.starts_with(selector) && folder[selector.size()] == '/';
}

bool hasTag(const DocEntry& doc, std::string_view tag) {
    return std::find(doc.tags.begin(), doc.tags.end(), tag) != doc.tags.end();
}

// An upper bound of the manifest's length. The writer's buffer is reserved
// to it up front: a buffer that grew would leave copies of the file keys in
// memory that is freed without being zeroed. Any byte may be written as six
// ("\u00XX") when escaped, or as four in a byte array.
std::size_t manifestBound(const ManifestHeader& header, const VaultIndex& index,
                          const std::vector<std::string>& docIds) {
    // Six bytes for each input byte and two for the quotes, so a 10-byte filename counts as 62.
    auto text = [](std::size_t bytes) { return 6 * bytes + 2; };
    std::size_t bound = 256 + text(header.share_id.size()) + text(header.owner_username.size()) +
                        text(header.owner_account_id.size()) + text(header.selector.size());
    for (const std::string& id : docIds) {
        const DocEntry* doc = index.docs.find(id);
        if (!doc) continue;
        // The 256 covers what does not vary with the text: member names, punctuation, the two
        // numbers and the 64 hex digits of the file key. A new manifest member needs its share
        // added here, or the buffer may grow.
        bound += 256 + text(doc->blob_hash.size()) + text(doc->filename.size()) + text(doc->folder.size()) +
                 text(doc->description.size()) + (doc->previous_id ? text(doc->previous_id->size()) : 0);
    }
    return bound;
}

// For request bodies, whose values are public or already sealed. The manifest, which holds plain
// file keys, goes through writeShareManifest and its reserved buffer instead.
std::string jsonBody(const std::function<void(JsonWriter&)>& put) {
    JsonWriter w;
    jsonObjectBegin(w);
    put(w);
    jsonObjectEnd(w);
    return std::move(w.out);
}

}  // namespace

std::string_view shareKindName(ShareKind kind) {
    switch (kind) {
        case ShareKind::files: return "files";
        case ShareKind::folder: return "folder";
        case ShareKind::tag: return "tag";
    }
    fatal("shareKindName: not a share kind");
}

// Checks the shape of the reply only. The signature is decoded but not verified here, so
// verifyRecipientKeys has to accept the result before anything is sealed to these keys. Malformed
// JSON, a missing member and bad hex all give the same InvalidResponse.
Result<RecipientKeys> parseRecipientKeys(std::string_view body) {
    auto doc = jsonParse(body);
    if (!doc) return fail(Error::InvalidResponse);
    JsonRef root = jsonRoot(*doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::InvalidResponse);
    auto text = [&](std::string_view key) -> Result<std::string> {
        auto value = jsonRequiredBytes(root, key);
        if (!value) return fail(Error::InvalidResponse);
        return std::move(*value);
    };
    RecipientKeys keys;
    std::string accountId = RIDAZ_TRY(text("account_id"));
    std::string sharePk = RIDAZ_TRY(text("share_pk"));
    std::string identityPk = RIDAZ_TRY(text("identity_pk"));
    std::string signature = RIDAZ_TRY(text("share_key_sig"));
    // The upper bound also keeps this id within what grantAssociatedData accepts later.
    if (accountId.empty() || accountId.size() > kShareAccountIdMax) return fail(Error::InvalidResponse);
    // The fixed-size targets set the lengths: 64 hex digits for each key and 128 for the
    // signature.
    if (!hexDecodeInto(sharePk, keys.share_pk) || !hexDecodeInto(identityPk, keys.identity_pk) ||
        !hexDecodeInto(signature, keys.share_key_sig))
        return fail(Error::InvalidResponse);
    keys.account_id = std::move(accountId);
    return keys;
}

Result<RecipientKeys> lookupRecipient(ApiClient& client, std::string_view username) {
    // No account can carry a longer name; asking would only tell the server.
    if (username.size() > kShareUsernameMax) return fail(Error::DiscoveryFailed);
    std::string body = jsonBody([&](JsonWriter& w) {
        jsonKey(w, "username");
        // Hex of the name's bytes, so the request holds plain digits whatever the name contains:
        // "bob" is sent as 626f62.
        jsonString(w, hexEncode(bytesOf(username)));
    });
    HttpResponse response =
        RIDAZ_TRY(apiJsonRequest(client, HttpMethod::POST, "/v1/accounts/share-key", body, false));
    // Any other status gives the same error as the over-long name above, while errors of the
    // request itself pass through unchanged.
    if (response.status != 200) return fail(Error::DiscoveryFailed);
    return parseRecipientKeys(response.body);
}

bool verifyRecipientKeys(std::span<const std::uint8_t, 32> identityPk, std::string_view accountId,
                         std::span<const std::uint8_t, 32> sharePk, std::span<const std::uint8_t, 64> signature) {
    // Must precede shareKeyBindMessage, which treats a longer id as a programming fault; here such
    // an id just does not verify.
    if (accountId.size() > kShareAccountIdMax) return false;
    PublicKey32 share{};
    std::copy(sharePk.begin(), sharePk.end(), share.begin());
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    // Rebuilt from the received id and share key in the layout that publishShareKey signs, so a
    // signature made for another account or another share key fails. This proves only that the
    // holder of the identity key made the binding, not who that holder is; the safety number lets
    // two people compare that.
    auto message = shareKeyBindMessage(buffer, accountId, share);
    return ed25519Verify(identityPk, message, signature);
}

Result<std::vector<std::string>> selectShareDocs(const VaultIndex& index, const ShareSelection& selection) {
    std::vector<std::string> ids;
    switch (selection.kind) {
        case ShareKind::files:
            // Ids follow the order of the request, and a path listed twice gives its id twice. One
            // path that is not found fails the whole selection, so the caller does not end up
            // sharing fewer files than were asked for.
            for (const SharePath& path : selection.files) {
                std::optional<std::string> id = findDocByPath(index, path.folder, path.filename);
                if (!id) return fail(Error::DocNotFound);
                ids.push_back(std::move(*id));
            }
            break;
        case ShareKind::folder:
            for (const auto& [id, doc] : index.docs)
                if (inFolder(doc.folder, selection.selector)) ids.push_back(id);
            break;
        case ShareKind::tag:
            for (const auto& [id, doc] : index.docs)
                if (hasTag(doc, selection.selector)) ids.push_back(id);
            break;
    }
    // Applies to all three kinds, so an empty file list ends here too, and later steps can count
    // on at least one id.
    if (ids.empty()) return fail(Error::NoMatchingDocs);
    if (ids.size() > kShareItemsMax) return fail(Error::TooManyItems);
    return ids;
}

// The message holds a label, the id's length, the id and the SHA-256 of the sealed manifest.
// Hashing keeps the message at one size however large the manifest is, and covering the sealed
// bytes lets the signature be checked before anything is opened.
std::array<std::uint8_t, kManifestSigMessageSize> manifestSignatureMessage(
    const ShareIdBytes& shareId, std::span<const std::uint8_t> sealedManifest) {
    std::vector<std::uint8_t> out;
    out.reserve(kManifestSigMessageSize);
    putBytes(out, bytesOf(kManifestSigLabel));
    putLength(out, kShareIdBytes);
    putBytes(out, shareId);
    putBytes(out, sha256(sealedManifest));
    // Makes the vector exactly as long as the array, since the copy below writes out.size() bytes
    // without checking the target.
    out.resize(kManifestSigMessageSize, 0);
    std::array<std::uint8_t, kManifestSigMessageSize> message{};
    std::copy(out.begin(), out.end(), message.begin());
    return message;
}

// Names the owner, the recipient and the share, in that order. The sealed share key opens only
// when the same bytes are given again, so a grant cannot be passed off as one for another account
// or share. The length prefixes keep owner "ab" with recipient "c" apart from owner "a" with
// recipient "bc".
std::vector<std::uint8_t> grantAssociatedData(std::string_view ownerAccountId, std::string_view recipientAccountId,
                                              const ShareIdBytes& shareId) {
    require(ownerAccountId.size() <= kShareAccountIdMax && recipientAccountId.size() <= kShareAccountIdMax,
            "grantAssociatedData: account id over 128 bytes");
    std::vector<std::uint8_t> out;
    out.reserve(50 + ownerAccountId.size() + recipientAccountId.size());
    putBytes(out, bytesOf(kShareKeyAadLabel));
    putLength(out, ownerAccountId.size());
    putBytes(out, bytesOf(ownerAccountId));
    putLength(out, recipientAccountId.size());
    putBytes(out, bytesOf(recipientAccountId));
    putLength(out, kShareIdBytes);
    putBytes(out, shareId);
    return out;
}

// A one-time X25519 key pair agrees on a secret with the recipient's public key, HKDF turns that
// into a sealing key, and the AEAD encrypts the share key with it. The output is the one-time
// public key at byte 0, the ciphertext at 32 and the tag at 64. The recipient can repeat the
// agreement from the first 32 bytes and their own secret.
Result<std::array<std::uint8_t, kSealedShareKeySize>> sealShareKey(const RandomSource& random, const Key32& shareKey,
                                                                  const PublicKey32& recipientSharePk,
                                                                  std::span<const std::uint8_t> associatedData) {
    // Drawn anew in each call. The sealing key and the nonce both follow from it and the
    // recipient's key, so using it twice for one recipient would repeat the key and nonce pair.
    Key32 ephemeral;
    RIDAZ_TRY(randomFill(random, ephemeral.bytes));
    const PublicKey32 ephemeralPublic = RIDAZ_TRY(x25519PublicKey(ephemeral));
    const Key32 shared = RIDAZ_TRY(x25519(ephemeral, recipientSharePk));

    // Both public keys enter the salt, the one-time key first, which binds the sealing key to this
    // exact pair. Whoever opens the result must use the same order.
    std::array<std::uint8_t, 64> salt{};
    std::copy(ephemeralPublic.begin(), ephemeralPublic.end(), salt.begin());
    std::copy(recipientSharePk.begin(), recipientSharePk.end(), salt.begin() + 32);
    Key32 prk;
    hkdfSha256Extract(salt, shared.bytes, prk.bytes);
    Key32 sealingKey;
    hkdfSha256Expand(prk.bytes, bytesOf(kShareSealLabel), sealingKey.bytes);

    // The nonce is computed rather than sent: the first kAeadNonceSize bytes of a hash over a
    // label and the two public keys. Its inputs are public, so the recipient can derive it too.
    Sha256State nonceHash;
    sha256Update(nonceHash, bytesOf(kShareSealNonceLabel));
    sha256Update(nonceHash, ephemeralPublic);
    sha256Update(nonceHash, recipientSharePk);
    Digest32 nonceDigest{};
    sha256Final(nonceHash, nonceDigest);

    std::array<std::uint8_t, kSealedShareKeySize> sealed{};
    std::copy(ephemeralPublic.begin(), ephemeralPublic.end(), sealed.begin());
    aeadSeal(sealingKey, std::span<const std::uint8_t, kAeadNonceSize>(nonceDigest.data(), kAeadNonceSize),
             associatedData, shareKey.bytes, std::span<std::uint8_t>(sealed.data() + 32, 32),
             std::span<std::uint8_t, kAeadTagSize>(sealed.data() + 64, kAeadTagSize));
    return sealed;
}

// Gives six groups of five decimal digits with spaces between, 35 characters in all. The groups
// use digest bytes 0 to 29; the last two bytes play no part.
std::string safetyNumberFromDigest(std::span<const std::uint8_t, 32> digest) {
    std::string out;
    out.reserve(kSafetyNumberSize);
    for (std::size_t group = 0; group < 6; ++group) {
        std::uint64_t value = 0;
        // Reads five bytes, high byte first, as a 40-bit number, which fits in 64 bits. The bytes
        // 00 00 01 E2 40 make 123456, and the remainder below leaves 23456.
        for (std::size_t i = 0; i < 5; ++i) value = (value << 8) | digest[5 * group + i];
        std::string digits = std::to_string(value % 100000);
        if (group > 0) out.push_back(' ');
        // std::to_string drops leading zeros, so 42 is padded to 00042. The remainder has at most
        // five digits, so the subtraction cannot wrap.
        out.append(5 - digits.size(), '0');
        out += digits;
    }
    return out;
}

std::string safetyNumber(const PublicKey32& identityA, const PublicKey32& identityB) {
    // The key that sorts lower byte by byte is hashed first, so both people get the same number
    // whichever key each passes as A. For equal keys the order makes no difference.
    const bool aFirst = !std::lexicographical_compare(identityB.begin(), identityB.end(), identityA.begin(),
                                                      identityA.end());
    const PublicKey32& first = aFirst ? identityA : identityB;
    const PublicKey32& second = aFirst ? identityB : identityA;
    Sha256State hash;
    sha256Update(hash, bytesOf(kSafetyNumberLabel));
    sha256Update(hash, first);
    sha256Update(hash, second);
    Digest32 digest{};
    sha256Final(hash, digest);
    return safetyNumberFromDigest(digest);
}

namespace {

// Returns at the first document it cannot share, leaving an unfinished object in the writer. The
// caller must then drop the text, though it may already hold file keys and still has to be zeroed.
Status writeManifestInto(JsonWriter& w, const ManifestHeader& header, const Key32& vaultKey,
                         const VaultIndex& index, const std::vector<std::string>& docIds) {
    jsonObjectBegin(w);
    jsonKey(w, "version");
    jsonInt(w, 1);
    jsonKey(w, "share_id");
    jsonString(w, header.share_id);
    jsonKey(w, "owner_username");
    jsonString(w, header.owner_username);
    jsonKey(w, "owner_account_id");
    jsonString(w, header.owner_account_id);
    jsonKey(w, "created_at");
    jsonInt(w, header.created_at);
    jsonKey(w, "kind");
    jsonString(w, shareKindName(header.kind));
    jsonKey(w, "selector");
    // A list of files has no selector, so the member is null; a folder or tag share writes a
    // string even when it is empty.
    if (header.kind == ShareKind::files)
        jsonNull(w);
    else
        jsonString(w, header.selector);
    jsonKey(w, "live");
    jsonBool(w, false);
    jsonKey(w, "items");
    jsonArrayBegin(w);
    for (const std::string& id : docIds) {
        const DocEntry* doc = index.docs.find(id);
        require(doc != nullptr, "writeShareManifest: a selected document left the index");
        // The file key opens only from exactly 72 bytes of hex; anything
        // else is a document this index cannot share.
        if (doc->wrapped_key.size() != 2 * kWrappedKeySize) return fail(Error::InvalidDoc);
        // The index keeps each file key wrapped under the vault key. It is opened here so that it
        // can travel inside the manifest under the share key, and the vault key itself is not
        // shared.
        Result<Key32> fileKey = unwrapFileKey(vaultKey, doc->wrapped_key);
        if (!fileKey) return fail(Error::InvalidDoc);
        // Written straight into the zeroing string: a temporary would leave
        // the key's digits behind in freed memory.
        SecretString dek;
        dek.text.assign(2 * fileKey->bytes.size(), '\0');
        hexEncodeInto(fileKey->bytes, std::span<char>(dek.text.data(), dek.text.size()));
        jsonObjectBegin(w);
        jsonKey(w, "blob_hash");
        jsonString(w, doc->blob_hash);
        jsonKey(w, "dek");
        jsonString(w, dek.view());
        jsonKey(w, "filename");
        jsonString(w, doc->filename);
        jsonKey(w, "folder");
        jsonString(w, doc->folder);
        jsonKey(w, "size_bytes");
        jsonUint(w, doc->size_bytes);
        jsonKey(w, "filed_at");
        jsonInt(w, doc->filed_at);
        jsonKey(w, "description");
        jsonString(w, doc->description);
        jsonKey(w, "previous_id");
        jsonOptionalString(w, doc->previous_id);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    return {};
}

}  // namespace

Result<SecretString> writeShareManifest(const ManifestHeader& header, const Key32& vaultKey,
                                        const VaultIndex& index, const std::vector<std::string>& docIds) {
    JsonWriter w;
    w.out.reserve(manifestBound(header, index, docIds));
    const Status written = writeManifestInto(w, header, vaultKey, index, docIds);
    // Done or not, the text written so far goes into the zeroing string.
    SecretString manifest;
    // The move takes over the writer's buffer instead of copying it: at no less than 256 reserved
    // bytes, it is not a short string stored inline. The error return has to stay below this line.
    manifest.text = std::move(w.out);
    if (!written) return fail(written.error());
    return manifest;
}

Result<ShareResult> sendShare(Session& session, const ShareKeys& keys, std::string_view ownerAccountId,
                              std::string_view ownerUsername, const VaultIndex& index,
                              const ShareSelection& selection, std::string_view recipientUsername) {
    // Checked before the lookup, so an id that grantAssociatedData would treat as a fault is
    // refused before any request is sent.
    if (ownerAccountId.size() > kShareAccountIdMax) return fail(Error::InvalidShareKey);

    const RecipientKeys recipient = RIDAZ_TRY(lookupRecipient(session.client, recipientUsername));
    // The lookup passes on whatever the server answered. This check has to stand before
    // sealShareKey, or the share key could be sealed to a key that the recipient's identity never
    // signed.
    if (!verifyRecipientKeys(recipient.identity_pk, recipient.account_id, recipient.share_pk,
                             recipient.share_key_sig))
        return fail(Error::UnverifiedRecipient);

    const std::vector<std::string> docIds = RIDAZ_TRY(selectShareDocs(index, selection));
    std::vector<std::string> blobHashes;
    blobHashes.reserve(docIds.size());
    // Each id was just taken from this same index, so find has an entry to return. The hashes are
    // sent beside the sealed manifest, in the order of its items.
    for (const std::string& id : docIds) blobHashes.push_back(index.docs.find(id)->blob_hash);

    // The raw bytes go into the signed message and the associated data, the hex form into the
    // manifest and the request paths. Both must come from this one draw.
    ShareIdBytes shareIdBytes{};
    RIDAZ_TRY(randomFill(session.random, shareIdBytes));
    const std::string shareId = hexEncode(shareIdBytes);
    Key32 shareKey;
    RIDAZ_TRY(randomFill(session.random, shareKey.bytes));

    ManifestHeader header;
    header.share_id = shareId;
    header.owner_username = std::string(ownerUsername);
    header.owner_account_id = std::string(ownerAccountId);
    header.created_at = wallClockMs(session.clock);
    header.kind = selection.kind;
    header.selector = selection.selector;
    std::vector<std::uint8_t> sealed;
    {
        const SecretString manifest = RIDAZ_TRY(writeShareManifest(header, session.vaultKey, index, docIds));
        sealed = RIDAZ_TRY(sealEnvelope(session.random, shareKey, kMagicShare, bytesOf(manifest.view())));
    }

    const auto message = manifestSignatureMessage(shareIdBytes, sealed);
    const Signature64 signature = ed25519Sign(keys.identity_seed, message);

    const std::vector<std::uint8_t> aad = grantAssociatedData(ownerAccountId, recipient.account_id, shareIdBytes);
    const auto sealedShk = RIDAZ_TRY(sealShareKey(session.random, shareKey, recipient.share_pk, aad));

    const std::string shareBody = jsonBody([&](JsonWriter& w) {
        jsonKey(w, "manifest");
        jsonString(w, hexEncode(sealed));
        jsonKey(w, "manifest_sig");
        jsonString(w, hexEncode(signature));
        jsonKey(w, "expires_at");
        jsonNull(w);
        jsonKey(w, "blob_hashes");
        jsonArrayBegin(w);
        for (const std::string& hash : blobHashes) jsonString(w, hash);
        jsonArrayEnd(w);
    });
    const std::string sharePath = "/v1/shares/" + shareId;
    // The share goes up first because the grant is posted to a path beneath it.
    HttpResponse uploaded = RIDAZ_TRY(apiJsonRequest(session.client, HttpMethod::PUT, sharePath, shareBody, true));
    if (uploaded.status != 200) return fail(Error::ShareUploadFailed);

    const std::string grantBody = jsonBody([&](JsonWriter& w) {
        jsonKey(w, "grants");
        jsonArrayBegin(w);
        jsonObjectBegin(w);
        jsonKey(w, "recipient_id");
        jsonString(w, recipient.account_id);
        jsonKey(w, "sealed_shk");
        jsonString(w, hexEncode(sealedShk));
        jsonObjectEnd(w);
        jsonArrayEnd(w);
    });
    HttpResponse granted =
        RIDAZ_TRY(apiJsonRequest(session.client, HttpMethod::POST, sharePath + "/grants", grantBody, true));
    // The manifest has been accepted by now, so this error means a share without a grant. Another
    // call does not resume it but draws a new id and share key.
    if (granted.status != 200) return fail(Error::GrantUploadFailed);

    ShareResult result;
    result.items = docIds.size();
    result.share_id = shareId;
    // Made from the owner's identity key and the verified one of the recipient, who gets the same
    // digits from the same two keys.
    result.safety_number = safetyNumber(keys.identity_public, recipient.identity_pk);
    return result;
}

}  // namespace ridaz
