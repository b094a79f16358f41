// Sending a share: documents of the vault handed to another account of the
// service, end to end encrypted.
//
// The owner looks the recipient's keys up and checks that the recipient's
// identity key signed its share key. The selected documents' blob hashes and
// plain file keys go into a manifest, sealed as a "TVSH" envelope under a
// fresh share key and signed by the owner's identity key; the share key is
// sealed to the recipient's X25519 share key as the recipient's grant. The
// server sees only sealed data, signatures and public keys; the blobs are not
// copied, the manifest points at the ones the owner's vault already holds.
//
// Manifest signature message (87 bytes):
//   0   27  manifest-signature label
//   27  4   16, 32-bit little-endian (length of the share id)
//   31  16  the share id's random bytes
//   47  32  SHA-256 of the whole sealed share data
//   79  8   zero
//
// Grant associated data (50 + a + b bytes, a and b the two account ids):
//   0       22  share-key associated-data label
//   22      4   a, 32-bit little-endian
//   26      a   owner's account id
//   26+a    4   b
//   30+a    b   recipient's account id
//   30+a+b  4   16
//   34+a+b  16  the share id's random bytes
//
// Sealed share key (80 bytes): ephemeral X25519 public key E, the share key
// encrypted with XChaCha20-Poly1305, its tag. The sealing key is HKDF-SHA256
// of X25519(e, recipient) with E || recipient key as salt; the nonce is the
// first 24 bytes of SHA-256(nonce label || E || recipient key): E is fresh
// for every seal, so neither ever repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/Crypto.hpp"
#include "account/ShareKeys.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

// What a share selects: the manifest's `kind`, written by its name.
enum class ShareKind : std::uint8_t { files = 0, folder = 1, tag = 2 };

std::string_view shareKindName(ShareKind kind);

// One file of a "files" selection.
struct SharePath {
    std::string folder;
    std::string filename;
};

// The documents to share: a list of files, every document in a folder and
// the folders below it, or every document that carries a tag.
struct ShareSelection {
    ShareKind kind = ShareKind::files;
    std::vector<SharePath> files;  // "files": in list order; a pair listed twice gives two items
    std::string selector;          // "folder": the folder path ("" for the top level); "tag": the tag
};

// The recipient's published keys as the lookup answered them.
struct RecipientKeys {
    std::string account_id;  // 1 to 128 bytes, as the server knows the account
    PublicKey32 share_pk{};
    PublicKey32 identity_pk{};
    Signature64 share_key_sig{};
};

// What a sent share gives the person to see.
struct ShareResult {
    std::uint64_t items = 0;
    std::string share_id;       // 32 lowercase hex digits
    std::string safety_number;  // six groups of five digits, 35 characters
};

inline constexpr std::size_t kShareItemsMax = 1000;
inline constexpr std::size_t kShareAccountIdMax = 128;  // what the binding and the grant can carry
inline constexpr std::size_t kShareUsernameMax = 128;
inline constexpr std::size_t kShareIdBytes = 16;
inline constexpr std::size_t kManifestSigMessageSize = 87;
inline constexpr std::size_t kSealedShareKeySize = 80;
inline constexpr std::size_t kSafetyNumberSize = 35;

using ShareIdBytes = std::array<std::uint8_t, kShareIdBytes>;

// POST /v1/accounts/share-key without the bearer line. DiscoveryFailed for
// any status but 200 (and, without a request, for a username over 128
// bytes); InvalidResponse for a reply out of shape; transport errors pass.
Result<RecipientKeys> lookupRecipient(ApiClient& client, std::string_view username);

// Reads the lookup's reply: the four string members are required, the keys
// and the signature must be hex of their exact lengths, the account id 1 to
// 128 bytes. Anything else is InvalidResponse.
Result<RecipientKeys> parseRecipientKeys(std::string_view body);

// Whether `identity_pk` signed the binding of `share_pk` to `account_id`. An
// account id too long to bind never verifies.
bool verifyRecipientKeys(std::span<const std::uint8_t, 32> identityPk, std::string_view accountId,
                         std::span<const std::uint8_t, 32> sharePk, std::span<const std::uint8_t, 64> signature);

// The ids of the selected documents in selection order: DocNotFound for a
// listed file that is not in the index, NoMatchingDocs when nothing is
// selected, TooManyItems past 1,000.
Result<std::vector<std::string>> selectShareDocs(const VaultIndex& index, const ShareSelection& selection);

std::array<std::uint8_t, kManifestSigMessageSize> manifestSignatureMessage(
    const ShareIdBytes& shareId, std::span<const std::uint8_t> sealedManifest);

// A programming fault for an account id over 128 bytes: callers refuse it first.
std::vector<std::uint8_t> grantAssociatedData(std::string_view ownerAccountId, std::string_view recipientAccountId,
                                              const ShareIdBytes& shareId);

// Seals the share key to the recipient's share key. IdentityElement for a
// recipient key of small order.
Result<std::array<std::uint8_t, kSealedShareKeySize>> sealShareKey(const RandomSource& random, const Key32& shareKey,
                                                                  const PublicKey32& recipientSharePk,
                                                                  std::span<const std::uint8_t> associatedData);

// The six groups of a safety-number digest (bytes 0 to 29; 30 and 31 unused).
std::string safetyNumberFromDigest(std::span<const std::uint8_t, 32> digest);

// The number both accounts see for their pair, whichever of them computes it.
std::string safetyNumber(const PublicKey32& identityA, const PublicKey32& identityB);

// The manifest text, written without whitespace. It holds plain file keys,
// so it comes back in a string that is zeroed when it goes.
struct ManifestHeader {
    std::string share_id;
    std::string owner_username;
    std::string owner_account_id;
    std::int64_t created_at = 0;
    ShareKind kind = ShareKind::files;
    std::string selector;  // written as null for "files"
};
Result<SecretString> writeShareManifest(const ManifestHeader& header, const Key32& vaultKey,
                                        const VaultIndex& index, const std::vector<std::string>& docIds);

// The whole share, in this order: lookup, verification, selection, manifest,
// seal, signature, grant, manifest upload, grant upload, safety number. The
// session gives the random bytes, the time, the client and the vault key.
// Errors besides those above: InvalidShareKey for an owner account id over
// 128 bytes, InvalidDoc for a document whose file key does not open,
// ShareUploadFailed and GrantUploadFailed for refused uploads (the manifest
// stays on the server without a grant), and those of the primitives and the
// client.
Result<ShareResult> sendShare(Session& session, const ShareKeys& keys, std::string_view ownerAccountId,
                              std::string_view ownerUsername, const VaultIndex& index,
                              const ShareSelection& selection, std::string_view recipientUsername);

}  // namespace ridaz
