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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// Whether `found` may be the recorded file as far as the file system can
// tell: the same inode, and no birth time showing it another. Without birth
// times that is all an inode says; it proves nothing on its own.
bool mayBeItsFile(FileNode recorded, FileNode found);

// Whether nothing at all stands at `place` of the vault folder.
bool placeEmpty(const std::string& vaultPath, const std::string& place);

// Whether `found`, standing at `place`, is the file whose node the record
// holds as `recorded`: its very file by the node, or, where no birth time
// tells, a file on that inode at `knownAt`, the place the record learned
// the node at. A new file handed the inode freed elsewhere stands at
// another place; one at that place is the file there still, or a save of
// it, which is the same document to its user.
bool fileOfNodeAt(FileNode recorded, std::string_view knownAt, std::string_view place, FileNode found);

// Whether `found`, standing at `place`, is the file of the synced `entry`,
// which the record holds at another place: its very file by the node, or,
// where no birth time tells, the file a move refused for another document
// at `place` found there (move_refused_to), on its inode still. The refusal
// alone saw that file paired with the entry before the index showed the
// other document at its name; the other document's bytes there prove
// nothing of it, and taken for that document's file, the entry's document
// would have none left and be removed.
bool fileOfEntryAt(const SyncedFile& entry, std::string_view place, FileNode found);

// Where, without birth times, the node of the entry's file tells that file
// at a place other than the entry's own (fileOfNodeAt): where its move was
// overtaken by another device's move of the document, else where its move
// was refused for another document at that name, or the conflict name the
// pull set that file aside under since. Empty where none.
std::string_view nodeKnownAt(const SyncedFile& entry);

// The pull has set aside the file standing at `place` on `standing` under
// the conflict name `copy`, to write another document there. Where that
// file is the one whose move onto `place` was refused (fileOfEntryAt), the
// entry learns where it stands now: the file is still that document's, and
// the next scan moves the document on to it, edited or not. Without birth
// times neither its node at the new name nor its edited bytes would tell
// it, and the document would be removed as deleted and the file filed anew.
void noteRefusedFileSetAside(SyncedRecord& record, std::string_view place, FileNode standing, const std::string& copy);

// Whether the entry's file, standing at `place`, was renamed there before
// its document moved on: the move there was refused for another document
// at that name (move_refused_to) while the document still stood at the
// entry's place on the server, so a move of it the index shows since
// reached the server after this rename was tried. That later move stands:
// the document does not follow the file, and the file stays a copy kept of
// it. Followed, the next scan would move the document back to the name
// this device's user chose first, the other user's later rename undone.
bool renamedBeforeMovedOn(const SyncedFile& entry, std::string_view place);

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
    // By inode: the entry's place, its node, and where a move of it was refused.
    struct Entry {
        std::string path;
        FileNode node;
        std::string refusedTo;
    };
    std::unordered_map<std::uint64_t, std::vector<Entry>> byInode;
    bool byDocBuilt = false;
    std::unordered_map<std::string, std::vector<std::pair<std::string, FileNode>>> byDoc;
};

MovedDocuments movedDocuments(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath);

// Whether the file `found`, standing at `place`, is the file of a synced
// document moved away from its own place.
bool movedDocumentAt(MovedDocuments& moved, std::string_view place, FileNode found);

// Whether the file `found`, standing with the bytes `sha256` at `place`,
// where the record holds nothing, may be the file of a synced document
// moved away from its own place where no birth time tells: on that
// document's inode, holding the very bytes it was synced with, while its
// own place holds no file of that inode. That the document the index holds
// at `place` has the same bytes makes it no file of that one: this device
// never had that document here, so the file is no version of it, and taken
// for it, the moved document would be left without a file and removed.
bool mayBeMovedDocumentAt(MovedDocuments& moved, std::string_view place, FileNode found, std::string_view sha256);

// Whether the file `found`, standing at `place`, where the index now holds
// the document `docId`, is another file than that document's own: the
// record holds the document at another place by the node of its file, and
// the file system shows that very file standing there still. The document
// was moved elsewhere onto this place, and the file here is one the user
// made (a copy, a download of the same bytes): new work, whatever bytes it
// holds, which the pull sets aside to write the document and the record
// does not take for it.
bool documentFileElsewhere(MovedDocuments& moved, std::string_view docId, std::string_view place, FileNode found);

// A file as the file system names it: the key of maps by node.
struct NodeKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const NodeKey&, const NodeKey&) = default;
};
struct NodeKeyHash {
    std::size_t operator()(const NodeKey& key) const {
        return std::hash<std::uint64_t>{}(key.inode) ^ (std::hash<std::uint64_t>{}(key.device) * 0x9e3779b97f4a7c15ULL);
    }
};
inline NodeKey nodeKey(FileNode node) { return NodeKey{node.device, node.inode}; }

// A regular file a walk of the vault folder found: where it stands, below
// the vault folder; its content's hash, null where it could not be read;
// and the file it is.
struct FoundFile {
    const std::string* relPath = nullptr;
    const std::string* sha256 = nullptr;
    FileNode node;
};

// The nodes the synced record holds for its files, those set aside too:
// a file found under one of them is that synced file.
using RecordedNodes = std::unordered_multimap<NodeKey, FileNode, NodeKeyHash>;
RecordedNodes recordedNodes(const SyncedRecord& record);
bool isRecorded(const RecordedNodes& nodes, FileNode node);

// The files a walk found, by the node the file system gives them. A file
// the record holds at the place where it stands is that place's, whatever
// other names it has: a second name (a hard link, a tool that merges
// duplicates) is never the file of another entry moved there, and the entry
// whose file it also is still stands, or is gone, at its own place.
struct FilesByNode {
    const SyncedRecord* record = nullptr;
    std::unordered_multimap<NodeKey, const FoundFile*, NodeKeyHash> files;
    // Where the walk found a file, whatever its node.
    std::unordered_set<std::string_view> places;

    // The file with `node`'s inode that may be the file of the entry at
    // `ownPlace`: the one standing there first, else one no other entry of
    // the record holds where it stands; null when none.
    const FoundFile* find(std::string_view ownPlace, FileNode node) const;
};

// An empty map for the files of a walk, which `addFoundFile` fills; the
// record and the files must outlive it.
FilesByNode filesByNode(const SyncedRecord& record, std::size_t expected);
void addFoundFile(FilesByNode& byNode, const FoundFile& file);

// The file found that the file system shows to be the one `entry`, the
// record's entry at `place`, records, holding the bytes it records; null
// when none.
const FoundFile* foundAsSynced(std::string_view place, const SyncedFile& entry, const FilesByNode& byNode);

// Whether the synced file `entry` at `place`, gone from there, stands
// elsewhere as it was synced.
bool standsElsewhere(std::string_view place, const SyncedFile& entry, const FilesByNode& byNode);

// Whether the synced file `entry`, gone from its place, stands where its
// move was refused for another document (fileOfEntryAt), as it was synced
// or edited there since: not deleted, but waiting for the pull to set it
// aside, edit and all, under a conflict name the document follows it to.
// Not once the record holds that file there as the other document's (a
// second name filed as a document of its own, whose file the pull
// followed there): one file is one document, and the entry's has none
// left. It says no more than that: where the place frees up meanwhile (a
// chain of renames whose head was refused, the head's document since
// removed), the file there pairs with its document by its bytes, as any
// file no node claims.
bool standsWhereMoveRefused(const SyncedFile& entry, const FilesByNode& byNode);

// The name of the file whose old version an editor keeps at `backup` as it
// saves with a backup (`name~`, or a numbered `name.~1~`): the old file
// renamed aside, the new text written to a new file at the name. Empty
// where `backup` is no such name.
std::string_view backedUpName(std::string_view backup);
// Whether `backup` is that name of the file `name`.
bool isBackupOf(std::string_view backup, std::string_view name);

// Whether `file`, standing at the place of `entry`, is another file than the
// one synced there, which stands elsewhere: renamed, and edited there or
// not, while a new file was started at its old name. Only where birth times
// tell the synced file from a new one that took its freed inode does a
// changed file count; else only one holding the synced bytes. A file renamed
// to its backup name (isBackupOf) is the old version an editor keeps as it
// saves (the old file renamed aside, the new text written to a
// new file at the name): the file at the name is the document's next
// version, and the backup a new file beside it. So is the very file at the
// backup name of another file standing, which had it as a second name.
bool movedElsewhere(const SyncedFile& entry, const FoundFile& file, const FilesByNode& byNode);

// Whether the file found, of node `found`, may be by its bytes what had the
// node `had` (a missing document's file, a copy kept): bytes pair a file no
// node claims. Not a file the file system shows to be another where
// `nodesDecide` (a copy kept is found again only in its very file: its bytes
// are no document's), nor one the record holds, by `recorded`, as another
// synced file, nor any but the very file where `hadOnly` (that file stands
// elsewhere as synced, and the document is that file's alone).
bool mayPairByBytes(FileNode had, FileNode found, bool nodesDecide, bool hadOnly, const RecordedNodes* recorded);

// Whether the file standing at `at` came there from `place` through names
// the user rotated: the file the record holds at `at` stands now where the
// record holds another file, which stands where the record holds a third,
// and so on, until one stands at `place` (two names swapped, or a cycle of
// renames through any number). Of two documents of one file (a second name
// filed as a document of its own), gone from both their places, it tells
// which one the user moved to `at`: the other's name was left to whatever
// took it, and its document is gone with it. A name shared by chance says
// less than that.
bool rotatedFrom(const FilesByNode& byNode, std::string_view at, std::string_view place);

// Whether `file` is another name of a file the walk found at a place the
// record holds on that node: two names of one inode at once are one file,
// whether or not the file system keeps birth times, so it is a second link
// of a recorded file, never a copy a move by copy and delete left. So is a
// name left on an inode the record notes among its second names.
bool linkOfRecordedFile(const FilesByNode& byNode, const FoundFile& file);

// The record's files by inode, copies set aside included, for asking many
// files found whether each is a synced file moved (syncedFileMovedUnborn).
using SyncedByInode =
    std::unordered_multimap<NodeKey, const std::pair<const std::string, SyncedFile>*, NodeKeyHash>;
SyncedByInode syncedByInode(const SyncedRecord& record);

// Whether `file`, where no birth time tells it from another, may be the file
// of an entry the record holds at another place (a copy set aside there
// too), moved here: on that entry's inode, holding the bytes it was synced
// with, while no file of that inode stands at the entry's place (as
// mayBeRecordedElsewhere asks, by the walk). Asked for a document that
// holds no node (a second name filed as a document of its own), a file
// beside which another name of the inode stands is no such move: the other
// name is the entry's file, moved with it, and this one the second name.
// It is no new file of its bytes, as a copy a move by copy and delete leaves
// is, on an inode of its own: by its bytes it may be only what had its inode
// (`had`), never another document of the same bytes moved by copy.
bool syncedFileMovedUnborn(const SyncedByInode& synced, const FilesByNode& byNode, const FoundFile& file,
                           FileNode had);

// The record's settled files, with a node, by their documents' ids: a
// document the record holds twice has none.
using SyncedById = std::unordered_map<std::string_view, const std::string*>;
SyncedById syncedById(const SyncedRecord& record);

// Whether a file standing where the record holds a file of its bytes is
// another one put there: the file of a synced document moved away from its
// own place (the user renamed it onto a name the record still holds for a
// file gone since). It is that document moved, not the file of the place, be
// that a copy kept or the place's own document.
bool replacedOnCopy(const SyncedRecord& record, const FoundFile& file, MovedDocuments& moved);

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

// This device's place of each document the record holds a file of (kept
// copies aside), by the document's id; null for an id held at two places,
// where no one place can be said to be its file's.
std::unordered_map<std::string_view, const std::string*> recordedPlaces(const SyncedRecord& record);

// Where in the vault folder those of `wanted` stand, by the file system's
// word alone: a walk of its folders, as the scan makes it (hidden entries
// and links left out), that reads no file. By inode, the file's full path;
// a file whose node cannot tell it from one wanted counts as standing.
// With `whole`, whether every folder could be read: a file in one that
// could not may stand there still.
std::unordered_map<std::uint64_t, std::string> nodesInVault(const std::string& vaultPath,
                                                            const std::vector<FileNode>& wanted,
                                                            bool* whole = nullptr);

// A synced file's bytes and size, looked for as a copy anywhere but at
// `apartFrom` (a path below the vault folder; empty for none).
struct WantedCopy {
    std::string sha256;
    std::uint64_t size = 0;
    std::string apartFrom;
};

// Which of `wanted` stand in the vault folder in a file the record holds
// nowhere, neither at its place nor by its node: a synced file moved by
// copy and delete (a file manager across file systems, a sync tool that
// removes the source) leaves such a file. Reads only files of a size
// wanted.
std::vector<bool> copiedInVault(const std::string& vaultPath, const SyncedRecord& record,
                                const std::vector<WantedCopy>& wanted);

// Whether the entry's very file stands at `at` as it was synced: the same
// node, holding the bytes the record holds.
bool standsAsSynced(const SyncedFile& file, const std::string& at);

// Forgets the copies set aside in `left` whose file is `found`, which the
// record now holds at a place as a document's file: one file is one
// document, and a copy's note would let a later scan take the file, moved
// on, for that copy, never filed. Without birth times the inode tells as
// much: a copy on it is this very file, or gone, as an inode names one
// file at a time.
void forgetCopiesLeftAs(SyncedRecord& record, FileNode found);

// Whether the file of the entry the record holds at `place`, gone from
// there, is the file the record holds at another place as a document's
// file, a file of that node standing there: the pull found it there (both
// users renamed the file alike) and took it for its document. It is no
// copy to know elsewhere: one file is one document. Without birth times
// the inode tells as much, while a file of it stands at that place: the
// entry's file is that very file, or gone.
bool recordedStandingElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                               FileNode node);

// Whether `found`, standing at `place`, is a file the record holds at
// another place, moved away from there: that entry's file still, a synced
// document's or a copy kept (only a copy kept, with `keptOnly`), wherever
// its document has gone since. One still standing at its own place too (a
// second link) has not moved.
bool recordedElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                       FileNode found, bool keptOnly = false);

// Whether `found`, standing at `place` with the bytes `sha256`, is a file
// the record holds at another place moved here by copy and delete: no node
// the record holds, it holds the very bytes another entry (of another
// document than `docId`) was synced with, while that entry's own file has
// left its place and stands nowhere in the vault folder. The scan pairs
// the two by their bytes, as a move; it is no file of `docId`'s saved over
// that name.
bool copiedFromElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                         FileNode found, std::string_view sha256, std::string_view docId);

// Whether `found`, standing at `place` with the bytes `sha256`, may be a
// file the record holds at another place, moved here, where the node
// cannot tell (no birth time): on that entry's inode, holding the very
// bytes it was synced with, while its own place holds no file of that
// inode. The scan pairs such a file with that entry by its bytes, as a
// move; it is no new file of those bytes. With `keptOnly`, only a copy
// kept counts.
bool mayBeRecordedElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                            FileNode found, std::string_view sha256, bool keptOnly = false);

// Whether the scan takes `found`, standing at `place` with the bytes
// `sha256`, for the file of the document other than `docId` that the index
// holds there with those very bytes, though the record names the node
// `recorded` for `docId`: a file of the bytes of its place's document is
// that document's, unless its birth time shows it to be the recorded file
// moved there.
bool takenForDocumentThere(const VaultIndex& index, std::string_view place, std::string_view docId,
                           FileNode recorded, FileNode found, std::string_view sha256);

// Whether the record holds a file at `place` that keeps a document arriving
// there out: a copy kept there only while its file stands there still, and
// not the removal this device filed of a document the index no longer holds,
// nor the entry of such a document whose file the user deleted here.
bool placeTaken(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath,
                const std::string& place);

// Whether the place is held only by a copy this device keeps there, its
// file standing there still.
bool heldByCopy(const SyncedRecord& record, const std::string& vaultPath, const std::string& place);

// Where the entry at `place` follows its document: an index shown here held
// the document's move to the place `index` holds it at while its file stood
// here (move_shown_to), and the user has deleted the file since (nothing
// stands here, or another file the record holds elsewhere renamed onto it,
// and the file is nowhere in the vault folder), a delete of the document at
// its new place, where nothing stands and the record holds nothing. Noted
// there, as the pull notes it, the scan files the removal from there. None
// otherwise.
std::optional<std::string> followsShownMove(const SyncedRecord& record, const VaultIndex& index,
                                            const std::string& vaultPath, const std::string& place);

// Whether the place is held by another document's entry (not `arriving`'s)
// whose document the index holds elsewhere now: that entry leaves the place
// in this very pull. One whose file the user deleted once that move was
// shown leaves it only where it follows its document (followsShownMove).
bool leftByMovedDocument(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath,
                         const std::string& place, std::string_view arriving);

// How many entries the record holds of document `docId` as its own file,
// no copy, at places other than `place`; and the path of the last of them.
std::pair<int, const std::string*> ownEntriesElsewhere(const SyncedRecord& record, std::string_view place,
                                                       std::string_view docId);

}  // namespace ridaz
