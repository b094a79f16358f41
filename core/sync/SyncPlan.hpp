// Scanning the vault folder against the vault index into a plan of changes:
// new files, changed files, moved files and documents whose file is gone.
//
// The scan touches no network. Paths, folders and names are compared byte for
// byte, without case folding or normalisation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/foundation/Error.hpp"
#include "core/foundation/OrderedMap.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "core/sync/VaultFiles.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

struct SyncedRecord;

// The kinds of change, in plan order.
enum class PlanKind : std::uint8_t { NEW = 0, UPDATE = 1, MOVE = 2, REMOVE = 3 };

std::string_view planKindName(PlanKind kind);  // "NEW", "UPDATE", "MOVE", "REMOVE"

// One planned change of one file. For MOVE and REMOVE rows `folder`,
// `filename` and `path` name the document's place in the index; for NEW and
// UPDATE rows the local file's.
struct PlanRow {
    std::string folder;
    std::string filename;
    std::string to_folder;     // MOVE: the local file's folder
    std::string to_filename;   // MOVE: the local file's name
    std::string local_path;    // NEW, UPDATE: absolute path of the local file
    std::uint64_t size_bytes = 0;
    std::int64_t mtime_ms = 0;
    std::string path;          // the display path
    std::string to_path;       // MOVE: the local file's relative path
    PlanKind kind = PlanKind::NEW;
    // UPDATE, MOVE, REMOVE: the document the row means. Applying it to
    // whatever document stands at the path by then would edit, move or
    // remove another device's document; empty only in rows made by hand.
    std::string doc_id = {};
    // NEW, UPDATE, MOVE: the local file as the scan found it, for the
    // synced record; none in rows made by hand.
    FileNode node = {};
    // REMOVE: where the synced record held the document's file when the scan
    // found it deleted, when that is not the row's place (the index moved the
    // document since this device synced it); empty otherwise.
    std::string synced_at = {};
    // UPDATE, REMOVE: the blob the synced record held at the document's
    // place when the scan planned the row (for a REMOVE, at the place it
    // found emptied). An entry holding another by the time the row is
    // applied names a file a pull wrote there since (the plan was held while
    // another device changed the document), of which the row says nothing:
    // the user neither edited nor deleted it. Empty in rows made by hand.
    std::string synced_blob = {};
    friend bool operator==(const PlanRow&, const PlanRow&) = default;
};

// A copy this device keeps of a document that left its place (removed or
// moved elsewhere), found under a new name: the user moved it, and it stays
// a kept copy there rather than new work. Paths are relative to the vault.
struct KeptMove {
    std::string from;
    std::string to;
    std::string sha256;  // the content found, as the record holds it at `from`
    bool left = false;   // `from` is of the record's copies set aside, not of its files
    FileNode node = {};  // the file found
    friend bool operator==(const KeptMove&, const KeptMove&) = default;
};

// A file of the synced record, at a place no document holds, that the scan
// found neither there nor anywhere else: the user deleted it.
struct KeptGone {
    std::string path;
    std::string sha256;  // as the record holds it
    bool left = false;   // likewise
    friend bool operator==(const KeptGone&, const KeptGone&) = default;
};

// A synced file found at its place with the bytes the record holds for it,
// under a node the record does not hold for it.
struct NodeSeen {
    std::string path;
    std::string sha256;
    FileNode node;
    friend bool operator==(const NodeSeen&, const NodeSeen&) = default;
};

// A file found at a document's place with the document's bytes, which the
// record holds nothing for (filed elsewhere onto the same bytes here, not
// pulled yet): the record takes it for that document's file.
struct FoundAtPlace {
    std::string path;
    std::string doc_id;
    std::string blob_hash;
    std::string sha256;
    FileNode node;
    friend bool operator==(const FoundAtPlace&, const FoundAtPlace&) = default;
};

// A document this device synced at `from`, which the index now places at
// `to`, whose very file the scan found under a third name: renamed here while
// it was moved elsewhere (or by this device, in a pass cut off before it
// noted the move). The record follows the document to `to`, so that the
// plan's move of it from there is noted like any other.
struct FollowedMove {
    std::string from;
    std::string to;
    std::string doc_id;
    std::string blob_hash;  // as the record holds it at `from`
    // The document the record still holds at `to`, which left with the one
    // this move replaced there; empty when the record holds nothing there.
    std::string replacing = {};
    friend bool operator==(const FollowedMove&, const FollowedMove&) = default;
};

// The result of a scan: rows in plan order. It owns its strings and can
// outlive the index and the cache it was made from.
struct SyncPlan {
    std::vector<PlanRow> rows;
    std::vector<KeptMove> keptMoves;  // for the synced record, not for the server
    std::vector<KeptGone> keptGone;   // likewise
    // Synced files found at their places with their bytes, under a node the
    // record does not hold for them yet (a record from before nodes were
    // kept, or a save that replaced the file): for the record.
    std::vector<NodeSeen> nodesSeen;
    std::vector<FollowedMove> followed;  // likewise, noted before the rows
    std::vector<FoundAtPlace> foundAtPlace;  // likewise
};

// Notes the plan's kept copies at their new places in `record` (those set
// aside too), as long as
// the record still holds them where the scan found them gone (a copy moved
// onto a place the record still holds, a document this device is yet to
// remove there, waits at its old path), and forgets those the scan found
// deleted whose files are still gone from below `vaultPath`, or whose paths
// hold another file of the user's, of other bytes. Until a scan
// has looked for them, the record keeps them: a file renamed before the scan
// is still the copy this device keeps. Returns whether the record changed;
// noted again once the rows are filed, a copy that waited for a removal of
// this plan moves to its new place. The documents the plan followed are
// noted at their places in the index first, where the record still holds
// them as the scan found them. Files found at their documents' places are
// noted as those documents' files where the record still holds nothing
// there and the very file still stands there.
bool noteKeptMoves(SyncedRecord& record, const SyncPlan& plan, const std::string& vaultPath);

// What the cache remembers of one file. A rename keeps the time and the
// size, and so may a copy that keeps its times: only the same file (its
// inode) unchanged since (its change time) takes the remembered hash.
struct ScanCacheEntry {
    std::int64_t mtime_ms = 0;
    std::uint64_t size = 0;
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t inode = 0;
    std::int64_t ctime_ns = 0;
};

// Hashes of files seen by earlier scans, by relative path; kept between the
// auto-sync passes so an unchanged file is not read again. The passes keep
// synced.json as they last read it here too, so an unchanged one is not
// parsed again.
struct ScanHashCache {
    std::unordered_map<std::string, ScanCacheEntry, TransparentStringHash, std::equal_to<>> entries;
    StoredRecord record;
    // Files the auto-sync passes hold back to settle, by relative path,
    // with when the first pass held them (ms since 1970).
    std::unordered_map<std::string, std::int64_t> settling;
};

// Plan order: kind, then folder, then filename, as unsigned bytes.
bool comparePlanRows(const PlanRow& a, const PlanRow& b);

// Compares the folder at `vaultPath` (absolute) with the index. `cache` is
// read and updated when given; documents whose blob is in a non-empty `pull`
// set are waiting to be downloaded and are never planned for removal, nor are
// documents the pull cannot write here (a name the path rules refuse, a file,
// folder or link in the way). A file or folder whose name the path rules
// refuse is not filed, and a file that cannot be read gives no row and keeps
// its document from being planned for removal; each is named in a log line.
// A folder that cannot be listed is named the same way and its whole subtree
// is left out: its documents are neither removed nor taken as moved. Only a
// vault folder that cannot be opened or listed ends the scan.
// A file that `synced` records with its present content and whose path no
// document holds is this device's copy of a document removed or moved
// elsewhere: it is neither filed again nor taken as a move; found under
// another name (the user moved it, or its folder), it is a kept copy there
// too, listed in `keptMoves`; found at the place of a document synced there
// (the user replaced the document with it), it is a kept copy there and the
// document is planned for removal; found at the place of a document this
// device never synced there, it is a kept copy there, which the pull moves
// aside for the document. A file at a document's place that holds exactly
// the content of another document moved away, or of one whose own place
// holds the next file of a chain or cycle of renames, is that document
// moved there. So is a synced document's very file (its node) renamed onto
// the place of one whose own file this device had elsewhere, gone since the
// index moved it there: the user replaced it, and it is planned for
// removal. A missing document is the source of a move
// only when `synced` holds it at its place as it stands, or holds that
// document there at an earlier version (a pass cut off before it noted its
// own edit) and the file has its latest content; it pairs first
// with a new file of its own name. A document's folder is compared as the
// pull writes it ("a//b/" is "a/b"). A file at a
// document's path is an UPDATE of it only when `synced` holds that document
// there as it stands (its blob); any other file there (a copy kept of another
// document, a file made here, an edit of a version since replaced) gives no
// row: the pull keeps it as a conflict copy, which the next scan files, and
// places the document. A document whose file is missing is planned for
// removal only when `synced` holds it at its path as it stands, and not while
// its content stands at another document's place: a file this device never
// had there is still to be pulled. The record is
// required: without it every kept copy would be filed again and every
// document not yet pulled planned for removal.
// Where the record knows a synced file's node (FileIdentity.hpp), the node
// decides before the bytes: a file found elsewhere is a kept copy moved only
// where it is that very file, not a new one of the same bytes; a file at a
// synced document's place is another file, not an edit, where the synced
// file stands elsewhere as it was synced (the document moved, a new file
// took its name); a missing document whose file stands elsewhere as it
// was synced (on the place of another document of the same bytes) is not
// removed; a file that is one of the record's own (a kept copy renamed) is
// that file, never another document of its bytes moved there; and a missing
// document that the record holds at another place, as it stands, whose very
// file stands under a third name, is moved there (`followed`): the user
// renamed it while it moved elsewhere. A file standing where the record
// holds a file of its bytes gone since, which is the very file of a synced
// document moved away from its place, is that document moved there, not
// the record's file of the place. A file at a document's place with its
// bytes that the record holds nothing for is that document's file from now
// on (`foundAtPlace`), unless the record knows it as another of its files.
Result<SyncPlan> scanLocal(const std::string& vaultPath, const VaultIndex& index, ScanHashCache* cache,
                           const PullSet* pull, const SyncedRecord& synced);

}  // namespace ridaz
