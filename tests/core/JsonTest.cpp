/*
 * Pins down the JSON reader and writer: which texts are refused and with which error, how members
 * are walked and read as types, and the exact text the writer emits. Reader tests parse a text,
 * take its root and look members up from there. Writer tests make begin, key, value and end calls
 * on one JsonWriter and compare its out string. The escaping test joins the two by parsing what
 * was written.
 */
#include <gtest/gtest.h>

#include "core/foundation/Json.hpp"

namespace ridaz {
namespace {

// Returns Unexpected when the text parses after all, so the caller's comparison fails too and
// error() is not asked of a good result.
Error parseError(std::string_view text) {
    auto doc = jsonParse(text);
    EXPECT_FALSE(doc.has_value()) << text;
    return doc ? Error::Unexpected : doc.error();
}

TEST(JsonRead, RefusesMalformedTextWithTheReadersError) {
    struct Row {
        const char* text;
        Error expected;
    };
    // Text that stops where more is required gives UnexpectedEndOfInput, and text that can no
    // longer become valid gives SyntaxError. A word cut short, such as "nul", counts as the second
    // kind.
    const Row rows[] = {
        {"", Error::UnexpectedEndOfInput},
        {"{", Error::UnexpectedEndOfInput},
        {"{\"a\":", Error::UnexpectedEndOfInput},
        {"{\"a\" 1}", Error::SyntaxError},
        {"{\"a\":1,}", Error::SyntaxError},
        {"{} {}", Error::SyntaxError},  // nothing but whitespace may follow
        {"{}x", Error::SyntaxError},
        {"[1,2", Error::UnexpectedEndOfInput},
        {"nul", Error::SyntaxError},
        {"\"\xff\"", Error::SyntaxError},  // strings in the text must be UTF-8
        {"/* c */ {}", Error::SyntaxError},
    };
    for (const Row& row : rows) EXPECT_EQ(parseError(row.text), row.expected) << row.text;
}

TEST(JsonRead, TheWholeRangeIsReadANulEndsNothing) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the bytes after an embedded NUL; a plain const char* would end there and
    // hide what these rows test.
    const std::string_view rows[] = {
        "{\"head\":\"a\",\"pull\":[]}\0garbage"sv,
        "{}\0"sv,
        "{} \0 {}"sv,
        "\0{}"sv,
        "[1,\0 2]"sv,
        "\"a\0b\""sv,  // a raw control byte inside a string
    };
    for (std::string_view text : rows) EXPECT_EQ(parseError(text), Error::SyntaxError) << text.size();
    EXPECT_TRUE(jsonParse("{\"a\":\"\\u0000\"} \r\n\t"sv)) << "an escaped NUL and trailing whitespace are fine";
}

TEST(JsonRead, AKeyGivenTwiceInOneObjectFailsAtAnyDepth) {
    EXPECT_EQ(parseError(R"({"a":1,"a":2})"), Error::DuplicateField);
    EXPECT_EQ(parseError(R"({"x":{"b":1,"c":2,"b":3}})"), Error::DuplicateField);
    EXPECT_EQ(parseError(R"([{"k":1},{"k":1,"k":null}])"), Error::DuplicateField);
    // Large objects take the sorted path of the check.
    std::string big = "{";
    // Adds k0 to k39, each followed by a comma, so the text needs one more member before it can
    // close. "last" makes 41 different keys, while a second "k17" makes a repeat far from its
    // first use.
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    EXPECT_TRUE(jsonParse(big + "\"last\":0}").has_value());
    EXPECT_EQ(parseError(big + "\"k17\":0}"), Error::DuplicateField);
    // The same key in two different objects is fine.
    EXPECT_TRUE(jsonParse(R"({"a":{"a":1},"b":{"a":2}})").has_value());
}

TEST(JsonRead, MembersKeepDocumentOrderAndSkipNestedValues) {
    auto doc = jsonParse(R"({"z":[1,[2,3],{"q":4}],"a":{"b":{"c":null}},"m":"text"})");
    ASSERT_TRUE(doc);
    std::vector<std::string_view> keys;
    JsonChildren members = jsonMembers(jsonRoot(*doc)).value();
    for (JsonMember m : members) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"z", "a", "m"}));
    EXPECT_EQ(jsonAsText(*jsonFind(jsonRoot(*doc), "m")).value(), "text");
    // Only direct children count: 1, [2,3] and {"q":4} make three, and the numbers inside them are
    // stepped over.
    int items = 0;
    JsonChildren list = jsonItems(*jsonFind(jsonRoot(*doc), "z")).value();
    for (JsonMember item : list) {
        (void)item;
        ++items;
    }
    EXPECT_EQ(items, 3);
}

TEST(JsonRead, TypedReadersRefuseOtherTypes) {
    auto doc = jsonParse(
        R"({"s":"x","i":-5,"u":18446744073709551615,"f":1.5,"b":true,"n":null,"bytes":[104,105],)"
        R"("bad_bytes":[256],"neg_bytes":[-1],"mixed":[1,"a"]})");
    ASSERT_TRUE(doc);
    JsonRef root = jsonRoot(*doc);
    // Dereferences without a check, so it may only be called with keys that are in the text above.
    auto get = [&](const char* key) { return *jsonFind(root, key); };
    EXPECT_EQ(jsonAsText(get("s")).value(), "x");
    EXPECT_EQ(jsonAsInt(get("i")).value(), -5);
    EXPECT_EQ(jsonAsInt(get("u")).error(), Error::UnexpectedToken);  // beyond int64
    EXPECT_EQ(jsonAsUint(get("u")).value(), UINT64_MAX);
    EXPECT_EQ(jsonAsUint(get("i")).error(), Error::UnexpectedToken);
    // A fraction is refused rather than rounded.
    EXPECT_EQ(jsonAsInt(get("f")).error(), Error::UnexpectedToken);
    EXPECT_EQ(jsonAsNumber(get("f")).value(), 1.5);
    EXPECT_EQ(jsonAsBool(get("b")).value(), true);
    EXPECT_EQ(jsonAsText(get("n")).error(), Error::UnexpectedToken);
    // 104 and 105 are the codes of h and i. Every element must be an integer from 0 to 255; one
    // bad element refuses the whole array, as the rows below show with 256, -1 and "a".
    EXPECT_EQ(jsonAsBytes(get("bytes")).value(), "hi");
    EXPECT_EQ(jsonAsText(get("bytes")).error(), Error::UnexpectedToken);
    EXPECT_EQ(jsonAsBytes(get("bad_bytes")).error(), Error::UnexpectedToken);
    EXPECT_EQ(jsonAsBytes(get("neg_bytes")).error(), Error::UnexpectedToken);
    EXPECT_EQ(jsonAsBytes(get("mixed")).error(), Error::UnexpectedToken);
    EXPECT_EQ(jsonAsBytes(get("i")).error(), Error::UnexpectedToken);
}

TEST(JsonRead, RequiredAndOptionalMembers) {
    auto doc = jsonParse(R"({"present":"v","null":null,"empty":""})");
    ASSERT_TRUE(doc);
    JsonRef root = jsonRoot(*doc);
    EXPECT_EQ(jsonRequiredBytes(root, "present").value(), "v");
    // The two failures stay apart: an absent key is MissingField, while a key holding null is
    // UnexpectedToken. The optional reader turns both into nullopt, yet keeps an empty string as a
    // value.
    EXPECT_EQ(jsonRequiredBytes(root, "absent").error(), Error::MissingField);
    EXPECT_EQ(jsonRequiredBytes(root, "null").error(), Error::UnexpectedToken);
    EXPECT_EQ(jsonOptionalBytes(root, "absent").value(), std::nullopt);
    EXPECT_EQ(jsonOptionalBytes(root, "null").value(), std::nullopt);
    EXPECT_EQ(jsonOptionalBytes(root, "empty").value(), std::optional<std::string>(""));
    auto notObject = jsonParse("[1]");
    // Looking up a key in an array is a type error, not a missing field.
    EXPECT_EQ(jsonRequired(jsonRoot(*notObject), "a").error(), Error::UnexpectedToken);
}

// The caller never writes commas or colons; the writer places them from the order of the calls.
TEST(JsonWrite, CompactFormHasNoWhitespace) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "a");
    jsonInt(w, -1);
    jsonKey(w, "b");
    jsonArrayBegin(w);
    jsonBool(w, true);
    jsonNull(w);
    jsonUint(w, UINT64_MAX);
    jsonArrayEnd(w);
    jsonKey(w, "c");
    jsonObjectBegin(w);
    jsonObjectEnd(w);
    jsonKey(w, "d");
    jsonOptionalString(w, std::nullopt);
    jsonObjectEnd(w);
    EXPECT_EQ(w.out, R"({"a":-1,"b":[true,null,18446744073709551615],"c":{},"d":null})");
}

TEST(JsonWrite, IndentedFormPutsEachKeyOnItsOwnLine) {
    JsonWriter w;
    // Set before the first call, so that the whole text is written in one style.
    w.style = JsonStyle::indented;
    jsonObjectBegin(w);
    jsonKey(w, "user");
    jsonObjectBegin(w);
    jsonKey(w, "name");
    jsonString(w, "x");
    jsonKey(w, "n");
    jsonInt(w, 2);
    jsonObjectEnd(w);
    jsonKey(w, "head");
    jsonNull(w);
    jsonObjectEnd(w);
    // Each level adds two spaces, a closing brace returns to its parent's indent, and no newline
    // follows the last one.
    EXPECT_EQ(w.out, "{\n  \"user\": {\n    \"name\": \"x\",\n    \"n\": 2\n  },\n  \"head\": null\n}");
}

TEST(JsonWrite, StringsAreEscapedAndNonUtf8BecomesByteArrays) {
    struct Row {
        std::string bytes;
        const char* expected;
    };
    // One invalid sequence turns the whole string into an array, valid bytes included: ff 00 41
    // becomes [255,0,65]. In valid text the slash and 0x7f stay unescaped. Strings holding a NUL
    // are built with an explicit length, or they would end early.
    const Row rows[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0", 4), R"("nul\u0000")"},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // UTF-8 stays as it is
        {std::string("\xff\x00\x41", 3), "[255,0,65]"},
        {"\xc0\xaf", "[192,175]"},  // overlong form
        {"\xed\xa0\x80", "[237,160,128]"},  // surrogate
    };
    for (const Row& row : rows) {
        JsonWriter w;
        jsonString(w, row.bytes);
        EXPECT_EQ(w.out, row.expected);
        // What was written reads back as the same bytes.
        std::string text = "{\"k\":" + w.out + "}";
        auto doc = jsonParse(text);
        ASSERT_TRUE(doc) << text;
        // jsonRequiredBytes takes both a string and a byte array, so one call reads back either
        // form.
        EXPECT_EQ(jsonRequiredBytes(jsonRoot(*doc), "k").value(), row.bytes);
    }
}

// A value inside an object without a key, and an array closed as an object, end the process
// instead of returning an error. The quoted texts are matched against what the dying process
// prints to stderr.
TEST(JsonWriteDeathTest, MisnestedCallsAreProgrammingFaults) {
    EXPECT_DEATH(
        {
            JsonWriter w;
            jsonObjectBegin(w);
            jsonInt(w, 1);
        },
        "needs a key");
    EXPECT_DEATH(
        {
            JsonWriter w;
            jsonArrayBegin(w);
            jsonObjectEnd(w);
        },
        "out of order");
}

}  // namespace
}  // namespace ridaz
