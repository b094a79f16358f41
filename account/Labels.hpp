// Every fixed text mixed into a derivation, MAC, associated data or signature.
//
// These bytes decide every stored and server-held value: a label is chosen
// once and never changed after data exists. Each is used in one place only,
// and its length belongs to the format, hence the checks below.
#pragma once

#include <string_view>

namespace ridaz {

// Hashed before the 16 secret bytes to give the 12-word phrase's checksum, so
// a phrase made by a plain 12-word tool does not pass as one of ours.
inline constexpr std::string_view kAccountSecretChecksumLabel = "ridaz/account-secret/v1";
static_assert(kAccountSecretChecksumLabel.size() == 23);

// Starts the HMAC message that turns passphrase and account id into the
// Argon2id password of the credential.
inline constexpr std::string_view kCredentialLabel = "ridaz/account/credential/v1";
static_assert(kCredentialLabel.size() == 27);

// HKDF info of the verifier the server checks at log-in.
inline constexpr std::string_view kVerifierLabel = "ridaz/account/verifier/v1";
static_assert(kVerifierLabel.size() == 25);

// HKDF info of the key that wraps the vault key.
inline constexpr std::string_view kWrapKeyLabel = "ridaz/mek-wrap/v1";
static_assert(kWrapKeyLabel.size() == 17);

// Starts the associated data that binds a wrapped vault key to its account,
// epoch and role.
inline constexpr std::string_view kWrapAadLabel = "ridaz/mek-wrap-aad/v1";
static_assert(kWrapAadLabel.size() == 21);

// Role words of that associated data: the vault key wrapped for the
// passphrase, and wrapped for a recovery key.
inline constexpr std::string_view kAccountRoleWord = "account-wrap";
static_assert(kAccountRoleWord.size() == 12);
inline constexpr std::string_view kRecoveryRoleWord = "recovery-wrap";
static_assert(kRecoveryRoleWord.size() == 13);

// HKDF infos that turn a recovery key's 16 bytes into the id the server files
// its record under, the proof the server checks, and the key that opens the
// vault key wrapped for it.
inline constexpr std::string_view kRecoveryIdLabel = "ridaz/recovery/id/v1";
static_assert(kRecoveryIdLabel.size() == 20);
inline constexpr std::string_view kRecoveryProofLabel = "ridaz/recovery/auth/v1";
static_assert(kRecoveryProofLabel.size() == 22);
inline constexpr std::string_view kRecoveryWrapLabel = "ridaz/recovery/wrap/v1";
static_assert(kRecoveryWrapLabel.size() == 22);

// Signed by a device's key before the verifier when it re-authenticates after
// a passphrase change, and before the refresh token when it refreshes its
// session; the server builds the same messages to check them.
inline constexpr std::string_view kReauthLabel = "ridaz/reauth/v1";
static_assert(kReauthLabel.size() == 15);
inline constexpr std::string_view kSessionRefreshLabel = "ridaz/refresh/v1";
static_assert(kSessionRefreshLabel.size() == 16);

// Opens the message an account's identity key signs to bind its share key
// to the account id; every client of the service checks the same bytes.
inline constexpr std::string_view kShareKeyBindLabel = "ridaz/share-key-bind/v1";
static_assert(kShareKeyBindLabel.size() == 23);

// Sharing. Every client of the service recomputes these, so they are fixed
// for good: the manifest signature's prefix, the grant's associated data, the
// two derivations that seal a share key to a recipient, and the safety
// number's hash.
inline constexpr std::string_view kManifestSigLabel = "ridaz/share-manifest-sig/v1";
static_assert(kManifestSigLabel.size() == 27);
inline constexpr std::string_view kShareKeyAadLabel = "ridaz/share-key-aad/v1";
static_assert(kShareKeyAadLabel.size() == 22);
inline constexpr std::string_view kShareSealLabel = "ridaz/share-seal/v1";
static_assert(kShareSealLabel.size() == 19);
inline constexpr std::string_view kShareSealNonceLabel = "ridaz/share-seal-nonce/v1";
static_assert(kShareSealNonceLabel.size() == 25);
inline constexpr std::string_view kSafetyNumberLabel = "ridaz/safety-number/v1";
static_assert(kSafetyNumberLabel.size() == 22);

// The device link's exchange. The two texts that open its hashes belong to
// the published construction, not to us; the rest are ours.
inline constexpr std::string_view kCpaceDomainLabel = "CPaceRistretto255";
static_assert(kCpaceDomainLabel.size() == 17);
inline constexpr std::string_view kCpaceIskDomainLabel = "CPaceRistretto255_ISK";
static_assert(kCpaceIskDomainLabel.size() == 21);

// Opens the channel identifier, ahead of the relay channel's number.
inline constexpr std::string_view kLinkChannelLabel = "ridaz/link/v1";
static_assert(kLinkChannelLabel.size() == 13);

// Role tags of the session key: the device being set up, and the signed-in
// device that approves it.
inline constexpr std::string_view kLinkNewRoleTag = "ridaz/new";
static_assert(kLinkNewRoleTag.size() == 9);
inline constexpr std::string_view kLinkExistingRoleTag = "ridaz/existing";
static_assert(kLinkExistingRoleTag.size() == 14);

// HKDF salt over the session key, and the infos of the two keys taken from it.
inline constexpr std::string_view kLinkIskLabel = "ridaz/link-isk/v1";
static_assert(kLinkIskLabel.size() == 17);
inline constexpr std::string_view kLinkChannelKeyLabel = "ridaz/link/channel-key/v1";
static_assert(kLinkChannelKeyLabel.size() == 25);
inline constexpr std::string_view kLinkConfirmKeyLabel = "ridaz/link/confirm-key/v1";
static_assert(kLinkConfirmKeyLabel.size() == 25);

// The confirm tags each device proves the shared keys with; one text per
// direction so neither tag can be sent back as the other.
inline constexpr std::string_view kLinkConfirmNewLabel = "ridaz/link/confirm-new/v1";
static_assert(kLinkConfirmNewLabel.size() == 25);
inline constexpr std::string_view kLinkConfirmExistingLabel = "ridaz/link/confirm-existing/v1";
static_assert(kLinkConfirmExistingLabel.size() == 30);

// Associated data of the sealed account payload.
inline constexpr std::string_view kLinkPayloadAad = "ridaz/link/payload/v1";
static_assert(kLinkPayloadAad.size() == 21);

}  // namespace ridaz
