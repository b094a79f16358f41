/*
 * Checks how a file is sealed under a key of its own, which is in turn wrapped by the vault key.
 * sealFileBlob yields the blob, its hash and the wrapped key as hex; unwrapFileKey recovers the
 * file key from that text, and openFileBlob needs it to read the blob. The first test walks this
 * round trip, and the others damage one part at a time to see that a malformed shape and a failed
 * authentication give different errors.
 */
#include <gtest/gtest.h>

#include "core/storage/FileBlob.hpp"
#include "core/foundation/Hex.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "core/foundation/Sha256.hpp"

namespace ridaz {
namespace {

using Bytes = std::vector<std::uint8_t>;

Key32 keyOf(std::uint8_t fill) {
    Key32 key;
    key.bytes.fill(fill);
    return key;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(FileBlob, ASealedFileOpensWithItsWrappedKey) {
    const Key32 vaultKey = keyOf(0x42);
    for (std::string_view content : {std::string_view(""), std::string_view("lease agreement, page 1")}) {
        SealedFile sealed = sealFileBlob(systemRandom(), vaultKey, bytesOf(content)).value();
        // Sealing adds 45 bytes whatever the length: the 23 characters of the lease text make a
        // blob of 68.
        EXPECT_EQ(sealed.blob.size(), content.size() + 45);
        EXPECT_EQ(sealed.blob_hash, sha256Hex(sealed.blob));
        ASSERT_EQ(sealed.wrapped_key.size(), 144u);
        // The blob opens with four letters and a version byte of 1; the tests of bad blobs below
        // alter these by index.
        EXPECT_EQ(Bytes(sealed.blob.begin(), sealed.blob.begin() + 5), bytesOf("TVBL\x01"));
        Key32 fileKey = unwrapFileKey(vaultKey, sealed.wrapped_key).value();
        EXPECT_EQ(openFileBlob(fileKey, sealed.blob).value(), bytesOf(content));
    }
    // Every upload gets a key of its own: the same bytes never seal alike.
    SealedFile first = sealFileBlob(systemRandom(), vaultKey, bytesOf("same")).value();
    SealedFile second = sealFileBlob(systemRandom(), vaultKey, bytesOf("same")).value();
    EXPECT_NE(first.blob_hash, second.blob_hash);
    EXPECT_NE(first.wrapped_key, second.wrapped_key);
}

TEST(FileBlob, BadWrappedKeysAreRefusedByKind) {
    const Key32 vaultKey = keyOf(0x42);
    const std::string good = sealFileBlob(systemRandom(), vaultKey, bytesOf("x")).value().wrapped_key;
    struct Row {
        const char* name;
        std::uint8_t vaultKeyFill;
        std::string wrapped;
        Error error;
    };
    // The good key has 144 digits. Dropping one leaves an odd 143, while keeping 142 leaves valid
    // hex for 71 bytes, so that row gets past the decoding and is refused as unauthentic instead.
    const Row rows[] = {
        {"odd length", 0x42, good.substr(1), Error::CorruptIndex},
        {"not hex", 0x42, "zz" + good.substr(2), Error::CorruptIndex},
        {"more than 144 digits", 0x42, good + "00", Error::CorruptIndex},
        {"shorter than 72 bytes", 0x42, good.substr(0, 142), Error::AuthenticationFailed},
        {"empty", 0x42, "", Error::AuthenticationFailed},
        {"another vault's key", 0x43, good, Error::AuthenticationFailed},
    };
    for (const Row& row : rows) {
        auto opened = unwrapFileKey(keyOf(row.vaultKeyFill), row.wrapped);
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error(), row.error) << row.name;
    }
    // Uppercase digits are still hex and the key opens.
    std::string upper = good;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(unwrapFileKey(vaultKey, upper));
    // Any flipped bit of nonce, sealed key or tag is caught.
    Bytes raw = hexDecode(good).value();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        Bytes tampered = raw;
        // One flipped bit, encoded again, is still 144 valid digits, so the refusal has to come
        // from authentication and not from the hex check.
        tampered[i] ^= 0x01;
        auto opened = unwrapFileKey(vaultKey, hexEncode(tampered));
        ASSERT_FALSE(opened) << "byte " << i;
        EXPECT_EQ(opened.error(), Error::AuthenticationFailed) << "byte " << i;
    }
}

TEST(FileBlob, BadBlobsAreRefusedByKind) {
    const Key32 vaultKey = keyOf(0x42);
    SealedFile sealed = sealFileBlob(systemRandom(), vaultKey, bytesOf("statement")).value();
    Key32 fileKey = unwrapFileKey(vaultKey, sealed.wrapped_key).value();
    Key32 emptyKey = keyOf(7);
    // Sealed directly with sealEnvelope under a chosen key, so this blob needs no wrapped key to
    // open.
    Bytes emptyBlob = sealEnvelope(systemRandom(), emptyKey, kMagicBlob, Bytes{}).value();
    EXPECT_EQ(openFileBlob(emptyKey, emptyBlob).value(), Bytes{}) << "a 45-byte blob is an empty file";

    struct Row {
        const char* name;
        Bytes blob;
        Error error;
    };
    Bytes wrongMagic = sealed.blob;
    // Index 3 is the last letter of the magic and index 4 the version; the rest of the blob stays
    // as sealed.
    wrongMagic[3] = 'X';
    Bytes wrongVersion = sealed.blob;
    wrongVersion[4] = 2;
    const Row rows[] = {
        {"44 bytes", Bytes(44, 0), Error::CorruptBlob},
        {"empty", Bytes{}, Error::CorruptBlob},
        {"45 bytes of zeros", Bytes(45, 0), Error::DecryptFailed},
        {"wrong magic", wrongMagic, Error::DecryptFailed},
        {"wrong version", wrongVersion, Error::DecryptFailed},
    };
    for (const Row& row : rows) {
        auto opened = openFileBlob(fileKey, row.blob);
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error(), row.error) << row.name;
    }
    // Starts after the five header bytes, which the rows above cover.
    for (std::size_t i = 5; i < sealed.blob.size(); ++i) {
        Bytes tampered = sealed.blob;
        tampered[i] ^= 0x80;
        auto opened = openFileBlob(fileKey, tampered);
        ASSERT_FALSE(opened) << "byte " << i;
        EXPECT_EQ(opened.error(), Error::DecryptFailed) << "byte " << i;
    }
}

}  // namespace
}  // namespace ridaz
