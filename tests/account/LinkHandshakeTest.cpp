// The link handshake's exchange, keys and sealed payload, without a relay:
// the published exchange vectors run through our generic building blocks,
// then both devices' sides are played against each other.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "account/Labels.hpp"
#include "account/LinkHandshake.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

// Plays the pairing exchange between two devices in memory. Fixed bytes first pin the generator,
// the shared point, the session key and the derived keys, so the arithmetic is settled before the
// exchange tests depend on it. Those start a session on one side, hand its sid and ya to the
// responder, and give yb and the tag back to the first side, which gets the same keys or rejects
// the peer. The payload tests then seal, open and parse the account JSON. The hex helpers throw on
// a bad constant, so a typo fails the test.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
    auto bytes = hexDecode(hex);
    if (!bytes) throw std::invalid_argument("bad hex in test vector");
    return *bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> arrayFromHex(std::string_view hex) {
    std::array<std::uint8_t, N> out{};
    if (!hexDecodeInto(hex, out)) throw std::invalid_argument("bad hex in test vector");
    return out;
}

// The published vectors are in upper case while hexEncode gives lower case. The cast to unsigned
// char matters because std::tolower has undefined behaviour for a negative char value.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The published exchange's inputs and outputs (ristretto255, SHA-512).
struct Published {
    std::vector<std::uint8_t> prs = fromHex("50617373776F7264");
    std::vector<std::uint8_t> ci = fromHex("0B415F696E69746961746F720B425F726573706F6E646572");
    std::vector<std::uint8_t> sid = fromHex("7E4B4791D6A8EF019B936C79FB7F2C57");
    std::string g = "222B6B195FE84B1652BADB6F6A3AE3D24341E7306967F0B8115B40D5698C7E56";
    std::string ya = "DA3D23700A9E5699258AEF94DC060DFDA5EBB61F02A5EA77FAD53F4FF0976D08";
    std::vector<std::uint8_t> adA = fromHex("414461");
    std::string bigYa = "D6BAC480F2C386C394EFC7C47ADB9925DCD2630B64F240C50F8D0EEC482B9157";
    std::string yb = "D2316B454718C35362D83D69DF6320F38578ED5984651435E2949762D900B80D";
    std::vector<std::uint8_t> adB = fromHex("414462");
    std::string bigYb = "3EA7E0B19560D7C0B0F5734F63B955286DFA8232B5EBE63324E2D9E7433F7258";
    std::string k = "80B69A8A76457AB6A4D7F887A4BF6B55A2F80AC19C333F917A05FC9887C8B40F";
    std::string isk =
        "B69EFFBF61B51D56401C0F65601ABE428DE8206FEAAF0E32198896DCAE7B35CD"
        "2B38950A39DFD5D4A79164614C2984F7DAA460B588C1E80C3FA2068AF7900447";
};

// Loads the scalar as it stands, without reducing or clamping it, so the vector's private scalars
// reach the multiplication unchanged.
Scalar32 scalarFromHex(std::string_view hex) {
    Scalar32 scalar;
    scalar.bytes = arrayFromHex<32>(hex);
    return scalar;
}

// Each step feeds the next: the generator comes from prs, ci and sid, the shares from that
// generator, the shared point from one side's scalar and the other's share, and the session key
// from that point with both shares. The first failing line therefore shows which step went wrong.
TEST(CpaceVectors, GeneratorSharesSharedPointAndSessionKey) {
    Published v;
    PublicKey32 g = cpaceGenerator(v.prs, v.ci, v.sid);
    EXPECT_EQ(hexEncode(g), lower(v.g));

    PublicKey32 ya = ristretto255ScalarMult(scalarFromHex(v.ya), g).value();
    PublicKey32 yb = ristretto255ScalarMult(scalarFromHex(v.yb), g).value();
    EXPECT_EQ(hexEncode(ya), lower(v.bigYa));
    EXPECT_EQ(hexEncode(yb), lower(v.bigYb));

    // Each scalar is crossed with the opposite share. Multiplying g by both scalars gives the same
    // point in either order, which lets two devices agree without sending a scalar.
    Key32 kFromA = linkSharedPoint(scalarFromHex(v.ya), yb).value();
    Key32 kFromB = linkSharedPoint(scalarFromHex(v.yb), ya).value();
    EXPECT_EQ(hexEncode(kFromA.bytes), lower(v.k));
    EXPECT_EQ(kFromA, kFromB);

    // The first device's share and data go in ahead of the second's. Both sides have to keep that
    // order to arrive at one key.
    IntermediateKey isk = cpaceIskWithTags(v.sid, kFromA.bytes, ya, v.adA, yb, v.adB);
    EXPECT_EQ(hexEncode(isk.bytes), lower(v.isk));
}

// A length byte stands in front of each field, so the offsets follow: domain 0 to 17, PRS 18 to
// 24, zeros 25 to 127, CI 128 to 145, sid 146 to 162. Indexes 0, 18, 25, 128 and 146 are where the
// lengths sit.
TEST(CpaceVectors, OurGeneratorStringFillsOneHashBlockAsLaidOut) {
    // PRS of 6 bytes and CI of 17: 18 + 7 + 103 + 18 + 17 = 163 bytes, the
    // zeros closing the first 128-byte block right after domain and PRS.
    std::array<std::uint16_t, 3> words = {0x0102, 0x0304, 0x07ff};
    // Each word takes two bytes, low byte first: 0x0102 becomes 02 01, and 0x07ff becomes ff 07.
    // Two devices that disagreed on byte order would get different generators from the same code.
    auto prs = linkPasswordString(words);
    EXPECT_EQ(hexEncode(prs), "02010403ff07");
    auto ci = linkChannelIdentifier(0x01020304);
    EXPECT_EQ(std::string(ci.begin(), ci.begin() + 13), kLinkChannelLabel);
    EXPECT_EQ(hexEncode(std::span(ci).subspan(13)), "04030201");

    LinkSid sid{};
    sid.fill(0xab);
    SecretBytes text = cpaceGeneratorString(kCpaceDomainLabel, prs, ci, sid);
    ASSERT_EQ(text.size(), 163u);
    EXPECT_EQ(text[0], 17);
    EXPECT_EQ(std::string(text.begin() + 1, text.begin() + 18), "CPaceRistretto255");
    EXPECT_EQ(text[18], 6);
    EXPECT_EQ(text[25], 102);
    for (std::size_t i = 26; i < 128; ++i) EXPECT_EQ(text[i], 0) << "padding byte " << i;
    EXPECT_EQ(text[128], 17);
    EXPECT_EQ(text[146], 16);
    EXPECT_EQ(text[162], 0xab);
}

TEST(LinkKeys, DerivedFromTheSessionKeyWithOurLabels) {
    // Computed apart from this code base with a plain HMAC-SHA256 over the
    // published session key: the labels and the derivation must never change.
    Published v;
    // Starting from the published key instead of a computed one keeps this test independent of the
    // exchange, so a failure here points at the derivation or its labels.
    IntermediateKey isk;
    isk.bytes = arrayFromHex<64>(v.isk);
    LinkKeys keys = deriveLinkKeys(isk);
    EXPECT_EQ(hexEncode(keys.channel_key.bytes), "e7aaf5a931d6185b79202da1b622dc2d6011b25c0c1e0069a1b40bc1caa14372");
    EXPECT_EQ(hexEncode(keys.confirm_key.bytes), "c99db6c12f2924aca0deb6957f12a6a6f4401285404bc9a602816d94908777d0");
    EXPECT_EQ(hexEncode(linkConfirmNew(keys)), "bbf445bbf288f571fc8d4711e0b3b73c2a9802aa7485dd60d45bcfd13adfa126");
    EXPECT_EQ(hexEncode(linkConfirmExisting(keys)), "74eac4171c0a429fd26c8a08c1a36def0b08cee7b5fa84f86b52c11b29dbe38e");
}

// A random source that counts its calls and can hand out the group order,
// which reduces to the zero scalar.
struct ScriptedRandom {
    // A RandomSource made from this object carries a bare pointer to it, so the object must stay
    // alive and in place while that source is in use.
    int calls = 0;
    bool zeroScalars = false;
    static Status fill(void* context, std::span<std::uint8_t> out) {
        auto* self = static_cast<ScriptedRandom*>(context);
        ++self->calls;
        // A scalar is drawn as 64 bytes, so that size gets the scripted answer and other requests,
        // such as the one for the sid, still get system randomness. The order fills the low 32
        // bytes and zeros the upper 32, so the little-endian number equals the group order and its
        // remainder is zero.
        if (self->zeroScalars && out.size() == 64) {
            std::fill(out.begin(), out.end(), 0);
            auto order = arrayFromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
            std::copy(order.begin(), order.end(), out.begin());
            return {};
        }
        return randomFill(systemRandom(), out);
    }
    RandomSource source() { return RandomSource{this, &ScriptedRandom::fill}; }
};

LinkCode codeOf(std::uint32_t channel, std::array<std::uint16_t, 3> words) {
    LinkCode code;
    code.channel = channel;
    code.words = words;
    return code;
}

// Just the sid, the two shares and the tag pass between the sides; each side is given the code
// separately.
TEST(LinkExchange, BothDevicesDeriveTheSameKeysFromTheSameCode) {
    LinkSession session = startLinkSession({5, 700, 2047}, 42, systemRandom()).value();
    LinkResponse response = respondToLink(codeOf(42, {5, 700, 2047}), session.sid, session.ya, systemRandom()).value();
    auto keys = acceptLinkResponse(session, response.yb, response.tag);
    ASSERT_TRUE(keys) << errorName(keys.error());
    EXPECT_EQ(keys->channel_key, response.keys.channel_key);
    EXPECT_EQ(keys->confirm_key, response.keys.confirm_key);
    EXPECT_NE(keys->channel_key, keys->confirm_key);
    EXPECT_EQ(linkConfirmNew(*keys), linkConfirmNew(response.keys));
    EXPECT_NE(linkConfirmNew(*keys), linkConfirmExisting(*keys)) << "a tag cannot be sent back as the other";

    EXPECT_EQ(linkMessage0(session).size(), kLinkMessage0HexSize);
    EXPECT_EQ(linkMessage0(session).substr(0, 32), hexEncode(session.sid));

    LinkSession again = startLinkSession({5, 700, 2047}, 42, systemRandom()).value();
    EXPECT_NE(again.sid, session.sid);
    EXPECT_NE(again.ya, session.ya);
}

// respondToLink succeeds for each wrong code, because the responder has nothing to compare its
// words against. The mismatch appears when the first device checks the tag, and LinkPeerRejected
// does not say which part was wrong.
TEST(LinkExchange, AnyDifferenceInTheTypedCodeFailsTheNewDevicesCheck) {
    struct Row {
        const char* name;
        LinkCode typed;
    };
    // Order counts as well as content: in the linkPasswordString layout 5, 700, 2047 is
    // 0500bc02ff07, while 700, 5, 2047 is bc020500ff07. The channel row keeps the words intact, so
    // it shows that the channel number matters too.
    const Row rows[] = {
        {"first word", codeOf(42, {6, 700, 2047})},
        {"second word", codeOf(42, {5, 701, 2047})},
        {"last word", codeOf(42, {5, 700, 2046})},
        {"words in another order", codeOf(42, {700, 5, 2047})},
        {"another channel", codeOf(43, {5, 700, 2047})},
    };
    LinkSession session = startLinkSession({5, 700, 2047}, 42, systemRandom()).value();
    LinkResponse right = respondToLink(codeOf(42, {5, 700, 2047}), session.sid, session.ya, systemRandom()).value();
    for (const Row& row : rows) {
        LinkResponse wrong = respondToLink(row.typed, session.sid, session.ya, systemRandom()).value();
        EXPECT_NE(wrong.keys.channel_key, right.keys.channel_key) << row.name;
        auto accepted = acceptLinkResponse(session, wrong.yb, wrong.tag);
        ASSERT_FALSE(accepted) << row.name;
        EXPECT_EQ(accepted.error(), Error::LinkPeerRejected) << row.name;
    }
}

// The two sides report a bad share differently. The responder names the cause, while the accepting
// side answers LinkPeerRejected for both rows, the same as for a wrong tag.
TEST(LinkExchange, BadSharesAreRefusedOnBothSides) {
    LinkSession session = startLinkSession({1, 2, 3}, 7, systemRandom()).value();
    LinkResponse response = respondToLink(codeOf(7, {1, 2, 3}), session.sid, session.ya, systemRandom()).value();
    const auto notAnElement = arrayFromHex<32>("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c");
    // Ristretto255 encodes the identity as 32 zero bytes. It must be refused because any scalar
    // times the identity is the identity again, so the shared point would no longer depend on the
    // secret scalars.
    const std::array<std::uint8_t, 32> identity{};

    struct Row {
        const char* name;
        std::array<std::uint8_t, 32> share;
        Error responderError;
    };
    const Row rows[] = {
        {"non-canonical encoding", notAnElement, Error::InvalidData},
        {"identity element", identity, Error::IdentityElement},
    };
    for (const Row& row : rows) {
        auto responded = respondToLink(codeOf(7, {1, 2, 3}), session.sid, row.share, systemRandom());
        ASSERT_FALSE(responded) << row.name;
        EXPECT_EQ(responded.error(), row.responderError) << row.name;
        auto accepted = acceptLinkResponse(session, row.share, response.tag);
        ASSERT_FALSE(accepted) << row.name;
        EXPECT_EQ(accepted.error(), Error::LinkPeerRejected) << row.name;
    }
    Digest32 flipped = response.tag;
    // The share is still the good one, so the rejection comes from the tag, and changing the last
    // byte shows that the comparison reaches its end.
    flipped[31] ^= 1;
    EXPECT_EQ(acceptLinkResponse(session, response.yb, flipped).error(), Error::LinkPeerRejected);
}

// A zero scalar would turn the share into the identity, so such a draw is discarded and repeated.
// After eight in a row the call returns EntropyUnavailable instead of looping on a broken source.
TEST(LinkExchange, EightUnusableScalarsGiveUp) {
    ScriptedRandom random;
    random.zeroScalars = true;
    auto session = startLinkSession({1, 2, 3}, 7, random.source());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), Error::EntropyUnavailable);
    EXPECT_EQ(random.calls, 1 + 8) << "the sid, then eight scalars";

    LinkSession good = startLinkSession({1, 2, 3}, 7, systemRandom()).value();
    ScriptedRandom responder;
    responder.zeroScalars = true;
    auto response = respondToLink(codeOf(7, {1, 2, 3}), good.sid, good.ya, responder.source());
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), Error::EntropyUnavailable);
}

Key32 someKey(std::uint8_t fill) {
    Key32 key;
    key.bytes.fill(fill);
    return key;
}

TEST(LinkPayload, WrittenWithBothMembersInOrder) {
    SecretString payload = writeLinkPayload("alice", "009e604a6e419cd6a010ed980eea3d8a");
    EXPECT_EQ(payload.view(), R"({"username":"alice","account_secret":"000102030405060708090a0b0c0d0e0f"})");
}

TEST(LinkPayload, SealedPayloadOpensAndAnyChangedByteFailsToOpen) {
    SecretString payload = writeLinkPayload("alice", "009e604a6e419cd6a010ed980eea3d8a");
    Key32 key = someKey(7);
    std::vector<std::uint8_t> sealed(payload.text.size() + 16);
    sealLinkPayload(key, bytesOf(payload.view()), sealed);
    auto opened = openLinkPayload(key, sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), payload.view());
    EXPECT_NE(std::string(sealed.begin(), sealed.begin() + 10), payload.view().substr(0, 10));

    // The loop covers the encrypted text and the 16 bytes added by sealing alike. Copying sealed
    // anew keeps it to one changed bit per round.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::vector<std::uint8_t> tampered = sealed;
        tampered[i] ^= 0x01;
        auto refused = openLinkPayload(key, tampered);
        ASSERT_FALSE(refused) << "byte " << i;
        EXPECT_EQ(refused.error(), Error::AuthenticationFailed) << "byte " << i;
    }
    EXPECT_EQ(openLinkPayload(someKey(8), sealed).error(), Error::AuthenticationFailed);
    // Length decides which error comes back. One byte short still leaves more than 16 bytes, so
    // authentication fails; 15 bytes cannot hold even what sealing adds, so the input is
    // Truncated.
    std::vector<std::uint8_t> cut(sealed.begin(), sealed.end() - 1);
    EXPECT_EQ(openLinkPayload(key, cut).error(), Error::AuthenticationFailed);
    EXPECT_EQ(openLinkPayload(key, std::span(sealed).first(15)).error(), Error::Truncated);
}

// Usernames of 96 bytes pass, while 97 and zero fail. The secret has to be 32 hex digits in either
// case. The error depends on the member: a missing or numeric secret gives InvalidResponse, while
// a missing username gives MissingField and a numeric one UnexpectedToken.
TEST(LinkPayload, ReadingChecksUsernameAndSecret) {
    const std::string secret = "009e604a6e419cd6a010ed980eea3d8a";
    const std::string name96(96, 'u');
    const std::string name97(97, 'u');
    struct Row {
        const char* name;
        std::string json;
        std::optional<Error> expected;  // none: accepted
    };
    const std::vector<Row> rows = {
        {"plain", R"({"username":"alice","account_secret":")" + secret + R"("})", std::nullopt},
        {"unknown member skipped", R"({"username":"alice","x":1,"account_secret":")" + secret + R"("})", std::nullopt},
        {"upper-case digits", R"({"username":"alice","account_secret":"000102030405060708090A0B0C0D0E0F"})",
         std::nullopt},
        {"username of 96 bytes", R"({"username":")" + name96 + R"(","account_secret":")" + secret + R"("})",
         std::nullopt},
        {"username of 97 bytes", R"({"username":")" + name97 + R"(","account_secret":")" + secret + R"("})",
         Error::InvalidResponse},
        {"empty username", R"({"username":"","account_secret":")" + secret + R"("})", Error::InvalidResponse},
        {"secret missing", R"({"username":"alice"})", Error::InvalidResponse},
        {"secret null", R"({"username":"alice","account_secret":null})", Error::InvalidResponse},
        {"secret of 31 digits", R"({"username":"alice","account_secret":")" + secret.substr(1) + R"("})",
         Error::InvalidResponse},
        {"secret of 34 digits", R"({"username":"alice","account_secret":")" + secret + R"(00"})",
         Error::InvalidResponse},
        {"secret not hex", R"({"username":"alice","account_secret":"zz0102030405060708090a0b0c0d0e0f"})",
         Error::InvalidResponse},
        {"secret a number", R"({"username":"alice","account_secret":12})", Error::InvalidResponse},
        {"username missing", R"({"account_secret":")" + secret + R"("})", Error::MissingField},
        {"username a number", R"({"username":5,"account_secret":")" + secret + R"("})", Error::UnexpectedToken},
        {"not an object", R"(["alice"])", Error::UnexpectedToken},
    };
    for (const Row& row : rows) {
        auto account = parseLinkPayload(row.json);
        if (!row.expected) {
            ASSERT_TRUE(account) << row.name << ": " << errorName(account.error());
            EXPECT_EQ(hexEncode(account->secret.bytes), secret) << row.name;
            continue;
        }
        ASSERT_FALSE(account) << row.name;
        EXPECT_EQ(account.error(), *row.expected) << row.name << ": got " << errorName(account.error());
    }
    // The accepted rows compare the secret, so the longest username is parsed once more to show
    // that it comes back whole.
    EXPECT_EQ(parseLinkPayload(R"({"username":")" + name96 + R"(","account_secret":")" + secret + R"("})")
                  .value()
                  .username,
              name96);
}

}  // namespace
}  // namespace ridaz
