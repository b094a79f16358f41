#include "core/sync/ApplyPlan.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <span>

#include "core/storage/FileBlob.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

namespace {

constexpr std::int64_t kMaxIdTime = std::int64_t{1} << 48;

// Whether `path` lies below `folder` followed by `name` (a document's file
// taken as a folder).
bool liesBelowFile(std::string_view path, std::string_view folder, std::string_view name) {
    std::size_t at = 0;
    if (!folder.empty()) {
        if (!path.starts_with(folder) || path.size() <= folder.size() || path[folder.size()] != '/') return false;
        at = folder.size() + 1;
    }
    path.remove_prefix(at);
    return path.size() > name.size() && path.starts_with(name) && path[name.size()] == '/';
}

// Whether a document placed at `folder`/`filename` and another document of
// the index could not both be files in one vault folder: one's file where
// the other needs a folder. Folders are compared as the pull lays them out.
bool collidesWithAnother(const VaultIndex& index, std::string_view folder, std::string_view filename,
                         std::string_view exceptId) {
    Result<std::string> normal = normaliseDocFolder(folder);
    std::string path = normal ? std::move(*normal) : std::string(folder);
    if (!path.empty()) path.push_back('/');
    path.append(filename);
    for (const auto& entry : index.docs) {
        if (entry.key == exceptId) continue;
        const DocEntry& doc = entry.value;
        std::string_view otherFolder = doc.folder;
        Result<std::string> otherNormal;
        if (otherFolder.find("//") != std::string_view::npos || otherFolder.ends_with('/')) {
            otherNormal = normaliseDocFolder(otherFolder);
            if (otherNormal) otherFolder = *otherNormal;
        }
        if (liesBelowFile(path, otherFolder, doc.filename)) return true;
        if (otherFolder == path || (otherFolder.starts_with(path) && otherFolder[path.size()] == '/')) return true;
    }
    return false;
}

// Whether `doc`'s blob is still to be pulled here. One this device wrote or
// filed at `path` itself is not, even while a pull that held another
// document back leaves it listed: the file there is that version or the
// user's edit of it.
bool isWaiting(const PullSet* waiting, const SyncedRecord& synced, const std::string& path, const DocEntry& doc) {
    if (waiting == nullptr || !waiting->contains(doc.blob_hash)) return false;
    auto known = synced.files.find(path);
    return known == synced.files.end() || known->second.blob_hash != doc.blob_hash;
}

// Whether this device's record holds something else at `path` than `doc` as
// it stands: another version, or another document that has since left the
// place. A row planned from that record would replace or remove a document
// this device never had there.
bool heldOtherwise(const SyncedRecord& synced, const std::string& path, const DocEntry& doc) {
    auto known = synced.files.find(path);
    return known != synced.files.end() && known->second.blob_hash != doc.blob_hash;
}

// Where the record holds the document a REMOVE row means: at the row's
// place, or, where the record holds another document there and this one
// (by its id, not as a kept copy) elsewhere, at that other place.
// The latter is a document the index moved since this device synced it,
// whose file the user deleted here: the scan plans its removal only where
// the file system shows that file gone, and names that place in the row.
// Asked three times for each row, and for every row of a folder renamed
// elsewhere and deleted here, it walks the record only for a row that does
// not name the place, or names one the record has let go since.
std::string removedPlace(const SyncedRecord& synced, const PlanRow& row) {
    std::string path = syncedPath(row.folder, row.filename);
    if (row.doc_id.empty()) return path;
    if (auto known = synced.files.find(path);
        known != synced.files.end() && (known->second.doc_id.empty() || known->second.doc_id == row.doc_id))
        return path;
    if (auto named = synced.files.find(row.synced_at); !row.synced_at.empty() && named != synced.files.end() &&
                                                        named->second.doc_id == row.doc_id && !named->second.kept &&
                                                        !named->second.filing)
        return row.synced_at;
    for (const auto& [place, file] : synced.files)
        if (file.doc_id == row.doc_id && !file.kept && !file.filing) return place;
    return path;
}

// The document at a row's place: the one the row means when it stands
// there, else the first there. The index may hold two documents at one
// place; the scan takes the later one, and a row of it must not be judged
// against the other.
std::optional<std::string> docAtPlace(const VaultIndex& index, const PlanRow& row) {
    if (!row.doc_id.empty()) {
        const DocEntry* meant = index.docs.find(row.doc_id);
        if (meant && meant->folder == row.folder && meant->filename == row.filename) return row.doc_id;
    }
    return findDocByPath(index, row.folder, row.filename);
}

Status prepareFile(Session& session, const VaultIndex& index, const PullSet* waiting, const SyncedRecord& synced,
                   PreparedRow& prepared) {
    const PlanRow& row = prepared.row;
    // readFileLimited refuses a file that reaches its limit, and a file of
    // exactly the largest size is allowed.
    const FileNode before = fileNodeAt(row.local_path);
    std::string bytes = RIDAZ_TRY(readFileLimited(row.local_path, kMaxFileBytes + 1));
    // The record learns the file these bytes came from, not the one the
    // scan saw: a plan applied late (held, or after a pull set the scanned
    // file aside) reads whatever stands at the place now, and an entry
    // naming the scanned file would take the user's next rename of this one
    // for a delete of the document and a new file.
    const FileNode read = fileNodeAt(row.local_path);
    // A new file the scan saw replaced since by a synced document's own
    // file, renamed onto its place: that file is the document moved, no new
    // work. Filed as new, the file would be two documents and the next scan
    // would remove the one it was; left to that scan, the move is filed.
    if (row.kind == PlanKind::NEW && sameness(row.node, read) == Sameness::other) {
        const std::string place = syncedPath(row.folder, row.filename);
        if (row.local_path.ends_with("/" + place)) {
            MovedDocuments moved =
                movedDocuments(synced, index, row.local_path.substr(0, row.local_path.size() - place.size() - 1));
            if (movedDocumentAt(moved, place, read)) return fail(Error::FileNotFound);
        }
    }
    // An edit the scan saw in one file, whose name a pull has since given to
    // another document's file (the user's file set aside after its move was
    // refused), or the user has given to a copy kept of a document removed
    // elsewhere: what stands there now is that document's own file, no edit
    // of this one. Filed, its bytes would overwrite this document, and the
    // record would hold one file as two documents.
    if (row.kind == PlanKind::UPDATE && !row.doc_id.empty() && sameness(row.node, read) == Sameness::other &&
        fileOfAnotherDocument(synced, row.doc_id, read))
        return fail(Error::NewerOnServer);
    prepared.row.node = sameness(before, read) == Sameness::same ? read : FileNode{};
    if (!prepared.row.node.known() && mayBeItsFile(before, read)) prepared.readUnborn = read;
    std::string plaintextSha256 = sha256Hex(bytes);
    // A new file the record has come to hold as a document since the scan
    // (a pass filed it while the plan was held, or a pull wrote the document
    // there after setting the scanned file aside), unchanged: that
    // document's own file, no new work. Filed again, it would bring back the
    // document should another device have removed it meanwhile. Where no
    // node can tell (no birth times), its place and bytes say so.
    if (row.kind == PlanKind::NEW) {
        auto known = synced.files.find(syncedPath(row.folder, row.filename));
        if (known != synced.files.end() && !known->second.filing && !known->second.removing &&
            known->second.plaintext_sha256 == plaintextSha256 &&
            sameness(known->second.node, read) != Sameness::other)
            return fail(Error::AlreadyExists);
    }
    std::optional<std::string> existingId = docAtPlace(index, row);
    if (row.kind == PlanKind::NEW && existingId) return fail(Error::AlreadyExists);
    if (row.kind == PlanKind::UPDATE && !existingId) return fail(Error::DoesNotExist);
    if (row.kind == PlanKind::NEW && collidesWithAnother(index, row.folder, row.filename, {}))
        return fail(Error::DestinationOccupied);

    std::optional<DocEntry> previous;
    if (row.kind == PlanKind::UPDATE) {
        // Another document moved or filed onto the place since the scan.
        if (!row.doc_id.empty() && *existingId != row.doc_id) return fail(Error::NewerOnServer);
        previous = findDocById(index.docs, *existingId);
        if (isWaiting(waiting, synced, syncedPath(row.folder, row.filename), *previous)) return fail(Error::NewerOnServer);
        if (previous->plaintext_sha256 == plaintextSha256) {
            // Nothing to upload or file; the record learns this file is synced.
            prepared.id = *existingId;
            prepared.syncedBlob = previous->blob_hash;
            prepared.syncedSha256 = std::move(plaintextSha256);
            return {};
        }
        if (heldOtherwise(synced, syncedPath(row.folder, row.filename), *previous)) return fail(Error::NewerOnServer);
    }

    auto plaintext = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    SealedFile sealed = RIDAZ_TRY(sealFileBlob(session.random, session.vaultKey, plaintext));
    std::string head = RIDAZ_TRY(putFileBlob(session.client, sealed));
    if (head.size() > kSyncHeadMaxSize) return fail(Error::InvalidResponse);

    const std::int64_t t = wallClockMs(session.clock);
    prepared.id = previous ? *existingId : RIDAZ_TRY(newDocId(session.random, t, index.docs));
    DocEntry& entry = prepared.entry;
    entry.filename = row.filename;
    entry.folder = row.folder;
    entry.blob_hash = sealed.blob_hash;
    entry.wrapped_key = sealed.wrapped_key;
    if (previous) entry.previous_id = previous->blob_hash;
    entry.size_bytes = bytes.size();
    entry.filed_at = t;
    entry.plaintext_sha256 = plaintextSha256;
    if (previous) {
        entry.description = previous->description;
        entry.tags = previous->tags;
        prepared.seenBlob = previous->blob_hash;
    }
    prepared.step = PreparedRow::Step::file;
    prepared.head = std::move(head);
    prepared.syncedBlob = sealed.blob_hash;
    prepared.syncedSha256 = std::move(plaintextSha256);
    return {};
}

Status prepareMove(const VaultIndex& index, const SyncedRecord& synced, const std::string& vaultPath,
                   PreparedRow& prepared) {
    const PlanRow& row = prepared.row;
    if (row.folder == row.to_folder && row.filename == row.to_filename) return {};
    const std::string to = syncedPath(row.to_folder, row.to_filename);
    // The file the scan saw at the destination has left it since: a plan
    // held while its user renamed the file on, or back. The move no longer
    // says where the document's file is; filed, it would leave the document
    // where no file of it stands, and once a pull has written the document
    // anew at its old place, the next scan would remove it and file that
    // file as new. The next scan decides.
    if (!vaultPath.empty() && !fileNodeAt(pathJoin(vaultPath, to)).known())
        return fail(Error::FileNotFound);
    // The same rename made on another device and filed first: the document
    // stands at the destination already, whatever has since come to its old
    // place. The move is done (checkMove), and the user's file is the
    // document there. Refused, the file would be noted as a copy, and once
    // renamed on the document would be written back beside it.
    if (const DocEntry* now = row.doc_id.empty() ? nullptr : index.docs.find(row.doc_id);
        now != nullptr && now->folder == row.to_folder && now->filename == row.to_filename) {
        prepared.id = row.doc_id;
        prepared.step = PreparedRow::Step::move;
        return {};
    }
    std::optional<std::string> id = docAtPlace(index, row);
    if (!id) return fail(Error::NotFound);
    // A plan made on an older index would move whatever document another
    // device has put on that place since.
    if (!row.doc_id.empty() && *id != row.doc_id) return fail(Error::NewerOnServer);
    // The plan waited, and a pull has since set the renamed file aside and
    // written the document back at its old place: the rename is no longer
    // there to file. The record stays as it is, and the next scan judges
    // both files.
    if (renameUndone(synced, vaultPath, row.doc_id, syncedPath(row.folder, row.filename), to, row.node))
        return fail(Error::FileNotFound);
    prepared.id = std::move(*id);
    prepared.step = PreparedRow::Step::move;
    return {};
}

// Whether `entry`, the record's entry at the place a row was planned for,
// holds another version than the scan saw there: a pull has written the
// document there since, and that file is none the row speaks of.
bool pulledSinceScan(const SyncedFile& entry, const PlanRow& row) {
    return !row.synced_blob.empty() && entry.blob_hash != row.synced_blob;
}

// Whether the record's entry at `path`, where a REMOVE row was planned
// because the scan found its file gone, names a file a pull has written
// there since: one standing there again, or another version than the scan
// found gone (the file may have been renamed since, and the next scan
// follows it by that entry).
bool writtenBackSinceScan(const SyncedRecord& synced, const std::string& vaultPath, const PlanRow& row,
                          const std::string& path) {
    if (auto known = synced.files.find(path); known != synced.files.end() && pulledSinceScan(known->second, row))
        return true;
    return !vaultPath.empty() && syncedFileStands(synced, vaultPath, path);
}

Status prepareRemove(const VaultIndex& index, const PullSet* waiting, const SyncedRecord& synced,
                     const std::string& vaultPath, PreparedRow& prepared) {
    const PlanRow& row = prepared.row;
    std::optional<std::string> id = docAtPlace(index, row);
    if (!id) return fail(Error::NotFound);
    if (!row.doc_id.empty() && *id != row.doc_id) return fail(Error::NewerOnServer);
    const DocEntry& doc = *index.docs.find(*id);
    const std::string path = removedPlace(synced, row);
    if (isWaiting(waiting, synced, path, doc) || heldOtherwise(synced, path, doc))
        return fail(Error::NewerOnServer);
    // The row was planned because the file the record held here was gone.
    // Where a pull has written the document back since (a plan held while
    // another device edited it), that file is no delete of the user's,
    // whatever the user did with it after, and the next scan judges it.
    if (writtenBackSinceScan(synced, vaultPath, row, path)) return fail(Error::NewerOnServer);
    std::string blob = doc.blob_hash;
    prepared.seenBlob = std::move(blob);
    prepared.id = std::move(*id);
    prepared.step = PreparedRow::Step::remove;
    return {};
}

// A NEW or UPDATE row on the index being edited.
Status takeFile(Session& session, VaultIndex& index, PreparedRow& prepared) {
    const DocEntry& entry = prepared.entry;
    // An upload whose reply was lost after the server stored it is answered
    // 409 when sent again; the index then already holds this very edit (its
    // blob was sealed under a key drawn for this row alone).
    if (const DocEntry* now = index.docs.find(prepared.id); now && now->blob_hash == entry.blob_hash) return {};
    if (prepared.row.kind == PlanKind::NEW) {
        // Another device may have filed a document at the same place, or
        // under the same id, while this upload waited; a new document takes
        // a fresh id then.
        if (findDocByPath(index, entry.folder, entry.filename)) return fail(Error::AlreadyExists);
        if (index.docs.contains(prepared.id))
            prepared.id = RIDAZ_TRY(newDocId(session.random, entry.filed_at, index.docs));
        if (collidesWithAnother(index, entry.folder, entry.filename, prepared.id))
            return fail(Error::DestinationOccupied);
        index.docs.put(prepared.id, entry);
        return {};
    }
    // An edit or a move another device filed meanwhile is not overwritten:
    // the pull brings it, keeping this file as a conflict copy. Its metadata
    // edits are kept.
    DocEntry updated = entry;
    if (const DocEntry* now = index.docs.find(prepared.id)) {
        if (now->blob_hash != prepared.seenBlob || now->folder != entry.folder || now->filename != entry.filename)
            return fail(Error::NewerOnServer);
        updated.description = now->description;
        updated.tags = now->tags;
    }
    index.docs.put(prepared.id, std::move(updated));
    return {};
}

// Whether the move still applies to the index being edited: its document
// stands at the row's place. `done` when the index shows it moved already
// (an upload of this edit that landed before its reply was lost).
Status checkMove(const VaultIndex& index, const PreparedRow& prepared, bool& done) {
    const PlanRow& row = prepared.row;
    done = false;
    const DocEntry* now = index.docs.find(prepared.id);
    if (now == nullptr || now->folder != row.folder || now->filename != row.filename) {
        if (now && now->folder == row.to_folder && now->filename == row.to_filename) {
            done = true;
            return {};
        }
        return fail(findDocByPath(index, row.folder, row.filename) ? Error::NewerOnServer : Error::NotFound);
    }
    if (collidesWithAnother(index, row.to_folder, row.to_filename, prepared.id))
        return fail(Error::DestinationOccupied);
    return {};
}

Status takeMove(VaultIndex& index, const PreparedRow& prepared) {
    bool done = false;
    RIDAZ_TRY(checkMove(index, prepared, done));
    if (done) return {};
    const PlanRow& row = prepared.row;
    return moveDoc(index, prepared.id, row.to_folder, row.to_filename, false);
}

// The move of the batch whose document holds `prepared`'s destination and
// is still to move away from it, if any.
PreparedRow* blockingMove(const VaultIndex& index, const PreparedRow& prepared, std::span<PreparedRow*> pending) {
    std::optional<std::string> holder = findDocByPath(index, prepared.row.to_folder, prepared.row.to_filename);
    if (!holder || *holder == prepared.id) return nullptr;
    for (PreparedRow* other : pending) {
        if (other == &prepared || other->id != *holder) continue;
        const DocEntry* doc = index.docs.find(other->id);
        if (doc && doc->folder == other->row.folder && doc->filename == other->row.filename) return other;
    }
    return nullptr;
}

// Takes the batch's moves after its other rows, so that a document removed
// by the batch has left the place another moves onto. Names rotated on one
// device make chains and cycles of moves: each move waits until the one
// that frees its destination is taken, and the moves of a cycle, each of
// whose destinations the next one frees, are taken at once. The index is
// uploaded once with all of them, so no device sees a place held twice.
void takeMoves(VaultIndex& index, std::span<PreparedRow*> moves) {
    std::vector<PreparedRow*> pending(moves.begin(), moves.end());
    while (!pending.empty()) {
        bool progressed = false;
        for (std::size_t i = 0; i < pending.size();) {
            PreparedRow* move = pending[i];
            if (blockingMove(index, *move, pending) != nullptr) {
                ++i;
                continue;
            }
            move->filed = takeMove(index, *move);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            progressed = true;
        }
        if (progressed || pending.empty()) continue;
        // Every move left waits on another: following what each waits on
        // from any of them comes round to a cycle.
        std::vector<PreparedRow*> path{pending.front()};
        for (;;) {
            PreparedRow* next = blockingMove(index, *path.back(), pending);
            auto seen = std::find(path.begin(), path.end(), next);
            if (seen != path.end()) {
                path.erase(path.begin(), seen);
                break;
            }
            path.push_back(next);
        }
        Status cycle = {};
        for (PreparedRow* move : path) {
            bool done = false;
            move->filed = checkMove(index, *move, done);
            if (!move->filed) cycle = move->filed;
        }
        for (PreparedRow* move : path) {
            if (cycle) {
                DocEntry* doc = index.docs.find(move->id);
                doc->folder = move->row.to_folder;
                doc->filename = move->row.to_filename;
            } else if (move->filed) {
                move->filed = fail(Error::DestinationOccupied);  // its destination's move was refused
            }
            std::erase(pending, move);
        }
    }
}

Status takeRemove(VaultIndex& index, const PreparedRow& prepared) {
    const DocEntry* now = index.docs.find(prepared.id);
    if (now == nullptr) return {};  // removed elsewhere already
    // Removing a version another device filed meanwhile would lose it.
    if (now->blob_hash != prepared.seenBlob) return fail(Error::NewerOnServer);
    index.docs.erase(prepared.id);
    return {};
}

Status takeRow(Session& session, VaultIndex& index, PreparedRow& prepared) {
    switch (prepared.step) {
        case PreparedRow::Step::none: return {};
        case PreparedRow::Step::file: return takeFile(session, index, prepared);
        case PreparedRow::Step::move: return takeMove(index, prepared);
        case PreparedRow::Step::remove: return takeRemove(index, prepared);
    }
    fatal("fileRows: unknown step");
}

}  // namespace

Result<std::string> newDocId(const RandomSource& random, std::int64_t t, const OrderedMap<DocEntry>& docs) {
    if (t < 0 || t >= kMaxIdTime) return fail(Error::InvalidData);
    for (int draw = 0; draw < kMaxDocIdDraws; ++draw) {
        std::array<std::uint8_t, 2> r{};
        RIDAZ_TRY(randomFill(random, r));
        const std::uint64_t value = static_cast<std::uint64_t>(t) << 16 | std::uint64_t{r[0]} << 8 | r[1];
        std::array<std::uint8_t, 8> bigEndian{};
        for (int i = 0; i < 8; ++i) bigEndian[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
        std::string id = hexEncode(bigEndian);
        if (!docs.contains(id)) return id;
    }
    return fail(Error::AlreadyExists);
}

Result<PreparedRow> prepareRow(Session& session, const PlanRow& row, const VaultIndex& index,
                               const SyncedRecord& synced, const PullSet* waiting, const std::string& vaultPath) {
    PreparedRow prepared;
    prepared.row = row;
    switch (row.kind) {
        case PlanKind::NEW:
        case PlanKind::UPDATE: RIDAZ_TRY(prepareFile(session, index, waiting, synced, prepared)); break;
        case PlanKind::MOVE: RIDAZ_TRY(prepareMove(index, synced, vaultPath, prepared)); break;
        case PlanKind::REMOVE: RIDAZ_TRY(prepareRemove(index, waiting, synced, vaultPath, prepared)); break;
    }
    return prepared;
}

Status fileRows(Session& session, FetchedIndex& current, std::span<PreparedRow> rows, std::int64_t editedAt) {
    bool anyStep = false;
    for (PreparedRow& row : rows) {
        row.filed = {};
        anyStep = anyStep || row.step != PreparedRow::Step::none;
    }
    if (!anyStep) return {};
    // When every row fails alone, the edit fails to end the loop without an
    // upload, and the rows keep their own errors.
    bool noneTaken = false;
    Status loop = runIndexEditLoop(session, current, editedAt, [&](VaultIndex& index) -> Status {
        std::optional<Error> firstError;
        bool taken = false;
        std::vector<PreparedRow*> moves;
        for (PreparedRow& row : rows) {
            if (row.step == PreparedRow::Step::none) continue;
            if (row.step == PreparedRow::Step::move) {
                moves.push_back(&row);
                continue;
            }
            row.filed = takeRow(session, index, row);
        }
        takeMoves(index, moves);
        for (PreparedRow& row : rows) {
            if (row.step == PreparedRow::Step::none) continue;
            if (row.filed) taken = true;
            else if (!firstError) firstError = row.filed.error();
        }
        noneTaken = !taken;
        if (noneTaken) return fail(*firstError);
        return {};
    });
    if (loop || noneTaken) return {};
    for (PreparedRow& row : rows)
        if (row.step != PreparedRow::Step::none && row.filed) row.filed = fail(loop.error());
    return loop;
}

namespace {

// A name a pull left on the old inode of a synced file (the conflict copy it
// set aside) is the user's file, and filed as a new document it is that
// document's: no longer a name left. Without birth times the entry keeps no
// node to forget it by, and kept, the name would refuse to pair with this
// very document by its bytes once the user renames it.
void forgetSecondNameFiled(SyncedRecord& record, const PreparedRow& prepared) {
    const bool born = prepared.row.node.known();
    const FileNode filed = born ? prepared.row.node : prepared.readUnborn;
    if (!filed.known()) return;
    std::erase_if(record.second_names, [&](FileNode name) {
        return born ? sameness(name, filed) == Sameness::same : mayBeItsFile(name, filed);
    });
}

// A file filed as a new document at `place` is that document's alone. Another
// entry may still name it that no longer stands at its own place: the old
// version an editor renamed aside as a backup, filed now, was the file of the
// document whose save that was, and where the edit could not be filed (the
// document moved or edited elsewhere meanwhile) its entry was never told.
// That entry takes the file standing at its place, the document's next
// version, as an edit filed would; left naming the backup, a later rename of
// the backup would be followed as that document's, and the backup's own
// document taken for deleted. A second name of the other entry's file (a
// hard link) leaves it standing at its place, and it keeps it. Without birth
// times the inode alone is asked: either the entry's file is the one filed,
// or it is gone and the one filed took its inode; in neither case does the
// inode name the entry's file any more.
void forgetFiledFileElsewhere(SyncedRecord& record, const PreparedRow& prepared, const std::string& place) {
    const PlanRow& row = prepared.row;
    const FileNode filed = row.node.known() ? row.node : prepared.readUnborn;
    if (!filed.known()) return;
    const std::string suffix = "/" + place;
    const bool inVault = row.local_path.ends_with(suffix);
    const std::string vaultPath = inVault ? row.local_path.substr(0, row.local_path.size() - suffix.size()) : "";
    const bool born = row.node.known();
    const auto isFile = [&](FileNode recorded, FileNode found) {
        return born ? sameness(recorded, found) == Sameness::same : mayBeItsFile(recorded, found);
    };
    forgetSecondNameFiled(record, prepared);
    // Whether the record holds `node` as the file of an entry other than
    // the one at `except`, or of a copy set aside: that file is that entry's
    // or that copy's, wherever it stands. A copy set aside at `except`
    // itself counts: a pull that followed a document onto the place of a
    // copy (its move pulled while the user renamed its file elsewhere) left
    // the copy's file standing there, another document's bytes, and taken
    // for this document's file the entry would ask every scan to remove the
    // document, which the standing file refuses.
    const auto anotherEntrys = [&](FileNode node, const std::string& except) {
        if (!node.known()) return false;
        return std::any_of(record.files.begin(), record.files.end(),
                           [&](const auto& entry) { return entry.first != except && isFile(entry.second.node, node); }) ||
               std::any_of(record.left.begin(), record.left.end(),
                           [&](const auto& entry) { return isFile(entry.second.node, node); });
    };
    for (auto& [path, file] : record.files) {
        if (path == place || file.kept || !isFile(file.node, filed)) continue;
        FileNode there = inVault ? fileNodeAt(pathJoin(vaultPath, path)) : FileNode{};
        if (isFile(file.node, there)) continue;
        // Another synced file renamed onto the place (a chain of renames) is
        // no save there: the document's file was renamed away first and
        // saved under its new name, where the backup was kept beside it,
        // and that saved file is the document's next version. Given the
        // file at its place, the entry would take the other document's file
        // for its own edit, and that document for deleted. So too where
        // nothing stands at the place (a renamed file saved with a backup
        // while its move waits): left with no file, the entry would have
        // none to follow to the new name, and the save would be new work.
        // Only a birth time shows the file filed to be the entry's very
        // file; without one, its inode may be one the entry's file freed.
        if ((born && !there.known()) || anotherEntrys(there, path)) {
            const std::string_view saved = backedUpName(place);
            const FileNode atSaved = inVault && !saved.empty() && saved != path
                                         ? fileNodeAt(pathJoin(vaultPath, std::string(saved)))
                                         : FileNode{};
            there = anotherEntrys(atSaved, path) ? FileNode{} : atSaved;
        }
        file.node = there;
    }
}

}  // namespace

void noteFiled(SyncedRecord& record, const PreparedRow& prepared) {
    const PlanRow& row = prepared.row;
    switch (row.kind) {
        case PlanKind::NEW:
        case PlanKind::UPDATE:
        {
            SyncedFile filed{prepared.syncedBlob, prepared.syncedSha256, false, prepared.id};
            filed.node = row.node;
            const std::string place = syncedPath(row.folder, row.filename);
            record.files.insert_or_assign(place, std::move(filed));
            if (row.kind == PlanKind::NEW) forgetFiledFileElsewhere(record, prepared, place);
            return;
        }
        case PlanKind::MOVE: noteFiledMoves(record, std::span<const PreparedRow>(&prepared, 1)); return;
        case PlanKind::REMOVE: record.files.erase(removedPlace(record, row)); return;
    }
}

void noteFiledMoves(SyncedRecord& record, std::span<const PreparedRow> rows) {
    // All entries leave their old places before any arrives: in a chain or
    // a cycle of renames one move's destination is another's source.
    std::vector<std::pair<std::string, SyncedFile>> arriving;
    for (const PreparedRow& prepared : rows) {
        const PlanRow& row = prepared.row;
        if (row.kind != PlanKind::MOVE || prepared.step == PreparedRow::Step::none || !prepared.filed) continue;
        // The file moved here is what was synced at its old place: the
        // entry there, or, where a pull wrote the document anew at that
        // place since the scan, the one it set aside for the very file the
        // row moved, wherever a scan has found that file since: as a copy
        // kept at the row's destination, it is the file the row moved.
        const std::string source = syncedPath(row.folder, row.filename);
        const std::string dest = syncedPath(row.to_folder, row.to_filename);
        auto from = record.files.find(source);
        if (from == record.files.end()) continue;
        SyncedFile file;
        const auto isRowsFile = [&](const SyncedFile& entry) {
            return sameness(entry.node, row.node) == Sameness::same;
        };
        auto [first, last] = record.left.equal_range(source);
        auto aside = last;
        auto keptThere = record.files.end();
        if (sameness(from->second.node, row.node) == Sameness::other) {
            aside = std::find_if(first, last, [&](const auto& entry) { return isRowsFile(entry.second); });
            keptThere = record.files.find(dest);
            if (keptThere != record.files.end() &&
                (keptThere == from || !keptThere->second.kept || keptThere->second.removing ||
                 !isRowsFile(keptThere->second)))
                keptThere = record.files.end();
        }
        if (aside != last) {
            file = std::move(aside->second);
            record.left.erase(aside);
        } else if (keptThere != record.files.end()) {
            file = std::move(keptThere->second);
            record.files.erase(keptThere);
        } else if (sameness(from->second.node, row.node) == Sameness::other && !row.doc_id.empty() &&
                   !from->second.doc_id.empty() && from->second.doc_id != row.doc_id) {
            // Another file of another document is noted at the old place
            // now: a pass filed this move while the plan was held, and the
            // file renamed onto the freed name since (a kept copy, say)
            // stays what it is.
            continue;
        } else {
            file = std::move(from->second);
            record.files.erase(from);
        }
        file.kept = false;
        file.filing = false;
        file.moving_to.clear();
        if (row.node.known()) file.node = row.node;
        arriving.emplace_back(dest, std::move(file));
    }
    for (auto& [to, file] : arriving) putSyncedEntry(record, to, std::move(file));
}

bool noteRemoving(SyncedRecord& record, const PreparedRow& prepared) {
    if (prepared.step != PreparedRow::Step::remove) return false;
    auto known = record.files.find(removedPlace(record, prepared.row));
    if (known == record.files.end() || known->second.removing) return false;
    known->second.removing = true;
    return true;
}

bool noteFiling(SyncedRecord& record, const PreparedRow& prepared) {
    if (prepared.step == PreparedRow::Step::move) {
        // Should the pass be cut off once the move landed, the file at the
        // destination is known for the move filed, not for a rename of the
        // user's still to file over whatever another device does next. Only
        // the entry of the very file moved: one the pull has written anew
        // at the old place since the scan stays as it is.
        const PlanRow& row = prepared.row;
        auto from = record.files.find(syncedPath(row.folder, row.filename));
        if (from == record.files.end() || from->second.kept || from->second.removing || from->second.filing ||
            (!row.doc_id.empty() && from->second.doc_id != row.doc_id) ||
            sameness(from->second.node, row.node) == Sameness::other)
            return false;
        std::string to = syncedPath(row.to_folder, row.to_filename);
        if (from->second.moving_to == to && (!row.node.known() || from->second.node == row.node)) return false;
        from->second.moving_to = std::move(to);
        if (row.node.known()) from->second.node = row.node;
        return true;
    }
    if (prepared.step != PreparedRow::Step::file) return false;
    if (prepared.row.kind == PlanKind::UPDATE) {
        // The entry keeps the version before the edit until the index shows
        // the edit there: an upload that never landed leaves it as it was.
        // A document moved and edited at once (saved, then its folder
        // renamed) has its entry at the old place still, its move noted
        // beside the edit.
        auto known = record.files.find(syncedPath(prepared.row.folder, prepared.row.filename));
        if (!prepared.row.doc_id.empty() &&
            (known == record.files.end() ||
             (!known->second.doc_id.empty() && known->second.doc_id != prepared.row.doc_id))) {
            auto moving = std::ranges::find_if(record.files, [&](const auto& entry) {
                const SyncedFile& file = entry.second;
                return file.doc_id == prepared.row.doc_id && !file.kept && !file.removing && !file.filing;
            });
            if (moving != record.files.end()) known = moving;
        }
        if (known == record.files.end() || known->second.removing || known->second.filing) return false;
        SyncedFile& file = known->second;
        // The file filed is the entry's from now on, landed or not: saved
        // anew as another file of the file system (written beside and
        // renamed over), and renamed before a cut-off pass's edit is
        // confirmed, it is followed, not taken for a new file of its bytes.
        const bool nodeNoted = !prepared.row.node.known() || file.node == prepared.row.node;
        if (nodeNoted && file.editing_blob == prepared.syncedBlob && file.editing_sha256 == prepared.syncedSha256)
            return false;
        file.editing_blob = prepared.syncedBlob;
        file.editing_sha256 = prepared.syncedSha256;
        if (prepared.row.node.known()) file.node = prepared.row.node;
        return true;
    }
    if (prepared.row.kind != PlanKind::NEW) return false;
    SyncedFile filing{prepared.syncedBlob, prepared.syncedSha256};
    filing.filing = true;
    // Should the pass be cut off, the filing is confirmed from the index
    // later: the file keeps its identity meanwhile, so a rename before that
    // scan is followed, not taken for a file of the same bytes.
    filing.node = prepared.row.node;
    // Nor is its file a name left on an old inode any more: should the
    // pass be cut off, the index shows the filing landed only later, and
    // without birth times neither that note nor the nodeless entry it
    // confirms could tell which name to forget. A filing refused leaves
    // the file unfiled work, filed again by the next scan.
    forgetSecondNameFiled(record, prepared);
    const std::string path = syncedPath(prepared.row.folder, prepared.row.filename);
    // No document stands here, so what the record holds is a copy this
    // device keeps whose file the user moved on, its note waiting for the
    // removal of the document at its new place: set aside, not lost.
    putSyncedEntry(record, path, std::move(filing));
    return true;
}

bool noteNotFiled(SyncedRecord& record, const PreparedRow& prepared) {
    if (prepared.step == PreparedRow::Step::move) {
        // A refused move may have left its entry at either end.
        const PlanRow& row = prepared.row;
        const std::string to = syncedPath(row.to_folder, row.to_filename);
        bool changed = false;
        for (const std::string& at : {syncedPath(row.folder, row.filename), to})
            if (auto known = record.files.find(at); known != record.files.end() && known->second.moving_to == to) {
                known->second.moving_to.clear();
                changed = true;
            }
        return changed;
    }
    if (prepared.step != PreparedRow::Step::file) return false;
    auto known = record.files.find(syncedPath(prepared.row.folder, prepared.row.filename));
    if (prepared.row.kind == PlanKind::UPDATE) {
        if (known == record.files.end() || known->second.editing_blob != prepared.syncedBlob) return false;
        known->second.editing_blob.clear();
        known->second.editing_sha256.clear();
        return true;
    }
    if (prepared.row.kind != PlanKind::NEW) return false;
    if (known == record.files.end() || !known->second.filing || known->second.blob_hash != prepared.syncedBlob)
        return false;
    record.files.erase(known);
    return true;
}

namespace {

// Whether the record's entry `entry` at the old place of the MOVE `row` is
// another file than the one the row moved, which a pull set aside there to
// write the document anew: the set-aside entry of the row's document is on
// the moved file's inode, and no birth time shows it another file.
bool rowsFileSetAside(const SyncedRecord& record, const PlanRow& row, const SyncedFile& entry) {
    if (sameness(entry.node, row.node) != Sameness::other) return false;
    auto [first, last] = record.left.equal_range(syncedPath(row.folder, row.filename));
    return std::any_of(first, last, [&](const auto& aside) {
        return aside.second.doc_id == row.doc_id && mayBeItsFile(aside.second.node, row.node);
    });
}

// A removal refused while the index holds its document at another place: the
// delete was of the old name, made before the move reached this device. The
// entry of the document's file there is what would take the document at its
// new place for deleted here (the scan's deletedFrom) once this device shows
// that place; it goes, and the pull writes the document there.
// So is a removal refused while the index holds a newer version of the
// document at its place (another device's edit, not pulled yet): the edit
// wins over the delete, and the pull writes that version there. The scan
// found the file synced there gone, with no file of its bytes anywhere to
// follow as a move: deleted. Kept, the entry would be set aside by the pull
// as a copy whose file left unseen, and the next scan would take any new
// file of those bytes (with no node to tell, nothing but the bytes) for
// that copy moved there, never filed.
// So, too, is a removal refused because the index holds the document
// nowhere (another device removed it first, and may have filed another
// document at its name): the delete the scan read is the removal that
// landed, and no file of the document is left here to keep.
bool noteRemovalOvertaken(SyncedRecord& record, const PlanRow& row, const VaultIndex* index) {
    if (index == nullptr || row.doc_id.empty()) return false;
    const DocEntry* now = index->docs.find(row.doc_id);
    const std::string place = syncedPath(row.folder, row.filename);
    const bool movedElsewhere = now != nullptr && syncedPath(now->folder, now->filename) != place;
    // Only the entry the scan found gone: one the record holds elsewhere
    // since (a pull wrote the document at its new place after an earlier
    // refusal of a removal held in a plan) names a file that stands, and one
    // a pull wrote at the place since names a file the user may have renamed
    // on, which the next scan follows by it.
    auto known = record.files.find(removedPlace(record, row));
    if (known != record.files.end() && known->first != place && known->first != row.synced_at) return false;
    if (known == record.files.end() || known->second.doc_id != row.doc_id || known->second.kept ||
        known->second.removing || known->second.filing || !known->second.editing_blob.empty() ||
        writtenBackSinceScan(record, {}, row, known->first))
        return false;
    if (now != nullptr && !movedElsewhere && (known->first != place || known->second.blob_hash == now->blob_hash))
        return false;
    record.files.erase(known);
    return true;
}

// A move refused because another document stands at the name the user gave
// the file (filed by another device, not pulled here yet): the document
// stays at its place on the server, and the user's file is still it. The
// entry learns that file, as it knows a renamed one: the pull then sets the
// file aside to write the other document at its name, rather than taking it
// for that document's file where the two hold the same bytes (a move by copy
// leaves a new file the entry never knew), and the next scan moves the
// document on to where the file stands then. It learns where the file
// stood too: without birth times a renamed file's node is the one the entry
// already held, which proves nothing, and that file, holding the other
// document's bytes at its place, would be taken for that document's.
bool noteMoveOntoAnother(SyncedRecord& record, const PlanRow& row, const VaultIndex* index) {
    if (index == nullptr || row.doc_id.empty() || !row.node.known()) return false;
    const std::string source = syncedPath(row.folder, row.filename);
    const DocEntry* now = index->docs.find(row.doc_id);
    if (now == nullptr || syncedPath(now->folder, now->filename) != source) return false;
    auto from = record.files.find(source);
    const std::string to = syncedPath(row.to_folder, row.to_filename);
    if (from == record.files.end() || from->second.doc_id != row.doc_id || from->second.kept ||
        from->second.removing || from->second.filing ||
        (from->second.node == row.node && from->second.move_refused_to == to))
        return false;
    from->second.node = row.node;
    from->second.move_refused_to = to;
    // The node is learned here now, not where an overtaken move left it.
    from->second.move_overtaken_to.clear();
    return true;
}

// An edit refused because another device removed the document meanwhile
// (whether or not another document was filed at its place since), or
// edited it there: the scan took the file at the place for the document's,
// saved anew (by a rename over it, or keeping the old file as a backup),
// and so it stays. The entry learns that file, as a filed edit would have
// taught it: the saved text is filed as new, or kept as a conflict copy
// beside the other device's version, and the old file moved aside (a
// backup) is the new file the scan found it to be, not this device's copy
// of the version it held, whose text would then reach no server.
//
// One refused because another device moved the document, where the file
// saved at the old place is another than the one synced there (a new file
// renamed over it, or one put there once the user had renamed or deleted
// the synced one): the move overtook what the user did at the old place,
// and the document stays where it was moved. The entry goes: its file is
// gone, and the move, already shown here, would let the next scan take
// that file's absence (the saved file renamed or deleted later) for a
// delete of the document at its new place. The saved file is new work, and
// the pull writes the document at its new place.
//
// Neither holds for an entry a pull has written since the scan (the plan
// held meanwhile): its file is the document as pulled, which the user never
// edited, and it stays this device's copy of the document wherever that
// goes. Dropped, the file would be filed as new work.
bool noteEditRefused(SyncedRecord& record, const PlanRow& row, const VaultIndex* index) {
    if (index == nullptr || row.doc_id.empty() || !row.node.known()) return false;
    auto known = record.files.find(syncedPath(row.folder, row.filename));
    if (known == record.files.end() || known->second.doc_id != row.doc_id || known->second.kept ||
        known->second.removing || known->second.filing || known->second.node == row.node ||
        pulledSinceScan(known->second, row))
        return false;
    if (const DocEntry* now = index->docs.find(row.doc_id);
        now != nullptr && (now->folder != row.folder || now->filename != row.filename)) {
        if (sameness(known->second.node, row.node) != Sameness::other || !known->second.editing_blob.empty() ||
            !known->second.moving_to.empty())
            return false;
        record.files.erase(known);
        return true;
    }
    known->second.node = row.node;
    return true;
}

}  // namespace

bool noteRefused(SyncedRecord& record, const PlanRow& row, const Status& result, const SyncedRecord* atStart,
                 const VaultIndex* index) {
    if (!result && row.kind == PlanKind::UPDATE &&
        (result.error() == Error::DoesNotExist || result.error() == Error::NewerOnServer))
        return noteEditRefused(record, row, index);
    if (result || (row.kind != PlanKind::MOVE && row.kind != PlanKind::REMOVE)) return false;
    if (row.kind == PlanKind::MOVE && result.error() == Error::DestinationOccupied)
        return noteMoveOntoAnother(record, row, index);
    if (result.error() != Error::NewerOnServer && result.error() != Error::NotFound) return false;
    if (row.kind == PlanKind::REMOVE) return noteRemovalOvertaken(record, row, index);
    const std::string source = syncedPath(row.folder, row.filename);
    auto ofRow = [&](const SyncedFile& file) {
        return row.doc_id.empty() || file.doc_id.empty() || file.doc_id == row.doc_id;
    };
    auto from = record.files.find(source);
    // The document moved elsewhere, not removed: the user's file is still
    // that document under the name the user gave it, no copy of it. The
    // entry stays synced at its old place, knowing the file, for the pull to
    // follow the document to its new place without writing it there again
    // (noteRenamedAlike) and the next scan to move it on to the user's name.
    // Kept at the user's name, the file would be left behind as a copy and
    // the document written back under the other device's name. It learns
    // that name too: without birth times the node alone proves nothing, and
    // the file, edited before the next scan, would pair with the document
    // neither by node nor by bytes, which would be removed as deleted.
    const DocEntry* now = index != nullptr && !row.doc_id.empty() ? index->docs.find(row.doc_id) : nullptr;
    const std::string nowAt = now != nullptr ? syncedPath(now->folder, now->filename) : std::string();
    const bool movedElsewhere =
        now != nullptr && nowAt != source && nowAt != syncedPath(row.to_folder, row.to_filename);
    if (movedElsewhere && from != record.files.end() && from->second.doc_id == row.doc_id &&
        !from->second.removing && !from->second.kept) {
        // Unless a pull has written the document anew at the old place since
        // the scan (the plan held meanwhile), setting the renamed file aside
        // there: the entry is then the file the pull wrote, no file of this
        // rename, and stays the document's as pulled, for the pull to follow
        // to the new place. Taught the renamed file, it would no longer know
        // the pulled one, which a new file the plan held for that name would
        // then file as new work: the document back at the name the other
        // device moved it away from.
        if (rowsFileSetAside(record, row, from->second)) return false;
        const std::string to = syncedPath(row.to_folder, row.to_filename);
        if (!row.node.known() || (from->second.node == row.node && from->second.move_overtaken_to == to))
            return false;
        from->second.node = row.node;
        from->second.move_overtaken_to = to;
        return true;
    }
    std::optional<SyncedFile> taken;
    if (from == record.files.end() || !ofRow(from->second)) {
        // A row filed earlier in the pass may have put another document at
        // the old place (moved or filed there once this one had left it),
        // taking the entry along: the copy is then what the record held
        // there when the pass began.
        if (atStart == nullptr) return false;
        auto then = atStart->files.find(source);
        if (then == atStart->files.end() || then->second.removing || row.doc_id.empty() ||
            then->second.doc_id != row.doc_id)
            return false;
        taken = then->second;
        // Moved elsewhere as it stands, the document is still the user's
        // file; its entry cannot wait at the old place, which the filed move
        // has taken, so it follows the document to its new place now, as the
        // pull would (noteRenamedAlike), knowing the user's file: the pull
        // does not write the document there again, and the next scan moves
        // it on to the user's name. Kept at that name instead, the file would
        // be left behind as a copy and the document written back.
        if (movedElsewhere && !taken->kept && taken->blob_hash == now->blob_hash && row.node.known() &&
            !record.files.contains(nowAt)) {
            // Its note set aside by that move names the same file.
            if (auto aside = findSetAside(record, source, taken->plaintext_sha256);
                aside != record.left.end() && aside->second.doc_id == taken->doc_id)
                record.left.erase(aside);
            taken->node = row.node;
            taken->filing = false;
            putSyncedEntry(record, nowAt, std::move(*taken));
            return true;
        }
    } else if (from->second.removing) {
        return false;
    }
    // The place may hold a document the user replaced with the moved file,
    // whose removal the plan files next; noted over it, the copy would make
    // that removal refused and the pull bring the document back. The entry
    // waits at its old place, where the scans after that removal find the
    // copy moved. So it does where the place's document waits there for the
    // pull to follow its own refused move. Of a document removed elsewhere,
    // the entry knows the moved file meanwhile: a pull writing another
    // document at its old place sets it aside as a copy, which the next scan
    // finds moved by its node alone, and a file moved by copy and delete
    // has a node of its own. Not knowing it, the scan filed the file as new,
    // undoing the delete.
    const std::string to = syncedPath(row.to_folder, row.to_filename);
    if (auto onto = record.files.find(to); onto != record.files.end() && !(onto->second.kept && !onto->second.removing)) {
        if (taken || index == nullptr || now != nullptr || !row.node.known() || from->second.node == row.node)
            return false;
        from->second.node = row.node;
        return true;
    }
    if (!taken) {
        if (row.node.known()) from->second.node = row.node;
        moveSyncedEntry(record, from, to, true);
        return true;
    }
    if (row.node.known()) taken->node = row.node;
    taken->kept = true;
    taken->filing = false;
    putSyncedEntry(record, to, std::move(*taken));
    return true;
}

Status saveSyncHeadOf(const Environment& env, const std::string& head) {
    return updateConfig(env, [&head](Config& config) -> Status {
        config.head = head;
        return {};
    });
}

Status applyPlan(Session& session, const Environment& env, const PlanRow& row, const PullSet* waiting,
                 SyncedRecord* synced) {
    FetchedIndex current = RIDAZ_TRY(fetchIndex(session.random, session.client, session.vaultKey));
    return applyPlanTo(session, env, row, current, waiting, synced);
}

Status applyPlanTo(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                   const PullSet* waiting, SyncedRecord* synced) {
    SyncedRecord stored;
    if (synced == nullptr) stored = readSyncedRecord(env);
    SyncedRecord& record = synced ? *synced : stored;
    auto note = [&](const std::function<bool(SyncedRecord&)>& edit) -> Status {
        if (!edit(record) || synced != nullptr) return {};
        return updateSyncedRecord(env, [&](SyncedRecord& kept) { edit(kept); });
    };
    Result<PreparedRow> ready = prepareRow(session, row, current.index, record, waiting);
    if (!ready) {
        RIDAZ_TRY(note(
            [&](SyncedRecord& r) { return noteRefused(r, row, fail(ready.error()), nullptr, &current.index); }));
        return fail(ready.error());
    }
    PreparedRow& prepared = *ready;
    if (prepared.head) RIDAZ_TRY(saveSyncHeadOf(env, *prepared.head));
    RIDAZ_TRY(note([&](SyncedRecord& r) {
        const bool removing = noteRemoving(r, prepared);
        const bool filing = noteFiling(r, prepared);
        return removing || filing;
    }));
    RIDAZ_TRY(fileRows(session, current, std::span<PreparedRow>(&prepared, 1), wallClockMs(session.clock)));
    if (!prepared.filed) {
        RIDAZ_TRY(note([&](SyncedRecord& r) {
            const bool refused = noteRefused(r, row, prepared.filed, nullptr, &current.index);
            const bool notFiled = noteNotFiled(r, prepared);
            return refused || notFiled;
        }));
        return prepared.filed;
    }
    return note([&](SyncedRecord& r) {
        noteFiled(r, prepared);
        return true;
    });
}

}  // namespace ridaz
