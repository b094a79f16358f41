// A vault folder of many files for the benchmarks that walk one, and the
// bare walk that is the floor of any pass noticing an edit in place.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/storage/FileSystem.hpp"

namespace ridaz::bench {

constexpr std::size_t kVaultFolders = 100;

// Writes `count` files below `root`, file `i` at Archive/<2000 + i % 100>/
// named `name(i)` and holding `text(i)`, each settled an hour ago (a pass
// leaves files written in its last seconds for later), and hands `filed`
// the document that holds each: its place, the hash of its content and its
// size. False when a file could not be written.
inline bool writeVaultFiles(const std::string& root, std::size_t count,
                            const std::function<std::string(std::size_t)>& name,
                            const std::function<std::string(std::size_t)>& text,
                            const std::function<void(std::size_t, DocEntry&&)>& filed) {
    const auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (std::size_t i = 0; i < count; ++i) {
        DocEntry doc;
        doc.folder = "Archive/" + std::to_string(2000 + i % kVaultFolders);
        doc.filename = name(i);
        const std::filesystem::path path = std::filesystem::path(root) / doc.folder / doc.filename;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        const std::string content = text(i);
        if (error || !replaceFile(path.string(), content, 0600)) return false;
        std::filesystem::last_write_time(path, settled, error);
        if (error) return false;
        doc.plaintext_sha256 = sha256Hex(content);
        doc.size_bytes = content.size();
        filed(i, std::move(doc));
    }
    return true;
}

// Every regular file's status below `root`, hidden names skipped: the
// number of regular files, none when a folder could not be opened.
inline std::optional<std::size_t> statWalk(const std::string& root) {
    std::vector<std::string> pending{root};
    std::size_t files = 0;
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (dir == nullptr) {
            if (fd >= 0) ::close(fd);
            return std::nullopt;
        }
        while (struct dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) pending.push_back(folder + "/" + entry->d_name);
            else if (S_ISREG(st.st_mode)) ++files;
        }
        ::closedir(dir);
    }
    return files;
}

}  // namespace ridaz::bench
