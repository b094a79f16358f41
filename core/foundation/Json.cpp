/*
 * Parses JSON text into a flat token list, reads values out of that list, and writes JSON text
 * piece by piece. For reading, jsonParse runs the library's event parser over a TokenBuilder,
 * which appends one token per value or key and keeps the unescaped text in one shared string.
 * Readers then pass around a document pointer with a token index, and step over whole subtrees
 * through each token's end index. For writing, the functions share the state in JsonWriter:
 * beforeValue and jsonKey place commas and line breaks, and closeContainer checks the nesting. A
 * byte string that is not valid UTF-8 goes out as an array of numbers, which jsonAsBytes turns
 * back into bytes.
 */
#include "core/foundation/Json.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>

#include "core/foundation/Secret.hpp"
#include "core/foundation/Utf8.hpp"

namespace ridaz {

// ---------------------------------------------------------------------------
// Reading

namespace {

// Token indices and string offsets are stored in 32 bits, so both buffers are held below this
// limit.
constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// Receives the parser's events and lays down the token list. The library's
// own tree lets the last of two equal keys win silently, so duplicates are
// caught here, when an object closes.
struct TokenBuilder {
    JsonDocument doc;
    std::vector<std::uint32_t> open;  // indices of the containers not yet closed
    // The views point into doc.strings and are rebuilt for each object checked.
    std::vector<std::string_view> keys;  // scratch for the duplicate check
    std::optional<Error> error;

    // Records the reason and returns false, which tells the library to end the parse; jsonParse
    // then reads the reason from `error`.
    bool stop(Error e) {
        error = e;
        return false;
    }

    bool push(JsonToken token) {
        if (doc.tokens.size() >= kMaxIndex) return stop(Error::OutOfMemory);
        // Right for a value without children, which ends just after itself. A container's end is
        // overwritten when it closes.
        token.end = static_cast<std::uint32_t>(doc.tokens.size() + 1);
        doc.tokens.push_back(token);
        return true;
    }

    bool pushText(JsonKind kind, bool isKey, const std::string& text) {
        if (doc.strings.size() + text.size() >= kMaxIndex) return stop(Error::OutOfMemory);
        JsonToken token{};
        token.kind = kind;
        token.isKey = isKey;
        // The offset is the length before the append, so it has to be taken first.
        token.text.offset = static_cast<std::uint32_t>(doc.strings.size());
        token.text.length = static_cast<std::uint32_t>(text.size());
        doc.strings.append(text);
        return push(token);
    }

    bool openContainer(JsonKind kind) {
        JsonToken token{};
        token.kind = kind;
        if (!push(token)) return false;
        // An index is kept rather than a pointer, because the token vector moves its elements as
        // it grows.
        open.push_back(static_cast<std::uint32_t>(doc.tokens.size() - 1));
        return true;
    }

    void closeContainer() {
        std::uint32_t at = open.back();
        open.pop_back();
        // In {"a":[1,2]} the tokens are object 0, key 1, array 2, and the numbers 3 and 4; the
        // array and the object both close with end = 5.
        doc.tokens[at].end = static_cast<std::uint32_t>(doc.tokens.size());
    }

    std::string_view textOf(const JsonToken& t) const {
        return std::string_view(doc.strings).substr(t.text.offset, t.text.length);
    }

    // Needs the object's final end index, so the object must be closed first.
    bool hasDuplicateKey(std::uint32_t object) {
        keys.clear();
        const auto& tokens = doc.tokens;
        // `i` stands on a key and i + 1 on its value, whose end is the next key. In
        // {"a":[1,2],"b":3} it goes from key 1 over the array at 2 straight to key 5, so keys of
        // nested objects are not mixed in.
        for (std::uint32_t i = object + 1; i < tokens[object].end; i = tokens[i + 1].end)
            keys.push_back(textOf(tokens[i]));
        if (keys.size() < 2) return false;
        if (keys.size() <= 8) {
            // Up to 8 keys take at most 28 comparisons, with no need to sort.
            for (size_t a = 0; a < keys.size(); ++a)
                for (size_t b = a + 1; b < keys.size(); ++b)
                    if (keys[a] == keys[b]) return true;
            return false;
        }
        // Sorting puts equal keys side by side. It reorders only the scratch list, not the tokens.
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    }

    // The parser's event interface.
    bool null() {
        JsonToken t{};
        t.kind = JsonKind::null;
        return push(t);
    }
    bool boolean(bool value) {
        JsonToken t{};
        t.kind = JsonKind::boolean;
        t.boolean = value;
        return push(t);
    }
    bool number_integer(std::int64_t value) {
        JsonToken t{};
        t.kind = JsonKind::integer;
        t.integer = value;
        return push(t);
    }
    bool number_unsigned(std::uint64_t value) {
        JsonToken t{};
        t.kind = JsonKind::unsignedInteger;
        t.unsignedInteger = value;
        return push(t);
    }
    bool number_float(double value, const std::string&) {
        JsonToken t{};
        t.kind = JsonKind::number;
        t.number = value;
        return push(t);
    }
    bool string(std::string& value) { return pushText(JsonKind::string, false, value); }
    // The event interface requires this handler, though JSON text has no binary values.
    bool binary(nlohmann::json::binary_t&) { return stop(Error::SyntaxError); }
    bool key(std::string& value) { return pushText(JsonKind::string, true, value); }
    bool start_object(std::size_t) { return openContainer(JsonKind::object); }
    bool end_object() {
        // Read before closeContainer, which removes the index from `open`.
        std::uint32_t at = open.back();
        closeContainer();
        if (hasDuplicateKey(at)) return stop(Error::DuplicateField);
        return true;
    }
    bool start_array(std::size_t) { return openContainer(JsonKind::array); }
    bool end_array() {
        closeContainer();
        return true;
    }
    bool parse_error(std::size_t, const std::string& lastToken, const nlohmann::detail::exception& e) {
        std::string_view what = e.what();
        // Truncated input is told from malformed input partly by the wording of the library's
        // message, so check this test when the library is updated.
        bool atEnd = lastToken.empty() || what.find("unexpected end of input") != std::string_view::npos;
        return stop(atEnd ? Error::UnexpectedEndOfInput : Error::SyntaxError);
    }
};

}  // namespace

Result<JsonDocument> jsonParse(std::string_view text) {
    // The library's lexer takes a NUL byte for the end of the input, so a
    // value followed by a NUL and anything at all would pass as complete.
    // Valid JSON text never holds a raw NUL (strings must escape it), so one
    // anywhere in the range is refused before parsing.
    if (text.find('\0') != std::string_view::npos) return fail(Error::SyntaxError);
    // Declared outside the try block so that the handler below can still reach the strings and
    // wipe them.
    TokenBuilder builder;
    try {
        // The unescaped strings never outgrow the text; with room for all of
        // them from the start, no grown-out buffer is released with a token
        // or seed still in it.
        builder.doc.strings.reserve(text.size());
        // The last two arguments make the parser refuse anything but whitespace after the value,
        // and treat comments as errors.
        bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::json::input_format_t::json, true, false);
        if (!ok || builder.error) {
            jsonWipe(builder.doc);
            return fail(builder.error.value_or(Error::SyntaxError));
        }
    } catch (const std::bad_alloc&) {
        jsonWipe(builder.doc);
        return fail(Error::OutOfMemory);
    }
    // A member of a local is not moved implicitly on return; without std::move the tokens and
    // strings would be copied.
    return std::move(builder.doc);
}

// Only string and key bytes are overwritten; numbers and booleans stay in the tokens. Views handed
// out by jsonAsText or as member keys point into this buffer, so finish with them first.
void jsonWipe(JsonDocument& doc) { wipe(doc.strings); }

namespace {

std::string_view tokenText(const JsonDocument& doc, const JsonToken& t) {
    return std::string_view(doc.strings).substr(t.text.offset, t.text.length);
}

}  // namespace

JsonMember JsonChildren::Iterator::operator*() const {
    // For an object the index stands on the key token, and the value is always the token after it.
    // Array items have an empty key.
    if (members) return JsonMember{tokenText(*doc, doc->tokens[index]), JsonRef{doc, index + 1}};
    return JsonMember{{}, JsonRef{doc, index}};
}

JsonChildren::Iterator& JsonChildren::Iterator::operator++() {
    // Jumps past the whole value, however deeply nested: from the end of the key's value in an
    // object, from the end of the item itself in an array.
    index = members ? doc->tokens[index + 1].end : doc->tokens[index].end;
    return *this;
}

JsonChildren::Iterator JsonChildren::begin() const {
    return Iterator{container.doc, container.index + 1, jsonKind(container) == JsonKind::object};
}

JsonChildren::Iterator JsonChildren::end() const {
    // An empty container's end is its own index + 1, which equals begin(), so the loop body does
    // not run.
    return Iterator{container.doc, jsonToken(container).end, jsonKind(container) == JsonKind::object};
}

Result<JsonChildren> jsonMembers(JsonRef object) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    return JsonChildren{object};
}

Result<JsonChildren> jsonItems(JsonRef array) {
    if (jsonKind(array) != JsonKind::array) return fail(Error::UnexpectedToken);
    return JsonChildren{array};
}

// Scans the members in order. The parser has refused duplicate keys, so the first match is the
// only one. A value that is not an object also gives none, so callers that must tell the two apart
// check the kind themselves.
std::optional<JsonRef> jsonFind(JsonRef object, std::string_view key) {
    if (jsonKind(object) != JsonKind::object) return std::nullopt;
    for (JsonMember m : JsonChildren{object})
        if (m.key == key) return m.value;
    return std::nullopt;
}

Result<JsonRef> jsonRequired(JsonRef object, std::string_view key) {
    // Without this check a value that is not an object would be reported as MissingField, since
    // jsonFind returns none for both.
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    std::optional<JsonRef> value = jsonFind(object, key);
    if (!value) return fail(Error::MissingField);
    return *value;
}

std::optional<JsonRef> jsonOptional(JsonRef object, std::string_view key) {
    std::optional<JsonRef> value = jsonFind(object, key);
    if (value && jsonIsNull(*value)) return std::nullopt;
    return value;
}

// The view points into the document's strings, so it must not outlive the document or be used
// after jsonWipe.
Result<std::string_view> jsonAsText(JsonRef value) {
    const JsonToken& t = jsonToken(value);
    if (t.kind != JsonKind::string) return fail(Error::UnexpectedToken);
    return tokenText(*value.doc, t);
}

// Reads back both forms that jsonString writes: the array [255,0] gives the two bytes ff 00, and
// an empty array gives an empty string.
Result<std::string> jsonAsBytes(JsonRef value) {
    const JsonToken& t = jsonToken(value);
    if (t.kind == JsonKind::string) return std::string(tokenText(*value.doc, t));
    if (t.kind != JsonKind::array) return fail(Error::UnexpectedToken);
    std::string bytes;
    for (JsonMember item : JsonChildren{value}) {
        const JsonToken& b = jsonToken(item.value);
        std::uint64_t v;
        // The library reports integers without a minus sign as unsigned, so this is the usual
        // branch; the signed one accepts only values from 0 up.
        if (b.kind == JsonKind::unsignedInteger)
            v = b.unsignedInteger;
        else if (b.kind == JsonKind::integer && b.integer >= 0)
            v = static_cast<std::uint64_t>(b.integer);
        else
            return fail(Error::UnexpectedToken);
        if (v > 255) return fail(Error::UnexpectedToken);
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

Result<std::int64_t> jsonAsInt(JsonRef value) {
    const JsonToken& t = jsonToken(value);
    if (t.kind == JsonKind::integer) return t.integer;
    // Ordinary positive numbers arrive here as unsigned. 2^63 - 1 still fits; 2^63 is refused
    // rather than wrapped to a negative value.
    if (t.kind == JsonKind::unsignedInteger &&
        t.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(t.unsignedInteger);
    // Numbers written with a fraction or exponent are refused too, even 1.0, because the parser
    // delivers them as `number`.
    return fail(Error::UnexpectedToken);
}

Result<std::uint64_t> jsonAsUint(JsonRef value) {
    const JsonToken& t = jsonToken(value);
    if (t.kind == JsonKind::unsignedInteger) return t.unsignedInteger;
    if (t.kind == JsonKind::integer && t.integer >= 0) return static_cast<std::uint64_t>(t.integer);
    return fail(Error::UnexpectedToken);
}

Result<double> jsonAsNumber(JsonRef value) {
    const JsonToken& t = jsonToken(value);
    switch (t.kind) {
        case JsonKind::number: return t.number;
        // A double holds integers exactly only up to 2^53; larger ones may be rounded, as 2^53 + 1
        // is to 2^53.
        case JsonKind::integer: return static_cast<double>(t.integer);
        case JsonKind::unsignedInteger: return static_cast<double>(t.unsignedInteger);
        default: return fail(Error::UnexpectedToken);
    }
}

Result<bool> jsonAsBool(JsonRef value) {
    const JsonToken& t = jsonToken(value);
    if (t.kind != JsonKind::boolean) return fail(Error::UnexpectedToken);
    return t.boolean;
}

Result<std::string> jsonRequiredBytes(JsonRef object, std::string_view key) {
    return jsonAsBytes(RIDAZ_TRY(jsonRequired(object, key)));
}

Result<std::int64_t> jsonRequiredInt(JsonRef object, std::string_view key) {
    return jsonAsInt(RIDAZ_TRY(jsonRequired(object, key)));
}

Result<std::optional<std::string>> jsonOptionalBytes(JsonRef object, std::string_view key) {
    // jsonOptional gives none for a value that is not an object, so the wrong type has to be
    // caught before the call.
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    std::optional<JsonRef> value = jsonOptional(object, key);
    // Absent and null are a success holding an empty optional, not an error.
    if (!value) return std::optional<std::string>{};
    return std::optional<std::string>(RIDAZ_TRY(jsonAsBytes(*value)));
}

Result<std::optional<JsonRef>> jsonOptionalObject(JsonRef object, std::string_view key) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    std::optional<JsonRef> value = jsonOptional(object, key);
    // Null has already become none here, so any other kind than an object is an error.
    if (value && jsonKind(*value) != JsonKind::object) return fail(Error::UnexpectedToken);
    return value;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void newLine(JsonWriter& w) {
    w.out.push_back('\n');
    // Two spaces for each container open at the time of the call, so callers push or pop `open`
    // first.
    w.out.append(2 * w.open.size(), ' ');
}

// Separates a value from what came before it in its container.
void beforeValue(JsonWriter& w) {
    // jsonKey has already written the comma and the line break for this member.
    if (w.afterKey) {
        w.afterKey = false;
        return;
    }
    if (w.open.empty()) {
        // A writer must start with empty output, and takes one value outside all containers.
        require(w.out.empty(), "JsonWriter: a second value at the top level");
        return;
    }
    require(w.open.back() == '[', "JsonWriter: a value in an object needs a key first");
    if (!w.first) w.out.push_back(',');
    w.first = false;
    // Only itemLines breaks between array items; the other styles write [1,2] on one line.
    if (w.style == JsonStyle::itemLines) newLine(w);
}

// Copies runs of plain bytes in one go and escapes only quotes, backslashes and bytes below 0x20.
// Bytes from 0x80 up pass through unchanged, so callers check for valid UTF-8 first.
void writeQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t plain = 0;  // start of the run not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and be taken for control
        // characters.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0f]);
        }
    }
    // The rest after the last escape, or the whole text when nothing was escaped.
    out.append(text.substr(plain));
    out.push_back('"');
}

void closeContainer(JsonWriter& w, char opener, char closer) {
    require(!w.open.empty() && w.open.back() == opener, "JsonWriter: container closed out of order");
    require(!w.afterKey, "JsonWriter: a key without a value");
    // Saved before `first` is reset; an empty container is closed on the same line, as {} or [].
    bool empty = w.first;
    // Popped before newLine, so that the closing bracket is indented like the line its container
    // started on.
    w.open.pop_back();
    const bool breaks = opener == '{' ? w.style != JsonStyle::compact : w.style == JsonStyle::itemLines;
    if (breaks && !empty) newLine(w);
    w.out.push_back(closer);
    // `first` is a single flag, not one per level. The container just closed was itself a member
    // or item of its parent, so the parent's next one needs a comma.
    w.first = false;
}

template <class Integer>
void writeInteger(JsonWriter& w, Integer value) {
    beforeValue(w);
    // The longest values, -9223372036854775808 and 18446744073709551615, take 20 characters, so
    // the conversion always fits. to_chars adds no terminator, hence the append up to `end`.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    w.out.append(buffer, end);
}

}  // namespace

void jsonObjectBegin(JsonWriter& w) {
    // Must run before the push, because the comma and the key check belong to the surrounding
    // container.
    beforeValue(w);
    w.out.push_back('{');
    w.open.push_back('{');
    w.first = true;
}

void jsonObjectEnd(JsonWriter& w) { closeContainer(w, '{', '}'); }

void jsonArrayBegin(JsonWriter& w) {
    beforeValue(w);
    w.out.push_back('[');
    w.open.push_back('[');
    w.first = true;
}

void jsonArrayEnd(JsonWriter& w) { closeContainer(w, '[', ']'); }

void jsonKey(JsonWriter& w, std::string_view key) {
    // Also refuses a second key while the first still waits for its value.
    require(!w.open.empty() && w.open.back() == '{' && !w.afterKey, "JsonWriter: a key outside an object");
    require(utf8Valid(key), "JsonWriter: keys are the program's own ASCII names");
    if (!w.first) w.out.push_back(',');
    w.first = false;
    if (w.style != JsonStyle::compact) newLine(w);
    writeQuoted(w.out, key);
    w.out.append(w.style != JsonStyle::compact ? ": " : ":");
    // Makes the next beforeValue write no separator and accept a value inside an object.
    w.afterKey = true;
}

void jsonString(JsonWriter& w, std::string_view bytes) {
    if (utf8Valid(bytes)) {
        beforeValue(w);
        writeQuoted(w.out, bytes);
        return;
    }
    // jsonArrayBegin calls beforeValue itself, so this branch must not call it as well. The bytes
    // ff 00 become [255,0] in compact style.
    jsonArrayBegin(w);
    for (char c : bytes) jsonUint(w, static_cast<unsigned char>(c));
    jsonArrayEnd(w);
}

void jsonInt(JsonWriter& w, std::int64_t value) { writeInteger(w, value); }
void jsonUint(JsonWriter& w, std::uint64_t value) { writeInteger(w, value); }

void jsonBool(JsonWriter& w, bool value) {
    beforeValue(w);
    w.out.append(value ? "true" : "false");
}

void jsonNull(JsonWriter& w) {
    beforeValue(w);
    w.out.append("null");
}

// Null reads back as none through jsonOptionalBytes, so an absent value survives a round trip.
void jsonOptionalString(JsonWriter& w, const std::optional<std::string>& bytes) {
    if (bytes)
        jsonString(w, *bytes);
    else
        jsonNull(w);
}

}  // namespace ridaz
