/*
 * Checks names from the index before they become paths in the vault folder, and reads the change
 * times and content hashes of what lies there. checkPathSegment judges one name;
 * normaliseDocFolder cleans a folder path and passes its segments through that check, and
 * placeChangedAt climbs from the cleaned path to a folder it can stat. Times go through
 * fileTimeMs, and content through hashOpenFile, which hashLocalFile calls once it has opened the
 * path. No state is kept between calls.
 */
#include "core/sync/VaultFiles.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include "core/foundation/Hex.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz {

namespace {

// Call this straight after the failed system call, before another call can overwrite errno.
std::unexpected<Error> failFileErrno() { return fail(errorFromErrno(errno)); }

// Matches the whole name: "COM1" is reserved, "con.txt" is not. The length test comes before the
// copy because the listed names have 3 or 4 bytes.
bool isReservedName(std::string_view segment) {
    static constexpr std::array<std::string_view, 22> names = {
        "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
    if (segment.size() < 3 || segment.size() > 4) return false;
    std::string lower(segment);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view name : names)
        if (lower == name) return true;
    return false;
}

// Takes an unsigned char because plain char may be signed; a byte such as 0xC3 would then be
// negative and fall under the 0x1F test.
bool isForbiddenByte(unsigned char c) {
    if (c <= 0x1F || c == 0x7F) return true;
    switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

// A path that names no file: nothing there, or a name no file can have.
}  // namespace

Status checkPathSegment(std::string_view segment) {
    if (segment.empty()) return fail(Error::Empty);
    if (segment.size() >= 256) return fail(Error::SegmentTooLong);
    if (segment == "." || segment == "..") return fail(Error::DotSegment);
    for (char c : segment)
        if (isForbiddenByte(static_cast<unsigned char>(c))) return fail(Error::InvalidCharacter);
    if (isReservedName(segment)) return fail(Error::ReservedName);
    return {};
}

std::string pathForLog(std::string_view path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(path.size());
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
            shown.push_back(c);
            continue;
        }
        shown.append("\\x");
        shown.push_back(kDigits[byte >> 4]);
        shown.push_back(kDigits[byte & 0x0F]);
    }
    return shown;
}

Result<std::string> normaliseDocFolder(std::string_view folder) {
    if (folder.empty()) return std::string();
    if (folder.front() == '/') return fail(Error::CorruptIndex);
    std::string collapsed;
    // "a//b/" becomes "a/b/" here and "a/b" after the next step. The first byte is no slash, so
    // collapsed is never empty when its last byte is read.
    for (char c : folder)
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed.push_back(c);
    if (collapsed.back() == '/') collapsed.pop_back();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = collapsed.find('/', start);
        // For the last segment end is npos; the oversized count is cut to the rest of the text by
        // substr.
        std::string_view segment = std::string_view(collapsed).substr(start, end - start);
        if (!checkPathSegment(segment)) return fail(Error::CorruptIndex);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return collapsed;
}

std::optional<std::int64_t> fileFolderChangedAt(const std::string& vaultPath, std::string_view relPath) {
    const std::size_t slash = relPath.rfind('/');
    return placeChangedAt(vaultPath, slash == std::string_view::npos ? std::string_view() : relPath.substr(0, slash));
}

std::optional<std::int64_t> placeChangedAt(const std::string& vaultPath, std::string_view docFolder) {
    Result<std::string> folder = normaliseDocFolder(docFolder);
    // A folder that fails the check counts as the vault folder itself, so no unchecked path
    // reaches lstat.
    std::string rel = folder ? std::move(*folder) : std::string();
    for (;;) {
        const std::string path = rel.empty() ? vaultPath : vaultPath + "/" + rel;
        // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR and the search
        // moves one level up.
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return fileTimeMs(status);
        if (rel.empty()) return std::nullopt;
        const std::size_t slash = rel.rfind('/');
        // "a/b" is cut to "a", then to the empty path, which stands for the vault folder and is
        // the last one tried.
        rel.resize(slash == std::string::npos ? 0 : slash);
    }
}

std::int64_t fileTimeMs(const struct stat& st) {
    // Whole nanoseconds would overflow past the year 2262, which any user can
    // set with touch; milliseconds are built directly and truncate toward zero
    // before 1970 as after. A time beyond the range of milliseconds saturates.
    const std::int64_t seconds = st.st_mtim.tv_sec;
    const std::int64_t nanos = st.st_mtim.tv_nsec;
    std::int64_t millis = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis) ||
        __builtin_add_overflow(millis, nanos / 1'000'000, &millis))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    // The nanoseconds count forward even before 1970: -1.5 ms is stored as -1 s plus 998,500,000
    // ns, giving -1000 + 998 = -2, and this step brings it to -1.
    if (seconds < 0 && nanos % 1'000'000 != 0) ++millis;
    return millis;
}

Result<LocalFileHash> hashOpenFile(int fd) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failFileErrno();
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
        total += static_cast<std::uint64_t>(n);
    }
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return LocalFileHash{hexEncode(digest), total};
}

Result<LocalFileHash> hashLocalFile(const std::string& path) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging the
    // worker.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return failFileErrno();
    return hashOpenFile(file.fd);
}

std::string syncedPath(std::string_view folder, std::string_view filename) {
    std::string path;
    // Leading slashes are dropped too: "/a//b/" with "c.md" gives "a/b/c.md", and an empty folder
    // gives "c.md" alone.
    for (char c : folder)
        if (c != '/' || (!path.empty() && path.back() != '/')) path.push_back(c);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(filename);
    return path;
}

}  // namespace ridaz
