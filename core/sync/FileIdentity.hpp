// Which file of the vault folder is which synced file: the one rule that the
// scan, the pull and the synced record all ask.
//
// A place keeps its document unless the file standing there is known, by its
// node, to be another synced file (names swapped, a chain of renames, a kept
// copy moved there): a save that replaces the file, with or without a backup
// renamed aside, is the document's next version. A document follows its
// node only where its place was emptied or taken by another known file, and
// a node decides only with its birth time known on both sides. Bytes pair a
// missing document with a file no node claims: a move by copy and delete.
// A second name of a file (a hard link) is never a move: a file standing at
// its own recorded place is in place, whatever other names it has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct stat;
struct statx;

namespace ridaz {

struct DocEntry;
struct SyncedFile;
struct SyncedRecord;
struct VaultIndex;

// Where a file lies: its file system and its inode, with when the file was
// made (ns since 1970) where the file system keeps it, which tells a new
// file from an older one whose inode it took over; none (0) when unknown.
struct FileNode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t birth_ns = 0;
    bool known() const { return inode != 0; }
    friend bool operator==(const FileNode&, const FileNode&) = default;
};

// From the status of a file asked for with STATX_INO and STATX_BTIME.
FileNode fileNodeOf(const struct statx& status);

// Reads every node from now on as a file system that keeps no birth time
// does (NFS, ext4 with 128-byte inodes, many FUSE file systems), so that
// the tests can run the engine as it runs there on any disk. The program
// never calls it.
void hideBirthTimesForTests(bool hidden);

// The status the walk needs of a folder entry, not following a link:
// STATX_BASIC_STATS and the birth time.
int statEntry(int folderFd, const char* name, struct statx& status);

// The node of the file at `path`, not following a link; none when there is
// no regular file there.
FileNode fileNodeAt(const std::string& path);

enum class Sameness : std::uint8_t {
    same,     // one file: renamed, or edited in place
    other,    // two files, whatever they hold
    unknown,  // the nodes cannot tell; the bytes must
};

// The rule every part of the engine asks, before it compares any bytes.
// One file only with the birth time known on both sides: without it an
// inode proves nothing, as a file system that keeps none hands a freed inode
// to the next new file at once. Two inodes are always two files.
Sameness sameness(FileNode recorded, FileNode found);

// Whether `found` is the recorded file beyond doubt (sameness says same):
// renamed and edited since, it is still that file, whatever it holds.
// Without birth times, or on another file system, or after a save that
// replaced the file, the place and the bytes decide.
bool itsVeryFile(FileNode recorded, FileNode found);

// Whether the file the record holds at `place` stands there, by its node:
// edited in place or not, it is that file. False where the node cannot
// tell (the record keeps none, or the file lies on another file system).
bool syncedFileStands(const SyncedRecord& record, const std::string& vaultPath, const std::string& place);

// Whether a rename a held plan found, of the file `moved` from `from` to
// `to`, has been undone by a pull since the scan: the record holds the
// document `docId` at `from` by the node of another file, which the file
// system shows standing there (the document written back), and the file at
// `to` is another than the one renamed (the user's file set aside as a copy
// for a document pulled there). Filed, the move would record the document
// at `to` in a file that is not its own, and leave its file at `from`
// unrecorded, to be filed as new work.
bool renameUndone(const SyncedRecord& record, const std::string& vaultPath, std::string_view docId,
                  const std::string& from, const std::string& to, FileNode moved);

// Whether the record holds `found`, by its node, as the file of a document
// other than `docId`, wherever it stands: that file is the other document's,
// whatever name it has been given since. A copy kept of a document removed
// elsewhere counts: renamed onto another document's place, it is still that
// copy, no edit of the document whose file it replaced.
bool fileOfAnotherDocument(const SyncedRecord& record, std::string_view docId, FileNode found);

// The documents this device synced, as the index still holds them, whose
// files have left their places unseen by a scan: by the node of the file.
// One file is one document. Wherever the user moved such a file, it stays
// its document, whatever bytes it shares with another document it now
// stands on: the pull sets it aside to write that document, the record does
// not take it for that document, and the next scan files the move. Built
// at the first question; the record and the index must outlive it.
struct MovedDocuments {
    const SyncedRecord* record = nullptr;
    const VaultIndex* index = nullptr;
    std::string vaultPath;
    bool built = false;
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::string, FileNode>>> byInode;
    bool byDocBuilt = false;
    std::unordered_map<std::string, std::vector<std::pair<std::string, FileNode>>> byDoc;
};

MovedDocuments movedDocuments(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// Whether the file `found`, standing at `place`, is the file of a synced
// document moved away from its own place.
bool movedDocumentAt(MovedDocuments& moved, std::string_view place, FileNode found);

// Whether the file `found`, standing at `place`, where the index now holds
// the document `docId`, is another file than that document's own: the
// record holds the document at another place by the node of its file, and
// the file system shows that very file standing there still. The document
// was moved elsewhere onto this place, and the file here is one the user
// made (a copy, a download of the same bytes): new work, whatever bytes it
// holds, which the pull sets aside to write the document and the record
// does not take for it.
bool documentFileElsewhere(MovedDocuments& moved, std::string_view docId, std::string_view place, FileNode found);

// Whether the file `found`, standing at `place`, is a copy this device
// keeps (of a document removed or moved elsewhere) that the user moved
// here: the record holds it, by its node, as a copy kept at another place,
// and not at this one. Wherever it goes it stays that copy, never filed.
bool keptCopyMovedTo(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                     FileNode found);

// Whether `entry`, the record's entry at `place`, is a copy kept there of a
// document the record holds, not as a copy, at another place: that other
// file is this device's file of the document. Once the document is back at
// this place (another device moved it back, this device not having pulled
// that yet), the copy here does not stand for it: its file, wherever the
// user took it, is no move of the document, its delete no delete of it,
// and a file put at its name is not the document's.
bool keptBesideItsDocument(const SyncedRecord& record, std::string_view place, const SyncedFile& entry);

// A document the index shows back at the place of a copy this device keeps
// of it beside its own file elsewhere (keptBesideItsDocument), that very
// copy standing there still with the document's bytes, and its own file
// synced at the same version, unchanged or gone: the user sees the copy as
// the document from now on, as the pull will take it, so the record does,
// and the file elsewhere becomes the copy kept. A rename or a delete of
// either then means what the user saw. True when the record changed.
bool noteShownBackAtCopy(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// Of `documents` (id and entry) that a pull is to write, those this
// device's user deleted after the program showed another device's move of
// them: the index `shown` holds each where the pull would write it, as it
// stands; the record holds it so at another place, by the node of its file;
// the file system shows that node nowhere in the vault folder (every folder
// of it read); the old place holds nothing, or another file the record
// holds elsewhere, renamed onto it by the user; and the new place holds
// nothing, or the file of the document whose place it was until the move,
// which leaves it for another (names swapped), standing there as synced (an
// edit there is work the pull keeps as a copy to write the document over
// it). Written at its new
// place, such a document would come back under the user's delete, which
// the scan files as for a file deleted at its own place. A delete made
// before the move was shown is of the old place, which the move overtook:
// there the document comes back under its new name. By id, the place the
// record holds it at.
std::unordered_map<std::string, std::string> deletedWhileMoved(
    const SyncedRecord& record, const VaultIndex* shown, const std::string& vaultPath,
    const std::vector<std::pair<std::string_view, const DocEntry*>>& documents);

// The record's entries that a document left behind: the record holds the
// document, as the index holds it, at its place, and the entry at another
// place still names it, while nothing stands there and the file system shows
// the entry's file nowhere in the vault folder (every folder of it read).
// A file deleted here while another device moved its document leaves one,
// once a pull has written the document at its new place. It stands for no
// file: kept, a file the user puts at that name later with the same bytes
// would be taken for it, saved anew, and so for the document, never filed.
std::vector<std::string> entriesLeftBehind(const SyncedRecord& record, const VaultIndex& index,
                                           const std::string& vaultPath);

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
// shows it standing in the vault folder.
// True when the record changed.
bool noteRenamedAlike(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

}  // namespace ridaz
