/*
 * Encrypts files for storage as blobs and moves the blobs to and from the service. Each sealed
 * file gets its own random key, which is stored wrapped under the vault key, and the blob is named
 * by the SHA-256 of its encrypted bytes. An upload seals and then puts; a download gets the blob,
 * unwraps the file key and opens the envelope with it.
 */
#include "core/storage/FileBlob.hpp"

#include <sodium.h>

#include <array>

#include "core/foundation/Hex.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "core/foundation/Sha256.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kWrapNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The client's blob reply limit is stated in bytes where the client is
// defined; it must stay the largest file in its envelope.
static_assert(kBlobReplyLimit == kMaxFileBytes + kEnvelopeOverhead);
// A wrapped key is the nonce, the encrypted key and the tag in one piece: 24 + 32 + 16 = 72 bytes,
// or 144 hex digits.
static_assert(kWrappedKeySize == kWrapNonceSize + Key32::size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);

Result<std::string> wrapFileKey(const RandomSource& random, const Key32& vaultKey, const Key32& fileKey) {
    std::array<std::uint8_t, kWrappedKeySize> wrapped{};
    // The vault key wraps many file keys, so each wrap needs a fresh nonce. It is stored in front
    // because unwrapping needs it again.
    RIDAZ_TRY(randomFill(random, std::span<std::uint8_t>(wrapped.data(), kWrapNonceSize)));
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(wrapped.data() + kWrapNonceSize, &length, fileKey.data(),
                                               fileKey.size(), nullptr, 0, nullptr, wrapped.data(),
                                               vaultKey.data());
    return hexEncode(wrapped);
}

}  // namespace

std::string blobUrl(const ApiClient& client, std::string_view blobHash) {
    return apiUrl(client.baseUrl, "/v1/blobs/" + std::string(blobHash));
}

Result<SealedFile> sealFileBlob(const RandomSource& random, const Key32& vaultKey,
                                std::span<const std::uint8_t> plaintext) {
    Key32 fileKey;
    RIDAZ_TRY(randomFill(random, fileKey.bytes));
    SealedFile sealed;
    sealed.blob = RIDAZ_TRY(sealEnvelope(random, fileKey, kMagicBlob, plaintext));
    // The hash covers the sealed bytes, not the plaintext. With a new key each time, sealing the
    // same file twice gives two different names.
    sealed.blob_hash = sha256Hex(sealed.blob);
    sealed.wrapped_key = RIDAZ_TRY(wrapFileKey(random, vaultKey, fileKey));
    return sealed;
}

Result<Key32> unwrapFileKey(const Key32& vaultKey, std::string_view wrappedKeyHex) {
    // Text over 144 digits is refused before anything is decoded.
    if (wrappedKeyHex.size() > 2 * kWrappedKeySize) return fail(Error::CorruptIndex);
    std::optional<std::vector<std::uint8_t>> wrapped = hexDecode(wrappedKeyHex);
    if (!wrapped) return fail(Error::CorruptIndex);
    // Valid hex that is too short counts as failed authentication, not as a corrupt index. Past
    // this check the length is exactly kWrappedKeySize, so the fixed offsets below stay in bounds.
    if (wrapped->size() < kWrappedKeySize) return fail(Error::AuthenticationFailed);
    Key32 fileKey;
    unsigned long long length = 0;
    const std::uint8_t* cipher = wrapped->data() + kWrapNonceSize;
    // Decryption checks the tag first, so a wrong vault key or a changed byte ends in an error and
    // never in a wrong key.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(fileKey.data(), &length, nullptr, cipher,
                                                   kWrappedKeySize - kWrapNonceSize, nullptr, 0,
                                                   wrapped->data(), vaultKey.data()) != 0)
        return fail(Error::AuthenticationFailed);
    return fileKey;
}

Result<std::vector<std::uint8_t>> openFileBlob(const Key32& fileKey, std::span<const std::uint8_t> blob) {
    // A blob of exactly the overhead passes: it is the envelope of an empty file.
    if (blob.size() < kEnvelopeOverhead) return fail(Error::CorruptBlob);
    auto plaintext = openEnvelope(kMagicBlob, fileKey, blob);
    if (!plaintext) return fail(Error::DecryptFailed);
    return std::move(*plaintext);
}

Result<std::string> putFileBlob(ApiClient& client, const SealedFile& file) {
    std::string url = blobUrl(client, file.blob_hash);
    std::string head;
    HttpRequest request;
    request.method = HttpMethod::PUT;
    // The body is only a view into file.blob, which must stay unchanged until httpFetch returns.
    request.body = std::string_view(reinterpret_cast<const char*>(file.blob.data()), file.blob.size());
    request.headers.push_back("Accept: */*");
    request.headers.push_back("Content-Type: application/octet-stream");
    request.bearerAt = 2;
    request.sink = &head;
    request.sinkLimit = client.replyLimits.json;
    request.repeatable = true;  // a blob is named by its hash: the same bytes land in the same place
    std::int32_t status = RIDAZ_TRY(httpFetch(client, url, request));
    if (status != 200 && status != 201) return fail(Error::PutFailed);
    return head;
}

Result<std::string> getFileBlob(ApiClient& client, std::string_view blobHash) {
    // Blobs get their own reply limit, sized for the largest file in its envelope.
    HttpResponse response = RIDAZ_TRY(httpGet(client, blobUrl(client, blobHash), client.replyLimits.blob));
    if (response.status != 200) return fail(Error::GetFailed);
    return std::move(response.body);
}

}  // namespace ridaz
