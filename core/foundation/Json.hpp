// Strict JSON for every file and message of the program.
//
// Reading: text is parsed into a flat token list; readers then pick the keys
// they know and skip the rest. A key given twice in one object fails the whole
// parse with DuplicateField; a missing required key is MissingField; a value
// of the wrong type is UnexpectedToken.
//
// Writing: a streaming writer, compact (vault index, request bodies),
// indented (config.json) or indented with every array item on a line of its
// own (gui.json). Byte strings that are not valid UTF-8 are written as
// arrays of byte values, and readers accept such an array where a string is
// expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"

namespace ridaz {

// ---------------------------------------------------------------------------
// Reading

enum class JsonKind : std::uint8_t { null, boolean, integer, unsignedInteger, number, string, array, object };

// One value or object key of a parsed text, in document order. A container's
// children follow it; `end` is the index just past its last descendant.
struct JsonToken {
    JsonKind kind;
    bool isKey;               // an object key, followed by its value's token
    std::uint32_t end;        // index after this token and its descendants
    union {
        bool boolean;
        std::int64_t integer;
        std::uint64_t unsignedInteger;
        double number;
        struct {
            std::uint32_t offset;  // into JsonDocument::strings
            std::uint32_t length;
        } text;
    };
};

// A parsed text: its tokens and the unescaped bytes of its strings and keys.
struct JsonDocument {
    std::vector<JsonToken> tokens;
    std::string strings;
};

// A value inside a document; valid while the document lives.
struct JsonRef {
    const JsonDocument* doc = nullptr;
    std::uint32_t index = 0;
};

// Parses the whole of `text` as one JSON text; nothing but whitespace may
// follow the value, and a NUL byte anywhere is refused like any other. Errors:
// SyntaxError, UnexpectedEndOfInput, DuplicateField, OutOfMemory.
Result<JsonDocument> jsonParse(std::string_view text);

inline JsonRef jsonRoot(const JsonDocument& doc) { return JsonRef{&doc, 0}; }
inline const JsonToken& jsonToken(JsonRef ref) { return ref.doc->tokens[ref.index]; }
inline JsonKind jsonKind(JsonRef ref) { return jsonToken(ref).kind; }
inline bool jsonIsNull(JsonRef ref) { return jsonKind(ref) == JsonKind::null; }

// Zeros the document's string bytes (it may have held tokens or seeds).
void jsonWipe(JsonDocument& doc);

// One member of an object: its key and its value.
struct JsonMember {
    std::string_view key;
    JsonRef value;
};

// Iterates the members of an object or the items of an array, in order.
struct JsonChildren {
    JsonRef container;
    struct Iterator {
        const JsonDocument* doc;
        std::uint32_t index;
        bool members;
        JsonMember operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return index == other.index; }
    };
    Iterator begin() const;
    Iterator end() const;
};

// UnexpectedToken when the value is not an object (resp. array).
Result<JsonChildren> jsonMembers(JsonRef object);
Result<JsonChildren> jsonItems(JsonRef array);

// The value of `key` in an object; none when the key is absent.
std::optional<JsonRef> jsonFind(JsonRef object, std::string_view key);

// The value of a required key: MissingField when absent.
Result<JsonRef> jsonRequired(JsonRef object, std::string_view key);

// The value of an optional key: none when absent or null.
std::optional<JsonRef> jsonOptional(JsonRef object, std::string_view key);

// Typed values; a value of another JSON type is UnexpectedToken.
Result<std::string_view> jsonAsText(JsonRef value);  // a JSON string only
Result<std::string> jsonAsBytes(JsonRef value);      // a string, or an array of byte values
Result<std::int64_t> jsonAsInt(JsonRef value);       // an integer within 64-bit signed range
Result<std::uint64_t> jsonAsUint(JsonRef value);     // an integer from 0 to 2^64 - 1
Result<double> jsonAsNumber(JsonRef value);          // any number
Result<bool> jsonAsBool(JsonRef value);

// Member shorthands: required keys fail with MissingField when absent;
// optional ones read absent and null as none.
Result<std::string> jsonRequiredBytes(JsonRef object, std::string_view key);
Result<std::int64_t> jsonRequiredInt(JsonRef object, std::string_view key);
Result<std::optional<std::string>> jsonOptionalBytes(JsonRef object, std::string_view key);
Result<std::optional<JsonRef>> jsonOptionalObject(JsonRef object, std::string_view key);

// ---------------------------------------------------------------------------
// Writing

enum class JsonStyle { compact, indented, itemLines };

// Builds one JSON text; calls must nest properly (a programming fault if not).
struct JsonWriter {
    std::string out;
    JsonStyle style = JsonStyle::compact;
    std::string open;       // the open containers, '{' or '[' each, innermost last
    bool first = true;      // no member or item written yet in the innermost container
    bool afterKey = false;  // a key was written and waits for its value
};

void jsonObjectBegin(JsonWriter& w);
void jsonObjectEnd(JsonWriter& w);
void jsonArrayBegin(JsonWriter& w);
void jsonArrayEnd(JsonWriter& w);
void jsonKey(JsonWriter& w, std::string_view key);
void jsonString(JsonWriter& w, std::string_view bytes);  // a byte array when not valid UTF-8
void jsonInt(JsonWriter& w, std::int64_t value);
void jsonUint(JsonWriter& w, std::uint64_t value);
void jsonBool(JsonWriter& w, bool value);
void jsonNull(JsonWriter& w);
void jsonOptionalString(JsonWriter& w, const std::optional<std::string>& bytes);  // null when absent

}  // namespace ridaz
