// What this device last synced: every path of the vault folder that a pull
// wrote or an apply filed, with the blob and the content it had then.
//
// The server's index says what the vault holds now; only this record says
// whether a local file is this device's own unsynced work or a copy of a
// document that has since been removed or moved elsewhere. Kept per device
// as synced.json in the hidden settings folder, replaced whole on each write.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/VaultFiles.hpp"

namespace ridaz {

struct SyncedFile {
    std::string blob_hash;
    std::string plaintext_sha256;  // 64 lowercase hex digits
    // The document has left this path and the local copy was reported as
    // kept; it is reported once.
    bool kept = false;
    // The id of the document synced here; empty in records written before
    // ids were kept, whose entries are then judged by their blob alone.
    std::string doc_id = {};
    // This device is filing the removal of the document: set before the
    // upload, so that a pass cut off after it still tells this device's own
    // delete from one made elsewhere, and a file restored at the path is
    // filed again rather than taken for a kept copy.
    bool removing = false;
    // This device is filing a new document here under this blob: set before
    // the upload, so that after a pass cut off once the upload landed, the
    // document the index then shows here is known for this device's own (a
    // delete of the file is filed, not undone by the pull). Until the index
    // confirms the blob here, the entry stands for nothing else: the file
    // is still unfiled work, never a kept copy.
    bool filing = false;
    // This device is filing an edit of the document here under this blob,
    // of this content: set before the upload, beside the version the entry
    // still holds. A pass cut off once the upload landed leaves the index
    // showing the edit while the entry holds the version before it; the
    // next scan, finding this blob there, notes the edit as synced, so the
    // file is known for that document at its latest version (a delete of
    // it is filed, a removal made elsewhere leaves it kept). Trusted only
    // when an index holds exactly this blob at the place; empty when none.
    std::string editing_blob = {};
    std::string editing_sha256 = {};
    // This device is filing the move of the document synced here to this
    // place: set before the upload. A pass cut off once the upload landed
    // leaves the entry here while the index shows the document there, or,
    // once another device has moved it on, at a third place; the file
    // standing at this place is then the move this device filed, not a
    // rename of its user's still to file (see noteRenamedAlike). Empty
    // when none.
    std::string moving_to = {};
    // Where an index shown here held the document, moved there by another
    // device, while its file still stood here: the user saw that move, and a
    // delete of the file from then on is a delete of the document at its new
    // place (see noteDeletedBeforeShown). Empty when none.
    std::string move_shown_to = {};
    // Where the user's file of the document stood when its move there was
    // refused, another document standing at that name (filed elsewhere, not
    // pulled here yet), or the conflict name the pull set that file aside
    // under since: the file is still this document's. Where the file
    // system keeps no birth time its node cannot say so, and this does,
    // while a file of that inode stands there (see fileOfEntryAt). Empty
    // when none.
    std::string move_refused_to = {};
    // Where the user's file of the document stood when its move there was
    // refused, another device having moved the document elsewhere first:
    // the file is still this document's, and the next scan moves the
    // document on to it, edited or not. Where the file system keeps no
    // birth time its node cannot say so, and this does, while a file of
    // that inode stands there (see fileOfNodeAt). Kept as the pull follows
    // the document to its new place, which the file has not left. Empty
    // when none.
    std::string move_overtaken_to = {};
    // When an auto-sync pass first held back the removal or move of the
    // document synced here because its folder had just changed (ms since
    // 1970); 0 while none is held. The hold ends kHoldLimitMs later, once
    // kHoldPulls passes have found the folder busy: two saves far apart,
    // each seen by one pass, are not a folder that never settles.
    std::int64_t held_since_ms = 0;
    // How many passes have found that folder busy since; 1 in records
    // written before passes were counted.
    int held_passes = 1;
    // The file that holds it here, as the file system names it: a rename
    // keeps it, a copy or a new file gets another (see FileIdentity.hpp).
    // None in records written before it was kept, and until a scan or a
    // pull has seen the file.
    FileNode node = {};
    friend bool operator==(const SyncedFile&, const SyncedFile&) = default;
};

// The longest document id the record keeps: ids are made by clients of the
// service (16 hex digits here), and reading a far longer one would cost its
// whole size in memory several times over. A longer id is not written; the
// entry is then judged by its blob alone.
inline constexpr std::size_t kSyncedDocIdMax = 128;

// A blob a pull held back: when the hold began (ms since 1970), and how many
// pulls have found its place in the middle of a save since.
struct HeldBlob {
    std::int64_t since_ms = 0;
    int pulls = 1;
    friend bool operator==(const HeldBlob&, const HeldBlob&) = default;
};

struct SyncedRecord {
    std::map<std::string, SyncedFile, std::less<>> files;  // by path below the vault folder
    // Blobs a pull held back because their document's place was in the
    // middle of a save. The head moves on past them, so the next pull
    // fetches them by this list alone.
    std::map<std::string, HeldBlob, std::less<>> held;
    // Copies this device keeps whose files left these paths before a scan
    // saw where to: the user moved them, and a pull then wrote another
    // document there, or another file of the user's took the name. Kept
    // here, the next scan still knows the moved file for the copy and notes
    // it at its new place, or forgets it when it finds it nowhere.
    // One name may have seen several copies leave before a scan, each set
    // aside in turn: all are kept.
    std::multimap<std::string, SyncedFile, std::less<>> left;
    // The old inodes of synced files that a pull wrote anew while the user
    // had given them other names too (a second link, or the conflict copy
    // a pull set aside of one): the names left on such an inode are that
    // user's new files, as they were while they shared the synced file's
    // inode, never a copy that a move by copy and delete left of a document
    // of their bytes. Forgotten once the record holds the node at a place
    // (filed), or no file of it stands in the vault folder.
    std::vector<FileNode> second_names;
    friend bool operator==(const SyncedRecord&, const SyncedRecord&) = default;
};

std::string serializeSyncedRecord(const SyncedRecord& record);
// An entry that cannot be read is dropped with a log line and the others
// are kept; only a text that is no record at all fails.
Result<SyncedRecord> parseSyncedRecord(std::string_view text);

// The record of the device whose home `env` names. A missing file is an empty
// record; one that cannot be read or parsed is logged and taken as empty, so
// a damaged record costs extra conflict copies, never a blocked sync.
SyncedRecord readSyncedRecord(const Environment& env);

// synced.json as this process last read it: its bytes and the record they
// parse to, kept between auto-sync passes. A pass that finds the same bytes
// takes the record without parsing them again. `settled` says that the last
// settle found this very record stored as its own writer writes it, so a
// settle of an equal record over the same bytes has nothing to write and
// need not serialize it to know. `read` is the reading's own memory.
struct StoredRecord {
    bool known = false;
    bool settled = false;
    std::string text;
    SyncedRecord record;
    std::string read;
};

// readSyncedRecord, through what `stored` holds of the last read.
SyncedRecord readSyncedRecord(const Environment& env, StoredRecord& stored);

// Writes the whole record atomically (mode 0600), creating the settings
// folder when needed.
Status saveSyncedRecord(const Environment& env, const SyncedRecord& record);

// Reads the record, lets `edit` change it and writes it back when it changed.
Status updateSyncedRecord(const Environment& env, const std::function<void(SyncedRecord&)>& edit);

// Moves the entry at `from` (which must be in the record) to `to`, replacing
// what stood there, with its kept mark set to `kept`: the file it records has
// been moved there, by the user or by this device.
void moveSyncedEntry(SyncedRecord& record, std::map<std::string, SyncedFile, std::less<>>::iterator from,
                     const std::string& to, bool kept);

// Records `file` at `at`; an entry that stood there is set aside (see
// below), never lost: a scan that saw its file move on may still note it.
void putSyncedEntry(SyncedRecord& record, const std::string& at, SyncedFile file);

// Sets the entry at `at` aside in `left`: its file has left the path,
// unseen by a scan, and the path is about to be recorded as another file.
// One that stands for nothing yet (a removal or a filing under way) is
// simply dropped.
void setAsideSyncedEntry(SyncedRecord& record, std::map<std::string, SyncedFile, std::less<>>::iterator at);

// The copy set aside at `path` with the content `sha256`; end() when none.
std::multimap<std::string, SyncedFile, std::less<>>::iterator findSetAside(SyncedRecord& record, std::string_view path,
                                                                          std::string_view sha256);

// Notes as synced the edits this device was filing (editing_blob), and the
// new documents it was filing (filing), whose blob `index` holds at their
// places: the upload landed, though the pass was cut off before it noted
// them. Known for the document `index` shows there, the file stays this
// device's copy of it once another device removes or replaces it, rather
// than turning into unfiled work at the next pull. Returns whether the
// record changed.
bool noteLandedEdits(SyncedRecord& record, const VaultIndex& index);

// Notes as synced, at each place where the record holds the content of a
// document `index` no longer holds, the document `index` holds there with
// that very content: another device removed the one and filed the same
// bytes again (a restore). `index` is one this device shows, and only a
// file that still stands there with those bytes is noted: it is this
// device's copy of the document shown (a copy it kept of the removed one
// included), and a delete, rename or replacement of it
// from now on is its user's change of that document, not a file the pull
// must bring back. A file already gone or changed may have been changed
// before the restore was shown (a rename no scan has filed yet, say): that
// change is of the removed document, and the restore is another device's
// work, which the pull writes here. Returns whether the record changed.
bool noteRefiledHere(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// A file standing at the place of a document the record holds nowhere (this
// device never synced it: its own file of those bytes, a new file the apply
// found filed there already, or its file of a document that another device
// has moved elsewhere since), holding the document's very bytes, and no
// file the record holds elsewhere: this device's copy of the document, in
// step, which the scan leaves as it stands. The record holds it so, with its
// node, as the end of a pull would: renamed or deleted before a pull, it
// moves or removes the document, and is not filed as new work beside the
// document written back. Returns whether the record changed.
bool noteShownInStep(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// Forgets the entries of documents `index` holds at another place, moved
// there by another device, whose file the user had deleted (or replaced by
// another file the record holds) before any index shown here held the
// document there: the file system shows it nowhere in the vault folder, and
// the entry never noted that move shown (move_shown_to). Such a delete is of
// the old place, which the move overtook: the document stays, and the pull
// writes it at its new place. Kept, the entry would have the next scan file
// the delete as of the new place, as for a file deleted once the move was
// shown. An entry whose file stands still notes the move shown. One whose
// node the record never learnt is judged by its place and its bytes alone:
// nothing at its place, and no file of its bytes elsewhere. Returns whether
// the record changed.
bool noteDeletedBeforeShown(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// As an index is shown, before its user can act on what it shows: the
// record read, noteLandedEdits, noteRefiledHere, noteShownBackAtCopy,
// noteDeletedBeforeShown, noteShownInStep, noteRenamedAlike, and the
// record saved when it changed (a failed save is logged). No job that
// writes the record may run meanwhile.
void noteShownIndex(const Environment& env, const std::string& vaultPath, const VaultIndex& index);

// Whether the record holds the file at `path` as a copy this device keeps of
// a document that left the path, with the content `sha256`: never filed.
bool isKeptCopy(const SyncedRecord& record, std::string_view path, std::string_view sha256);

// Whether this device synced `doc` at `path` as it stands in the index now
// (its blob): only then is a different file there this device's edit of it,
// and a missing one its delete. A copy kept there beside the document's own
// file elsewhere is not that (keptBesideItsDocument).
bool syncedAsIs(const SyncedRecord& record, std::string_view path, const DocEntry& doc);

// The end of a pull: `record` is what the pull wrote into the vault folder
// over the record it started from, `index` the index it pulled. A document's
// file that holds the document's content but is not recorded as that
// document yet is recorded so (hashed once). A path that
// no document holds any more is dropped when its file has been edited;
// while its file is unchanged it stays, and the first time it is found so
// one log line names it as kept. One whose file is gone stays too: the user
// may have moved the file, and the next scan either finds it under its new
// name or forgets it (noteKeptMoves). The record is then saved when it
// differs from the stored one.
// With `stored`, what the last read left there spares the comparison.
// `removalsHeld` names the documents whose removal the pass that pulls left
// for a later pass (its scan found the file gone, moved nowhere): one the
// index no longer holds anywhere is gone on both sides, and its entry goes
// while no file stands at its place, rather than wait for a scan.
Status settleSyncedRecord(const Environment& env, const std::string& vaultPath, const VaultIndex& index,
                          SyncedRecord& record, StoredRecord* stored = nullptr,
                          std::span<const std::string> removalsHeld = {});

// A document the index shows back at the place of a copy this device keeps
// of it beside its own file elsewhere (keptBesideItsDocument), that very
// copy standing there still with the document's bytes, and its own file
// synced at the same version, unchanged or gone: the user sees the copy as
// the document from now on, as the pull will take it, so the record does,
// and the file elsewhere becomes the copy kept. A rename or a delete of
// either then means what the user saw. True when the record changed.
bool noteShownBackAtCopy(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// The same rename made here and elsewhere: a document this device synced at
// one place, as the index still holds it, whose file has left there
// (nothing stands there now, or another file the file system tells from
// it), while the index now holds it at another place where a file stands
// that the record holds nothing for. That file is this device's copy of the
// document renamed here as elsewhere, edited in place since or saved over:
// the record follows the document there, with the synced file's node, so
// that the scan still finds the document in that file should it stand
// elsewhere. Not where the file is one the record holds at another place,
// moved there (another document's, wherever that document has gone since,
// or a copy kept), nor, where the node cannot tell, where its bytes are not
// the synced ones. First, a move this device filed (moving_to) is noted as
// landed where the index holds the document at the place moved to, or at a
// third place while the file system shows the entry's file at the place
// moved to: the entry goes to that place, so a later move made elsewhere is
// pulled, not undone. Where the file renamed here stands under another name
// than there, the document follows it all the same, once the file system
// shows it standing in the vault folder, or, its node standing nowhere, a
// file of its very bytes that the record holds nowhere (moved by copy and
// delete), where no other document to follow wants those bytes. `shown` is
// the index the device shows, where `index` is newer (a pull's); null where
// `index` is the one shown. A file of other bytes at a place `shown` does
// not hold the document at is no file of it: the user was not shown the
// move.
// True when the record changed.
bool noteRenamedAlike(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath,
                      const VaultIndex* shown = nullptr);

}  // namespace ridaz
