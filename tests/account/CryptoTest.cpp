// Published vectors run through our own wrappers: a wrapper that passes the
// wrong length, key or order of arguments fails here.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "account/Crypto.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

// Throws on bad hex, so a mistyped vector is reported as such and not as a failure of the function
// under test.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    auto bytes = hexDecode(hex);
    if (!bytes) throw std::invalid_argument("bad hex in test vector");
    return *bytes;
}

// The parentheses matter: they select the constructor that takes a count and a value, while braces
// would be read as a list of two elements.
std::vector<std::uint8_t> repeated(std::uint8_t value, std::size_t count) { return std::vector<std::uint8_t>(count, value); }

// Counts upwards from first, and the cast keeps the low 8 bits. The longest run used here, 80
// bytes from 0xb0, ends exactly at 0xff and does not wrap.
std::vector<std::uint8_t> counting(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Takes the characters alone. A string literal's closing zero is not part of the view, so it is
// not hashed or signed.
std::vector<std::uint8_t> text(std::string_view t) { return {t.begin(), t.end()}; }

// N is fixed by the caller, so the result can be passed straight to functions that demand an exact
// key, nonce or signature size.
template <std::size_t N>
std::array<std::uint8_t, N> arrayFromHex(std::string_view hex) {
    std::array<std::uint8_t, N> out{};
    if (!hexDecodeInto(hex, out)) throw std::invalid_argument("bad hex in test vector");
    return out;
}

// The same decoding for values whose parameter is a secret type, such as keys, seeds and scalars.
template <std::size_t N>
SecretArray<N> secretFromHex(std::string_view hex) {
    SecretArray<N> out;
    out.bytes = arrayFromHex<N>(hex);
    return out;
}

TEST(Sha, AbcDigestsWholeAndInChunks) {
    EXPECT_EQ(hexEncode(sha256(bytesOf("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexEncode(sha512(bytesOf("abc"))),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // Feeding "a" and then "bc" must give the digest of "abc", which shows that the state carries
    // an unfinished block from one update to the next.
    Sha256State chunks;
    sha256Update(chunks, bytesOf("a"));
    sha256Update(chunks, bytesOf("bc"));
    Digest32 incremental{};
    sha256Final(chunks, incremental);
    EXPECT_EQ(incremental, sha256(bytesOf("abc")));
}

// The keys run from 4 bytes to 131. SHA-256 works in 64-byte blocks, and HMAC hashes a longer key
// first, so the last two rows take a path that the others don't.
TEST(HmacSha256, Rfc4231Vectors) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> data;
        std::string mac;  // truncated where the RFC truncates
    };
    const Row rows[] = {
        {"case1", repeated(0x0b, 20), text("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case2_short_key", text("Jefe"), text("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case3", repeated(0xaa, 20), repeated(0xdd, 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case4_25_byte_key", counting(0x01, 25), repeated(0xcd, 50),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case5_truncated", repeated(0x0c, 20), text("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {"case6_key_longer_than_block", repeated(0xaa, 131),
         text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case7_key_and_data_longer_than_block", repeated(0xaa, 131),
         text("This is a test using a larger than block-size key and a larger than block-size data. The key needs "
              "to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Row& row : rows) {
        Digest32 mac{};
        hmacSha256(row.key, row.data, mac);
        // Only as many digits as the row gives are compared. The truncated case has 32 hex digits,
        // so just the first 16 bytes of its MAC are checked.
        EXPECT_EQ(hexEncode(mac).substr(0, row.mac.size()), row.mac) << row.name;

        // The same value when the message arrives in two chunks.
        HmacSha256 incremental(row.key);
        std::span<const std::uint8_t> data(row.data);
        // Splits at a third, so the two chunks differ in size: "Hi There" has 8 bytes and becomes
        // 2 and 6.
        hmacSha256Update(incremental, data.first(data.size() / 3));
        hmacSha256Update(incremental, data.subspan(data.size() / 3));
        Digest32 chunked{};
        hmacSha256Final(incremental, chunked);
        EXPECT_EQ(chunked, mac) << row.name;
    }
}

// Checks extract alone, then extract and expand in one call, then expand alone from the extracted
// key, so a fault can be placed in one of the two steps.
TEST(Hkdf, Rfc5869Vectors) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> ikm, salt, info;
        std::string prk, okm;
    };
    const Row rows[] = {
        {"basic", repeated(0x0b, 22), counting(0x00, 13), counting(0xf0, 10),
         "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {"longer_inputs_and_output", counting(0x00, 80), counting(0x60, 80), counting(0xb0, 80),
         "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
         "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
         "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {"empty_salt_and_info", repeated(0x0b, 22), {}, {},
         "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Row& row : rows) {
        Digest32 prk{};
        // The salt comes before the input key here, while the rows list the input key first. Both
        // are plain byte strings, so the compiler would not notice if they were exchanged.
        hkdfSha256Extract(row.salt, row.ikm, prk);
        EXPECT_EQ(hexEncode(prk), row.prk) << row.name;
        // Two hex digits make a byte, so the row itself sets the length asked for: 84 digits give
        // 42 bytes. All three lengths are above 32, which makes expand produce more than one hash
        // block.
        std::vector<std::uint8_t> okm(row.okm.size() / 2);
        hkdfSha256(row.salt, row.ikm, row.info, okm);
        EXPECT_EQ(hexEncode(okm), row.okm) << row.name;
        // A shorter output is a prefix of the longer one.
        std::vector<std::uint8_t> first(32);
        // Asks for exactly one 32-byte block, which is the first 64 hex digits of the expected
        // output. HKDF does not mix the requested length into the result, so the prefix must
        // agree.
        hkdfSha256Expand(prk, row.info, first);
        EXPECT_EQ(hexEncode(first), row.okm.substr(0, 64)) << row.name;
    }
}

TEST(Argon2id, Rfc9106Vector) {
    // 3 passes, 32 KiB, 4 lanes, with secret and associated data.
    auto password = repeated(0x01, 32);
    auto salt = repeated(0x02, 16);
    auto secret = repeated(0x03, 8);
    auto ad = repeated(0x04, 12);
    std::array<std::uint8_t, 32> tag{};
    // The secret and the associated data follow the tag and can be left out, as the next test
    // does. They are given here because the published tag depends on both.
    ASSERT_TRUE(argon2id(password, salt, Argon2Params{3, 32, 4}, tag, secret, ad));
    EXPECT_EQ(hexEncode(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// Changes the password, the salt and the number of passes one at a time against the same base, so
// an input that the wrapper dropped would leave the output equal.
TEST(Argon2id, EveryInputChangesTheOutput) {
    auto password = repeated(0x01, 32);
    auto salt = repeated(0x02, 16);
    const Argon2Params cost{1, 64, 2};
    std::array<std::uint8_t, 32> base{}, other{};
    ASSERT_TRUE(argon2id(password, salt, cost, base));
    auto otherPassword = password;
    // A single flipped bit in the last byte also shows that the password is read to its end and
    // not cut short.
    otherPassword[31] ^= 1;
    auto otherSalt = salt;
    otherSalt[0] ^= 1;
    ASSERT_TRUE(argon2id(otherPassword, salt, cost, other));
    EXPECT_NE(other, base);
    ASSERT_TRUE(argon2id(password, otherSalt, cost, other));
    EXPECT_NE(other, base);
    ASSERT_TRUE(argon2id(password, salt, Argon2Params{2, 64, 2}, other));
    EXPECT_NE(other, base);
    // With the first inputs again the output must return to base. This shows that the differences
    // above came from the inputs and not from something random or left over in the buffer.
    ASSERT_TRUE(argon2id(password, salt, cost, other));
    EXPECT_EQ(other, base);
}

TEST(XChaCha20Poly1305, DraftVectorSealsAndOpens) {
    // draft-irtf-cfrg-xchacha, the AEAD example.
    Key32 key = secretFromHex<32>("80843d7cfac1582c4b10a3d91a15ca33626c820eb794b6c91c3c1e49eaad21a3");
    // The extended nonce has 24 bytes. A wrapper that used only the 12 bytes of plain
    // ChaCha20-Poly1305 could not reproduce this vector.
    auto nonce = arrayFromHex<24>("404142434445464748494a4b4c4d4e4f5051525354555657");
    auto ad = fromHex("50515253c0c1c2c3c4c5c6c7");
    auto plaintext = text(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
        "would be it.");
    const std::string expectedCiphertext =
        "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
        "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
        "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
        "21f9664c97637da9768812f615c68b13b52e";
    const std::string expectedTag = "c0875924c1c7987947deafd8780acf49";

    // The ciphertext is exactly as long as the plaintext, and the 16-byte tag is kept in a
    // separate buffer.
    std::vector<std::uint8_t> ciphertext(plaintext.size());
    std::array<std::uint8_t, 16> tag{};
    aeadSeal(key, nonce, ad, plaintext, ciphertext, tag);
    EXPECT_EQ(hexEncode(ciphertext), expectedCiphertext);
    EXPECT_EQ(hexEncode(tag), expectedTag);

    // The same buffer serves the good open and then the refused one, so it still holds the
    // plaintext when the second call starts.
    std::vector<std::uint8_t> opened(ciphertext.size());
    ASSERT_TRUE(aeadOpen(key, nonce, ad, ciphertext, tag, opened));
    EXPECT_EQ(opened, plaintext);

    // Only the associated data changes. It is not encrypted, but the tag covers it, so one flipped
    // bit must be enough to refuse the message.
    auto otherAd = ad;
    otherAd[0] ^= 1;
    auto refused = aeadOpen(key, nonce, otherAd, ciphertext, tag, opened);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error::AuthenticationFailed);
    // The earlier open had filled this buffer with the plaintext, so finding zeros proves that the
    // failed call cleared it and did not merely leave it untouched.
    EXPECT_EQ(opened, std::vector<std::uint8_t>(opened.size(), 0)) << "no plaintext left after a failed open";
}

// Goes through the whole cycle for each vector: public key from seed, signature from seed and
// message, then verification, and after that the ways in which it must fail.
TEST(Ed25519, Rfc8032Vectors) {
    struct Row {
        const char* name;
        std::string seed, publicKey, message, signature;
    };
    const Row rows[] = {
        {"test1_empty", "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
         "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"test2_one_byte", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"test3_two_bytes", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
         "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
        {"sha_abc", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
         "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
         "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
         "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
    };
    for (const Row& row : rows) {
        // The secret is passed as the 32-byte seed of the RFC, and the public key is derived from
        // it instead of being supplied alongside.
        Key32 seed = secretFromHex<32>(row.seed);
        auto message = fromHex(row.message);
        PublicKey32 publicKey = ed25519PublicKey(seed);
        EXPECT_EQ(hexEncode(publicKey), row.publicKey) << row.name;
        Signature64 signature = ed25519Sign(seed, message);
        EXPECT_EQ(hexEncode(signature), row.signature) << row.name;
        EXPECT_TRUE(ed25519Verify(publicKey, message, signature)) << row.name;

        auto otherMessage = message;
        // Adds a zero byte, which would go unnoticed if the message length were ignored or
        // trailing zeros were dropped.
        otherMessage.push_back(0);
        EXPECT_FALSE(ed25519Verify(publicKey, otherMessage, signature)) << row.name;
        // Flips one bit in each of the 64 bytes in turn. The first 32 encode the point R and the
        // last 32 the scalar S, so both halves are shown to matter.
        for (std::size_t i = 0; i < signature.size(); ++i) {
            Signature64 tampered = signature;
            tampered[i] ^= 0x01;
            EXPECT_FALSE(ed25519Verify(publicKey, message, tampered)) << row.name << " signature byte " << i;
        }
    }
}

TEST(Ed25519, RefusesSignatureWithSAtOrAboveTheGroupOrder) {
    Key32 seed = secretFromHex<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    Signature64 signature = ed25519Sign(seed, {});
    PublicKey32 publicKey = ed25519PublicKey(seed);
    // Establishes that the untouched signature is good, so the refusal at the end can only come
    // from the changed S.
    ASSERT_TRUE(ed25519Verify(publicKey, {}, signature));
    // S + L is the same scalar modulo L: a second form of the same signature.
    const auto order = arrayFromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    Signature64 malleated = signature;
    unsigned carry = 0;
    // Adds the group order to S byte by byte, lowest byte first, as both are little-endian. The
    // first step is 0x5f + 0xed = 0x14c, which stores 0x4c and carries 1. A sum is at most 255 +
    // 255 + 1 = 511, so the carry is never more than 1.
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = malleated[32 + i] + order[i] + carry;
        malleated[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // S is below L, and L is just over 2^252, so the sum fits in 32 bytes. A carry left over would
    // mean that the addition was wrong and the test was checking some other value.
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(ed25519Verify(publicKey, {}, malleated));
}

TEST(Ed25519, RefusesNonCanonicalAndSmallOrderPublicKeys) {
    Key32 seed = secretFromHex<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    Signature64 signature = ed25519Sign(seed, {});
    // The encodings are little-endian, with the sign of x in the top bit of the last byte, which
    // is why 7f turns into ff when the sign is set. The prime p is 2^255 - 19, so its lowest byte
    // is ed and that of p + 1 is ee.
    const char* keys[] = {
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = p + 1, sign bit set
        "0100000000000000000000000000000000000000000000000000000000000000",  // the identity
        "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
    };
    for (const char* key : keys) {
        EXPECT_FALSE(ed25519Verify(arrayFromHex<32>(key), {}, signature)) << key;
    }
}

// The scalars are given as the RFC prints them, before clamping: a5 is not a multiple of 8, so the
// result matches only if the low bits are cleared on the way in.
TEST(X25519, Rfc7748Vectors) {
    struct Row {
        const char* name;
        std::string scalar, u, out;
    };
    // In the second row u ends in 93, whose top bit is set. X25519 ignores that bit, so the byte
    // counts as 13, and a wrapper that refused such a value would fail here.
    const Row rows[] = {
        {"5.2_first", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"5.2_second_high_bit_of_u_masked", "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const Row& row : rows) {
        auto shared = x25519(secretFromHex<32>(row.scalar), arrayFromHex<32>(row.u));
        ASSERT_TRUE(shared) << row.name;
        EXPECT_EQ(hexEncode(shared->bytes), row.out) << row.name;
    }
}

// Feeds each result back in as the next scalar, so an error that shows up only for rare values has
// a thousand chances to spoil the final one.
TEST(X25519, Rfc7748IterationsFromTheBasePoint) {
    Key32 k;
    // The base point of the curve is u = 9. The iteration starts with the same bytes as both
    // scalar and point.
    k.bytes[0] = 9;
    PublicKey32 u{};
    u[0] = 9;
    std::string afterOne, afterThousand;
    for (int i = 1; i <= 1000; ++i) {
        auto next = x25519(k, u);
        ASSERT_TRUE(next);
        // The old scalar becomes the next point, so it has to be copied before the line below
        // overwrites it with the result.
        u = k.bytes;
        k = *next;
        if (i == 1) afterOne = hexEncode(k.bytes);
    }
    afterThousand = hexEncode(k.bytes);
    EXPECT_EQ(afterOne, "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    EXPECT_EQ(afterThousand, "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// Checks both public keys, then that each side reaches the same secret from its own private key
// and the other's public key.
TEST(X25519, Rfc7748KeyAgreement) {
    Key32 alice = secretFromHex<32>("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
    Key32 bob = secretFromHex<32>("5dafade0eaed6963904de9d7bc9a6208e7f665b912b9747ce6c2049c571ebee6");
    PublicKey32 alicePublic = x25519PublicKey(alice).value();
    PublicKey32 bobPublic = x25519PublicKey(bob).value();
    EXPECT_EQ(hexEncode(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hexEncode(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(hexEncode(x25519(alice, bobPublic).value().bytes), shared);
    EXPECT_EQ(hexEncode(x25519(bob, alicePublic).value().bytes), shared);
}

// A point of small order gives an all-zero secret whatever the private key is, so the peer would
// fix the outcome. The wrapper must report this as an error and not return the zeros.
TEST(X25519, SmallOrderPeerIsRefused) {
    Key32 alice = secretFromHex<32>("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
    for (const char* peer : {"0000000000000000000000000000000000000000000000000000000000000000",
                             "0100000000000000000000000000000000000000000000000000000000000000"}) {
        auto shared = x25519(alice, arrayFromHex<32>(peer));
        ASSERT_FALSE(shared) << peer;
        EXPECT_EQ(shared.error(), Error::IdentityElement);
    }
}

// The position in the table is the multiple: entry 0 is the identity and entry 1 the generator.
// Each one is computed through the fixed-base function and through the general one, which must
// agree.
TEST(Ristretto255, Rfc9496MultiplesOfTheGenerator) {
    const char* multiples[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "e2f2ae0a6abc4e71a884a961c500515f58e30b6aa582dd8db6a65945e08d2d76",
        "6a493210f7499cd17fecb510ae0cea23a110e8d5b901f8acadd3095c73a3b919",
        "94741f5d5d52755ece4f23f044ee27d5d1ea1e2bd196b462166b16152a9d0259",
        "da80862773358b466ffadfe0b3293ab3d9fd53c5ea6c955358f568322daf6a57",
        "e882b131016b52c1d3337080187cf768423efccbb517bb495ab812c4160ff44e",
        "f64746d3c92b13050ed8d80236a7f0007c3b3f962f5ba793d19a601ebb1df403",
        "44f53520926ec81fbd5a387845beb7df85a96a24ece18738bdcfa6a7822a176d",
        "903293d8f2287ebe10e2374dc1a53e0bc887e592699f02d077d5263cdd55601c",
        "02622ace8f7303a31cafc63f8fc48fdc16e1c8c8d234b2f0d6685282a9076031",
        "20706fd788b2720a1ed2a5dad4952b01f413bcf0e7564de8cdc816689e2db95f",
        "bce83f8ba5dd2fa572864c24ba1810f9522bc6004afe95877ac73241cafdab42",
        "e4549ee16b9aa03099ca208c67adafcafa4c3f3e4e5303de6026e3ca8ff84460",
        "aa52e000df2e16f55fb1032fc33bc42742dad6bd5a8fc0be0167436c5948501f",
        "46376b80f409b29dc2b5f6f0c52591990896e5716f41477cd30085ab7f10301e",
        "e0c418f7c8d9c4cdd7395b93ea124f3ad99021bb681dfc3302a9d99a2e53e64e",
    };
    auto generator = arrayFromHex<32>(multiples[1]);
    for (std::size_t k = 0; k < std::size(multiples); ++k) {
        auto expected = arrayFromHex<32>(multiples[k]);
        // This holds for entry 0 too. The identity is a valid encoding, although a multiplication
        // that ends in it is refused further down.
        EXPECT_TRUE(ristretto255IsValid(expected)) << k;
        Scalar32 scalar;
        // Scalars are little-endian, so the small number k goes in the first byte and the rest
        // stay zero.
        scalar.bytes[0] = static_cast<std::uint8_t>(k);
        auto viaBase = ristretto255ScalarMultBase(scalar);
        auto viaElement = ristretto255ScalarMult(scalar, generator);
        // Zero times any element is the identity, which both functions report as an error. There
        // is no product to compare, so the loop moves on.
        if (k == 0) {
            ASSERT_FALSE(viaBase);
            EXPECT_EQ(viaBase.error(), Error::IdentityElement);
            ASSERT_FALSE(viaElement);
            EXPECT_EQ(viaElement.error(), Error::IdentityElement);
            continue;
        }
        ASSERT_TRUE(viaBase) << k;
        EXPECT_EQ(hexEncode(*viaBase), multiples[k]) << k;
        ASSERT_TRUE(viaElement) << k;
        EXPECT_EQ(hexEncode(*viaElement), multiples[k]) << k;
    }
}

// Every entry must be turned down both by the validity check and by the multiplication, so a
// caller that skips the check still gets an error.
TEST(Ristretto255, Rfc9496InvalidEncodingsAreRefused) {
    const char* invalid[] = {
        // non-canonical field encodings
        "00ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "f3ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        // negative field elements
        "0100000000000000000000000000000000000000000000000000000000000000",
        "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "ed57ffd8c914fb201471d1c3d245ce3c746fcbe63a3679d51b6a516ebebe0e20",
        "c34c4e1826e5d403b78e246e88aa051c36ccf0aafebffe137d148a2bf9104562",
        "c940e5a4404157cfb1628b108db051a8d439e1a421394ec4ebccb9ec92a8ac78",
        "47cfc5497c53dc8e61c91d17fd626ffb1c49e2bca94eed052281b510b1117a24",
        "f1c6165d33367351b0da8f6e4511010c68174a03b6581212c71c0e1d026c3c72",
        "87260f7a2f12495118360f02c26a470f450dadf34a413d21042b43b9d93e1309",
        // non-square x^2
        "26948d35ca62e643e26a83177332e6b6afeb9d08e4268b650f1f5bbd8d81d371",
        "4eac077a713c57b4f4397629a4145982c661f48044dd3f96427d40b147d9742f",
        "de6a7b00deadc788eb6b6c8d20c0ae96c2f2019078fa604fee5b87d6e989ad7b",
        "bcab477be20861e01e4a0e295284146a510150d9817763caf1a6f4b422d67042",
        "2a292df7e32cababbd9de088d1d1abec9fc0440f637ed2fba145094dc14bea08",
        "f4a9e534fc0d216c44b218fa0c42d99635a0127ee2e53c712f70609649fdff22",
        "8268436f8c4126196cf64b3c7ddbda90746a378625f9813dd9b8457077256731",
        "2810e5cbc2cc4d4eece54f61c6f69758e289aa7ab440b3cbeaa21995c2f4232b",
        // negative xy value
        "3eb858e78f5a7254d8c9731174a94f76755fd3941c0ac93735c07ba14579630e",
        "a45fdc55c76448c049a1ab33f17023edfb2be3581e9c7aade8a6125215e04220",
        "d483fe813c6ba647ebbfd3ec41adca1c6130c2beeee9d9bf065c8d151c5f396e",
        "8a2e1d30050198c65a54483123960ccc38aef6848e1ec8f5f780e8523769ba32",
        "32888462f8b486c68ad7dd9610be5192bbeaf3b443951ac1a8118419d9fa097b",
        "227142501b9d4355ccba290404bde41575b037693cef1f438c47f8fbf35d1165",
        "5c37cc491da847cfeb9281d407efc41e15144c876e0170b499a96a22ed31e01e",
        "445425117cb8c90edcbc7c1cc0e74f747f2c1efa5630a967c64f287792a48a4b",
        // s = -1, which causes y = 0
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    // Multiplying by one would simply give the element back, so a failure in the loop can only
    // come from decoding it.
    Scalar32 one;
    one.bytes[0] = 1;
    for (const char* encoding : invalid) {
        auto bytes = arrayFromHex<32>(encoding);
        EXPECT_FALSE(ristretto255IsValid(bytes)) << encoding;
        auto product = ristretto255ScalarMult(one, bytes);
        ASSERT_FALSE(product) << encoding;
        // InvalidData keeps a malformed encoding apart from IdentityElement, which is the error
        // for a well-formed input whose product is the identity.
        EXPECT_EQ(product.error(), Error::InvalidData) << encoding;
    }
}

// The map takes 64 bytes, as a SHA-512 digest would supply, and cannot fail: the result is a plain
// element and not one that may hold an error.
TEST(Ristretto255, Rfc9496OneWayMap) {
    struct Row {
        std::string input, output;
    };
    const Row rows[] = {
        {"5d1be09e3d0c82fc538112490e35701979d99e06ca3e2b5b54bffe8b4dc772c1"
         "4d98b696a1bbfb5ca32c436cc61c16563790306c79eaca7705668b47dffe5bb6",
         "3066f82a1a747d45120d1740f14358531a8f04bbffe6a819f86dfe50f44a0a46"},
        {"f116b34b8f17ceb56e8732a60d913dd10cce47a6d53bee9204be8b44f6678b27"
         "0102a56902e2488c46120e9276cfe54638286b9e4b3cdb470b542d46c2068d38",
         "f26e5b6f7d362d2d2a94c5d0e7602cb4773c95a2e5c31a64f133189fa76ed61b"},
        {"8422e1bbdaab52938b81fd602effb6f89110e1e57208ad12d9ad767e2e25510c"
         "27140775f9337088b982d83d7fcf0b2fa1edffe51952cbe7365e95c86eaf325c",
         "006ccd2a9e6867e6a2c5cea83d3302cc9de128dd2a9a57dd8ee7b9d7ffe02826"},
        {"165d697a1ef3d5cf3c38565beefcf88c0f282b8e7dbd28544c483432f1cec767"
         "5debea8ebb4e5fe7d6f6e5db15f15587ac4d4d4a1de7191e0c1ca6664abcc413",
         "ae81e7dedf20a497e10c304a765c1767a42d6e06029758d2d7e8ef7cc4c41179"},
        {"a836e6c9a9ca9f1e8d486273ad56a78c70cf18f0ce10abb1c7172ddd605d7fd2"
         "979854f47ae1ccf204a33102095b4200e5befc0465accc263175485f0e17ea5c",
         "e2705652ff9f5e44d3e841bf1c251cf7dddb77d140870d1ab2ed64f1a9ce8628"},
        {"2cdc11eaeb95daf01189417cdddbf95952993aa9cb9c640eb5058d09702c7462"
         "2c9965a697a3b345ec24ee56335b556e677b30e6f90ac77d781064f866a3c982",
         "80bd07262511cdde4863f8a7434cef696750681cb9510eea557088f76d9e5065"},
    };
    for (const Row& row : rows) {
        PublicKey32 element = ristretto255FromHash(arrayFromHex<64>(row.input));
        EXPECT_EQ(hexEncode(element), row.output);
        // The output must itself be a valid encoding, because it is meant to be passed on to the
        // multiplication functions.
        EXPECT_TRUE(ristretto255IsValid(element));
    }
}

TEST(Ristretto255, ScalarMultOfADecodedElement) {
    // The scalar multiplication example published with the exchange the
    // link code runs on, including its two refused inputs.
    Scalar32 scalar = secretFromHex<32>("7cdd4bdcba10bccf9abc0d0cd1134a235cd41aff000b86ddf5e3183a4682a5ae");
    auto element = arrayFromHex<32>("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c");
    auto product = ristretto255ScalarMult(scalar, element);
    ASSERT_TRUE(product);
    EXPECT_EQ(hexEncode(*product), "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");

    // Differs from the element above only in its first byte, 2b in place of 2c, which is enough to
    // make it decode to nothing.
    auto notAnElement = arrayFromHex<32>("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c");
    auto refused = ristretto255ScalarMult(scalar, notAnElement);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error::InvalidData);

    // Thirty-two zero bytes are the valid encoding of the identity. Decoding therefore succeeds
    // and the product is what gets refused, hence a different error from the one above.
    auto identity = ristretto255ScalarMult(scalar, std::array<std::uint8_t, 32>{});
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error(), Error::IdentityElement);
}

TEST(Ristretto255, ScalarReduceWorksModuloTheGroupOrder) {
    // The 64-byte input is little-endian. The order is copied into the low half and the high half
    // stays zero, so the number to reduce is exactly L.
    std::array<std::uint8_t, 64> wide{};
    const auto order = arrayFromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    std::copy(order.begin(), order.end(), wide.begin());
    EXPECT_EQ(ristretto255ScalarReduce(wide).bytes, (std::array<std::uint8_t, 32>{})) << "L reduces to 0";
    // The lowest byte of L is 0xed, and 0xed + 5 = 0xf2 still fits in one byte, so L + 5 needs no
    // carry into the next.
    wide[0] += 5;
    std::array<std::uint8_t, 32> five{};
    five[0] = 5;
    EXPECT_EQ(ristretto255ScalarReduce(wide).bytes, five) << "L + 5 reduces to 5";
}

}  // namespace
}  // namespace ridaz
