#include "core/storage/FileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ridaz {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd >= 0) ::close(fd);
}

FolderListing listFolderEntries(int folderFd) {
    const int listFd = ::dup(folderFd);
    if (listFd < 0) return {nullptr, ::closedir};
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(listFd);
        errno = error;
    }
    return {dir, ::closedir};
}

namespace {

// What follows a file's name in the names of its temporary files, before six
// random characters.
constexpr char kTemporarySuffix[] = ".tmp.";

std::unexpected<Error> failErrno() { return fail(errorFromErrno(errno)); }

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failErrno();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string pathJoin(std::string_view base, std::string_view name) {
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string path(base);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

Result<std::string> readFileLimited(const std::string& path, std::size_t limit) {
    std::string bytes;
    RIDAZ_TRY(readFileLimitedInto(path, limit, bytes));
    return bytes;
}

Status readFileLimitedInto(const std::string& path, std::size_t limit, std::string& bytes) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return failErrno();
    try {
        bytes.resize(std::max(bytes.capacity(), std::min<std::size_t>(limit, 64 * 1024)));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    std::size_t used = 0;
    for (;;) {
        if (used == limit) return fail(Error::StreamTooLong);
        if (used == bytes.size()) {
            try {
                bytes.resize(std::min(limit, bytes.size() * 2));
            } catch (const std::bad_alloc&) {
                return fail(Error::OutOfMemory);
            }
        }
        ssize_t n = ::read(file.fd, bytes.data() + used, std::min(bytes.size(), limit) - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;  // an empty FIFO: nothing more to read
            return failErrno();
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return {};
}

Status makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return fail(Error::FileNotFound);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return fail(Error::NotDir);
    }
    if (errno != ENOENT) return failErrno();
    std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent != "/") {
        if (auto made = makeDirectories(parent, mode); !made) return made;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        if (errno == EEXIST) return {};  // made meanwhile by someone else
        return failErrno();
    }
    // mkdir's mode is narrowed by the umask; the folder must have the mode asked for.
    if (::chmod(path.c_str(), mode) != 0) return failErrno();
    return {};
}

bool pathOccupied(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) return true;
    return errno != ENOENT;
}

Status renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    return failErrno();
}

Status replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    // A name of its own for every replace: two writers of one file, in this
    // process or another, never write into or rename each other's bytes.
    // mkostemp creates the file with O_EXCL, so a link planted under the
    // name it picks is never followed.
    std::string temporary = path + kTemporarySuffix + "XXXXXX";
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.fd < 0) return failErrno();
    // The temporary file holds the same secrets as the file it replaces, so a
    // replace that fails takes it away again.
    Status replaced = [&]() -> Status {
        if (::fchmod(file.fd, mode) != 0) return failErrno();
        RIDAZ_TRY(writeAll(file.fd, bytes));
        if (::fsync(file.fd) != 0) return failErrno();
        if (::close(std::exchange(file.fd, -1)) != 0) return failErrno();
        if (::rename(temporary.c_str(), path.c_str()) != 0) return failErrno();
        return {};
    }();
    if (!replaced) {
        ::unlink(temporary.c_str());
        return replaced;
    }
    UniqueFd folder(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0) ::fsync(folder.fd);  // best effort: the rename itself has happened
    return {};
}

void removeLeftoverTemporaryFiles(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string prefix = name + kTemporarySuffix;
    DIR* folder = ::opendir(parentOf(path).c_str());
    if (folder == nullptr) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view entryName(entry->d_name);
        // The single shared name earlier versions wrote, and the names replaceFile picks.
        bool shared = entryName == name + ".tmp";
        bool own = entryName.size() == prefix.size() + 6 && entryName.starts_with(prefix);
        if (shared || own) leftovers.push_back(pathJoin(parentOf(path), entryName));
    }
    ::closedir(folder);
    for (const std::string& leftover : leftovers) ::unlink(leftover.c_str());
}

}  // namespace ridaz
