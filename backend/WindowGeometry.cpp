/*
 * Remembers the window's position, size and state between runs in a small text file.
 * windowGeometryRefresh copies them from SDL into the backend; windowGeometryWrite formats them
 * and replaces the file at the path windowGeometryPath builds. windowGeometryRead goes the other
 * way through windowGeometryParse, which uses Reader, a recursive-descent parser over one cursor.
 * Reading is all or nothing: a bad token, a missing number or a repeated field yields no geometry
 * at all.
 */
#include "backend/WindowGeometry.hpp"

#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "backend/BackendLog.hpp"
#include "backend/SdlBackend.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz::vodi {
namespace {

// These words are written to the file, and windowGeometryParse must recognise the same ones.
std::string_view stateName(WindowGeometry::State s) {
    switch (s) {
        case WindowGeometry::State::normal: return "normal";
        case WindowGeometry::State::maximized: return "maximized";
        case WindowGeometry::State::fullscreen: return "fullscreen";
    }
    fatal("stateName: unknown window state");
}

// ---- Reading the notation ----------------------------------------------------
//
// The file is a record literal of the notation the toolkit writes its files
// in. The reader accepts the notation's whole value grammar, so that a field
// it does not know (or a number written another way) does not throw the file
// away, but keeps only what the geometry needs.

enum class ValueKind { integer, floating, character, enum_literal, string, record, tuple, word };

// The result of parsing one value. Strings, records and tuples keep just their kind; a record's
// fields are delivered separately by aggregate.
struct Value {
    ValueKind kind = ValueKind::word;
    // integer and character: the value, when it fits; floating: the value.
    std::optional<__int128> whole;
    double floating = 0;
    std::string name;  // enum literals and words
};

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// 99 is above every base in use, so a test such as digitValue(c) < base also turns away non-digits
// and the zero that peek returns at the end.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The cursor i moves forward as tokens are accepted. After a failed method it may stand anywhere
// inside the token, so a caller must give up or restore a saved position.
struct Reader {
    std::string_view s;
    std::size_t i = 0;

    // Uses >= because escape moves on without a check and can leave the cursor one past the end.
    bool atEnd() const { return i >= s.size(); }
    // Returns a zero character past the end, so the methods can look ahead without testing the
    // bounds.
    char peek(std::size_t ahead = 0) const { return i + ahead < s.size() ? s[i + ahead] : '\0'; }

    // Blanks, line breaks and line comments between tokens.
    void skipSpace() {
        while (!atEnd()) {
            char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && s[i] != '\n') ++i;
            } else {
                break;
            }
        }
    }

    // Moves the cursor just when the character matches, so optional punctuation can be tried
    // freely.
    bool take(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }

    std::optional<std::string> identifier() {
        // The quoted form lets any text be a name: .@"w" yields w, the same as .w.
        if (peek() == '@' && peek(1) == '"') {
            ++i;
            return stringLiteral();
        }
        if (!isIdentStart(peek())) return std::nullopt;
        std::size_t start = i;
        while (!atEnd() && isIdentChar(s[i])) ++i;
        return std::string(s.substr(start, i - start));
    }

    // One UTF-8 encoded code point; none for a malformed sequence.
    std::optional<std::uint32_t> utf8CodePoint() {
        auto b0 = static_cast<unsigned char>(peek());
        // The lead byte tells how many bytes follow. A continuation byte in first place, 0x80 to
        // 0xBF, gives -1 and is refused.
        int extra = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || atEnd()) return std::nullopt;
        // Keeps the payload bits of the lead byte. For C3 A9 that is 3, and the loop makes it (3
        // << 6) | 0x29 = 0xE9.
        std::uint32_t cp = extra == 0 ? b0 : extra == 1 ? (b0 & 0x1Fu) : extra == 2 ? (b0 & 0x0Fu) : (b0 & 0x07u);
        ++i;
        for (int k = 0; k < extra; ++k) {
            auto b = static_cast<unsigned char>(peek());
            // This also catches a sequence cut off by the end of the text, where peek returns
            // zero.
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3Fu);
            ++i;
        }
        static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses values written with more bytes than needed, such as C0 80 for zero, as well as
        // surrogates and numbers beyond Unicode's range.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        return cp;
    }

    // The character after a backslash.
    std::optional<std::uint32_t> escape() {
        char c = peek();
        ++i;
        switch (c) {
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            case '\\': return '\\';
            case '\'': return '\'';
            case '"': return '"';
            case 'x': {
                // \x41 gives 4 * 16 + 1 = 65. A missing digit shows up as 99 and fails the test
                // below.
                int hi = digitValue(peek()), lo = digitValue(peek(1));
                if (hi > 15 || lo > 15) return std::nullopt;
                i += 2;
                return static_cast<std::uint32_t>(hi * 16 + lo);
            }
            case 'u': {
                if (!take('{')) return std::nullopt;
                std::uint32_t cp = 0;
                int digits = 0;
                while (digitValue(peek()) <= 15) {
                    cp = cp * 16 + static_cast<std::uint32_t>(digitValue(peek()));
                    ++i;
                    // A seventh digit ends the attempt while cp, at 28 bits, still fits its type.
                    if (++digits > 6) return std::nullopt;
                }
                if (digits == 0 || !take('}') || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
                return cp;
            }
            default: return std::nullopt;
        }
    }

    // After the opening quote; the text is not needed, only its shape.
    std::optional<std::string> stringLiteral() {
        // The opening quote is consumed here, so the cursor must stand on it; identifier skips
        // just the @ before calling.
        if (!take('"')) return std::nullopt;
        std::string out;
        while (true) {
            // A string has to close on its own line.
            if (atEnd() || peek() == '\n') return std::nullopt;
            char c = peek();
            if (c == '"') {
                ++i;
                return out;
            }
            if (c == '\\') {
                ++i;
                if (!escape()) return std::nullopt;
                out.push_back('?');
            } else {
                out.push_back(c);
                ++i;
            }
        }
    }

    // The caller has already consumed the minus sign and passes it as a flag. Digits are first
    // collected as text without underscores and then converted, as a floating value when there was
    // a fraction or an exponent, otherwise as an integer.
    std::optional<Value> number(bool negative) {
        int base = 10;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
            base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
            i += 2;
        }
        // Digits with single underscores between them.
        auto digits = [&](int b, std::string& out) {
            // 1_000 is collected as 1000. In 1__0 the loop stops at the first underscore, and the
            // check for trailing name characters further down refuses the number.
            std::size_t first = i;
            while (!atEnd()) {
                if (digitValue(peek()) < b) {
                    out.push_back(peek());
                    ++i;
                } else if (peek() == '_' && i > first && digitValue(peek(1)) < b) {
                    ++i;
                } else {
                    break;
                }
            }
            return i > first;
        };
        std::string mantissa;
        if (!digits(base, mantissa)) return std::nullopt;
        if (base == 10 && mantissa.size() > 1 && mantissa[0] == '0') return std::nullopt;  // leading zeros
        bool is_float = false;
        std::string fraction, exponent;
        char exp_char = base == 16 ? 'p' : 'e';
        // The dot belongs to the number just when a digit follows it.
        if ((base == 10 || base == 16) && peek() == '.' && digitValue(peek(1)) < base) {
            ++i;
            digits(base, fraction);
            is_float = true;
        }
        // Hexadecimal uses p for the exponent because e is a digit there; subtracting 32 gives the
        // upper-case letter. The exponent's own digits are decimal in both bases.
        if ((base == 10 || base == 16) &&
            (peek() == exp_char || peek() == exp_char - 32)) {
            ++i;
            std::string sign;
            if (peek() == '+' || peek() == '-') sign.push_back(s[i++]);
            if (!digits(10, exponent)) return std::nullopt;
            exponent = sign + exponent;
            is_float = true;
        }
        // Refuses numbers that run into letters or wrong digits, such as 12abc or 0b12.
        if (isIdentChar(peek())) return std::nullopt;
        Value v;
        if (is_float) {
            std::string text = negative ? "-" : "";
            text += base == 16 ? "0x" : "";
            text += mantissa;
            if (!fraction.empty()) text += "." + fraction;
            if (!exponent.empty()) text += std::string(1, exp_char) + exponent;
            v.kind = ValueKind::floating;
            // strtod understands both forms: 1.5e2 gives 150 and 0x1.8p1 gives 3.
            v.floating = std::strtod(text.c_str(), nullptr);
            return v;
        }
        v.kind = ValueKind::integer;
        __int128 acc = 0;
        constexpr __int128 kCap = static_cast<__int128>(1) << 100;  // far beyond any 32-bit value
        bool overflow = false;
        for (char c : mantissa) {
            acc = acc * base + digitValue(c);
            // Before each step acc is at most 2^100, so multiplying by 16 and adding a digit stays
            // well inside 128 bits.
            if (acc > kCap) {
                overflow = true;
                break;
            }
        }
        // A number that is too large still parses, with `whole` left empty. In an unknown field
        // that does no harm; for x, y, w or h wholeI32 then refuses it.
        if (!overflow) v.whole = negative ? -acc : acc;
        return v;
    }

    std::optional<Value> charLiteral() {
        if (!take('\'')) return std::nullopt;
        std::optional<std::uint32_t> cp;
        if (peek() == '\\') {
            ++i;
            cp = escape();
        } else if (peek() != '\'' && peek() != '\n') {
            cp = utf8CodePoint();
        }
        // An empty pair of quotes leaves cp unset and is refused here.
        if (!cp || !take('\'')) return std::nullopt;
        Value v;
        v.kind = ValueKind::character;
        v.whole = *cp;
        return v;
    }

    std::optional<Value> multilineString() {
        // Each line starts with two backslashes and runs to the line's end.
        while (peek() == '\\' && peek(1) == '\\') {
            while (!atEnd() && s[i] != '\n') ++i;
            std::size_t save = i;
            skipSpace();
            if (!(peek() == '\\' && peek(1) == '\\')) {
                // The blanks after the last line are handed back, so the cursor ends right behind
                // the string.
                i = save;
                break;
            }
        }
        Value v;
        v.kind = ValueKind::string;
        return v;
    }

    // Fields or elements after ".{"; `fields` receives the names in order.
    std::optional<Value> aggregate(std::vector<std::pair<std::string, Value>>* fields, int depth) {
        skipSpace();
        Value v;
        v.kind = ValueKind::record;
        // An empty .{} counts as a record; as a geometry it fails later for lack of fields.
        if (take('}')) return v;
        // A field starts with ".name =" (or .@"name" =); anything else is a tuple.
        std::size_t save = i;
        bool is_record = false;
        // Looks ahead past one name to see whether an equals sign follows, then rewinds. .{ .x = 1
        // } is a record, while .{ .normal, .x } is a tuple because a comma comes after the name.
        if (take('.')) {
            if (identifier()) {
                skipSpace();
                is_record = peek() == '=';
            }
        }
        i = save;
        v.kind = is_record ? ValueKind::record : ValueKind::tuple;
        while (true) {
            skipSpace();
            // Tested at the top of each round, which is what allows a comma after the last
            // element.
            if (take('}')) return v;
            if (is_record) {
                if (!take('.')) return std::nullopt;
                auto name = identifier();
                if (!name) return std::nullopt;
                skipSpace();
                if (!take('=')) return std::nullopt;
                skipSpace();
                // Nested values are parsed without a field list, so the names inside them are
                // checked for form and then dropped.
                auto value = parseValue(depth + 1);
                if (!value) return std::nullopt;
                if (fields) fields->emplace_back(std::move(*name), std::move(*value));
            } else {
                if (!parseValue(depth + 1)) return std::nullopt;
            }
            skipSpace();
            if (take(',')) continue;
            if (take('}')) return v;
            return std::nullopt;
        }
    }

    // Picks the form by the first character and leaves the cursor behind the value. Leading blanks
    // must already be skipped. The depth grows by one for each enclosing aggregate, and its limit
    // bounds the recursion, and so the stack, on hostile nesting.
    std::optional<Value> parseValue(int depth, std::vector<std::pair<std::string, Value>>* fields = nullptr) {
        if (depth > 64) return std::nullopt;  // nesting this deep is no geometry file
        char c = peek();
        // Must come before the test for a lone dot, which would take the brace for a bad enum
        // name.
        if (c == '.' && peek(1) == '{') {
            i += 2;
            return aggregate(fields, depth);
        }
        if (c == '.') {
            ++i;
            auto name = identifier();
            if (!name) return std::nullopt;
            Value v;
            v.kind = ValueKind::enum_literal;
            v.name = std::move(*name);
            return v;
        }
        if (c == '-') {
            ++i;
            if (peek() >= '0' && peek() <= '9') return number(true);
            // After a minus sign inf is the one word allowed; -nan is refused.
            if (s.substr(i, 3) == "inf" && !isIdentChar(peek(3))) {
                i += 3;
                Value v;
                v.kind = ValueKind::word;
                return v;
            }
            return std::nullopt;
        }
        if (c >= '0' && c <= '9') return number(false);
        if (c == '\'') return charLiteral();
        if (c == '"') {
            if (!stringLiteral()) return std::nullopt;
            Value v;
            v.kind = ValueKind::string;
            return v;
        }
        if (c == '\\' && peek(1) == '\\') return multilineString();
        if (isIdentStart(c)) {
            auto word = identifier();
            static const std::set<std::string> kWords = {"true", "false", "null", "inf", "nan"};
            // Any other bare word is not a value in this notation.
            if (!word || !kWords.contains(*word)) return std::nullopt;
            Value v;
            v.kind = ValueKind::word;
            v.name = std::move(*word);
            return v;
        }
        return std::nullopt;
    }
};

// A whole number that fits 32 bits, from any of the number forms.
std::optional<std::int32_t> wholeI32(const Value& v) {
    constexpr __int128 kMin = std::numeric_limits<std::int32_t>::min();
    constexpr __int128 kMax = std::numeric_limits<std::int32_t>::max();
    if (v.kind == ValueKind::integer || v.kind == ValueKind::character) {
        // Characters count by their code point, so 'd' stands for 100.
        if (!v.whole || *v.whole < kMin || *v.whole > kMax) return std::nullopt;
        return static_cast<std::int32_t>(*v.whole);
    }
    if (v.kind == ValueKind::floating) {
        double d = v.floating;
        // 800.0 is accepted as 800 and 800.5 is refused. The range has to be checked before the
        // cast, which is undefined for values that do not fit.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0) return std::nullopt;
        return static_cast<std::int32_t>(d);
    }
    return std::nullopt;
}

}  // namespace

// The layout is fixed and windowGeometryParse must be able to read it back.
std::string windowGeometryText(const WindowGeometry& g) {
    std::string t = ".{\n";
    t += "    .x = " + std::to_string(g.x) + ",\n";
    t += "    .y = " + std::to_string(g.y) + ",\n";
    t += "    .w = " + std::to_string(g.w) + ",\n";
    t += "    .h = " + std::to_string(g.h) + ",\n";
    t += "    .state = .";
    t += stateName(g.state);
    t += ",\n}";
    return t;
}

// Succeeds when the whole text is one record with x, y, w and h. Unknown fields are skipped, and a
// missing state means normal.
std::optional<WindowGeometry> windowGeometryParse(std::string_view text) {
    // Some editors put a byte order mark in front of UTF-8 text; the reader would stop at it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Reader r{text};
    r.skipSpace();
    if (!(r.peek() == '.' && r.peek(1) == '{')) return std::nullopt;
    std::vector<std::pair<std::string, Value>> fields;
    auto top = r.parseValue(0, &fields);
    if (!top || top->kind != ValueKind::record) return std::nullopt;
    r.skipSpace();
    // Nothing but blanks and comments may follow the record.
    if (!r.atEnd()) return std::nullopt;

    std::set<std::string> seen;
    std::optional<std::int32_t> x, y, w, h;
    WindowGeometry::State state = WindowGeometry::State::normal;
    for (const auto& [name, value] : fields) {
        // A repeated name refuses the file, even for a field that is otherwise ignored.
        if (!seen.insert(name).second) return std::nullopt;
        std::optional<std::int32_t>* slot = name == "x" ? &x : name == "y" ? &y : name == "w" ? &w : name == "h" ? &h
                                                                                                              : nullptr;
        if (slot) {
            *slot = wholeI32(value);
            if (!*slot) return std::nullopt;
        } else if (name == "state") {
            if (value.kind != ValueKind::enum_literal) return std::nullopt;
            if (value.name == "normal")
                state = WindowGeometry::State::normal;
            else if (value.name == "maximized")
                state = WindowGeometry::State::maximized;
            else if (value.name == "fullscreen")
                state = WindowGeometry::State::fullscreen;
            else
                return std::nullopt;
        }
    }
    // Positions may be negative, as on a monitor left of the main one, but a size below 1 is no
    // window.
    if (!x || !y || !w || !h || *w < 1 || *h < 1) return std::nullopt;
    return WindowGeometry{*x, *y, *w, *h, state};
}

// The path is built from the given directory, or else from SDL's preference folder for the
// organisation and title. None is returned when SDL has no such folder or the path is too long.
std::optional<std::string> windowGeometryPath(const InitOptions& options) {
    std::string path;
    if (options.geometry_directory) {
        path = *options.geometry_directory;
        if (!path.ends_with('/')) path += '/';
        path += kGeometryFileName;
    } else {
        char* pref = SDL_GetPrefPath(options.organisation.c_str(), options.title.c_str());
        if (!pref) {
            logSdlError(SdlCall::getPrefPath);
            return std::nullopt;
        }
        path = pref;
        SDL_free(pref);
        // SDL's folder already ends with a separator, so none is added here.
        path += kGeometryFileName;
    }
    // The extra 1 leaves room for a terminating zero within the limit.
    if (path.size() + 1 > kGeometryPathLimit) return std::nullopt;
    return path;
}

std::optional<WindowGeometry> windowGeometryRead(const std::string& path) {
    // readFileLimited refuses a file that reaches its limit.
    auto text = readFileLimited(path, kGeometryFileLimit + 1);
    if (!text) return std::nullopt;
    return windowGeometryParse(*text);
}

void windowGeometryWrite(const std::string& path, const WindowGeometry& g) {
    std::string text;
    try {
        text = windowGeometryText(g);
    } catch (const std::bad_alloc&) {
        return;
    }
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return;
    // Creates the last folder of the path alone, not its parents. The result is ignored because
    // the folder usually exists; if it is really missing, replacing the file fails and that is
    // logged.
    if (slash > 0) (void)::mkdir(path.substr(0, slash).c_str(), 0777);
    // The file holds nothing private: the usual mode of a user's files.
    if (!replaceFile(path, text, 0644)) logGeometryWriteFailed();
}

// Called by addEvent when the window is shown, moved or resized. Does nothing when the options
// turn saving off; a backend without options counts as saving.
void windowGeometryRefresh(SDLBackend& backend) {
    if (backend.init_options && !backend.init_options->persist_geometry) return;
    if (!backend.window) return;
    SDL_WindowFlags flags = SDL_GetWindowFlags(backend.window);
    // A hidden window has no place of its own: a window manager that frames
    // it puts the window where its frame was when it lets it go, a title
    // bar's height above and a border's width left of where it was shown.
    // The program hides its window while it quits.
    if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return;
    if (flags & SDL_WINDOW_FULLSCREEN) {
        // Just the state changes. A window of 1280 by 720 that goes fullscreen keeps those numbers
        // as the size to return to, and the maximized case below does the same.
        backend.geometry.state = WindowGeometry::State::fullscreen;
        return;
    }
    if (flags & SDL_WINDOW_MAXIMIZED) {
        backend.geometry.state = WindowGeometry::State::maximized;
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    // Reads into locals, so a failed query leaves the last known geometry whole.
    if (!SDL_GetWindowPosition(backend.window, &x, &y) || !SDL_GetWindowSize(backend.window, &w, &h)) return;
    // windowGeometryParse would refuse such a size, so it is not stored.
    if (w < 1 || h < 1) return;
    backend.geometry = WindowGeometry{x, y, w, h, WindowGeometry::State::normal};
}

}  // namespace ridaz::vodi
