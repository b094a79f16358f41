/*
 * Checks the vault index on its way between memory and the server: cutting its plaintext, sealing
 * and opening it, then fetching and putting it over HTTP. The builders at the top supply a fixed
 * key, a filled index and raw plaintexts whose lengths can be wrong on purpose. What sealIndex
 * produces is handed on to openIndex and putIndex, so a change in the byte layout shows in several
 * tests. The HTTP tests run against a capture server and compare the requests it recorded.
 */
#include <gtest/gtest.h>

#include "core/index/IndexTransfer.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "core/foundation/Sha256.hpp"
#include "tests/core/HttpCapture.hpp"

namespace ridaz {
namespace {

using Bytes = std::vector<std::uint8_t>;

Key32 vaultKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

void appendLength(Bytes& out, std::uint32_t length) {
    // The least significant byte goes first, so 3 becomes 03 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
}

// Lays out a length, the JSON, then a second length and the tail. searchLength is independent of
// the tail's size, so a row can claim more or fewer bytes than follow; nullopt leaves the second
// length out.
Bytes plaintextOf(std::string_view json, std::optional<std::uint32_t> searchLength, std::string_view tail) {
    Bytes out;
    appendLength(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    if (searchLength) appendLength(out, *searchLength);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Each hash and key field repeats its own letter, so two fields swapped while sealing or opening
// would fail the equality check.
VaultIndex sampleIndex() {
    VaultIndex index;
    index.vault_id = "00112233445566778899aabbccddeeff";
    index.updated_at = 17;
    DocEntry doc;
    doc.filename = "lease.pdf";
    doc.blob_hash = std::string(64, 'a');
    doc.wrapped_key = std::string(144, 'b');
    doc.plaintext_sha256 = std::string(64, 'c');
    index.docs.put("doc-1", doc);
    index.share_secret_key = SecretString(std::string(64, 'd'));
    return index;
}

TEST(IndexTransfer, PlaintextCutting) {
    const std::string json = R"({"vault_id":"v","updated_at":0})";
    struct Row {
        const char* name;
        Bytes plaintext;
        std::optional<Error> error;
        std::string search;
    };
    Bytes huge;  // a first length near 2^32 must not wrap around the bounds check
    appendLength(huge, 0xFFFFFFFFu);
    huge.push_back('x');
    // The JSON is 31 bytes, so the search bytes start at 39. In 32-bit arithmetic 39 + 0xFFFFFFF8
    // wraps to 31, which is below the 42 bytes present and would pass a bounds check done on the
    // sum.
    Bytes hugeSearch = plaintextOf(json, 0xFFFFFFF8u, "abc");
    Bytes truncated = plaintextOf(json, std::nullopt, "");
    // The first length still says 31 while only 30 bytes of JSON remain.
    truncated.pop_back();
    // The search part is optional: a plaintext that ends after the JSON, or has too little left
    // for a length, gives empty search bytes and no error. A complete second length is held to
    // what follows: 4 against "VIN" fails, while 3 against "VINextra" takes three bytes and drops
    // the rest.
    const Row rows[] = {
        {"shorter than a length", Bytes{1, 0, 0}, Error::BadLength, ""},
        {"first length past the end", truncated, Error::BadLength, ""},
        {"first length near 2^32", huge, Error::BadLength, ""},
        {"ends right after the JSON", plaintextOf(json, std::nullopt, ""), std::nullopt, ""},
        {"partial second length", plaintextOf(json, std::nullopt, "\x01\x00"), std::nullopt, ""},
        {"empty search", plaintextOf(json, 0, ""), std::nullopt, ""},
        {"search bytes", plaintextOf(json, 3, "VIN"), std::nullopt, "VIN"},
        {"extra bytes after the search are ignored", plaintextOf(json, 3, "VINextra"), std::nullopt, "VIN"},
        {"search length past the end", plaintextOf(json, 4, "VIN"), Error::BadLength, ""},
        {"search length near 2^32", hugeSearch, Error::BadLength, ""},
    };
    for (const Row& row : rows) {
        auto parts = splitIndexPlaintext(row.plaintext);
        if (row.error) {
            // ASSERT leaves the test here, because error() may only be asked of a failed result.
            ASSERT_FALSE(parts) << row.name;
            EXPECT_EQ(parts.error(), *row.error) << row.name;
            continue;
        }
        ASSERT_TRUE(parts) << row.name;
        EXPECT_EQ(parts->json, json) << row.name;
        EXPECT_EQ(std::string(parts->search.begin(), parts->search.end()), row.search) << row.name;
    }
}

TEST(IndexTransfer, SealThenOpenKeepsIndexSearchBytesAndHash) {
    VaultIndex index = sampleIndex();
    // The zero byte inside would cut the search data short if it were ever handled as a C string.
    Bytes search = {'V', 'I', 'N', 'D', 0, 1, 2};
    Bytes sealed = sealIndex(systemRandom(), index, search, vaultKey()).value();
    std::string json = serializeVaultIndex(index);
    // Two 4-byte lengths make 8 of the 53 extra bytes; the envelope adds the other 45.
    EXPECT_EQ(sealed.size(), json.size() + search.size() + 53);
    FetchedIndex opened = openIndex(vaultKey(), sealed).value();
    EXPECT_EQ(opened.index, index);
    EXPECT_EQ(opened.search, search);
    // The hash covers the sealed bytes, not the plaintext, so it can be computed without the key.
    EXPECT_EQ(opened.hash, sha256Hex(sealed));
    EXPECT_EQ(opened.hash->size(), 64u);
}

TEST(IndexTransfer, SealWithoutSearchBytesEndsInAZeroLength) {
    Bytes sealed = sealIndex(systemRandom(), sampleIndex(), {}, vaultKey()).value();
    Bytes plain = openEnvelope(kMagicIndex, vaultKey(), sealed).value();
    ASSERT_GE(plain.size(), 8u);
    // The second length is written even when it is 0, although splitIndexPlaintext would accept a
    // plaintext without it.
    EXPECT_EQ(Bytes(plain.end() - 4, plain.end()), (Bytes{0, 0, 0, 0}));
}

TEST(IndexTransfer, MapKeysThatAreNotUtf8AreRefusedAndOtherBytesKept) {
    struct Row {
        const char* name;
        std::string folderKey;
        std::string docFolder;
        std::optional<Error> error;
    };
    // A JSON object key has to be a string, so a folder key that is not UTF-8 cannot be written
    // and sealing fails. A value can fall back to an array of byte numbers, so a document folder
    // ending in 0xe9 keeps that byte as 233.
    const Row rows[] = {
        {"a Latin-1 folder name as a folder key", "caf\xe9", "", Error::InvalidData},
        {"a lone continuation byte as a folder key", "a/\x80", "", Error::InvalidData},
        {"UTF-8 folder key", "Caf\xc3\xa9", "", std::nullopt},
        {"a Latin-1 document folder is a byte array", "Taxes", "caf\xe9", std::nullopt},
    };
    for (const Row& row : rows) {
        VaultIndex index = sampleIndex();
        index.folders.put(row.folderKey, FolderEntry{});
        index.docs.find("doc-1")->folder = row.docFolder;
        auto sealed = sealIndex(systemRandom(), index, {}, vaultKey());
        if (row.error) {
            ASSERT_FALSE(sealed) << row.name;
            EXPECT_EQ(sealed.error(), *row.error) << row.name;
            continue;
        }
        ASSERT_TRUE(sealed) << row.name;
        FetchedIndex opened = openIndex(vaultKey(), *sealed).value();
        EXPECT_NE(opened.index.folders.find(row.folderKey), nullptr) << row.name;
        EXPECT_EQ(opened.index.docs.find("doc-1")->folder, row.docFolder) << row.name;
    }
}

TEST(IndexTransfer, OpenRefusesBadEnvelopesAndBadPlaintexts) {
    Bytes sealed = sealIndex(systemRandom(), sampleIndex(), {}, vaultKey()).value();
    Key32 key = vaultKey();
    Key32 otherKey;
    otherKey.bytes.fill(1);
    Bytes wrongMagic = sealed;
    wrongMagic[3] = 'Z';
    Bytes tampered = sealed;
    tampered[sealed.size() / 2] ^= 1;
    Bytes pastEnd = plaintextOf("{}", std::nullopt, "");
    // Raises the JSON length from 2 to 9. The plaintext is then sealed with the right key, so
    // decryption succeeds and only the cutting step can refuse it.
    pastEnd[0] = 9;
    Bytes badJson = plaintextOf(R"({"vault_id":"v"})", std::nullopt, "");
    struct Row {
        const char* name;
        Bytes sealed;
        const Key32* key;
        Error expected;
    };
    // The rows follow a blob through the stages of opening: size, magic, authentication, cutting,
    // JSON. 44 bytes is one less than the 45 the envelope itself adds.
    const Row rows[] = {
        {"short", Bytes(44, 0), &key, Error::BadLength},
        {"wrong magic", wrongMagic, &key, Error::BadMagic},
        {"wrong key", sealed, &otherKey, Error::AuthenticationFailed},
        {"altered byte", tampered, &key, Error::AuthenticationFailed},
        {"length past the end", sealEnvelope(systemRandom(), vaultKey(), kMagicIndex, pastEnd).value(), &key,
         Error::BadLength},
        {"json missing a key", sealEnvelope(systemRandom(), vaultKey(), kMagicIndex, badJson).value(), &key,
         Error::MissingField},
    };
    for (const Row& row : rows) {
        auto opened = openIndex(*row.key, row.sealed);
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error(), row.expected) << row.name;
    }
}

TEST(IndexTransfer, FetchOfNoIndexGivesAFreshOneAndOtherStatusesFail) {
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, "tok").value();
    FetchedIndex fresh = fetchIndex(systemRandom(), client, vaultKey()).value();
    // No sealed bytes arrived, so there is nothing to hash; an absent hash tells a fresh index
    // from a stored one.
    EXPECT_FALSE(fresh.hash);
    EXPECT_TRUE(fresh.search.empty());
    EXPECT_EQ(fresh.index.vault_id.size(), 32u);
    EXPECT_EQ(fresh.index.version, 1u);
    EXPECT_TRUE(fresh.index.docs.empty());
    auto request = server.taken().back();
    EXPECT_EQ(request.requestLine, "GET /v1/index HTTP/1.1");

    // Even 404 is a failure and not a sign of an empty vault, so a wrong address cannot pass for a
    // new index.
    for (int status : {201, 404, 500}) {
        server.reply(status, "x");
        auto failed = fetchIndex(systemRandom(), client, vaultKey());
        ASSERT_FALSE(failed) << status;
        EXPECT_EQ(failed.error(), Error::IndexGetFailed) << status;
    }
}

TEST(IndexTransfer, PutSendsItsHeadersInOrder) {
    test::HttpCapture server;
    Bytes sealed = sealIndex(systemRandom(), sampleIndex(), {}, vaultKey()).value();
    std::string hash = sha256Hex(sealed);
    std::string previous(64, 'e');
    ApiClient withToken = apiClientInit(server.baseUrl(), std::nullopt, "tok").value();
    ApiClient withoutToken = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    server.reply(409, "stale");
    // putIndex hands back whatever status the server gave, so a conflict is a successful call and
    // callers must look at status themselves.
    HttpResponse conflict = putIndex(withToken, sealed, hash, previous).value();
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.body, "stale");
    // The 409 was used up by the first request. This one has neither token nor previous hash, so
    // both of their headers must be missing below.
    ASSERT_EQ(putIndex(withoutToken, sealed, hash, std::nullopt).value().status, 204);

    auto requests = server.taken();
    ASSERT_EQ(requests.size(), 2u);
    // Leaves out headers that vary with the port, the HTTP library or the body size; rfind with
    // position 0 tests for a prefix.
    auto chosen = [](const test::CapturedRequest& r) {
        std::vector<std::string> lines;
        for (const std::string& line : r.headerLines)
            if (line.rfind("Host:", 0) != 0 && line.rfind("User-Agent:", 0) != 0 &&
                line.rfind("Content-Length:", 0) != 0)
                lines.push_back(line);
        return lines;
    };
    EXPECT_EQ(requests[0].requestLine, "PUT /v1/index HTTP/1.1");
    EXPECT_EQ(chosen(requests[0]),
              (std::vector<std::string>{"Accept: */*", "Content-Type: application/octet-stream",
                                        "Authorization: Bearer tok", "X-Index-Hash: " + hash,
                                        "If-Match: " + previous}));
    EXPECT_EQ(chosen(requests[1]), (std::vector<std::string>{"Accept: */*", "Content-Type: application/octet-stream",
                                                             "X-Index-Hash: " + hash}));
    EXPECT_EQ(requests[0].body, std::string(sealed.begin(), sealed.end()));
    // The received body must hash to the value announced in X-Index-Hash.
    EXPECT_EQ(sha256Hex(requests[0].body), hash);
}

}  // namespace
}  // namespace ridaz
