/*
 * Brings text into one caseless canonical form and cuts the bytes of that form into trigrams.
 * ASCII and invalid UTF-8 take a short path that only lowers A-Z; other text is decoded,
 * decomposed, folded, decomposed again, composed and encoded. The trigram functions build on the
 * same path, and the sorted, distinct list is made from the plain one. The internal helpers let
 * std::bad_alloc through, and the public functions that return a Result or Status turn it into
 * OutOfMemory.
 */
#include "core/search/SearchTokenizer.hpp"

#include <algorithm>
#include <new>

#include "core/search/UnicodeTables.hpp"
#include "core/foundation/Utf8.hpp"

namespace ridaz {
namespace {

constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulLast = 0xD7A3;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
constexpr char32_t kTrailBase = 0x11A7;  // one below the first trailing consonant
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailCount = 28;
constexpr char32_t kSyllablesPerLead = kVowelCount * kTrailCount;  // 588

// No code point below U+0300 has a combining class, and none below U+00C0 a
// decomposition: the common Latin text never reaches the tables.
constexpr char32_t kFirstWithClass = 0x0300;
constexpr char32_t kFirstDecomposable = 0x00C0;

// A code point without a row has class 0, which the ordering and composing loops take to mean a
// starter, not a combining mark.
std::uint8_t combiningClass(char32_t c) {
    if (c < kFirstWithClass) return 0;
    auto found = std::lower_bound(combiningClasses.begin(), combiningClasses.end(), c,
                                  [](const UnicodeClass& row, char32_t key) { return row.key < key; });
    return found != combiningClasses.end() && found->key == c ? found->combiningClass : 0;
}

// The targets of `c` in a mapping table, or an empty span when it has none.
std::span<const char32_t> mappingOf(const UnicodeMappingTable& table, char32_t c) {
    auto found = std::lower_bound(table.rows.begin(), table.rows.end(), c,
                                  [](const UnicodeMapping& row, char32_t key) { return row.key < key; });
    if (found == table.rows.end() || found->key != c) return {};
    return table.targets.subspan(found->start, found->length);
}

// The primary composite of a pair, or 0 when the pair does not compose.
char32_t primaryComposite(char32_t first, char32_t second) {
    // The comparator must order pairs just as the table is sorted, by first and then by second, or
    // the binary search misses rows.
    auto found = std::lower_bound(primaryComposites.begin(), primaryComposites.end(),
                                  std::pair{first, second}, [](const UnicodeComposite& row, auto key) {
                                      return row.first != key.first ? row.first < key.first
                                                                    : row.second < key.second;
                                  });
    if (found == primaryComposites.end() || found->first != first || found->second != second) return 0;
    return found->composite;
}

// One code point can fold to several: U+00DF becomes "ss". The output can therefore be longer than
// the input, and a caller's reserve is only an estimate.
void appendFolded(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= U'A' && c <= U'Z' ? c + 0x20 : c);
        return;
    }
    std::span<const char32_t> folded = mappingOf(caseFoldings, c);
    if (folded.empty())
        out.push_back(c);
    else
        out.append(folded.begin(), folded.end());
}


bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Bytes from 0x80 up pass through unchanged, so text that is not UTF-8 keeps its length and its
// odd bytes.
constexpr std::uint8_t asciiLower(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? b + 0x20 : b; }

// ASCII text, and text that is not UTF-8 at all, normalise to themselves with
// A-Z lowered: ASCII has no decompositions, no combining marks and no
// composites, and its only foldings are A-Z.
bool lowersOnly(std::string_view text) { return isAscii(text) || !utf8Valid(text); }

std::u32string decomposeOrdered(std::u32string_view codePoints) {
    std::u32string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        if (c >= kHangulFirst && c <= kHangulLast) {
            // Hangul syllables are numbered by lead, vowel and trail, so arithmetic replaces a
            // table. For U+D55C, s is 10588: lead 18 (U+1112), vowel 0 (U+1161) and trail 4
            // (U+11AB).
            char32_t s = c - kHangulFirst;
            out.push_back(kLeadFirst + s / kSyllablesPerLead);
            out.push_back(kVowelFirst + (s % kSyllablesPerLead) / kTrailCount);
            // Remainder 0 means the syllable has no trailing consonant; kTrailBase itself is never
            // emitted.
            if (s % kTrailCount != 0) out.push_back(kTrailBase + s % kTrailCount);
            continue;
        }
        std::span<const char32_t> targets;
        // The rows hold full decompositions, so one look-up is enough and the targets need no
        // second pass.
        if (c >= kFirstDecomposable) targets = mappingOf(canonicalDecompositions, c);
        if (targets.empty())
            out.push_back(c);
        else
            out.append(targets.begin(), targets.end());
    }
    // Canonical ordering: a stable insertion sort of each run of marks by class.
    for (std::size_t i = 1; i < out.size(); ++i) {
        std::uint8_t k = combiningClass(out[i]);
        if (k == 0) continue;
        std::size_t j = i;
        // The strict comparison keeps marks of equal class in their order and stops at a starter,
        // whose class 0 is never greater. U+0301 (230) followed by U+0323 (220) is swapped.
        while (j > 0 && combiningClass(out[j - 1]) > k) {
            std::swap(out[j - 1], out[j]);
            --j;
        }
    }
    return out;
}

}  // namespace

Result<std::u32string> decomposeCanonical(std::u32string_view codePoints) {
    try {
        return decomposeOrdered(codePoints);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

void composeCanonical(std::u32string& codePoints) {
    if (codePoints.size() < 2) return;
    // Composes in place: starter is the index of the last kept starter, and kept is the write
    // position. Since kept never passes i, no unread code point is overwritten.
    std::size_t starter = 0;
    // A text may begin with a mark; nothing composes until a starter has been kept.
    bool haveStarter = combiningClass(codePoints[0]) == 0;
    std::uint8_t lastClass = combiningClass(codePoints[0]);
    std::size_t kept = 1;
    for (std::size_t i = 1; i < codePoints.size(); ++i) {
        char32_t c = codePoints[i];
        std::uint8_t k = combiningClass(c);
        // A mark reaches the starter only when the last kept code point is the starter itself or
        // has a lower class. An equal or higher class blocks it.
        if (haveStarter && (lastClass == 0 || lastClass < k)) {
            char32_t s = codePoints[starter];
            char32_t composite = 0;
            // Lead and vowel give a syllable without a trail: U+1112 and U+1161 give 0xAC00 + 18 *
            // 21 * 28, which is U+D558. The next branch then adds trail 4 for U+D55C.
            if (s >= kLeadFirst && s < kLeadFirst + 19 && c >= kVowelFirst && c < kVowelFirst + kVowelCount) {
                composite = kHangulFirst + ((s - kLeadFirst) * kVowelCount + (c - kVowelFirst)) * kTrailCount;
            } else if (s >= kHangulFirst && s <= kHangulLast && (s - kHangulFirst) % kTrailCount == 0 &&
                       c > kTrailBase && c < kTrailBase + kTrailCount) {
                composite = s + (c - kTrailBase);
            } else {
                composite = primaryComposite(s, c);
            }
            if (composite != 0) {
                codePoints[starter] = composite;
                // lastClass stays as it was because the absorbed code point is gone and blocks
                // nothing. Thus e, U+0323, U+0302 becomes U+1EB9 and then U+1EC7.
                continue;
            }
        }
        if (k == 0) {
            starter = kept;
            haveStarter = true;
        }
        lastClass = k;
        codePoints[kept++] = c;
    }
    codePoints.resize(kept);
}

Result<std::string> normalizeText(std::string_view text) {
    try {
        if (lowersOnly(text)) {
            std::string out(text);
            for (char& c : out) c = static_cast<char>(asciiLower(static_cast<std::uint8_t>(c)));
            return out;
        }
        // Marks must be in order before folding, because folding can turn a mark into a starter:
        // U+0345 becomes U+03B9, past which later marks could no longer be sorted.
        std::u32string decomposed = decomposeOrdered(utf8DecodeValid(text));
        std::u32string folded;
        folded.reserve(decomposed.size());
        for (char32_t c : decomposed) appendFolded(folded, c);
        // Folding can yield code points that decompose or need reordering, and composeCanonical
        // relies on decomposed, ordered input.
        decomposed = decomposeOrdered(folded);
        composeCanonical(decomposed);
        return utf8Encode(decomposed);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Status appendTrigrams(std::string_view text, std::vector<std::uint32_t>& out) {
    if (text.size() < 3) return {};
    std::string normalized;
    std::string_view bytes = text;
    // On the short path the bytes are lowered inside the loop below, which spares a copy of the
    // text.
    bool lower = lowersOnly(text);
    if (!lower) {
        normalized = RIDAZ_TRY(normalizeText(text));
        bytes = normalized;
        // Normalising can shrink text: the three bytes of U+212A become the single byte "k".
        // Without this check, size() - 2 would wrap around in the reserve.
        if (bytes.size() < 3) return {};
    }
    try {
        out.reserve(out.size() + bytes.size() - 2);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // Nothing below allocates, so `out` cannot be left half-appended.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // n bytes give n - 2 overlapping trigrams: "Abcd" gives 0x616263 and 0x626364.
    for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (lower)
            out.push_back(trigramOf(asciiLower(p[i]), asciiLower(p[i + 1]), asciiLower(p[i + 2])));
        else
            out.push_back(trigramOf(p[i], p[i + 1], p[i + 2]));
    }
    return {};
}

Status textTrigrams(std::string_view text, std::vector<std::uint32_t>& out) {
    // Only the part from base on is sorted and stripped of repeats, so "banana" adds ana, ban and
    // nan after whatever the caller already had.
    std::size_t base = out.size();
    RIDAZ_TRY(appendTrigrams(text, out));
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(base), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(base), out.end()), out.end());
    return {};
}

}  // namespace ridaz
