#include "app/shell/RtlText.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <fribidi.h>

#include <cstdint>
#include <optional>

#include "core/foundation/Log.hpp"
#include "core/foundation/Utf8.hpp"
#include "core/foundation/WorkerJob.hpp"

extern char** environ;

namespace ridaz {

namespace {

// The platform's command that opens a document with its default application.
#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

void appendCut(CommaBuffer& out, std::size_t& used, std::string_view s) {
    constexpr std::size_t kLimit = 511;
    std::size_t n = std::min(s.size(), kLimit - used);
    std::copy_n(s.data(), n, out.data() + used);
    used += n;
}

bool isRtlCodepoint(std::uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

// Scans without decoding into a buffer: most texts hold no such script and
// go back as they came.
bool holdsRtl(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<std::uint8_t>(s[i]);
        if (b < 0xD6) continue;  // every lead byte below U+0590 is under 0xD6
        int len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
        if (isRtlCodepoint(cp)) return true;
        i += static_cast<std::size_t>(len - 1);
    }
    return false;
}

std::optional<std::string> reorderLine(std::string_view line) {
    std::u32string logical = utf8DecodeValid(line);
    std::vector<FriBidiChar> in(logical.begin(), logical.end());
    std::vector<FriBidiChar> visual(in.size());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_log2vis(in.data(), static_cast<FriBidiStrIndex>(in.size()), &direction, visual.data(), nullptr,
                         nullptr, nullptr))
        return std::nullopt;
    std::u32string shown;
    shown.reserve(visual.size());
    for (FriBidiChar cp : visual)
        if (cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) shown.push_back(static_cast<char32_t>(cp));
    return utf8Encode(shown);
}

}  // namespace

void joinComma(CommaBuffer& out, std::span<const std::string> strings) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0 && used <= 509) appendCut(out, used, ", ");
        appendCut(out, used, strings[i]);
    }
}

std::optional<std::string> rtlDisplayText(std::string_view text) {
    if (!utf8Valid(text) || !holdsRtl(text)) return std::nullopt;
    try {
        std::string out;
        out.reserve(text.size());
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find('\n', start);
            std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!line.empty()) {
                auto visual = reorderLine(line);
                if (!visual) return std::nullopt;
                out += *visual;
            }
            if (end == std::string_view::npos) break;
            out.push_back('\n');
            start = end + 1;
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void openWithSystem(std::string_view path) {
    std::string owned(path);
    auto opener = spawnWorkerThread([owned = std::move(owned)] {
        std::string command = kOpener;
        char* argv[] = {command.data(), const_cast<char*>(owned.c_str()), nullptr};
        pid_t pid = 0;
        if (int rc = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ); rc != 0) {
            logOpenerFailed(errorName(errorFromErrno(rc)));
            return;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    if (!opener) {
        logOpenerFailed(errorName(opener.error()));
        return;
    }
    // Nobody waits for the opener: it ends with its child.
    pthread_detach(opener->handle);
    opener->joinable = false;
}

std::vector<std::string> folderTagsCopy(const VaultIndex& index, std::string_view folder) {
    try {
        const FolderEntry* entry = index.folders.find(folder);
        if (!entry) return {};
        return entry->tags;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void logScanFailed(std::string_view errorName) { logError("scan failed: " + std::string(errorName)); }

void logOpenerFailed(std::string_view errorName) { logError("could not launch opener: " + std::string(errorName)); }

}  // namespace ridaz
