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

}  // namespace ridaz
