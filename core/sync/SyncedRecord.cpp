#include "core/sync/SyncedRecord.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/foundation/Json.hpp"
#include "core/foundation/Log.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/sync/SettleTime.hpp"
#include "core/sync/VaultFiles.hpp"

namespace ridaz {

namespace {

// Generous: a vault of a million files stays below it.
constexpr std::size_t kRecordFileLimit = std::size_t{512} << 20;

constexpr std::string_view kRecordName = "synced.json";

// Where a file lies: unknown where the keys are absent or cannot be read.
FileNode readFileNode(JsonRef item) {
    std::optional<JsonRef> device = jsonFind(item, "device");
    std::optional<JsonRef> inode = jsonFind(item, "inode");
    if (!device || !inode) return {};
    Result<std::uint64_t> dev = jsonAsUint(*device);
    Result<std::uint64_t> ino = jsonAsUint(*inode);
    if (!dev || !ino) return {};
    FileNode node{*dev, *ino};
    if (std::optional<JsonRef> birth = jsonFind(item, "birth_ns")) node.birth_ns = jsonAsInt(*birth).value_or(0);
    return node;
}

void writeFileNode(JsonWriter& w, const FileNode& node) {
    jsonKey(w, "device");
    jsonUint(w, node.device);
    jsonKey(w, "inode");
    jsonUint(w, node.inode);
    if (node.birth_ns != 0) {
        jsonKey(w, "birth_ns");
        jsonInt(w, node.birth_ns);
    }
}

Result<SyncedFile> readEntry(JsonRef item, std::string& path) {
    if (jsonKind(item) != JsonKind::object) return fail(Error::UnexpectedToken);
    path = RIDAZ_TRY(jsonRequiredBytes(item, "path"));
    SyncedFile file;
    file.blob_hash = RIDAZ_TRY(jsonRequiredBytes(item, "blob_hash"));
    file.plaintext_sha256 = RIDAZ_TRY(jsonRequiredBytes(item, "plaintext_sha256"));
    if (std::optional<JsonRef> kept = jsonFind(item, "kept")) file.kept = RIDAZ_TRY(jsonAsBool(*kept));
    if (std::optional<JsonRef> id = jsonFind(item, "doc_id")) {
        // Measured before it is copied: a damaged record must not cost
        // its size in memory again.
        if (jsonKind(*id) == JsonKind::string && jsonToken(*id).text.length > kSyncedDocIdMax)
            return fail(Error::OversizedField);
        file.doc_id = RIDAZ_TRY(jsonAsBytes(*id));
        if (file.doc_id.size() > kSyncedDocIdMax) return fail(Error::OversizedField);
    }
    if (std::optional<JsonRef> removing = jsonFind(item, "removing"))
        file.removing = RIDAZ_TRY(jsonAsBool(*removing));
    if (std::optional<JsonRef> filing = jsonFind(item, "filing")) file.filing = RIDAZ_TRY(jsonAsBool(*filing));
    // An edit being filed is a hint trusted only when the index confirms
    // its blob: one that cannot be read is dropped, not the entry.
    std::optional<JsonRef> editingBlob = jsonFind(item, "editing_blob");
    std::optional<JsonRef> editingSha = jsonFind(item, "editing_sha256");
    if (editingBlob && editingSha) {
        Result<std::string> blob = jsonAsBytes(*editingBlob);
        Result<std::string> sha = jsonAsBytes(*editingSha);
        if (blob && sha && !blob->empty() && !sha->empty()) {
            file.editing_blob = std::move(*blob);
            file.editing_sha256 = std::move(*sha);
        }
    }
    // A move being filed is a hint too, trusted only where the file system
    // shows the entry's file at its place.
    if (std::optional<JsonRef> moving = jsonFind(item, "moving_to")) {
        Result<std::string> to = jsonAsBytes(*moving);
        if (to) file.moving_to = std::move(*to);
    }
    // So is a move shown: one that cannot be read was not shown.
    if (std::optional<JsonRef> shown = jsonFind(item, "move_shown_to")) {
        Result<std::string> to = jsonAsBytes(*shown);
        if (to) file.move_shown_to = std::move(*to);
    }
    // So is a refused move: one that cannot be read leaves the node to tell.
    if (std::optional<JsonRef> refused = jsonFind(item, "move_refused_to")) {
        Result<std::string> to = jsonAsBytes(*refused);
        if (to) file.move_refused_to = std::move(*to);
    }
    if (std::optional<JsonRef> overtaken = jsonFind(item, "move_overtaken_to")) {
        Result<std::string> to = jsonAsBytes(*overtaken);
        if (to) file.move_overtaken_to = std::move(*to);
    }
    // A hold's start is a hint: one that cannot be read starts anew.
    if (std::optional<JsonRef> since = jsonFind(item, "held_since_ms")) file.held_since_ms = jsonAsInt(*since).value_or(0);
    // Absent from records written before passes were counted: one pass.
    if (std::optional<JsonRef> passes = jsonFind(item, "held_passes"); passes && file.held_since_ms != 0)
        file.held_passes = static_cast<int>(std::clamp<std::int64_t>(jsonAsInt(*passes).value_or(1), 1, kHoldPulls));
    // Where the file lies is a hint too: one that cannot be read is unknown,
    // and the bytes decide for it.
    file.node = readFileNode(item);
    return file;
}

// An entry the reader refuses costs that entry alone: dropping the whole
// record would make the next pass take every kept copy for new work and
// every delete made here for a document still to be pulled.
template <typename Entries>
Status readEntries(JsonRef list, std::string_view what, Entries& into) {
    JsonChildren items = RIDAZ_TRY(jsonItems(list));
    std::size_t position = 0;
    for (JsonMember item : items) {
        std::string path;
        Result<SyncedFile> file = readEntry(item.value, path);
        if (!file) {
            logWarning("synced record " + std::string(what) + " " + std::to_string(position) +
                       " dropped: " + std::string(errorName(file.error())));
        } else {
            if constexpr (requires { into.insert_or_assign(std::move(path), std::move(*file)); })
                into.insert_or_assign(std::move(path), std::move(*file));
            else
                into.emplace(std::move(path), std::move(*file));
        }
        ++position;
    }
    return {};
}

Result<SyncedRecord> readRecord(JsonRef root) {
    SyncedRecord record;
    JsonRef files = RIDAZ_TRY(jsonRequired(root, "files"));
    RIDAZ_TRY(readEntries(files, "entry", record.files));
    // Absent from records written before copies were set aside.
    if (std::optional<JsonRef> left = jsonFind(root, "left"); left && !readEntries(*left, "left entry", record.left))
        logWarning("synced record left entries dropped");
    // Records written before pulls remembered what they held have no list.
    // An entry that cannot be read is left out, never the record: its
    // document is missing here, and the pull finds it so again.
    if (std::optional<JsonRef> held = jsonFind(root, "held"); held && jsonKind(*held) == JsonKind::array) {
        for (JsonMember blob : JsonChildren{*held}) {
            Result<std::string> hash = jsonRequiredBytes(blob.value, "blob_hash");
            Result<std::int64_t> since = jsonRequiredInt(blob.value, "since_ms");
            if (!hash || !since) continue;
            // Absent from records written before pulls were counted.
            int pulls = 1;
            if (std::optional<JsonRef> count = jsonFind(blob.value, "pulls"))
                pulls = static_cast<int>(std::clamp<std::int64_t>(jsonAsInt(*count).value_or(1), 1, kHoldPulls));
            record.held.insert_or_assign(std::move(*hash), HeldBlob{*since, pulls});
        }
    }
    // Absent from records written before second names were kept. One that
    // cannot be read is left out: its file is judged by its bytes again.
    if (std::optional<JsonRef> names = jsonFind(root, "second_names");
        names && jsonKind(*names) == JsonKind::array) {
        for (JsonMember name : JsonChildren{*names})
            if (FileNode node = readFileNode(name.value); node.known()) record.second_names.push_back(node);
    }
    return record;
}

template <typename Entries>
void writeEntries(JsonWriter& w, const Entries& entries) {
    jsonArrayBegin(w);
    for (const auto& [path, file] : entries) {
        jsonObjectBegin(w);
        jsonKey(w, "path");
        jsonString(w, path);
        jsonKey(w, "blob_hash");
        jsonString(w, file.blob_hash);
        jsonKey(w, "plaintext_sha256");
        jsonString(w, file.plaintext_sha256);
        jsonKey(w, "kept");
        jsonBool(w, file.kept);
        // An id the reader would refuse is left out: the entry is then
        // judged by its blob, as in a record from before ids were kept.
        if (!file.doc_id.empty() && file.doc_id.size() <= kSyncedDocIdMax) {
            jsonKey(w, "doc_id");
            jsonString(w, file.doc_id);
        }
        if (file.removing) {
            jsonKey(w, "removing");
            jsonBool(w, true);
        }
        if (file.filing) {
            jsonKey(w, "filing");
            jsonBool(w, true);
        }
        if (!file.editing_blob.empty()) {
            jsonKey(w, "editing_blob");
            jsonString(w, file.editing_blob);
            jsonKey(w, "editing_sha256");
            jsonString(w, file.editing_sha256);
        }
        if (!file.moving_to.empty()) {
            jsonKey(w, "moving_to");
            jsonString(w, file.moving_to);
        }
        if (!file.move_shown_to.empty()) {
            jsonKey(w, "move_shown_to");
            jsonString(w, file.move_shown_to);
        }
        if (!file.move_refused_to.empty()) {
            jsonKey(w, "move_refused_to");
            jsonString(w, file.move_refused_to);
        }
        if (!file.move_overtaken_to.empty()) {
            jsonKey(w, "move_overtaken_to");
            jsonString(w, file.move_overtaken_to);
        }
        if (file.held_since_ms != 0) {
            jsonKey(w, "held_since_ms");
            jsonInt(w, file.held_since_ms);
            if (file.held_passes > 1) {
                jsonKey(w, "held_passes");
                jsonInt(w, file.held_passes);
            }
        }
        if (file.node.known()) writeFileNode(w, file.node);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
}

// Apply and pull never run at once, but tests run several devices' jobs in
// one process; a read-edit-write of one record must not interleave.
std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

Status saveLocked(const Environment& env, const SyncedRecord& record) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    RIDAZ_TRY(makeDirectories(dir, 0700));
    std::string text;
    try {
        text = serializeSyncedRecord(record);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return replaceFile(pathJoin(dir, kRecordName), text, 0600);
}

// Writes the record unless synced.json holds it already, as this writer
// would write it. Compared as text: parsing the stored record again would
// cost a pass at rest more than all its other work on the record. A stored
// file that cannot be read counts as the empty record, as readLocked takes it.
// With `stored`: a record equal to the one last read, over the same bytes,
// which the last settle found stored as this writer writes it, is stored
// already; it is neither written out as text nor compared so.
Status saveLockedIfChanged(const Environment& env, const SyncedRecord& record, StoredRecord* stored) {
    Result<std::string> dir = ridazDir(env);
    std::string local;
    std::string& bytes = stored ? stored->read : local;
    if (stored && stored->known && stored->settled && dir && record == stored->record &&
        readFileLimitedInto(pathJoin(*dir, kRecordName), kRecordFileLimit, bytes) && bytes == stored->text)
        return {};
    std::string text;
    try {
        text = serializeSyncedRecord(record);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    const bool empty = record == SyncedRecord{};
    if (!dir) return empty ? Status{} : Status(fail(dir.error()));
    const std::string path = pathJoin(*dir, kRecordName);
    if (readFileLimitedInto(path, kRecordFileLimit, bytes)) {
        if (bytes == text) {
            if (stored && stored->known && bytes == stored->text && record == stored->record) stored->settled = true;
            return {};
        }
    } else if (empty) {
        return {};
    }
    RIDAZ_TRY(makeDirectories(*dir, 0700));
    return replaceFile(path, text, 0600);
}

// With `stored`, bytes equal to those it last parsed take its record, and
// others, once parsed, take its place.
SyncedRecord readLocked(const Environment& env, StoredRecord* stored = nullptr) {
    auto dir = ridazDir(env);
    if (!dir) {
        logWarning("synced record unreadable: " + std::string(errorName(dir.error())));
        return {};
    }
    std::string local;
    std::string& text = stored ? stored->read : local;
    if (Status read = readFileLimitedInto(pathJoin(*dir, kRecordName), kRecordFileLimit, text); !read) {
        if (read.error() != Error::FileNotFound)
            logWarning("synced record unreadable: " + std::string(errorName(read.error())));
        return {};
    }
    if (stored && stored->known && text == stored->text) return stored->record;
    auto record = parseSyncedRecord(text);
    if (!record) {
        logWarning("synced record unreadable: " + std::string(errorName(record.error())));
        return {};
    }
    if (stored) {
        stored->known = false;
        stored->settled = false;
        stored->record = *record;
        std::swap(stored->text, stored->read);
        stored->known = true;
    }
    return std::move(*record);
}

}  // namespace

std::string serializeSyncedRecord(const SyncedRecord& record) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "files");
    writeEntries(w, record.files);
    if (!record.left.empty()) {
        jsonKey(w, "left");
        writeEntries(w, record.left);
    }
    if (!record.held.empty()) {
        jsonKey(w, "held");
        jsonArrayBegin(w);
        for (const auto& [hash, blob] : record.held) {
            jsonObjectBegin(w);
            jsonKey(w, "blob_hash");
            jsonString(w, hash);
            jsonKey(w, "since_ms");
            jsonInt(w, blob.since_ms);
            if (blob.pulls > 1) {
                jsonKey(w, "pulls");
                jsonInt(w, blob.pulls);
            }
            jsonObjectEnd(w);
        }
        jsonArrayEnd(w);
    }
    if (!record.second_names.empty()) {
        jsonKey(w, "second_names");
        jsonArrayBegin(w);
        for (const FileNode& node : record.second_names) {
            jsonObjectBegin(w);
            writeFileNode(w, node);
            jsonObjectEnd(w);
        }
        jsonArrayEnd(w);
    }
    jsonObjectEnd(w);
    return std::move(w.out);
}

Result<SyncedRecord> parseSyncedRecord(std::string_view text) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(text));
    JsonRef root = jsonRoot(doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    return readRecord(root);
}

SyncedRecord readSyncedRecord(const Environment& env) {
    std::lock_guard guard(recordLock());
    return readLocked(env);
}

SyncedRecord readSyncedRecord(const Environment& env, StoredRecord& stored) {
    std::lock_guard guard(recordLock());
    return readLocked(env, &stored);
}

Status saveSyncedRecord(const Environment& env, const SyncedRecord& record) {
    std::lock_guard guard(recordLock());
    return saveLocked(env, record);
}

Status updateSyncedRecord(const Environment& env, const std::function<void(SyncedRecord&)>& edit) {
    std::lock_guard guard(recordLock());
    SyncedRecord record = readLocked(env);
    SyncedRecord before = record;
    edit(record);
    if (record == before) return {};
    return saveLocked(env, record);
}

void moveSyncedEntry(SyncedRecord& record, std::map<std::string, SyncedFile, std::less<>>::iterator from,
                     const std::string& to, bool kept) {
    SyncedFile file = std::move(from->second);
    record.files.erase(from);
    file.kept = kept;
    // Moves are noted only of what the index confirmed at the old place.
    file.filing = false;
    putSyncedEntry(record, to, std::move(file));
}

void putSyncedEntry(SyncedRecord& record, const std::string& at, SyncedFile file) {
    // A hold belongs to the place the file left: kept on, it would end the
    // first hold of its new place at once, long after it began.
    file.held_since_ms = 0;
    file.held_passes = 1;
    // So does a refused move's place: the file has been found elsewhere since.
    file.move_refused_to.clear();
    // The file an overtaken move left elsewhere is at its entry's place now.
    if (file.move_overtaken_to == at) file.move_overtaken_to.clear();
    // What stood there may be a copy whose file the user moved on (names
    // swapped), its note still waiting to follow it.
    if (auto was = record.files.find(at); was != record.files.end()) setAsideSyncedEntry(record, was);
    record.files.insert_or_assign(at, std::move(file));
}

void setAsideSyncedEntry(SyncedRecord& record, std::map<std::string, SyncedFile, std::less<>>::iterator at) {
    SyncedFile file = std::move(at->second);
    std::string path = at->first;
    record.files.erase(at);
    if (file.removing || file.filing) return;
    file.kept = true;
    // The same copy set aside again replaces itself; another is kept beside.
    auto [first, last] = record.left.equal_range(path);
    for (auto it = first; it != last; ++it) {
        if (it->second.plaintext_sha256 != file.plaintext_sha256) continue;
        it->second = std::move(file);
        return;
    }
    record.left.emplace(std::move(path), std::move(file));
}

std::multimap<std::string, SyncedFile, std::less<>>::iterator findSetAside(SyncedRecord& record, std::string_view path,
                                                                          std::string_view sha256) {
    auto [first, last] = record.left.equal_range(path);
    for (auto it = first; it != last; ++it)
        if (it->second.plaintext_sha256 == sha256) return it;
    return record.left.end();
}

namespace {

// The edit noted as synced: the entry now holds the version this device filed.
void takeEdit(SyncedFile& file) {
    file.blob_hash = std::move(file.editing_blob);
    file.plaintext_sha256 = std::move(file.editing_sha256);
    file.editing_blob.clear();
    file.editing_sha256.clear();
}

// Whether the record holds the file of `node`, live, kept or left, other
// than as its live entry at `besides`.
bool nodeRecorded(const SyncedRecord& record, FileNode node, std::string_view besides = {}) {
    const auto isIt = [node](const auto& entry) { return sameness(entry.second.node, node) == Sameness::same; };
    const auto isItElsewhere = [&](const auto& entry) { return entry.first != besides && isIt(entry); };
    return std::any_of(record.files.begin(), record.files.end(), isItElsewhere) ||
           std::any_of(record.left.begin(), record.left.end(), isIt);
}

// Whether the entry at `place` is of a settled document that `index` holds
// at another place now: another device moved it, and this device has not
// pulled the move yet.
bool leftForElsewhere(const SyncedFile& file, const VaultIndex& index, std::string_view place) {
    if (file.removing || file.filing || file.kept || !file.editing_blob.empty() || file.doc_id.empty()) return false;
    const DocEntry* now = index.docs.find(file.doc_id);
    return now != nullptr && syncedPath(now->folder, now->filename) != place;
}

// Whether a regular file stands at `path` with the content `sha256`.
bool holdsContent(const std::string& path, std::string_view sha256) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    Result<LocalFileHash> hashed = hashLocalFile(path);
    return hashed && hashed->sha256 == sha256;
}

// Whether the version the entry at `place` synced stands filed as a new
// document under a backup name of the place: an editor renamed the file
// aside and saved the name anew, and the scan filed the backup as the new
// file it is. Those bytes are that document's now, no copy this device
// keeps of the entry's: noted as one, they would claim the backup, renamed
// on, for a copy moved there, and its text would be filed nowhere.
bool backupFiledAsNew(const SyncedRecord& record, std::string_view place, const SyncedFile& file) {
    for (auto it = record.files.lower_bound(place); it != record.files.end() && it->first.starts_with(place); ++it) {
        const SyncedFile& other = it->second;
        if (isBackupOf(it->first, place) && !other.kept && !other.removing && !other.filing &&
            !other.doc_id.empty() && other.doc_id != file.doc_id && other.plaintext_sha256 == file.plaintext_sha256)
            return true;
    }
    return false;
}

// Forgets the second names that tell of nothing any more: the record holds
// their inode at a place (the name filed as the new file it is), or no file
// of it stands in the vault folder. Kept, where no birth time tells, the
// freed inode would make the next new file given it a second name too.
// Without birth times a file filed as new keeps no node in its entry, so
// the place tells instead: a name filed in the very pass whose pull then
// wrote its first name anew stands alone on the old inode at a place the
// record holds a document at, nodeless. Kept, the name would refuse to pair
// with its own document by its bytes once the user renames it.
void forgetSecondNamesGone(SyncedRecord& record, const std::string& vaultPath) {
    if (record.second_names.empty()) return;
    std::erase_if(record.second_names, [&](const FileNode& name) {
        return std::any_of(record.files.begin(), record.files.end(),
                           [&](const auto& entry) { return mayBeItsFile(entry.second.node, name); });
    });
    if (record.second_names.empty()) return;
    bool whole = true;
    const std::unordered_map<std::uint64_t, std::string> standing =
        nodesInVault(vaultPath, record.second_names, &whole);
    const auto filedThere = [&](const FileNode& name) {
        auto at = standing.find(name.inode);
        if (at == standing.end() || !at->second.starts_with(vaultPath + "/")) return false;
        auto known = record.files.find(std::string_view(at->second).substr(vaultPath.size() + 1));
        if (known == record.files.end() || known->second.node.known() || known->second.doc_id.empty() ||
            known->second.kept || known->second.removing || known->second.filing)
            return false;
        struct stat status {};
        return ::lstat(at->second.c_str(), &status) == 0 && status.st_nlink == 1;
    };
    std::erase_if(record.second_names, [&](const FileNode& name) {
        return (whole && !standing.contains(name.inode)) || filedThere(name);
    });
}

}  // namespace

bool noteLandedEdits(SyncedRecord& record, const VaultIndex& index) {
    bool any = false;
    for (const auto& [path, file] : record.files) any = any || !file.editing_blob.empty() || file.filing;
    if (!any) return false;
    // Moved and edited at once, an entry waits at its old place for the
    // move to be noted there; after a cut-off pass there are many, so they
    // are found by where they move to rather than by a walk per document.
    // Keys are copies: the loop below sets doc ids of entries.
    std::map<std::pair<std::string, std::string>, decltype(record.files)::iterator> movingTo;
    for (auto it = record.files.begin(); it != record.files.end(); ++it)
        if (!it->second.moving_to.empty()) movingTo.try_emplace({it->second.doc_id, it->second.moving_to}, it);
    bool changed = false;
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        const std::string place = syncedPath(doc.folder, doc.filename);
        auto known = record.files.find(place);
        if (known == record.files.end()) {
            auto moving = movingTo.find(std::pair(entry.key, place));
            if (moving == movingTo.end()) continue;
            known = moving->second;
        }
        SyncedFile& file = known->second;
        if (file.filing && !file.removing && file.blob_hash == doc.blob_hash) {
            // The new document this device filed here landed.
            file.filing = false;
            if (entry.key.size() <= kSyncedDocIdMax) file.doc_id = entry.key;
            changed = true;
            continue;
        }
        if (file.editing_blob.empty() || file.editing_blob != doc.blob_hash || file.removing || file.filing ||
            file.kept || (!file.doc_id.empty() && file.doc_id != entry.key))
            continue;
        takeEdit(file);
        changed = true;
    }
    return changed;
}

bool noteRefiledHere(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    // Only an entry whose document the index no longer holds can stand for
    // bytes filed again; at rest there is none, and nothing more is read.
    std::unordered_set<std::string_view> blobs;
    bool blobsRead = false;
    std::unordered_map<std::string_view, SyncedFile*> gone;
    for (auto& [path, file] : record.files) {
        // A copy kept of a document removed elsewhere counts too: the same
        // bytes filed again at its place are that copy's document now.
        if (file.removing || file.filing || !file.editing_blob.empty()) continue;
        if (!file.doc_id.empty()) {
            if (index.docs.contains(file.doc_id)) continue;
        } else {
            if (!blobsRead) {
                for (const auto& entry : index.docs) blobs.insert(entry.value.blob_hash);
                blobsRead = true;
            }
            if (blobs.contains(file.blob_hash)) continue;
        }
        gone.emplace(path, &file);
    }
    if (gone.empty()) return false;
    // The later of two documents at one place is the one the scan and the
    // pull take there.
    std::unordered_map<std::string_view, std::pair<const std::string*, const DocEntry*>> atPlace;
    for (const auto& entry : index.docs) {
        const std::string place = syncedPath(entry.value.folder, entry.value.filename);
        if (auto at = gone.find(place); at != gone.end())
            atPlace.insert_or_assign(at->first, std::pair(&entry.key, &entry.value));
    }
    bool changed = false;
    for (const auto& [place, there] : atPlace) {
        SyncedFile& file = *gone.at(place);
        const auto [id, doc] = there;
        if (file.plaintext_sha256 != doc->plaintext_sha256 || file.blob_hash == doc->blob_hash) continue;
        // A file gone or changed already may have gone before that index
        // was shown here: then its user changed the removed document, and
        // the restore is another device's work still to come.
        const std::string path = pathJoin(vaultPath, place);
        if (!holdsContent(path, file.plaintext_sha256)) continue;
        file.blob_hash = doc->blob_hash;
        file.kept = false;
        // The file taken for the document is the one standing here: saved
        // anew since it was synced (a new node of the same bytes), it is
        // still the one a rename before the next pull moves.
        if (const FileNode found = fileNodeAt(path); found.known()) file.node = found;
        if (id->size() <= kSyncedDocIdMax) file.doc_id = *id;
        else file.doc_id.clear();
        changed = true;
    }
    return changed;
}

bool noteShownInStep(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    // Only a document the record holds nowhere, by id or by blob; at rest
    // there is none, and no file is read.
    std::unordered_set<std::string_view> held;
    const auto hold = [&held](const SyncedFile& file) {
        held.insert(file.blob_hash);
        if (!file.doc_id.empty()) held.insert(file.doc_id);
    };
    for (const auto& [path, file] : record.files) hold(file);
    for (const auto& [path, file] : record.left) hold(file);
    // Noted once every document is judged: `held` views the entries, and
    // of two documents at one place the later is the one the pull takes.
    std::map<std::string, SyncedFile> inStep;
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        if (held.contains(entry.key) || held.contains(doc.blob_hash) || entry.key.size() > kSyncedDocIdMax) continue;
        Result<std::string> folder = normaliseDocFolder(doc.folder);
        if (!folder || !checkPathSegment(doc.filename)) continue;
        const std::string place = syncedPath(*folder, doc.filename);
        auto here = record.files.find(place);
        if (here != record.files.end() && !leftForElsewhere(here->second, index, place)) continue;
        const std::string path = pathJoin(vaultPath, place);
        const FileNode found = fileNodeAt(path);
        if (!found.known()) continue;
        if (here == record.files.end()) {
            // A file the record holds elsewhere is that file moved here,
            // whose bytes the document merely shares: the scan files its
            // move.
            if (nodeRecorded(record, found, place)) continue;
        } else {
            // Of a document that left, only its very file still standing
            // here: a new file at its place is new work, its file may be
            // elsewhere. That file is this place's whatever other names the
            // record gives its node (a second link the user made), and the
            // pull takes it for the one shown here, writing the other anew
            // where it went. Where no birth time tells, its node at its
            // place with the bytes it was synced with is that file, as the
            // scan takes it: the user renaming it away renames the document
            // shown in it.
            const SyncedFile& left = here->second;
            const Sameness same = sameness(left.node, found);
            if (same != Sameness::same && !(same == Sameness::unknown && mayBeItsFile(left.node, found) &&
                                             left.plaintext_sha256 == doc.plaintext_sha256))
                continue;
        }
        if (!holdsContent(path, doc.plaintext_sha256)) continue;
        // So is one that, with no birth time to tell, may be such a file:
        // the scan pairs it by its bytes with the entry it left.
        if (mayBeRecordedElsewhere(record, vaultPath, place, found, doc.plaintext_sha256)) continue;
        SyncedFile file{doc.blob_hash, doc.plaintext_sha256, false, entry.key};
        file.node = found;
        inStep.insert_or_assign(place, std::move(file));
    }
    for (auto& [place, file] : inStep) record.files.insert_or_assign(place, std::move(file));
    return !inStep.empty();
}

bool noteDeletedBeforeShown(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    bool changed = false;
    std::vector<std::string> places;
    std::vector<FileNode> wanted;
    for (auto& [path, file] : record.files) {
        if (file.doc_id.empty() || file.kept || file.removing || file.filing || !file.editing_blob.empty() ||
            !file.moving_to.empty())
            continue;
        const DocEntry* doc = index.docs.find(file.doc_id);
        if (doc == nullptr || doc->blob_hash != file.blob_hash) continue;
        const std::string to = syncedPath(doc->folder, doc->filename);
        if (to == path || file.move_shown_to == to) continue;
        // Its own file gone from its place: nothing stands there, or another
        // file the record holds elsewhere, renamed onto it by the user.
        const std::string at = pathJoin(vaultPath, path);
        const FileNode there = fileNodeAt(at);
        struct stat status {};
        const bool nothingThere = !there.known() && ::lstat(at.c_str(), &status) != 0 && errno == ENOENT;
        // An entry that never learnt its node (a file this device filed
        // where no birth time lets the node prove anything, not scanned
        // since) can tell its file only by its place and its bytes: gone
        // from its place, it is judged by its bytes alone below. Kept
        // while no file of them stands anywhere, it would wait for one, and
        // take the user's next copy of the document the pull wrote at its
        // new place for this old file moved: a copy kept, never filed.
        if (!file.node.known() && !nothingThere) continue;
        const bool ownFileGone =
            there.known() ? sameness(file.node, there) == Sameness::other &&
                                recordedElsewhere(record, vaultPath, path, there)
                          : nothingThere;
        if (ownFileGone) {
            places.push_back(path);
            wanted.push_back(file.node);
            continue;
        }
        file.move_shown_to = to;
        changed = true;
    }
    if (places.empty()) return changed;
    bool whole = true;
    // A node never learnt stands nowhere by the file system's word; the walk
    // still tells whether every folder could be read for its bytes.
    const std::unordered_map<std::uint64_t, std::string> standing = nodesInVault(vaultPath, wanted, &whole);
    // Gone as a node, it may stand as a copy: moved by copy and delete, the
    // file is the document moved by this device's user too, who had not
    // seen the other move, and the next scan finds it so. A copy standing
    // at the place shown is no move of the user's but the document in step
    // there (the move was this device's own, filed by a job cut off before
    // noting it): the entry goes, and the file is noted at that place.
    // A second name of the file, standing at the place the record holds it
    // for another document (the user linked the file, and the name was
    // filed as a document of its own), is that document's file: this name
    // was deleted, not renamed. Taken for this file standing, the entry
    // would wait for the move shown, and the next scan would remove the
    // document the move had overtaken the delete with.
    const auto standsAsItself = [&](std::size_t i) {
        auto found = standing.find(wanted[i].inode);
        if (found == standing.end()) return false;
        auto there = record.files.find(found->second.substr(vaultPath.size() + 1));
        return there == record.files.end() || there->first == places[i] ||
               sameness(there->second.node, fileNodeAt(found->second)) == Sameness::other;
    };
    std::vector<bool> stands(places.size(), false);
    for (std::size_t i = 0; i < places.size(); ++i) stands[i] = standsAsItself(i);
    std::vector<WantedCopy> copies;
    std::vector<std::size_t> copyOf;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (!whole || stands[i]) continue;
        const SyncedFile& file = record.files.find(places[i])->second;
        const DocEntry* doc = index.docs.find(file.doc_id);
        copies.push_back(WantedCopy{file.plaintext_sha256, doc->size_bytes, syncedPath(doc->folder, doc->filename)});
        copyOf.push_back(i);
    }
    std::vector<bool> copied(places.size(), false);
    const std::vector<bool> found = copiedInVault(vaultPath, record, copies);
    for (std::size_t c = 0; c < copyOf.size(); ++c) copied[copyOf[c]] = found[c];
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto known = record.files.find(places[i]);
        const DocEntry* doc = index.docs.find(known->second.doc_id);
        if (whole && !stands[i] && !copied[i]) {
            record.files.erase(known);
        } else {
            // Renamed by the user, it stood in the vault folder as the move
            // was shown; so may a file in a folder that could not be read.
            known->second.move_shown_to = syncedPath(doc->folder, doc->filename);
        }
        changed = true;
    }
    return changed;
}

void noteShownIndex(const Environment& env, const std::string& vaultPath, const VaultIndex& index) {
    SyncedRecord record = readSyncedRecord(env);
    // An edit or new document this device filed in a job cut off before it
    // noted it shows as landed now; a later index may no longer show it
    // (another device removed the document), and the file would then pass
    // for unfiled work.
    const bool landed = noteLandedEdits(record, index);
    const bool refiled = noteRefiledHere(record, index, vaultPath);
    const bool backAtCopy = noteShownBackAtCopy(record, index, vaultPath);
    const bool deletedBefore = noteDeletedBeforeShown(record, index, vaultPath);
    const bool inStep = noteShownInStep(record, index, vaultPath);
    // The same rename made here as elsewhere, the file standing where this
    // index shows the document: the user sees the document in that file
    // from now on, and a rename of it back to its old place before any
    // scan is a move of the document, which no later scan could tell from
    // no change at all. Last, as the next scan would note it: a file the
    // notes above took for the document in step (a move by copy and
    // delete) is noted with its own node already.
    const bool renamed = noteRenamedAlike(record, index, vaultPath);
    if (!inStep && !refiled && !landed && !backAtCopy && !deletedBefore && !renamed) return;
    if (Status saved = saveSyncedRecord(env, record); !saved)
        logError("synced record not saved: " + std::string(errorName(saved.error())));
}

bool isKeptCopy(const SyncedRecord& record, std::string_view path, std::string_view sha256) {
    auto known = record.files.find(path);
    return known != record.files.end() && !known->second.removing && !known->second.filing &&
           known->second.plaintext_sha256 == sha256;
}

bool syncedAsIs(const SyncedRecord& record, std::string_view path, const DocEntry& doc) {
    auto known = record.files.find(path);
    return known != record.files.end() && known->second.blob_hash == doc.blob_hash &&
           !keptBesideItsDocument(record, path, known->second);
}

namespace {

// The user deleted the file, as the pass's own scan read it, and the pass
// left the removal for later (its folder busy, say); the index shows the
// document removed elsewhere too, so nothing is left to hold, whatever
// document stands at the name now (filed elsewhere, its write held back).
// Waiting for the next scan, the entry would take a new file the user
// writes of its bytes meanwhile for this one moved by copy and delete:
// kept as the removed document's copy, it would reach no server. A held
// move is no such delete (its file stands elsewhere, still to be found),
// and a file at the place since is the user's, judged as before.
bool removedOnBothSides(const std::string& vaultPath, const VaultIndex& index, const std::string& path,
                        const SyncedFile& file, std::span<const std::string> removalsHeld) {
    if (file.kept || file.doc_id.empty() || std::ranges::find(removalsHeld, file.doc_id) == removalsHeld.end() ||
        index.docs.find(file.doc_id) != nullptr)
        return false;
    return placeEmpty(vaultPath, path);
}

}  // namespace

Status settleSyncedRecord(const Environment& env, const std::string& vaultPath, const VaultIndex& index,
                          SyncedRecord& record, StoredRecord* stored, std::span<const std::string> removalsHeld) {
    std::unordered_set<std::string> held;
    MovedDocuments moved = movedDocuments(record, index, vaultPath);
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        std::string path = syncedPath(doc.folder, doc.filename);
        // A file that already is what the index holds counts as synced, so
        // a device that had its files before it kept this record learns them,
        // and one that another device moved or filed onto a copy of the same
        // content is this document's from now on.
        auto known = record.files.find(path);
        if (known != record.files.end() && !known->second.editing_blob.empty() &&
            known->second.editing_blob == doc.blob_hash && !known->second.removing && !known->second.filing &&
            (known->second.doc_id.empty() || known->second.doc_id == entry.key)) {
            takeEdit(known->second);  // the edit this device was filing landed
        }
        if (known != record.files.end() && known->second.blob_hash == doc.blob_hash) {
            if (known->second.doc_id.empty()) known->second.doc_id = entry.key;
            known->second.filing = false;  // the filing landed
            known->second.editing_blob.clear();
            known->second.editing_sha256.clear();
        } else if (normaliseDocFolder(doc.folder) && checkPathSegment(doc.filename)) {  // a place a pull writes
            struct stat status {};
            const std::string local = pathJoin(vaultPath, path);
            if (::lstat(local.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                auto hashed = hashLocalFile(local);
                const FileNode node = fileNodeAt(local);
                // Another synced document's file moved here is that
                // document still, whatever bytes the two share, and so is
                // one that may be, where no birth time tells; and while
                // this document's own file stands elsewhere, another file
                // here is not it.
                if (hashed && hashed->sha256 == doc.plaintext_sha256 && !movedDocumentAt(moved, path, node) &&
                    !mayBeMovedDocumentAt(moved, path, node, hashed->sha256) &&
                    !documentFileElsewhere(moved, entry.key, path, node)) {
                    if (known != record.files.end() && known->second.plaintext_sha256 != doc.plaintext_sha256)
                        setAsideSyncedEntry(record, known);
                    SyncedFile found{doc.blob_hash, doc.plaintext_sha256, false, entry.key};
                    found.node = node;
                    record.files.insert_or_assign(path, std::move(found));
                    forgetCopiesLeftAs(record, node);
                }
            }
        }
        held.insert(std::move(path));
    }
    for (auto it = record.files.begin(); it != record.files.end();) {
        SyncedFile& file = it->second;
        if (file.doc_id.size() > kSyncedDocIdMax) file.doc_id.clear();  // as it is stored
        // The index just pulled is the server's: an edit it does not show
        // at its place never landed there, or was overtaken since.
        file.editing_blob.clear();
        file.editing_sha256.clear();
        if (file.filing) {
            // The filing never landed, or its document has left the place
            // since: what stands there is the user's to file.
            it = record.files.erase(it);
            continue;
        }
        if (removedOnBothSides(vaultPath, index, it->first, file, removalsHeld)) {
            it = record.files.erase(it);
            continue;
        }
        if (held.contains(it->first)) {
            // A copy kept here whose file is gone is not the document's
            // file now that a document stands at its place: the document
            // is written here, never removed for it. The user may have
            // deleted the copy or renamed it (a pull that holds the document
            // back comes before any scan): set aside, the next scan still
            // knows the renamed file for the copy, or forgets it.
            if (file.kept && placeEmpty(vaultPath, it->first)) {
                auto next = std::next(it);
                setAsideSyncedEntry(record, it);
                it = next;
                continue;
            }
            file.kept = false;
            file.removing = false;  // the removal did not land
            ++it;
            continue;
        }
        if (file.removing) {
            // This device's own removal landed: what stands there now, if
            // anything, is the user's to file again.
            it = record.files.erase(it);
            continue;
        }
        const std::string path = pathJoin(vaultPath, it->first);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            // A file in a folder this user may not look into is not gone;
            // one that is gone may have been moved by the user, and only the
            // next scan can find it under its new name: the scan forgets it.
            ++it;
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            auto next = std::next(it);
            setAsideSyncedEntry(record, it);
            it = next;
            continue;
        }
        if (file.kept) {
            ++it;
            continue;
        }
        auto local = hashLocalFile(path);
        if (!local && local.error() == Error::AccessDenied) {
            ++it;  // unreadable, not edited: judged again when it can be read
            continue;
        }
        if (!local || local->sha256 != file.plaintext_sha256) {
            // Edited since it was synced, or moved away and another file
            // put under its name: the scan files what stands here as new
            // work, and knows the copy should it find it elsewhere, unless
            // the record already holds the moved file as a document's.
            auto next = std::next(it);
            if ((local && backupFiledAsNew(record, it->first, file)) ||
                recordedStandingElsewhere(record, vaultPath, it->first, file.node))
                record.files.erase(it);
            else
                setAsideSyncedEntry(record, it);
            it = next;
            continue;
        }
        file.kept = true;
        logInfo("kept " + it->first + ": its document was removed or moved elsewhere");
        ++it;
    }
    for (const std::string& path : entriesLeftBehind(record, index, vaultPath)) record.files.erase(path);
    forgetSecondNamesGone(record, vaultPath);
    std::lock_guard guard(recordLock());
    return saveLockedIfChanged(env, record, stored);
}

bool noteShownBackAtCopy(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    using Entry = decltype(record.files)::iterator;
    std::vector<std::pair<Entry, Entry>> turned;  // the copy, the document's own entry
    for (auto copy = record.files.begin(); copy != record.files.end(); ++copy) {
        const SyncedFile& kept = copy->second;
        if (!kept.kept || kept.doc_id.empty()) continue;
        const DocEntry* doc = index.docs.find(kept.doc_id);
        if (doc == nullptr || doc->blob_hash != kept.blob_hash || syncedPath(doc->folder, doc->filename) != copy->first)
            continue;
        // The document's own entry, at one place alone, of the same version.
        const auto [count, ownPath] = ownEntriesElsewhere(record, copy->first, kept.doc_id);
        if (count != 1) continue;
        auto own = record.files.find(*ownPath);
        if (own->second.blob_hash != kept.blob_hash || !own->second.editing_blob.empty()) continue;
        if (!standsAsSynced(kept, pathJoin(vaultPath, copy->first))) continue;
        // The document's own file edited since is work still to file, never
        // a copy.
        Result<LocalFileHash> there = hashLocalFile(pathJoin(vaultPath, own->first));
        if (there ? there->sha256 != own->second.plaintext_sha256 : there.error() != Error::FileNotFound) continue;
        turned.emplace_back(copy, own);
    }
    for (auto [copy, own] : turned) {
        copy->second.kept = false;
        own->second.kept = true;
    }
    return !turned.empty();
}

namespace {

// Whether `found`, standing at `place`, is a file the record holds at
// another place, moved from there: by its node where birth times tell;
// where they do not, a file on the inode of an entry whose own place it
// has left, holding the bytes synced there, which the scan pairs with that
// entry's document as its move.
bool syncedFileMovedTo(const SyncedRecord& record, const std::string& vaultPath, const std::string& place,
                       FileNode found) {
    if (!found.known()) return false;
    if (recordedElsewhere(record, vaultPath, place, found)) return true;
    std::optional<std::string> bytes;
    for (const auto& [path, file] : record.files) {
        if (path == place || file.removing || file.filing || !file.node.known() || file.node.inode != found.inode ||
            sameness(file.node, found) != Sameness::unknown)
            continue;
        const FileNode atOwn = fileNodeAt(pathJoin(vaultPath, path));
        if (atOwn.known() && sameness(atOwn, found) != Sameness::other) continue;  // still there (a second name)
        if (!bytes) {
            Result<LocalFileHash> hashed = hashLocalFile(pathJoin(vaultPath, place));
            if (!hashed) return false;
            bytes = std::move(hashed->sha256);
        }
        if (*bytes == file.plaintext_sha256) return true;
    }
    return false;
}

bool heldAt(const VaultIndex& index, std::string_view id, const std::string& place) {
    const DocEntry* doc = index.docs.find(id);
    return doc != nullptr && syncedPath(doc->folder, doc->filename) == place;
}

}  // namespace

bool noteRenamedAlike(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath,
                      const VaultIndex* shown) {
    bool changed = false;
    // A move this device filed in a pass cut off before it noted it landed
    // where the index holds the document at the place moved to, or at a
    // third place while the file system shows the entry's file at the place
    // moved to. The entry goes there, as the pass would have noted it,
    // whatever the user has done with the file since; a later move of the
    // document elsewhere is another device's, which the pull brings.
    // Followed from the old place instead, the file would be taken for a
    // rename still to file, and that later move undone.
    std::vector<std::string> landed;
    for (auto& [path, file] : record.files) {
        if (file.moving_to.empty()) continue;
        const DocEntry* doc = file.doc_id.empty() ? nullptr : index.docs.find(file.doc_id);
        if (doc == nullptr) continue;
        const std::string at = syncedPath(doc->folder, doc->filename);
        if (at == path) continue;
        if (!file.kept && !file.removing && !file.filing && file.moving_to != path &&
            (at == file.moving_to ||
             sameness(file.node, fileNodeAt(pathJoin(vaultPath, file.moving_to))) == Sameness::same)) {
            landed.push_back(path);
            continue;
        }
        file.moving_to.clear();
        changed = true;
    }
    // All leave before any arrives: names swapped or rotated make one
    // move's destination another's source.
    std::vector<SyncedFile> arriving;
    for (const std::string& path : landed) {
        auto known = record.files.find(path);
        arriving.push_back(std::move(known->second));
        record.files.erase(known);
    }
    for (SyncedFile& file : arriving) {
        const std::string to = std::exchange(file.moving_to, {});
        putSyncedEntry(record, to, std::move(file));
        changed = true;
    }
    // A document arriving where another's entry stands whose file the user
    // deleted once that one's move was shown: that entry follows its own
    // document first, and the scan files the delete from there.
    const auto makeRoom = [&](const std::string& to) {
        if (std::optional<std::string> follows = followsShownMove(record, index, vaultPath, to))
            moveSyncedEntry(record, record.files.find(to), *follows, false);
    };
    // By document: only entries that know their document can follow it.
    std::unordered_map<std::string_view, const std::string*> placeOf;
    for (const auto& [path, file] : record.files)
        if (!file.doc_id.empty() && !file.kept && !file.removing && !file.filing && file.editing_blob.empty())
            placeOf.emplace(file.doc_id, &path);
    if (placeOf.empty()) return changed;
    // The record's place, the document's, and whether a new file stands at
    // the record's place (then only the very file, by its birth time, is
    // the document's file renamed).
    struct RenamedOn {
        std::string from;
        std::string to;
        bool savedInPlace = false;
    };
    std::vector<RenamedOn> renamedOn;
    for (const auto& entry : index.docs) {
        auto at = placeOf.find(entry.key);
        if (at == placeOf.end()) continue;
        const std::string from = *at->second;
        const std::string to = syncedPath(entry.value.folder, entry.value.filename);
        if (from == to) continue;
        // A copy kept at the document's place, moved there by the user or
        // left there, is not the document's file: the document follows its
        // own file only, which the walk below must find. Written there, it
        // would set the copy aside and leave the user's renamed file behind
        // as a copy of it, the user's rename undone.
        const bool onCopy =
            heldByCopy(record, vaultPath, to) || leftByMovedDocument(record, index, vaultPath, to, entry.key);
        if (!onCopy && placeTaken(record, index, vaultPath, to)) continue;
        auto known = record.files.find(from);
        if (known->second.blob_hash != entry.value.blob_hash) continue;
        // The synced file has left its place where nothing stands there now,
        // or another file the file system tells from it: the user's rename
        // of another file onto the freed name (names rotated) leaves this
        // document's file elsewhere all the same. A new file there, no
        // synced file moved onto the name, is the document's next version
        // (a save that replaced the file): the document stays at its place
        // unless its very file stands renamed.
        const std::string fromPath = pathJoin(vaultPath, from);
        struct stat status {};
        bool savedInPlace = false;
        if (::lstat(fromPath.c_str(), &status) == 0) {
            const FileNode standing = fileNodeAt(fromPath);
            if (!S_ISREG(status.st_mode) || sameness(known->second.node, standing) != Sameness::other) continue;
            savedInPlace = !syncedFileMovedTo(record, vaultPath, from, standing);
        } else if (errno != ENOENT) {
            continue;
        }
        if (onCopy) {
            if (known->second.node.known()) renamedOn.push_back({from, to, savedInPlace});
            continue;
        }
        const std::string local = pathJoin(vaultPath, to);
        const FileNode there = fileNodeAt(local);
        if (savedInPlace && there.known() && sameness(known->second.node, there) != Sameness::same) continue;
        // The synced file renamed here under another name than there (the
        // name empty, or taken by another synced document's file moved
        // onto it): the document follows it all the same, once the file
        // system shows the file standing in the vault folder. Written at
        // the new place, the document would leave the user's file behind as
        // a copy kept of it, and the user's rename undone.
        if (!there.known() || (sameness(known->second.node, there) == Sameness::other &&
                               syncedFileMovedTo(record, vaultPath, to, there))) {
            if (known->second.node.known()) renamedOn.push_back({from, to, savedInPlace});
            continue;
        }
        // The very file renamed, edited in place or not. Another file there,
        // while the synced one has left its place, is the user's file of
        // the document all the same: the renamed file saved over by a
        // replace, which no file system tells from a new file. Following the
        // document there, the record keeps the synced file's node: should
        // the scan find that file standing elsewhere after all (renamed
        // again, the name taken by a new file), the document follows it
        // there and the new file is filed as new. Only a file the record
        // holds elsewhere, moved there, stays its own: another document's,
        // even one moved elsewhere since, or a copy kept; and so does a copy
        // of such a file whose own has gone (moved by copy and delete), which
        // the scan pairs with its document by the bytes. Followed there, the
        // document would be noted on that file and the next scan, finding it
        // replaced, would file its removal, where this device's user only
        // deleted its old name before the move was shown.
        // Nor a file of other bytes where the device has not shown the move
        // yet (this pull is the first to see it): the same rename saved
        // over and a delete of the old name with a new file made at the new
        // one show the same, and nothing the user saw named that file the
        // document's. Read as the delete, made before the move was shown and
        // overtaken by it, as a pass that scans first reads it: the pull
        // keeps the new file as the user's work and writes the document.
        // Followed, the new file's text would be filed over the document's,
        // or, the file moved by copy before a scan, the document removed.
        switch (sameness(known->second.node, there)) {
            case Sameness::same: break;
            case Sameness::other: {
                if (recordedElsewhere(record, vaultPath, to, there)) continue;
                Result<LocalFileHash> hashed = hashLocalFile(local);
                if (hashed && copiedFromElsewhere(record, vaultPath, to, there, hashed->sha256, entry.key)) continue;
                if (shown != nullptr && !heldAt(*shown, entry.key, to) &&
                    (!hashed || hashed->sha256 != known->second.plaintext_sha256))
                    continue;
                break;
            }
            case Sameness::unknown: {
                Result<LocalFileHash> hashed = hashLocalFile(local);
                if (!hashed || hashed->sha256 != known->second.plaintext_sha256) continue;
                break;
            }
        }
        makeRoom(to);
        moveSyncedEntry(record, known, to, false);
        changed = true;
    }
    if (renamedOn.empty()) return changed;
    std::vector<FileNode> wanted;
    for (const RenamedOn& renamed : renamedOn) wanted.push_back(record.files.at(renamed.from).node);
    const std::unordered_map<std::uint64_t, std::string> standing = nodesInVault(vaultPath, wanted);
    // Those whose file the file system shows nowhere, by the document's id.
    std::vector<std::pair<const RenamedOn*, std::string>> nodeGone;
    for (const RenamedOn& renamed : renamedOn) {
        const auto& [from, to, savedInPlace] = renamed;
        auto known = record.files.find(from);
        if (known == record.files.end() ||
            (!heldByCopy(record, vaultPath, to) && !leftByMovedDocument(record, index, vaultPath, to, known->second.doc_id) &&
             placeTaken(record, index, vaultPath, to)))
            continue;
        auto found = standing.find(known->second.node.inode);
        if (found == standing.end()) {
            if (!savedInPlace) nodeGone.emplace_back(&renamed, known->second.doc_id);
            continue;
        }
        // Not the document's file renamed: the old version an editor keeps
        // beside the saved file (the saved file at the old place is the
        // document, edited), or a file the record holds at its own place
        // for another entry (that backup filed already). Without birth
        // times the node there cannot prove it that entry's file, nor this
        // one's: a file at its own recorded place is in place, and one file
        // is one document (a scan that read the old place as edited filed
        // the renamed file as new, its entry naming the node again; the
        // user's file set aside by a pull and filed as a conflict copy
        // holds this document's bytes on its node). Followed there, the
        // document would be noted where no file stands and the next scan
        // would remove it.
        const std::string foundAt = found->second.substr(vaultPath.size() + 1);
        if (isBackupOf(foundAt, from)) continue;
        // Nor one renamed there before another device moved the document on.
        if (renamedBeforeMovedOn(known->second, foundAt)) continue;
        if (savedInPlace && sameness(known->second.node, fileNodeAt(found->second)) != Sameness::same) continue;
        if (auto there = record.files.find(foundAt);
            there != record.files.end() &&
            sameness(there->second.node, fileNodeAt(found->second)) != Sameness::other)
            continue;
        // Only as it was synced: the next scan follows the document to its
        // file by the bytes too, and an edited file it files as new work,
        // the document it left removed. Not followed, the document is
        // written at its new place and the edited file stays the user's.
        Result<LocalFileHash> hashed = hashLocalFile(found->second);
        if (!hashed || hashed->sha256 != known->second.plaintext_sha256) continue;
        // Nor one standing on the place of another document of its bytes,
        // where no birth time tells it (renamed there by the user, its move
        // refused as this document had moved): the scan takes it for that
        // document's, and this one, noted where no file of it stands, would
        // be removed. Not followed, it is written at its new place.
        if (takenForDocumentThere(index, foundAt, known->second.doc_id, known->second.node,
                                  fileNodeAt(found->second), hashed->sha256))
            continue;
        // A copy kept there is set aside, its file standing where it was:
        // the next scan finds it there by its node and keeps it so.
        makeRoom(to);
        moveSyncedEntry(record, known, to, false);
        changed = true;
    }
    // Gone as a node, the synced file may stand as a copy no node claims:
    // moved by copy and delete (or saved by a replace, then renamed), it is
    // the document renamed here as elsewhere all the same, which the next
    // scan pairs with it by the bytes, as it would had the pull not come
    // first. Written at its new place, the document would leave that file
    // to be filed as new: its bytes twice, or, once another device deleted
    // the document, the delete undone. Only bytes one document wanted alone
    // tell which document a copy is.
    std::vector<std::pair<const RenamedOn*, std::string>> following;
    std::vector<WantedCopy> copies;
    std::map<std::string, int> wantedTimes;
    for (auto& [renamed, docId] : nodeGone) {
        auto known = record.files.find(renamed->from);
        const DocEntry* doc = index.docs.find(docId);
        if (known == record.files.end() || known->second.doc_id != docId || doc == nullptr) continue;
        copies.push_back(WantedCopy{known->second.plaintext_sha256, doc->size_bytes, renamed->to});
        ++wantedTimes[known->second.plaintext_sha256];
        following.emplace_back(renamed, std::move(docId));
    }
    const std::vector<bool> copied = copiedInVault(vaultPath, record, copies);
    for (std::size_t i = 0; i < following.size(); ++i) {
        if (!copied[i] || wantedTimes[copies[i].sha256] > 1) continue;
        const auto& [renamed, docId] = following[i];
        makeRoom(renamed->to);
        auto known = record.files.find(renamed->from);
        if (known == record.files.end() || known->second.doc_id != docId) continue;
        moveSyncedEntry(record, known, renamed->to, false);
        changed = true;
    }
    return changed;
}

}  // namespace ridaz
