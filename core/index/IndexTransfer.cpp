/*
 * Moves the vault index between its in-memory form and the sealed object on the server. Reading
 * runs from the HTTP reply through openEnvelope and the length-prefixed split to the JSON parser;
 * writing serializes, packs and seals in the opposite direction, and putIndex uploads the result.
 * The hash covers the sealed bytes, and it is what later requests name to detect a change.
 * Plaintext buffers are zeroed on the way because they carry secrets.
 */
#include "core/index/IndexTransfer.hpp"

#include <limits>

#include "core/storage/SealedEnvelope.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/foundation/Utf8.hpp"

namespace ridaz {

namespace {

constexpr std::uint64_t kMaxPart = std::numeric_limits<std::uint32_t>::max();

// Reads four bytes, lowest first; the caller must have checked that at + 4 lies within the span.
// Each byte is widened to unsigned before shifting, since a byte of 80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t readLength(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Writes the form readLength reads: 300 becomes 2C 01 00 00.
void appendLength(SecretBytes& out, std::uint32_t length) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
}

// The opened plaintext holds the sharing seeds; it is zeroed when it goes.
struct WipedPlaintext {
    std::vector<std::uint8_t> bytes;
    explicit WipedPlaintext(std::vector<std::uint8_t> opened) : bytes(std::move(opened)) {}
    // Copying is disabled so that the opened bytes stay in the one buffer the destructor zeroes.
    WipedPlaintext(const WipedPlaintext&) = delete;
    WipedPlaintext& operator=(const WipedPlaintext&) = delete;
    ~WipedPlaintext() { secureZero(bytes.data(), bytes.size()); }
};

// The reply of GET /v1/index, but a 304, read as the index it carries.
Result<FetchedIndex> readIndexReply(const RandomSource& random, const Key32& vaultKey, const HttpResponse& response) {
    // The server has no index yet, so the caller gets a new one without a hash, and its first
    // upload then carries no If-Match.
    if (response.status == 204) {
        FetchedIndex fresh;
        fresh.index = RIDAZ_TRY(newVaultIndex(random));
        return fresh;
    }
    if (response.status != 200) return fail(Error::IndexGetFailed);
    const std::string& body = response.body;
    return openIndex(vaultKey, std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

}  // namespace

std::string indexUrl(const ApiClient& client) { return apiUrl(client.baseUrl, "/v1/index"); }

// The layout is a JSON length, the JSON, a search length and the search bytes. Both parts returned
// are views into the plaintext, so they must not outlive it. Bytes after the declared search part
// are ignored.
Result<IndexPlaintextParts> splitIndexPlaintext(std::span<const std::uint8_t> plaintext) {
    // Lengths are added in 64 bits: a declared length near 2^32 must not wrap
    // around and pass the bounds check.
    const std::uint64_t size = plaintext.size();
    if (size < 4) return fail(Error::BadLength);
    const std::uint64_t jsonLength = readLength(plaintext, 0);
    if (4 + jsonLength > size) return fail(Error::BadLength);
    IndexPlaintextParts parts;
    parts.json = std::string_view(reinterpret_cast<const char*>(plaintext.data()) + 4, jsonLength);
    // With a JSON length of 2, a plaintext of 6 bytes ends right after the JSON and passes with
    // empty search bytes; so do 7 to 9 bytes, too few for a second length. From 10 bytes on the
    // search length is read and checked.
    if (8 + jsonLength > size) return parts;  // no second length: no search bytes
    const std::uint64_t searchLength = readLength(plaintext, 4 + jsonLength);
    if (8 + jsonLength + searchLength > size) return fail(Error::BadLength);
    parts.search = plaintext.subspan(8 + jsonLength, searchLength);
    return parts;
}

Result<SecretBytes> buildIndexPlaintext(std::string_view json, std::span<const std::uint8_t> search) {
    // Each length is stored in 32 bits, so a larger part would be truncated by the casts below.
    if (json.size() > kMaxPart || search.size() > kMaxPart) return fail(Error::OversizedField);
    SecretBytes plaintext;
    // This is the exact final size, two 4-byte lengths plus both parts, so the appends never
    // reallocate.
    plaintext.reserve(8 + json.size() + search.size());
    appendLength(plaintext, static_cast<std::uint32_t>(json.size()));
    plaintext.insert(plaintext.end(), json.begin(), json.end());
    appendLength(plaintext, static_cast<std::uint32_t>(search.size()));
    plaintext.insert(plaintext.end(), search.begin(), search.end());
    return plaintext;
}

Result<FetchedIndex> openIndex(const Key32& vaultKey, std::span<const std::uint8_t> sealed) {
    WipedPlaintext plaintext{RIDAZ_TRY(openEnvelope(kMagicIndex, vaultKey, sealed))};
    IndexPlaintextParts parts = RIDAZ_TRY(splitIndexPlaintext(plaintext.bytes));
    FetchedIndex fetched;
    fetched.index = RIDAZ_TRY(parseVaultIndex(parts.json));
    // Copied, because the view points into the plaintext that is zeroed and freed on return.
    fetched.search.assign(parts.search.begin(), parts.search.end());
    // Hashes the sealed bytes as received, just as the edit loop hashes what it uploads, so the
    // two values can be compared.
    fetched.hash = sha256Hex(sealed);
    return fetched;
}

Result<FetchedIndex> fetchIndex(const RandomSource& random, ApiClient& client, const Key32& vaultKey) {
    HttpResponse response = RIDAZ_TRY(httpGet(client, indexUrl(client), client.replyLimits.index));
    return readIndexReply(random, vaultKey, response);
}

Result<HeldIndex> fetchIndexUnlessHeld(const RandomSource& random, ApiClient& client, const Key32& vaultKey,
                                       const HeldIndex& held) {
    HttpResponse response;
    // Both are needed: the hash to make the request conditional, and the index to have something
    // to return on a 304.
    if (held.index && held.hash) {
        const std::string condition = "If-None-Match: \"" + *held.hash + "\"";
        HttpRequest request;
        request.headers = {"Accept: */*", condition};
        request.bearerAt = 1;
        request.sink = &response.body;
        request.sinkLimit = client.replyLimits.index;
        response.status = RIDAZ_TRY(httpFetch(client, indexUrl(client), request));
        if (response.status == 304) return held;
    } else {
        response = RIDAZ_TRY(httpGet(client, indexUrl(client), client.replyLimits.index));
    }
    FetchedIndex fetched = RIDAZ_TRY(readIndexReply(random, vaultKey, response));
    // The search bytes are dropped here; a held index keeps only the parsed index, shared and
    // read-only, and its hash.
    return HeldIndex{std::make_shared<const VaultIndex>(std::move(fetched.index)), std::move(fetched.hash)};
}

Result<std::vector<std::uint8_t>> sealIndex(const RandomSource& random, const VaultIndex& index,
                                            std::span<const std::uint8_t> search, const Key32& vaultKey) {
    // Map keys are written as JSON object keys, which have no form for bytes
    // that are not UTF-8; a folder whose name on disk is in another encoding
    // is refused here rather than ending the program in the writer.
    for (const auto& entry : index.docs)
        if (!utf8Valid(entry.key)) return fail(Error::InvalidData);
    for (const auto& entry : index.folders)
        if (!utf8Valid(entry.key)) return fail(Error::InvalidData);
    std::string json = serializeVaultIndex(index);
    auto plaintext = buildIndexPlaintext(json, search);
    // Done before the error check, so the plain JSON is zeroed on the failing path as well. The
    // packed copy zeroes itself when its SecretBytes is released.
    wipe(json);
    if (!plaintext) return fail(plaintext.error());
    return sealEnvelope(random, vaultKey, kMagicIndex, *plaintext);
}

// Returns the reply whatever its status; the edit loop tells success (204) from a conflict (409).
// An error result comes only from the request itself failing.
Result<HttpResponse> putIndex(ApiClient& client, std::span<const std::uint8_t> sealed,
                              std::string_view hash, std::optional<std::string_view> ifMatch) {
    std::string url = indexUrl(client);
    std::string hashLine = "X-Index-Hash: " + std::string(hash);
    // Declared outside the branch that fills it, so the text lasts until httpFetch returns even if
    // the header list only refers to it.
    std::string ifMatchLine;
    HttpResponse response;
    HttpRequest request;
    request.method = HttpMethod::PUT;
    request.body = std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size());
    request.headers.push_back("Accept: */*");
    request.headers.push_back("Content-Type: application/octet-stream");
    request.bearerAt = 2;
    request.headers.push_back(hashLine);
    // Without a hash there is no version to name, so the upload is unconditional and is not marked
    // repeatable.
    if (ifMatch) {
        ifMatchLine = "If-Match: " + std::string(*ifMatch);
        request.headers.push_back(ifMatchLine);
        // Once the first upload has landed, a second finds the index changed
        // and is refused, so the edit loop sees a conflict, not a lost edit.
        request.repeatable = true;
    }
    request.sink = &response.body;
    request.sinkLimit = client.replyLimits.json;
    response.status = RIDAZ_TRY(httpFetch(client, url, request));
    return response;
}

}  // namespace ridaz
