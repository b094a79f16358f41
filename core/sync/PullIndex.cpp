#include "core/sync/PullIndex.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/storage/FileBlob.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/sync/ConflictCopy.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

namespace {

std::unexpected<Error> failErrno() { return fail(errorFromErrno(errno)); }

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

bool isForbiddenByte(unsigned char c) {
    if (c <= 0x1F || c == 0x7F) return true;
    switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            return true;
        default:
            return false;
    }
}

// A path that names no file: nothing there, or a name no file can have (it
// is then downloaded, and its check stops the pull as a corrupt index).
bool namesNoFile(int code) { return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG; }

// Whether a document's file stands in the vault folder. Only a regular file
// is opened, and without waiting: a FIFO or a device at that path must not
// hang the pull, and counts as present.
Result<bool> localFilePresent(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (namesNoFile(errno)) return false;
        return failErrno();
    }
    if (!S_ISREG(status.st_mode)) return true;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) {
        if (namesNoFile(errno)) return false;
        return failErrno();
    }
    return true;
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failErrno();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status syncFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return failErrno();
    if (::fsync(dir.fd) != 0) return failErrno();
    return {};
}

// Writes the file through a hidden temporary file in the same folder and
// renames it into place, so a crash or a full disk never leaves a truncated
// file under the document's name for a later scan to upload as a new
// version. Hidden, because the scan skips hidden names, should one be left.
Status writeFileInPlace(const std::string& folder, std::string_view filename, std::span<const std::uint8_t> bytes) {
    std::string temporary = pathJoin(folder, ".ridaz-pull-XXXXXX");
    UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.fd < 0) return failErrno();
    auto written = [&]() -> Status {
        if (::fchmod(file.fd, 0600) != 0) return failErrno();
        RIDAZ_TRY(writeAll(file.fd, bytes));
        if (::fsync(file.fd) != 0) return failErrno();
        if (::close(std::exchange(file.fd, -1)) != 0) return failErrno();
        if (::rename(temporary.c_str(), pathJoin(folder, filename).c_str()) != 0) return failErrno();
        return {};
    }();
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    return syncFolder(folder);
}

Status saveHead(const Environment& env, const std::string& head) {
    return updateConfig(env, [&head](Config& config) -> Status {
        config.head = head;
        return {};
    });
}

// Before a document is written over a local file, work of this device's
// that never reached the server is kept under a conflict name.
Status keepUnsyncedWork(const Session& session, const std::string& target, const std::string& relFolder,
                        std::string_view filename, std::string_view incomingSha256, const SyncedRecord& synced) {
    const std::string rel = syncedPath(relFolder, filename);
    auto known = synced.files.find(rel);
    auto copy = RIDAZ_TRY(keepConflictCopy(target, filename, incomingSha256,
                                           known == synced.files.end() ? nullptr : &known->second,
                                           wallClockMs(session.clock)));
    if (copy) logInfo("kept a conflict copy: " + syncedPath(relFolder, *copy));
    return {};
}

// Documents that are not listed and whose files this device synced at their
// paths as they stand, and no longer has there, were deleted or moved here;
// the next scan files that, and bringing them back would undo it. A blob is
// left out only when every document holding it is such a one.
void dropGoneHere(std::vector<std::string_view>& downloads, const SyncedRecord& synced,
                  const std::vector<std::string>& listed, const VaultIndex& index) {
    if (synced.files.empty()) return;
    std::unordered_map<std::string_view, bool> allSyncedHere;
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        auto known = synced.files.find(syncedPath(doc.folder, doc.filename));
        const bool here = known != synced.files.end() && known->second.blob_hash == doc.blob_hash;
        auto [it, first] = allSyncedHere.try_emplace(doc.blob_hash, here);
        if (!first) it->second = it->second && here;
    }
    std::unordered_set<std::string_view> pulled(listed.begin(), listed.end());
    std::erase_if(downloads, [&](std::string_view hash) { return !pulled.contains(hash) && allSyncedHere.at(hash); });
}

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

Result<std::string> normaliseDocFolder(std::string_view folder) {
    if (folder.empty()) return std::string();
    if (folder.front() == '/') return fail(Error::CorruptIndex);
    std::string collapsed;
    for (char c : folder)
        if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed.push_back(c);
    if (collapsed.back() == '/') collapsed.pop_back();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = collapsed.find('/', start);
        std::string_view segment = std::string_view(collapsed).substr(start, end - start);
        if (!checkPathSegment(segment)) return fail(Error::CorruptIndex);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return collapsed;
}

Result<std::uint64_t> pullIndex(Session& session, const Environment& env, const std::optional<Config>& config,
                                const std::string& vaultPath) {
    const std::string sentHead(syncHeadOf(config));
    HttpResponse headResponse = RIDAZ_TRY(postSyncHead(session.client, sentHead));
    if (headResponse.status != 200) return fail(Error::SyncFailed);
    SyncHeadReply reply = RIDAZ_TRY(parseSyncHeadReply(headResponse.body));

    FetchedIndex fetched = RIDAZ_TRY(fetchIndex(session.random, session.client, session.vaultKey));
    const VaultIndex& index = fetched.index;

    // The document each blob is written as: the last one in index order.
    std::unordered_map<std::string_view, const DocEntry*> byBlob;
    for (const auto& entry : index.docs) byBlob[entry.value.blob_hash] = &entry.value;

    std::vector<std::string_view> downloads;
    std::unordered_set<std::string_view> listed;
    for (const std::string& hash : reply.pull)
        if (byBlob.contains(hash) && listed.insert(hash).second) downloads.push_back(hash);
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        std::string path = vaultPath + "/" + doc.folder + "/" + doc.filename;
        if (!RIDAZ_TRY(localFilePresent(path)) && listed.insert(doc.blob_hash).second)
            downloads.push_back(doc.blob_hash);
    }

    SyncedRecord synced = readSyncedRecord(env);
    dropGoneHere(downloads, synced, reply.pull, index);
    if (downloads.empty()) {
        RIDAZ_TRY(settleSyncedRecord(env, vaultPath, index, synced));
        if (reply.head != sentHead) RIDAZ_TRY(saveHead(env, reply.head));
        return std::uint64_t{0};
    }

    std::uint64_t written = 0;
    for (std::string_view hash : downloads) {
        std::string body = RIDAZ_TRY(getFileBlob(session.client, hash));
        const DocEntry& doc = *byBlob.at(hash);
        std::string folder = RIDAZ_TRY(normaliseDocFolder(doc.folder));
        if (!checkPathSegment(doc.filename)) return fail(Error::CorruptIndex);
        Key32 fileKey = RIDAZ_TRY(unwrapFileKey(session.vaultKey, doc.wrapped_key));
        std::vector<std::uint8_t> plaintext = RIDAZ_TRY(openFileBlob(
            fileKey, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
        std::string target = folder.empty() ? vaultPath : pathJoin(vaultPath, folder);
        RIDAZ_TRY(makeDirectories(target, 0700));
        const std::string plaintextSha256 = sha256Hex(plaintext);
        RIDAZ_TRY(keepUnsyncedWork(session, target, folder, doc.filename, plaintextSha256, synced));
        RIDAZ_TRY(writeFileInPlace(target, doc.filename, plaintext));
        synced.files.insert_or_assign(syncedPath(folder, doc.filename), SyncedFile{doc.blob_hash, plaintextSha256});
        ++written;
    }
    RIDAZ_TRY(settleSyncedRecord(env, vaultPath, index, synced));
    RIDAZ_TRY(saveHead(env, reply.head));
    return written;
}

}  // namespace ridaz
