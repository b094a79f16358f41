// Three devices of one account doing what users do, in an order drawn from a
// fixed seed: files created (from a small pool of names, so that devices
// often pick the same one, and now and then with a content another device
// also wrote), copied, edited, saved by deleting and rewriting them with a
// pass in between (also while another device's newer version of the
// document, or its document of the name of a file this device never filed,
// waits to be pulled), deleted (often documents every device keeps), deleted and
// restored around an apply that may be cut off once its index upload
// reached the server, renamed, renamed onto names that other devices hold
// or onto a file they replace, folders renamed (also right after a copy was
// filed beside a file); the file another device just changed renamed the
// same way or elsewhere, deleted or edited before the two devices meet; an
// old version kept under another name and a new file started under the
// name, while another device renames its file of that name; the bytes of a
// document not pulled yet saved under another name after the application
// started again; documents filed by another client under a folder written
// with a trailing or doubled slash; a folder a program keeps changing (a
// file rewritten at every step) while documents of other devices arrive
// and are edited there; a rename followed by a pull before the scan that
// files it, after another device deleted or moved the document and filed a
// new one at its old name, or with a new file of the user's there; names
// rotated on one device in chains and cycles; a file renamed onto another
// of the same size and modification time; "Scan for Changes" with the plan
// applied at once or steps later, "Sync Now" and auto-sync passes, some of
// them with the reply to their index upload lost. Users also save as their
// programs do: by a temporary file renamed over the file (now and then with
// another file saved unchanged right after, whose new file may take the
// inode the first one freed), or keeping a backup by renaming the file to
// `name~` and writing a new `name` (Emacs, Vim with backup set); give a file
// a second name by a hard link, and then delete or save either name; and
// move a file or a folder by copying it and deleting the original (a move
// across file systems, rsync --remove-source-files), now and then copying a
// file twice. Every job runs on the index the
// device loaded when its last job ended, as the application does. In the
// auto-sync mode the devices only run auto-sync passes and the steps that
// bring them. With birth times hidden, the engine reads the vault as a file
// system that keeps none does, where an inode alone proves nothing.
//
// Every document gets a tag and a description of its own when it is first
// seen, so that its identity can be followed. A model of what each device
// meant judges the run:
// - lost: a version a device wrote that no device knowingly deleted or
//   replaced is not on the server at the end;
// - lacks, differs: after a final round of passes a document of the server
//   is missing on a device or has other bytes there;
// - delete undone: the content of a file a device deleted comes back into the
//   index under any name. Not counted: content a device wrote again after the
//   delete (a restore, a copy, a conflict copy kept of it moved by its
//   user), content also held by other documents (copies,
//   shared texts) or written again by another device since the deleting
//   one's last job (judged by the deleted document's id instead), the
//   content back as another document the index the deleting device had
//   loaded held it as (an old version another device's scan filed anew),
//   and the document itself under another name when another device's
//   rename of it (a move by copy and delete too, judged by the document's
//   id where other documents hold its bytes) reached the server before the
//   delete did (the name the deleting device's scan reads the delete at: a
//   file renamed and then deleted before any job filed the rename is a
//   delete of the document's old place, even where the other device chose
//   the same new name), or back at that name once a user (the deleting
//   device's too) moved it there after the rename had overtaken the delete;
// - rename undone: a file renamed away is back at its old name (not the
//   document itself where another device's user renamed it to that name
//   meanwhile, neither device having seen the other's rename, a pass that
//   held one back within the settle time having filed nothing of it: the
//   rename the server refused wins, whatever name it chose; nor where no scan
//   could tell that document from a copy of it; nor another document
//   filed from a file of those bytes another device's user put there; nor
//   the document the server held at that name when the file left it, onto
//   which the user had moved another document's file, the device never
//   having had its own; nor a name a file no job had filed stood at only
//   between two scans of the device: no scan found it there to take it for
//   the document there);
// - identity lost: a document no device deleted is gone (a file renamed
//   while edited, or edited after a rename no scan has filed yet, is
//   excused: no scan can pair the two). A delete made before another
//   device's move of the document was shown, which that move reached the
//   server before, is a delete of the old place, whichever job of the
//   deleting device comes next: the document stays where the move put it;
// - identity moved: a document stands at a name no device chose for it
//   (conflict names count as the name they were made from);
// - identity changed: a document's tag or description is not its own;
// - failed row filed: a job reports a row failed whose change it filed.
// The identity judgements are checked after every job. Where a device's
// scan cannot tell two documents of one content apart (a copy of it beside
// a moved or deleted one), their identities are not judged. What the users
// meant by the programs' habits: a save, however made, is an edit of the
// document at the name saved (a backup, a second name, a second copy are
// new documents of their bytes); a save or delete of one of two linked
// names is of that name's document alone, while a write in place through
// either changes both; a move by copy and delete is a move. A backup renamed
// on before any scan saw it is the document's file renamed, and the file
// saved at the name a new document: a rename followed by a new file at the
// old name shows the same, and that is how every scan reads it. Where no node
// can tell a file moved onto a document's expected place from that
// document's next version (a copy has a new inode, as has a file saved by
// a rename before it was moved; without birth times no inode proves
// anything), neither document's identity is judged; nor where
// the files stand as another history of these habits leaves them (a
// document's file moved to a backup name beside another file, a file synced
// under two names renamed, a synced file under two new names). What the
// file system shows alike counts alike: a backup of the very file a device
// synced is that file moved aside, which stays the device's copy of its
// document where the index its next scan runs on holds the document
// elsewhere, edited or no more (a scan whose plan is never applied is no
// such scan: the next one, on an index a pull may have changed, is), and
// is the document renamed where the saved file is gone by then, or stands
// at another document's place (copied on, where the copy leaves the
// place its device synced it at empty or takes that place itself, it is
// that file moved by copy and delete, read alike); a
// backup of a file never filed, of the bytes of a document whose file is
// gone from its place when the next scan runs, is that document moved by
// copy and delete, and, renamed onto the place the device synced its bytes
// at, that file unchanged; a
// second name no job has filed yet, its first name saved by a rename, is
// the document's file renamed (or the copy kept of a removed one, renamed)
// and the saved file a new one (so too a second name made of a copy kept
// under two names after one of them was saved by a rename: the file system
// shows the same), and so it is where a move by copy and delete took the
// first name away, the copy a new file of its bytes as much as the
// document moved there; a file moved by copy and delete whose
// document the index the device's next scan runs on holds no more (removed
// elsewhere, and no pull has taken the file away) is a new file of its
// bytes, as a copy the user made is; and a copy the user made of such a
// document's bytes, its file gone from its place, shows that file moved by
// copy and delete, which the scan keeps as the copy of the removed document.
// So it is where the index the scan runs on still holds the document and
// another device's removal of it reaches the server first, the move then
// refused (a second name of a copy of its synced bytes included, once the
// document's own file is gone and the copy's first name saved over).
// Without birth times, where no inode proves anything, a document whose
// file is gone from the place the scan's record holds it at, and whose own
// file no longer holds the bytes it synced, is moved to a file of exactly
// those bytes at a place the record holds for no document, however the user
// made that file: a move by copy and delete onto a freed inode shows the
// same, and the identity follows the bytes.
//
// RIDAZ_SYNC_RANDOM_SEEDS (a count of seeds) and RIDAZ_SYNC_RANDOM_STEPS
// (steps per run) make a longer run than the one every test run makes;
// RIDAZ_SYNC_RANDOM_FIRST moves the first mixed seed from 1000 (the auto
// seeds start 1000 above it, and the two modes with birth times hidden 2000
// and 3000 above), for seeds nobody has traced yet. The fixed seeds of every
// test run make the steps they were traced on, without the programs' habits. A
// seed makes the same steps, documents and ids every time, so that a failure
// can be run again and traced. With birth times hidden its findings may still
// differ between runs: whether the file system hands a freed node to the next
// new file depends on what else the machine writes meanwhile, and the node
// and the bytes are all the scan has there to tell a moved file from a new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "core/foundation/Sha256.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/sync/ApplyPlan.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/SettleTime.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

constexpr int kDevices = 3;
constexpr int kDefaultSteps = 150;
constexpr int kMaxFinalRounds = 8;
constexpr std::size_t kShownFindings = 30;
// 2100-01-01 00:00:00 UTC.
constexpr std::int64_t kRunStartMs = 4102444800000;

// The folders files are made in and renamed between; Incoming stays as it is.
const std::vector<std::string> kFolders = {"", "Docs", "Docs/Old", "Archive", "Papers"};
// Texts that several devices write on their own, so that one content stands
// under several names.
const std::vector<std::string> kSharedTexts = {"shared text one\n", "shared text two\n"};

struct RandomRun {
    unsigned seed = 0;
    bool autoOnly = false;  // every step a device takes is a file change or an auto-sync pass
    // The users also save with a backup, link, save by rename and move by
    // copy and delete. Off for the seeds traced before those habits, which
    // make the runs they were traced on.
    bool habits = true;
    bool birthTimesHidden = false;  // the engine reads the vault as a file system that keeps none
};

int stepsPerRun() {
    const char* steps = std::getenv("RIDAZ_SYNC_RANDOM_STEPS");
    return steps ? std::max(1, std::atoi(steps)) : kDefaultSteps;
}

// Fixed seeds in each mode; with RIDAZ_SYNC_RANDOM_SEEDS=n, n seeds in each
// mode. Auto seeds 2000, 2001 and 2007 each found a delete undone once the
// busy folders, rename chains and same-time renames joined the steps (a
// kept copy swapped with a document, a version moved away before the pull
// wrote its successor, a file moved away before a new one took its name);
// their scenarios stand in SyncTracedScenarioTest. Mixed seed 1027 renames
// a folder holding a document's file that the pull left in place (another
// device had moved the document onto a name this device's user had just
// taken), which the model must follow as the user's choice of name. In
// auto seed 4130 a device renames its kept copy after loading an index in
// which another device filed a document of the same bytes at that name: the
// model must follow the copy, not take it for that document. In auto seed
// 22137 a device edits a file, renames its folder and files it as a new
// document while the old one's removal is held (the folder is busy), then
// deletes it: the model must take the file for the new document, which the
// record holds there, not for the old one of the same inode. In mixed seed
// 21150 a device swaps a document's file with another's after another
// device moved the document, then renames the folder it stands in: the
// model must follow the very file the record still holds as the document
// at its old place, as the scan does, and take the folder's new name for
// the user's choice.
//
// A longer run has four modes, each on seeds of its own: mixed from
// RIDAZ_SYNC_RANDOM_FIRST, auto-only 1000 above, and both with birth times
// hidden 2000 and 3000 above; a test filter picks the modes to run.
std::vector<RandomRun> randomRuns() {
    std::vector<RandomRun> runs;
    if (const char* count = std::getenv("RIDAZ_SYNC_RANDOM_SEEDS")) {
        const int n = std::max(1, std::atoi(count));
        const char* first = std::getenv("RIDAZ_SYNC_RANDOM_FIRST");
        const int from = first ? std::max(0, std::atoi(first)) : 1000;
        for (int mode = 0; mode < 4; ++mode)
            for (int i = 0; i < n; ++i)
                runs.push_back(RandomRun{static_cast<unsigned>(from + mode * 1000 + i), mode % 2 == 1, true, mode >= 2});
        return runs;
    }
    for (unsigned seed : {1000u, 1002u, 1004u, 1027u, 21150u}) runs.push_back(RandomRun{seed, false, false, false});
    for (unsigned seed : {2000u, 2001u, 2002u, 2004u, 2006u, 2007u, 4130u, 22137u})
        runs.push_back(RandomRun{seed, true, false, false});
    return runs;
}

std::string runName(const RandomRun& run) {
    return std::string(run.autoOnly ? "auto" : "mixed") + (run.birthTimesHidden ? "_unborn" : "") +
           (run.habits ? "" : "_older_steps") + "_" + std::to_string(run.seed);
}

// Whether the file at `rel` (`local` on disk) is the very file the device
// synced as document `id`, by where it lies on disk: synced at the
// document's place as it stands, or at `rel` itself while the device has
// not followed the document's move elsewhere (its new place held a file of
// the user's, so the pull left this one where it was), or at a third place
// the record still holds the document at: the device synced it there,
// another device moved it since, and this device's user renamed the file
// on (a swap of two names, which leaves no place empty to follow). Its scan
// follows that very file wherever it stands. Not a file the record holds
// at `rel` itself as another document: one file is one document, and a
// scan that filed it there as new (renamed while edited, its old
// document's removal still held) has said which.
bool isSyncedFileOf(const SyncedRecord& synced, const std::string& id, const DocEntry& doc, const std::string& rel,
                    const std::string& local) {
    const FileNode node = fileNodeAt(local);
    if (auto here = synced.files.find(rel); here != synced.files.end() && !here->second.removing &&
                                            !here->second.doc_id.empty() && here->second.doc_id != id &&
                                            sameness(here->second.node, node) == Sameness::same)
        return false;
    auto syncedAs = [&](const std::string& at, bool byId) {
        auto known = synced.files.find(at);
        return known != synced.files.end() && known->second.blob_hash == doc.blob_hash &&
               (!byId || (known->second.doc_id == id && !known->second.kept)) &&
               sameness(known->second.node, node) == Sameness::same;
    };
    if (syncedAs(syncedPath(doc.folder, doc.filename), false) || syncedAs(rel, true)) return true;
    return std::any_of(synced.files.begin(), synced.files.end(), [&](const auto& entry) {
        const SyncedFile& file = entry.second;
        return file.doc_id == id && !file.kept && !file.removing && file.blob_hash == doc.blob_hash &&
               sameness(file.node, node) == Sameness::same;
    });
}

// Whether the record holds document `id` synced at `rel` in the version
// the index holds, whatever file stands there now.
bool syncedThereAsIs(const SyncedRecord& synced, const std::string& id, const DocEntry& doc, const std::string& rel) {
    auto known = synced.files.find(rel);
    return known != synced.files.end() && known->second.doc_id == id && !known->second.kept &&
           !known->second.removing && known->second.blob_hash == doc.blob_hash;
}

// Whether the file at `local`, holding content `hash`, is the very file of
// document `id` whose move this device planned and held (its folder busy,
// or the rename not yet settled) while another device's edit of the
// document reached the index: the record still holds the document at its
// old place with the bytes synced there, and the file renamed is that node
// with those bytes. The scan pairs the document by them and files the move;
// the edit follows the file to its new name.
bool heldMoveOf(const SyncedRecord& synced, const std::string& id, const std::string& hash, const std::string& local) {
    const FileNode node = fileNodeAt(local);
    return std::any_of(synced.files.begin(), synced.files.end(), [&](const auto& entry) {
        const SyncedFile& file = entry.second;
        return file.doc_id == id && !file.kept && !file.removing && file.held_since_ms != 0 &&
               file.plaintext_sha256 == hash && sameness(file.node, node) == Sameness::same;
    });
}

// A document as the model follows it.
struct Identity {
    std::string tag;              // its own tag; its description is "doc " and the tag
    std::set<std::string> names;  // names devices chose for it, conflict suffixes taken off
    std::string filedAs;          // the name the server first held it under
    std::set<std::pair<std::string, int>> movedBy;  // of those, the ones a device's user moved it to, and the device
    std::map<std::pair<std::string, int>, int> movedAt;  // of those, the tick of the device's last move there
    bool deleted = false;         // a device deleted its file knowingly (see deletedForGood)
    bool removalFiled = false;    // a pass filed its removal as the file stood, away for a save
    bool untrackable = false;     // renamed while edited, or edited before the rename was filed
    bool ambiguous = false;       // a scan could not tell it from another document of its content
    std::string goneAfter;        // the step after which the server no longer held it
};

// A file a device deleted knowingly.
struct Deletion {
    int device = 0;
    std::string path;
    // Where the device's scan reads the delete: the document's place in the
    // index it loaded, when its user renamed the file and deleted it before
    // any job filed the rename; `path` otherwise.
    std::string filedAt;
    std::string hash;
    std::string id;  // the document the device had there; empty when none or when ambiguous
    std::string shownId;  // the document the device showed there, ambiguous or not
    // The index the device had loaded held that document at `filedAt`: the
    // delete was made before any move of it elsewhere was shown here.
    bool shownThere = false;
    // When the job that landed the delete began, the server held that
    // document at another place than `filedAt` (a conflict name made of it
    // is that place still): another device's move of it overtook the
    // delete, which is a delete of the old place only, and the document
    // stays where the move put it, whichever job came first.
    bool movedFirst = false;
    std::string heldAt;  // where the server held that document then
    int tick = 0;
    std::string step;        // as the trace names it
    bool ambiguous = false;  // the device held the content elsewhere too
    bool landed = false;     // a scan of the device after the delete filed its removal
    bool overtaken = false;  // before that, the server held the content only under other names
    bool unseenRewrite = false;  // another device wrote the content again since this one's last job
    bool linked = false;  // other names of the file stood as documents of their own
    // Documents other than the one the device showed at the file that the
    // index it had loaded held these bytes as: content also held by another
    // document, which coming back as that document is no delete undone.
    std::set<std::string> heldBy;
    // The server held no document of the content when the device deleted
    // its file, and a device had written the content anew since the server
    // last held it (a restore after a removal of its own): the device
    // deleted a stale copy, and that restore, filed later under an id of
    // its own, is the other device's work, not the deleted document back.
    bool restoredElsewhere = false;
    // Once overtaken, a device's user moved a file of the content back onto
    // `filedAt`: the document stands there by that user's choice, the delete
    // having left it under its other name. The deleting device's own user
    // counts too: the document came back to it under the other name, and
    // moving it to its old place is a choice made after the delete. So is
    // another device's move back made before the delete was filed.
    bool movedBackElsewhere = false;
    // Devices whose users had renamed the deleted document to `filedAt`
    // themselves, no scan of theirs having seen that yet. Once another
    // device's move overtakes the delete, such a rename, filed later, wins
    // as the later of two renames does: the document stands at that name by
    // that user's choice, made before the delete. A pull alone ("Sync Now")
    // between the rename and the delete walks no folder and files nothing
    // of it: the rename is still to reach the server.
    std::set<int> renamedThereMeanwhile;
};

// A file a device renamed away from `path`.
struct Gone {
    std::string path;
    std::string hash;
    int device = 0;
    std::string id;  // the document the device showed at `path`; empty when none
    // Devices whose users had moved that document to `path` themselves, with
    // no job of theirs since: two renames of one document that neither
    // device saw the other make.
    std::set<int> renamedThereMeanwhile;
    // Another document the index the device had loaded (or else the server)
    // held at `path` when the file left it, one the device never synced a
    // file of: its user had moved the file onto that document's name (a move
    // the server refused, or one no job of the device saw).
    std::string standing;
};

// A backup of the file a device synced as document `id` at `place` with
// the blob `blob` (none: of a file never filed, whose bytes are those of a
// document whose file may be gone by the next scan): the old bytes, `hash`,
// under the backup's name, the new text saved at `saved`. `byBytes`: no
// node tells the backup for that file, only its bytes and its recorded
// place standing empty.
// `atHeldScan`: judged by a scan whose plan is held, which the apply of
// that plan files as judged; a later scan judges it again.
struct BackupOfSynced {
    std::string hash;
    std::string id;
    std::string place;
    std::string blob;
    std::string saved;
    bool byBytes = false;
    bool atHeldScan = false;
};

struct Model {
    std::map<std::string, std::string> required;  // content hash -> content no device knowingly dropped
    std::vector<Gone> gone;
    std::map<std::pair<std::string, std::string>, std::set<int>> writers;  // (path, content hash) -> devices that wrote it there
    std::map<std::pair<std::string, std::string>, std::set<int>> movers;  // (path, content hash) -> devices that moved a file of it there
    std::map<std::string, Identity> identities;  // by document id
    std::vector<Deletion> deletions;
    std::map<std::string, int> lastHeld;   // content hash -> tick of the last index seen holding it
    std::map<std::string, int> lastWrite;  // content hash -> tick of the last write of it by a device
    std::map<std::string, std::map<int, int>> writeTicks;  // content hash -> device -> tick of its last write of it
    std::set<std::string> shared;          // content hashes that more than one file was given on purpose
    // Saves of the bytes of a document not pulled, at a name where the index
    // holds no document of them, which alone made the bytes required: by
    // (device, path), the bytes' hash and the tick of the save.
    std::map<std::pair<int, std::string>, std::pair<std::string, int>> unpulledSaves;
    // Backups made of the very file a device synced as a document, which
    // alone made their bytes required, by (device, backup path): what the
    // device's next scan makes of them waits for the index it runs on.
    std::map<std::pair<int, std::string>, BackupOfSynced> backupsOfSynced;
    // Second names no job has filed yet, which alone made their bytes
    // required: by (device, path), the bytes' hash.
    std::map<std::pair<int, std::string>, std::string> linksMadeRequired;
    // Those a job of the device has met since: the second name is a
    // document of its own, still the only one that made its bytes required.
    std::map<std::pair<int, std::string>, std::string> linksFiledRequired;
    // Documents whose file a device's user replaced by renaming a new file
    // onto it, which every scan reads as a save by rename, the document's
    // next version; by (device, path), the document's id, until an edit of
    // it lands there.
    std::map<std::pair<int, std::string>, std::string> replacedUnfiled;
    int nextTag = 0;
};

// The files a user sees in a vault folder: hidden ones are not the user's.
std::map<std::string, std::string> userFiles(const VaultDevice& device) {
    std::map<std::string, std::string> files;
    for (auto& [path, content] : folderContents(device.state.vaultPath)) {
        bool hidden = path.starts_with('.') || path.find("/.") != std::string::npos;
        if (!hidden) files.emplace(path, content);
    }
    return files;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A path with the suffixes that conflict copies get taken off its name:
// "Docs/n1 (conflict 2026-12-12 101500 2).txt" is "Docs/n1.txt".
std::string withoutConflict(std::string path) {
    const std::size_t nameAt = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    for (;;) {
        const std::size_t at = path.find(" (conflict ", nameAt);
        if (at == std::string::npos) return path;
        const std::size_t close = path.find(')', at);
        if (close == std::string::npos) return path;
        path.erase(at, close + 1 - at);
    }
}

std::string shortHash(const std::string& hash) { return hash.substr(0, 8); }

class SyncRandomScenario : public DevServerTest, public ::testing::WithParamInterface<RandomRun> {
protected:
    std::vector<std::unique_ptr<VaultDevice>> devices;
    // Per device: the documents it showed at their paths when its last job
    // ended, carried along by its user's renames and deletes since.
    std::vector<std::map<std::string, std::string>> views;
    // Per device: its files and view when its last job planned its rows,
    // which tell whose row a failed row's line is (judgeFailedRows).
    struct AtPlan {
        std::map<std::string, std::string> files;
        std::map<std::string, std::string> view;
    };
    std::vector<AtPlan> atPlan;
    std::vector<AtPlan> atScan;  // for the apply of a plan held since the scan
    // Per device: files its user made by copying a document's file and
    // deleting the original, that no scan has seen yet: where, of what
    // bytes, and the document shown at the original.
    struct CopyMoved {
        std::string to;
        std::string hash;
        std::string id;
    };
    std::vector<std::vector<CopyMoved>> copyMoves;
    // Per device: the second copies of such moves (`to` the copy's name),
    // which the scan may pair with the document as well, while no job has
    // filed them.
    std::vector<std::vector<CopyMoved>> secondCopies;
    // Per device, until its next job: places `name` beside which its user
    // renamed a document's file onto `name~` (see backupNames), and that
    // document. The job may take the file at `name` for it, saved there.
    std::vector<std::map<std::string, std::string>> backupLookalikes;
    std::mt19937 random;
    Model model;
    int tick = 0;               // counts user actions and jobs
    std::int64_t fileTime = 0;  // every write gets a later modification time than the last
    std::int64_t lastStamp = 0;
    std::string trace;  // the steps taken, shown when a judgement fails
    std::map<std::string, std::pair<std::string, std::string>> findings;  // key -> (kind, text)
    std::vector<std::string> findingOrder;
    LogCapture log;  // rows refused along the way are expected, not news
    VaultIndex serverSeen;  // the server's index as the last job left it

    int draw(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    VaultDevice& dev(int who) { return *devices[static_cast<std::size_t>(who)]; }

    void finding(const std::string& kind, const std::string& key, const std::string& text) {
        if (findings.contains(kind + key)) return;
        findings.emplace(kind + key, std::pair(kind, text));
        findingOrder.push_back(kind + key);
    }

    // Explicit, strictly growing times, later than every device's clock: a
    // file rewritten within one tick of the clock with the same size would
    // look unchanged to the cache, and a pass "just after" a change must be.
    void stampPath(const std::string& absolute) {
        std::int64_t newest = fileTime;
        for (auto& d : devices) newest = std::max(newest, d->clock.nowMs.load());
        fileTime = newest + 1000;
        lastStamp = fileTime;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = fileTime / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (fileTime % 1000) * 1000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, absolute.c_str(), times, 0), 0) << absolute << "\n" << trace;
    }

    // The files a job wrote carry the real time, and two written within one
    // millisecond with one size look alike to the hash cache, which keys on
    // both: renamed onto the other's place, a file would keep the other's
    // hash or not, as the machine's speed has it. Each gets a time of its
    // own instead, long before the run's, as the real ones are.
    std::int64_t pulledTime = kRunStartMs - 1'000'000'000;
    void stampPulled(VaultDevice& d) {
        std::set<std::string> written;  // in path order, not in the order the folders list them
        for (const auto& entry : std::filesystem::recursive_directory_iterator(d.state.vaultPath)) {
            struct stat status {};
            if (!entry.is_regular_file() || ::lstat(entry.path().c_str(), &status) != 0) continue;
            if (static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 < kRunStartMs - 1'000'000'000)
                written.insert(entry.path().string());
        }
        for (const std::string& path : written) {
            setMtime(path, ++pulledTime);
            if (HasFatalFailure()) return;
        }
    }

    void stamp(VaultDevice& d, const std::string& rel) { stampPath(d.path(rel)); }
    void stampFolder(VaultDevice& d, const std::string& rel) {
        const std::string folder = folderOf(rel);
        stampPath(folder.empty() ? d.state.vaultPath : d.path(folder));
    }

    // A device's user writes `content` at `rel`.
    // Written in place, a file its user gave other names (hard links)
    // changes under each of them: an edit of every document they stand for.
    void writeUserFile(VaultDevice& d, const std::string& rel, const std::string& content) {
        const int who = numberOf(d);
        const std::vector<std::string> linked = otherNames(who, rel);
        const bool madeAnew = !std::filesystem::exists(d.path(rel));
        d.write(rel, content);
        stamp(d, rel);
        const std::string hash = sha256Hex(content);
        noteWrite(who, rel, hash);
        for (const std::string& name : linked) {
            editing(who, name);
            noteWrite(who, name, hash);
            model.shared.insert(hash);
        }
        if (madeAnew) savedWhereDeleted(who, rel);
    }

    // Without birth times, a new file at the very name whose file this
    // device's user deleted, with no scan of the device since, is to every
    // scan that file saved anew (by delete and rewrite, as some editors
    // save): the document the device showed there, edited, no delete of it.
    // Nothing tells the two apart, so the delete is none and the view holds
    // the document at the file, as after such a save; a rename of the file
    // before a scan files the edit is then a rename while edited.
    void savedWhereDeleted(int who, const std::string& rel) {
        if (!GetParam().birthTimesHidden) return;
        const int scanned = std::max(viewTick[static_cast<std::size_t>(who)], planTick[static_cast<std::size_t>(who)]);
        auto deleted = std::ranges::find_if(model.deletions, [&](const Deletion& deletion) {
            return deletion.device == who && deletion.path == rel && deletion.filedAt == rel && deletion.tick > scanned &&
                   !deletion.landed && !deletion.linked && deletion.shownThere && !deletion.shownId.empty();
        });
        if (deleted == model.deletions.end() || !loadedDoc(who, deleted->shownId)) return;
        const std::string id = deleted->shownId;
        model.deletions.erase(deleted);
        views[static_cast<std::size_t>(who)][rel] = id;
        model.identities[id].deleted = std::ranges::any_of(
            model.deletions, [&](const Deletion& deletion) { return deletion.shownId == id; });
    }

    // The file put back at `rel` after a pass that held its document's
    // removal back (the folder changed within the settle time): to that
    // pass and every one after, the document never left, and the file back
    // at its place is the document, as a save by delete and rewrite is. Its
    // user, restoring it, meant the same: the delete is undone, not landed,
    // and a rename of the file before the next job is the document's.
    void restoredWhereHeld(int who, const std::string& rel) {
        auto deleted = std::ranges::find_if(model.deletions.rbegin(), model.deletions.rend(), [&](const Deletion& deletion) {
            return deletion.device == who && deletion.path == rel;
        });
        if (deleted == model.deletions.rend() || deleted->landed || deleted->linked || deleted->filedAt != rel ||
            !deleted->shownThere || deleted->shownId.empty())
            return;
        const std::string id = deleted->shownId;
        const DocEntry* doc = loadedDoc(who, id);
        if (doc == nullptr || syncedPath(doc->folder, doc->filename) != rel) return;
        const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
        auto held = synced.files.find(rel);
        if (held == synced.files.end() || held->second.doc_id != id || held->second.kept || held->second.removing ||
            held->second.held_since_ms == 0)
            return;
        model.deletions.erase(std::next(deleted).base());
        views[static_cast<std::size_t>(who)][rel] = id;
        model.identities[id].deleted = std::ranges::any_of(
            model.deletions, [&](const Deletion& deletion) { return deletion.shownId == id; });
    }

    // A device's user has put bytes `hash` at `rel`, by writing them or by
    // making a file of them there.
    void noteWrite(int who, const std::string& rel, const std::string& hash) {
        model.lastWrite[hash] = ++tick;
        std::erase_if(model.gone, [&](const Gone& g) { return g.path == rel && g.hash == hash; });
        model.writers[{rel, hash}].insert(who);
        model.writeTicks[hash][who] = tick;
    }

    // Whether device `who` holds a file of bytes `hash` that its record
    // knows no synced version of at that name: written by its user and not
    // filed by any job yet.
    bool unfiledOn(int who, const std::string& hash) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        for (const auto& [path, content] : userFiles(d)) {
            if (sha256Hex(content) != hash) continue;
            auto known = synced.files.find(path);
            if (known == synced.files.end() || known->second.plaintext_sha256 != hash) return true;
        }
        return false;
    }

    int numberOf(const VaultDevice& d) const {
        for (int who = 0; who < kDevices; ++who)
            if (devices[static_cast<std::size_t>(who)].get() == &d) return who;
        return -1;
    }

    // The other names of the user's file at `rel`: one file, hard-linked.
    std::vector<std::string> otherNames(int who, const std::string& rel) {
        VaultDevice& d = dev(who);
        std::vector<std::string> names;
        struct stat status {};
        if (::lstat(d.path(rel).c_str(), &status) != 0 || status.st_nlink < 2) return names;
        for (const auto& [path, content] : userFiles(d)) {
            struct stat other {};
            if (path != rel && ::lstat(d.path(path).c_str(), &other) == 0 && other.st_dev == status.st_dev &&
                other.st_ino == status.st_ino)
                names.push_back(path);
        }
        return names;
    }

    std::string poolPath() {
        const std::string& folder = kFolders[static_cast<std::size_t>(draw(static_cast<int>(kFolders.size())))];
        return (folder.empty() ? "" : folder + "/") + "n" + std::to_string(draw(8)) + ".txt";
    }

    // A pool name in `folder`.
    std::string poolPathIn(const std::string& folder) {
        return (folder.empty() ? "" : folder + "/") + "n" + std::to_string(draw(8)) + ".txt";
    }

    // The log's last line, which names what failed a job.
    std::string lastLogLine() const {
        std::string_view lines = log.lines;
        if (lines.ends_with('\n')) lines.remove_suffix(1);
        return std::string(lines.substr(lines.rfind('\n') + 1)) + "\n";
    }

    // The step being taken, as the trace names it.
    std::string lastStep() const {
        std::string_view lines = trace;
        if (lines.ends_with('\n')) lines.remove_suffix(1);
        const std::size_t at = lines.rfind('\n');
        return std::string(at == std::string_view::npos ? lines : lines.substr(at + 1));
    }

    // Whether the device's next pass ends its hold on a removal of document
    // `id`, as the pass counts holds: it began long enough ago, and that pass
    // is the last of the passes it waits for.
    static bool removalHoldEndsAtNextPass(VaultDevice& d, const std::string& id) {
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        return std::ranges::any_of(synced.files, [&](const auto& entry) {
            const SyncedFile& file = entry.second;
            return file.doc_id == id && !file.kept && file.held_since_ms != 0 && file.held_passes + 1 >= kHoldPulls &&
                   holdOver(file.held_since_ms, d.clock.nowMs);
        });
    }

    // The contents of the documents at `rel` in the device's loaded index
    // that its next pull writes there as it ends its hold on them.
    static std::vector<std::string> pullHoldsEndingAtNextPass(VaultDevice& d, const std::string& rel) {
        std::vector<std::string> contents;
        if (!d.state.index) return contents;
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        for (const auto& [blob, hold] : synced.held) {
            if (hold.pulls + 1 < kHoldPulls || !holdOver(hold.since_ms, d.clock.nowMs)) continue;
            for (const auto& entry : d.state.index->docs)
                if (entry.value.blob_hash == blob && syncedPath(entry.value.folder, entry.value.filename) == rel)
                    contents.push_back(entry.value.plaintext_sha256);
        }
        return contents;
    }

    const DocEntry* loadedDoc(int who, const std::string& id) {
        const auto& index = dev(who).state.index;
        return index ? index->docs.find(id) : nullptr;
    }

    // Gives every document not seen before its own tag and description, as
    // its user would in the metadata editor, and judges every known one.
    void nameAndJudge(Session& session, FetchedIndex& fetched) {
        std::map<std::string, std::string> fresh;
        for (const auto& entry : fetched.index.docs) {
            // A document filed new under the id of one that left the server
            // before: an id is a time in ms and two random bytes, and the
            // run's clocks stand still between steps, so a device files many
            // documents at one ms and a new one draws a removed one's id
            // about once in 65,536. No tag, no description and no earlier
            // version: it is new, not the removed one back (that keeps its
            // tag, and filed as new it would get an id of its own).
            auto known = model.identities.find(entry.key);
            if (known != model.identities.end() && !known->second.goneAfter.empty() && entry.value.tags.empty() &&
                entry.value.description.empty() && !entry.value.previous_id)
                model.identities.erase(known);
            if (!model.identities.contains(entry.key)) fresh[entry.key] = "k" + std::to_string(model.nextTag++);
        }
        if (!fresh.empty()) {
            Status put = runIndexEditLoop(session, fetched, wallClockMs(session.clock), [&](VaultIndex& index) -> Status {
                for (const auto& [id, tag] : fresh) {
                    if (DocEntry* doc = index.docs.find(id)) {
                        doc->tags = {tag};
                        doc->description = "doc " + tag;
                    }
                }
                return {};
            });
            if (!put) finding("job failed", "tags " + std::to_string(tick), "tagging failed: " + std::string(errorName(put.error())));
            for (const auto& [id, tag] : fresh) {
                const DocEntry* doc = fetched.index.docs.find(id);
                if (!doc) continue;
                Identity identity;
                identity.tag = tag;
                identity.filedAs = syncedPath(doc->folder, doc->filename);
                identity.names.insert(withoutConflict(identity.filedAs));
                model.identities.emplace(id, std::move(identity));
            }
        }
        for (auto& [id, identity] : model.identities)
            if (identity.goneAfter.empty() && !fetched.index.docs.contains(id)) identity.goneAfter = lastStep();
        for (const auto& entry : fetched.index.docs) {
            const Identity& identity = model.identities.at(entry.key);
            const std::string path = syncedPath(entry.value.folder, entry.value.filename);
            if (entry.value.tags != std::vector<std::string>{identity.tag} ||
                entry.value.description != "doc " + identity.tag)
                finding("identity changed", entry.key,
                        "document " + entry.key + " (" + identity.tag + ") at " + path + " has another tag or description");
            if (!identity.ambiguous && !identity.names.contains(withoutConflict(path))) {
                std::string chosen;
                for (const std::string& name : identity.names) chosen += " " + name;
                finding("identity moved", entry.key + path,
                        "document " + entry.key + " (" + identity.tag + ") at " + path + " after " + lastStep() +
                            "; names chosen:" + chosen);
            }
        }
    }

    // Whether the document `id` standing at `path` with a deleted file's
    // content is another device's own file of those bytes rather than the
    // deleted document back: that device wrote the content at that name
    // (conflict names count as the name they were made from), or its user
    // renamed the file it wrote there, where the deleted document never
    // stood. Its write may have reached the server only after the deleting
    // device last loaded the index (its filing refused, the place being
    // taken, and the file filed from a conflict name later), so the write's
    // time alone cannot tell. So is a document first filed from such a
    // file, wherever any device's user moved it since: filed at the name
    // another device wrote it at, it came from that device's own file.
    bool writtenThereElsewhere(const Deletion& deletion, const std::string& path, const std::string& id) const {
        if (deletion.id.empty() || id == deletion.id) return false;
        auto deleted = model.identities.find(deletion.id);
        if (deleted == model.identities.end()) return false;
        auto wroteElsewhere = [&](const std::string& at) {
            if (deleted->second.names.contains(withoutConflict(at))) return false;
            for (const std::string& written : {at, withoutConflict(at)}) {
                auto wrote = model.writers.find({written, deletion.hash});
                if (wrote != model.writers.end() &&
                    std::any_of(wrote->second.begin(), wrote->second.end(),
                                [&](int writer) { return writer != deletion.device; }))
                    return true;
            }
            return false;
        };
        if (wroteElsewhere(path)) return true;
        auto there = model.identities.find(id);
        return there != model.identities.end() && !there->second.filedAs.empty() && wroteElsewhere(there->second.filedAs);
    }

    // Where each content stands on the server.
    static std::map<std::string, std::set<std::string>> pathsByContent(const VaultIndex& index) {
        std::map<std::string, std::set<std::string>> paths;
        for (const auto& entry : index.docs)
            paths[entry.value.plaintext_sha256].insert(syncedPath(entry.value.folder, entry.value.filename));
        return paths;
    }

    // After a job of `who` (-1: after another client's filing): names the
    // new documents, judges identities, follows deletes to the server, and
    // loads the index on the device as the application does.
    // `scannedAt` is the tick of the scan whose rows the job applied; -1 for
    // a job that applied none. A start of the application loads the index
    // too (`jobRan` false), but runs no job: its user's renames and writes
    // since the device's last job stay unseen by any job of it, and a rename
    // another device makes meanwhile is still made after this device's.
    void observe(int who, int scannedAt, bool jobRan = true) {
        ++tick;
        Session& session = dev(std::max(who, 0)).session();
        auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
        if (!fetched) {
            finding("job failed", "fetch " + std::to_string(tick), "index fetch failed");
            return;
        }
        nameAndJudge(session, *fetched);
        const VaultIndex startedOn = std::exchange(serverSeen, fetched->index);
        for (const auto& entry : serverSeen.docs) model.lastHeld[entry.value.plaintext_sha256] = tick;
        const auto paths = pathsByContent(fetched->index);
        for (Deletion& deletion : model.deletions) {
            if (deletion.landed) continue;
            auto at = paths.find(deletion.hash);
            if (at != paths.end() && !at->second.contains(deletion.filedAt)) deletion.overtaken = true;
            // Bytes another document holds at the name too say nothing of
            // the one deleted: its id does. Moved elsewhere before the delete
            // landed, it was overtaken as by any rename, also where another
            // device's user copied its file and deleted the original (a move
            // by copy and delete to every scan) and filed the file put back
            // at the name as new, or restored its own file there and filed
            // it under an id of its own.
            if (const DocEntry* doc = deletion.id.empty() ? nullptr : fetched->index.docs.find(deletion.id);
                doc && syncedPath(doc->folder, doc->filename) != deletion.filedAt)
                deletion.overtaken = true;
            // A scan after the delete lands it only once its removal is
            // filed: an auto-sync pass holds a removal back while the
            // folder changed within the settle time (a save by delete and
            // rewrite may be under way), and a rename another device files
            // meanwhile still reaches the server first.
            if (deletion.device == who && scannedAt > deletion.tick &&
                !(at != paths.end() && at->second.contains(deletion.filedAt))) {
                deletion.landed = true;
                const DocEntry* then = startedOn.docs.find(deletion.shownId);
                if (then) deletion.heldAt = syncedPath(then->folder, then->filename);
                // A move onto the very name the user deleted the file under
                // (its user had renamed the document there too, as the other
                // device did) overtook nothing: the user deleted the
                // document where it stands. The scan sees only the old place
                // emptied, so bringing it back is accepted too (the delete
                // is overtaken for the undone-delete judgement).
                deletion.movedFirst = then && withoutConflict(deletion.heldAt) != withoutConflict(deletion.filedAt) &&
                                      deletion.heldAt != deletion.path;
            }
        }
        if (who < 0) return;
        // An edit of a replaced file that landed ties the document to that
        // file again: its record follows the file from now on.
        std::erase_if(model.replacedUnfiled, [&](const auto& replaced) {
            const auto& [replacer, path] = replaced.first;
            const DocEntry* doc = fetched->index.docs.find(replaced.second);
            return replacer == who && doc && syncedPath(doc->folder, doc->filename) == path &&
                   std::filesystem::exists(dev(who).path(path)) &&
                   doc->plaintext_sha256 == sha256Hex(dev(who).read(path));
        });
        if (jobRan) viewTick[static_cast<std::size_t>(who)] = tick;
        VaultDevice& d = dev(who);
        stampPulled(d);
        // The device's view: documents whose file it has at their paths, as
        // they stand or as it has been editing them since.
        const std::map<std::string, std::string> files = userFiles(d);
        // The application notes what the index shows before its user sees
        // it, so the view is read from the record as that note leaves it: a
        // kept copy it takes for the document filed again at its place is
        // that document from then on.
        noteShownIndex(d.state.env, d.state.vaultPath, fetched->index);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        std::map<std::string, std::string> view;
        const auto& before = views[static_cast<std::size_t>(who)];
        for (const auto& entry : fetched->index.docs) {
            const std::string path = syncedPath(entry.value.folder, entry.value.filename);
            auto file = files.find(path);
            if (file == files.end()) continue;
            auto was = before.find(path);
            // The very file the device synced as the document it showed
            // here, moved onto this document's place, stays that document
            // whatever bytes the two share: so the scan takes it. Shown so,
            // it is never taken for a conflict copy of another name the
            // pull moved aside. So does that file where another device has
            // edited the document since (a version not pulled here), or
            // where no birth time tells it: its user moved it here, no job
            // has filed the move (refused, the place taken), and the record
            // holds the document at its old place by that file's node, or,
            // with no birth time, on its inode with the bytes it synced,
            // that place holding no file of the inode. The scan pairs the
            // document with it, and the record never takes it for this
            // place's document in step.
            // A second name is no move: where the record holds this place's
            // document here by the file's very node, or the other entry's
            // place still holds that node, the file is this place's document
            // and the other name keeps its own.
            const auto movedHereUnfiled = [&](const std::string& id) {
                const FileNode here = fileNodeAt(d.path(path));
                const std::string hash = sha256Hex(file->second);
                if (auto own = synced.files.find(path); own != synced.files.end() && own->second.doc_id == entry.key &&
                                                        !own->second.kept && !own->second.removing &&
                                                        sameness(own->second.node, here) == Sameness::same)
                    return false;
                return std::ranges::any_of(synced.files, [&](const auto& known) {
                    const SyncedFile& f = known.second;
                    if (known.first == path || f.doc_id != id || f.kept || f.removing || !here.known()) return false;
                    const FileNode there = fileNodeAt(d.path(known.first));
                    if (sameness(f.node, here) == Sameness::same) return sameness(there, here) != Sameness::same;
                    return sameness(f.node, here) == Sameness::unknown && f.node.device == here.device &&
                           f.node.inode == here.inode &&
                           f.plaintext_sha256 == hash && !(there.known() && there.inode == here.inode);
                });
            };
            // Nor is a second name of the file standing at the shown
            // document's own place: one node under two names at once is
            // one file whatever the birth times say, the scan keeps the
            // document where the index holds it (its file never left), and
            // this name is a new file to every scan. A synced file given two
            // new names, the move to one of them refused (another document
            // held that name), leaves the document filed at the other: the
            // user deleting the refused name drops no document.
            const auto secondNameOfItsPlace = [&](const DocEntry& shown) {
                const std::string place = syncedPath(shown.folder, shown.filename);
                if (place == path || !files.contains(place)) return false;
                const FileNode here = fileNodeAt(d.path(path));
                const FileNode there = fileNodeAt(d.path(place));
                return here.known() && there.device == here.device && there.inode == here.inode;
            };
            if (was != before.end() && was->second != entry.key) {
                const DocEntry* shown = fetched->index.docs.find(was->second);
                if (shown && !secondNameOfItsPlace(*shown) &&
                    (isSyncedFileOf(synced, was->second, *shown, path, d.path(path)) || movedHereUnfiled(was->second))) {
                    view[path] = was->second;
                    continue;
                }
            }
            // The device's own kept copy standing where another device filed
            // a document of the same bytes is still that copy until the
            // device records it as the document (a pull, or the note of a
            // shown index or a scan that finds the bytes filed again at the
            // place of a copy of a document removed elsewhere): the file
            // system says which file it is, and a rename of it before then
            // moves the copy, not a document this device never had.
            if (auto known = synced.files.find(path);
                known != synced.files.end() && known->second.kept && !known->second.removing &&
                known->second.doc_id != entry.key && sameness(known->second.node, fileNodeAt(d.path(path))) == Sameness::same)
                continue;
            // The device's own other file of the document's bytes (a save, a
            // download), standing where another device moved the document,
            // while the record holds the document at another place by the
            // node of the file the device synced, which stands there still:
            // that file is the document here, and this one is its user's own,
            // whatever bytes the two share; a rename of it moves no document.
            const bool anotherFileOfIt = was == before.end() && [&] {
                const FileNode here = fileNodeAt(d.path(path));
                return std::any_of(synced.files.begin(), synced.files.end(), [&](const auto& other) {
                    const SyncedFile& known = other.second;
                    return other.first != path && known.doc_id == entry.key && !known.kept && !known.removing &&
                           sameness(known.node, here) == Sameness::other &&
                           sameness(known.node, fileNodeAt(d.path(other.first))) == Sameness::same;
                });
            }();
            if (anotherFileOfIt) continue;
            if (sha256Hex(file->second) == entry.value.plaintext_sha256 || (was != before.end() && was->second == entry.key))
                view[path] = entry.key;
        }
        // A document the user renamed here whose move no job has filed yet
        // (its new place still held another document, or no scan ran since
        // the rename) is still that document while the file keeps its
        // content and its old place stays empty, or holds the file of
        // another document that left its own place so (names rotated in a
        // chain, which the scan follows link by link), or, whatever took its
        // old place, while the file system shows it to be the very file the
        // device synced as that document: the device's next scan files the
        // move, and a rename of the file before then is the user's choice of
        // name for it.
        std::map<std::string, std::string> hashes;  // path -> content hash of the device's files
        for (const auto& [path, content] : files) hashes.emplace(path, sha256Hex(content));
        std::set<std::string> leftIds;
        std::set<std::string> leftContent;
        std::set<std::string> indexed;
        for (const auto& entry : fetched->index.docs) indexed.insert(entry.value.plaintext_sha256);
        // The place holds a file of bytes no document has (the user's own
        // new file, renamed there) on another node than the one the record
        // holds the document there by: the document's file left, as far as
        // the file system shows, and a copy of its bytes elsewhere is it
        // moved by copy and delete. Without birth times no node tells.
        const auto leftForNewFile = [&](const std::string& path, const std::string& id, const std::string& hash) {
            auto known = synced.files.find(path);
            return !indexed.contains(hash) && known != synced.files.end() && known->second.doc_id == id &&
                   !known->second.kept && !known->second.removing &&
                   sameness(known->second.node, fileNodeAt(d.path(path))) == Sameness::other;
        };
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& entry : fetched->index.docs) {
                if (leftIds.contains(entry.key)) continue;
                const std::string path = syncedPath(entry.value.folder, entry.value.filename);
                auto here = hashes.find(path);
                if (here != hashes.end() && !(here->second != entry.value.plaintext_sha256 &&
                                              ((leftContent.contains(here->second) && syncedAsIs(synced, path, entry.value)) ||
                                               leftForNewFile(path, entry.key, here->second))))
                    continue;
                leftIds.insert(entry.key);
                leftContent.insert(entry.value.plaintext_sha256);
                grew = true;
            }
        }
        for (const auto& [path, id] : before) {
            if (view.contains(path) || std::any_of(view.begin(), view.end(), [&](const auto& shown) { return shown.second == id; }))
                continue;
            const DocEntry* doc = fetched->index.docs.find(id);
            auto file = hashes.find(path);
            // The very file the device synced as the document stays it even
            // edited here: its user deleting it deletes the document, however
            // far another device has moved it since. So does the file its
            // user saved anew there (deleted and written again, which no
            // inode follows) while the record still holds the document
            // there as synced, and the file renamed here whose move a pass
            // holds while another device's edit of the document shows in
            // the index.
            if (doc && file != hashes.end() &&
                ((file->second == doc->plaintext_sha256 && leftIds.contains(id)) ||
                 isSyncedFileOf(synced, id, *doc, path, d.path(path)) || syncedThereAsIs(synced, id, *doc, path) ||
                 heldMoveOf(synced, id, file->second, d.path(path))))
                view[path] = id;
        }
        // A document moved by copy and delete to two copies, the one the
        // view followed since edited before any scan: the scan pairs the
        // document by its bytes with the other copy, a name chosen for it
        // too, and where another device's move of it overtook the one filed
        // here, the record holds it at the place the index shows by that
        // copy's node (the next pass files the move to the copy's name).
        // The file system shows that copy as the document's file from then
        // on, and its user's rename of it is a rename of the document.
        for (const auto& [path, id] : before) {
            if (std::any_of(view.begin(), view.end(), [&](const auto& shown) { return shown.second == id; }))
                continue;
            auto identity = model.identities.find(id);
            if (identity == model.identities.end() || !fetched->index.docs.contains(id)) continue;
            for (const auto& [place, known] : synced.files) {
                if (known.doc_id != id || known.kept || known.removing) continue;
                for (const auto& [other, content] : files)
                    if (!view.contains(other) && identity->second.names.contains(withoutConflict(other)) &&
                        sha256Hex(content) == known.plaintext_sha256 &&
                        sameness(known.node, fileNodeAt(d.path(other))) == Sameness::same)
                        view[other] = id;
            }
        }
        // A file the user meant as a document that the pull moved aside for
        // another document (a move the server refused) is still that
        // document: its user deleting the copy deletes it, and the device's
        // scan takes a rename of the copy as the document's move. Asked only
        // of a document found in no file still standing where its user put
        // it: that file was set aside by no pull, and a copy of that name
        // an older pull kept is another file.
        std::set<std::string> shownIds;
        for (const auto& [path, id] : view) shownIds.insert(id);
        for (const auto& [path, id] : before) {
            if (shownIds.contains(id)) continue;
            const std::size_t nameAt = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
            std::size_t dot = path.rfind('.');
            if (dot == std::string::npos || dot <= nameAt) dot = path.size();
            const std::string prefix = path.substr(0, dot) + " (conflict ";
            const std::string extension = path.substr(dot);
            // A copy an older pull set aside for another document, which the
            // record keeps at that name on the file's own node, is no file
            // this one set aside: shown as no document, it is in no view.
            const auto keptForAnother = [&](const std::string& file) {
                auto known = synced.files.find(file);
                return known != synced.files.end() && known->second.kept && known->second.doc_id != id &&
                       mayBeItsFile(known->second.node, fileNodeAt(d.path(file)));
            };
            std::vector<std::string> aside;
            for (const auto& [file, content] : files)
                if (file.starts_with(prefix) && file.ends_with(extension) && !view.contains(file) &&
                    !before.contains(file) && !keptForAnother(file))
                    aside.push_back(file);
            if (aside.size() != 1) continue;
            view[aside.front()] = id;
            // Without birth times the set-aside file's inode proves nothing,
            // and its new name is no document's: the scan pairs it by its
            // bytes alone. Another document of those bytes whose place this
            // device left empty (its file renamed and edited, say) is as good
            // a match, and the file system shows either history alike: which
            // of them the file stays cannot be judged.
            if (!GetParam().birthTimesHidden) continue;
            const std::string hash = hashes.at(aside.front());
            bool another = false;
            for (const auto& entry : fetched->index.docs)
                if (entry.key != id && entry.value.plaintext_sha256 == hash &&
                    !hashes.contains(syncedPath(entry.value.folder, entry.value.filename)))
                    another = true;
            if (!another) continue;
            for (const auto& entry : fetched->index.docs)
                if (entry.value.plaintext_sha256 == hash && model.identities.contains(entry.key))
                    model.identities[entry.key].ambiguous = true;
        }
        views[static_cast<std::size_t>(who)] = std::move(view);
        d.state.index = std::make_shared<const VaultIndex>(std::move(fetched->index));
    }

    // `logFrom`: where the job's log lines begin, for a job that applies rows.
    void endJob(int who, JobStatus status, std::string_view what, int scannedAt, std::size_t logFrom = std::string::npos) {
        if (status != JobStatus::done)
            finding("job failed", std::to_string(tick),
                    std::string(what) + " on device " + std::to_string(who) + " failed: " + lastLogLine());
        const VaultIndex before = serverSeen;
        if (scannedAt >= 0) {
            int& scanned = scanTick[static_cast<std::size_t>(who)];
            scanned = std::max(scanned, scannedAt);
        }
        observe(who, scannedAt);
        if (logFrom != std::string::npos) judgeFailedRows(who, before, logFrom);
        backupLookalikes[static_cast<std::size_t>(who)].clear();
        followSecondNamesSetAside(who);
        secondNamesKeptForRemoved(who);
    }

    // A second name of a copy the user made of a document's synced bytes,
    // the document's own file edited and deleted since with no scan between
    // (its first name saved over too): the file system shows the document's
    // file moved there by copy and delete, and the scan pairs them by the
    // bytes while the index it runs on holds the document. Where another
    // device's user removed the document meanwhile, the move is refused and
    // the file stays the copy this device keeps of the removed document,
    // never filed, as after any move of it. Its bytes are that document's
    // version to every scan, which that delete covers, not new work.
    void secondNamesKeptForRemoved(int who) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        for (auto link = model.linksFiledRequired.begin(); link != model.linksFiledRequired.end();) {
            const auto& [key, hash] = *link;
            auto known = key.first == who ? synced.files.find(key.second) : synced.files.end();
            auto identity = known == synced.files.end() ? model.identities.end()
                                                        : model.identities.find(known->second.doc_id);
            if (identity == model.identities.end() || !known->second.kept || known->second.plaintext_sha256 != hash ||
                serverSeen.docs.contains(identity->first) || !deletedForGood(identity->first, identity->second) ||
                !std::filesystem::exists(d.path(key.second)) || sha256Hex(d.read(key.second)) != hash) {
                ++link;
                continue;
            }
            model.required.erase(hash);
            link = model.linksFiledRequired.erase(link);
        }
    }

    // A second name the pull set aside under a conflict name, to write
    // another device's document of that name, is the same name of the file
    // to the user, who saves or deletes it there: what its making alone made
    // required follows it, as it follows the user's own rename of it.
    void followSecondNamesSetAside(int who) {
        VaultDevice& d = dev(who);
        const std::map<std::string, std::string> files = userFiles(d);
        for (auto* links : {&model.linksMadeRequired, &model.linksFiledRequired}) {
            std::vector<std::pair<std::string, std::string>> moves;
            for (const auto& [key, hash] : *links) {
                if (key.first != who) continue;
                const std::string& at = key.second;
                if (auto there = files.find(at); there != files.end() && sha256Hex(there->second) == hash) continue;
                std::vector<std::string> aside;
                for (const auto& [path, content] : files)
                    if (path != at && withoutConflict(path) == at && sha256Hex(content) == hash &&
                        !links->contains({who, path}))
                        aside.push_back(path);
                if (aside.size() == 1) moves.emplace_back(at, aside.front());
            }
            for (const auto& [from, to] : moves)
                if (auto link = links->extract({who, from})) (*links)[{who, to}] = std::move(link.mapped());
        }
    }

    // Which document the file at `path` was when `who`'s job planned its
    // rows, if a file stood there: one the job moved onto the place was
    // that file's (a move follows the file), else the one the device
    // showed there, else the one found there.
    std::optional<std::string> plannedFileAt(int who, const VaultIndex& before, const std::string& path) const {
        const AtPlan& planned = atPlan[static_cast<std::size_t>(who)];
        if (!planned.files.contains(path)) return std::nullopt;
        for (const auto& entry : serverSeen.docs)
            if (syncedPath(entry.value.folder, entry.value.filename) == path) {
                const DocEntry* then = before.docs.find(entry.key);
                if (then != nullptr && syncedPath(then->folder, then->filename) != path) return entry.key;
            }
        if (auto shown = planned.view.find(path); shown != planned.view.end()) return shown->second;
        for (const auto& entry : before.docs)
            if (syncedPath(entry.value.folder, entry.value.filename) == path) return entry.key;
        return std::nullopt;
    }

    // Whether the file the plan saw at `path` was a new file of the user's,
    // started where the document `before` holds there had been renamed away
    // from (the plan's view holds it at another name): a line naming the
    // place is then that new file's row, beside the move of the document
    // filed from there.
    bool newFileWhereItsDocumentLeft(int who, const VaultIndex& before, const std::string& path) const {
        const AtPlan& planned = atPlan[static_cast<std::size_t>(who)];
        if (!planned.files.contains(path) || planned.view.contains(path)) return false;
        for (const auto& entry : before.docs) {
            if (syncedPath(entry.value.folder, entry.value.filename) != path) continue;
            for (const auto& [at, id] : planned.view)
                if (id == entry.key) return true;
        }
        return false;
    }

    // A new file refused because another device filed a document of the
    // very same bytes at its place meanwhile (the same backup made on two
    // devices): the file system shows it as that document pulled, and the
    // job takes it for that document's file. Its bytes are that document's
    // version, no work of this device's own: where a device's user deleted
    // that document before this file met it, the delete covers them too;
    // and where another device's user saved over that version at its own
    // synced file of the document, not filed yet, the save replaces them as
    // knowingly as it replaces the document's: the server takes it as the
    // next version of what it holds, with nothing of this device's to keep.
    void newFileMetItsDocument(int who, const std::string& path) {
        const auto& planned = atPlan[static_cast<std::size_t>(who)].files;
        const auto held = planned.find(path);
        if (held == planned.end()) return;
        const std::string hash = sha256Hex(held->second);
        for (const auto& entry : serverSeen.docs) {
            if (syncedPath(entry.value.folder, entry.value.filename) != path || entry.value.plaintext_sha256 != hash)
                continue;
            auto identity = model.identities.find(entry.key);
            if (identity != model.identities.end() && deletedForGood(entry.key, identity->second))
                model.required.erase(hash);
            for (int other = 0; other < kDevices; ++other) {
                if (other == who) continue;
                const SyncedRecord synced = readSyncedRecord(dev(other).state.env);
                const auto file = synced.files.find(path);
                if (file == synced.files.end() || file->second.doc_id != entry.key ||
                    file->second.plaintext_sha256 != hash || !std::filesystem::exists(dev(other).path(path)))
                    continue;
                if (sha256Hex(dev(other).read(path)) != hash) model.required.erase(hash);
            }
        }
    }

    // A row the job reports failed has left the document it found at its
    // place as it was, and a new file refused there was not filed: no other
    // device files anything while the job runs, so such a change is the
    // job's own, filed and reported failed (an upload whose reply was lost
    // and whose repeat met the stored edit, say). Another row may still put
    // a document onto the place of a failed removal. A line names a row's
    // path, which is not always the place of the document found there: a
    // move or removal is named by the place its file left, an edit of a
    // file renamed and edited by its new name, beside the move of its
    // document; each is judged by what that row alone would change.
    void judgeFailedRows(int who, const VaultIndex& before, std::size_t logFrom) {
        auto idAt = [](const VaultIndex& index, const std::string& path) -> std::optional<std::string> {
            for (const auto& entry : index.docs)
                if (syncedPath(entry.value.folder, entry.value.filename) == path) return entry.key;
            return std::nullopt;
        };
        std::string_view lines = std::string_view(log.lines).substr(std::min(logFrom, log.lines.size()));
        constexpr std::string_view kFailed = "apply failed for ";
        for (std::size_t found = lines.find(kFailed); found != std::string_view::npos;
             found = lines.find(kFailed, found + 1)) {
            const std::size_t from = found + kFailed.size();
            const std::size_t end = lines.find('\n', from);
            const std::string_view line = lines.substr(from, end == std::string_view::npos ? end : end - from);
            const std::size_t colon = line.rfind(": ");
            if (colon == std::string_view::npos) continue;
            const std::string path(line.substr(0, colon));
            bool filed = false;
            if (line.substr(colon + 2) == "AlreadyExists") newFileMetItsDocument(who, path);
            if (line.substr(colon + 2) == "AlreadyExists" || newFileWhereItsDocumentLeft(who, before, path)) {
                // A new file refused: filed when a document the server did
                // not hold before stands there now. The document it met may
                // well be gone: the same job's removal of it (a rename onto
                // the file, replacing it) comes after the new rows.
                if (const std::optional<std::string> is = idAt(serverSeen, path)) filed = !before.docs.contains(*is);
            } else if (const std::optional<std::string> was = idAt(before, path)) {
                const DocEntry* then = before.docs.find(*was);
                const DocEntry* now = serverSeen.docs.find(*was);
                const bool left = now == nullptr || now->folder != then->folder || now->filename != then->filename;
                const std::optional<std::string> fileWas = plannedFileAt(who, before, path);
                if (line.substr(colon + 2) == "DestinationOccupied" || !fileWas) {
                    // A move (or a removal) of the document found there: its
                    // file had left the place. An edit of it filed beside
                    // the move (its very file renamed and edited) is a row
                    // of its own, at the file's new name.
                    filed = left;
                } else if (*fileWas == *was) {
                    filed = left || now->blob_hash != then->blob_hash;
                } else {
                    // The file there was another document's, renamed onto
                    // the place and edited: the line is that edit's, refused,
                    // when its document still holds the bytes it held, or
                    // when another device had removed that document before
                    // the job ran (no edit of it can have been filed); else
                    // it is the move or removal of the one found there.
                    const DocEntry* editedThen = before.docs.find(*fileWas);
                    const DocEntry* editedNow = serverSeen.docs.find(*fileWas);
                    const auto held = atPlan[static_cast<std::size_t>(who)].files.find(path);
                    const bool heldThere = held != atPlan[static_cast<std::size_t>(who)].files.end();
                    const bool editRefused =
                        heldThere && (editedThen == nullptr
                                          ? editedNow == nullptr
                                          : editedNow != nullptr && editedNow->blob_hash == editedThen->blob_hash &&
                                                sha256Hex(held->second) != editedThen->plaintext_sha256);
                    filed = left && !editRefused;
                }
            }
            // The file at a backup's name, beside which the user renamed
            // a document's file onto that backup name: the job may have
            // taken it for that document, saved there, and a line for it
            // is that edit's, refused where the document was removed or
            // moved elsewhere by another device (it stands anywhere but
            // here once the job has ended).
            if (const auto& lookalikes = backupLookalikes[static_cast<std::size_t>(who)];
                filed && lookalikes.contains(path)) {
                const DocEntry* meant = serverSeen.docs.find(lookalikes.at(path));
                if (meant == nullptr || syncedPath(meant->folder, meant->filename) != path) filed = false;
            }
            if (filed)
                finding("failed row filed", std::to_string(tick) + path,
                        "device " + std::to_string(who) + " reported " + std::string(line) + " after " + lastStep() +
                            ", and that job filed the change at " + path);
        }
    }

    // A move by copy and delete leaves a new file of the document's bytes,
    // which the scan pairs with the document by them while the index it
    // scans against holds the document. One that holds it no more (another
    // device's removal, loaded since the copy was made) leaves no document
    // to pair with: the file system shows a new file of those bytes, as it
    // would had the user written one, on another inode than the file the
    // device synced, so the copy is filed as new work. So does one that
    // holds another version of it (another device's edit, loaded since):
    // only a file of the document's latest bytes pairs with it, and the
    // pull has written that version at the document's place by then. A
    // copy waits for that until the record holds a file at its name: a
    // pull alone scans nothing, and an apply cut off before it noted the
    // move refused (the document removed meanwhile) leaves the record
    // holding the document's file at its old place, as though the user had
    // copied it only now. Nor does a scan pair a copy made at the place of
    // another document the index holds (not pulled here yet): the pull
    // keeps it aside under a conflict name, and it meets the index of the
    // scan after that.
    void copiesMeetTheirIndex(int who) {
        VaultDevice& d = dev(who);
        auto& pending = copyMoves[static_cast<std::size_t>(who)];
        const auto files = userFiles(d);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        std::vector<CopyMoved> waiting;
        for (CopyMoved copy : pending) {
            if (auto at = files.find(copy.to); at == files.end() || sha256Hex(at->second) != copy.hash)
                for (const auto& [path, content] : files)
                    if (withoutConflict(path) == copy.to && path != copy.to && sha256Hex(content) == copy.hash)
                        copy.to = path;
            auto at = files.find(copy.to);
            if (at == files.end() || sha256Hex(at->second) != copy.hash || synced.files.contains(copy.to)) continue;
            if (const DocEntry* doc = loadedDoc(who, copy.id); !doc || doc->plaintext_sha256 != copy.hash) {
                noteWrite(who, copy.to, copy.hash);
                continue;
            }
            waiting.push_back(copy);
        }
        pending = std::move(waiting);
        std::erase_if(secondCopies[static_cast<std::size_t>(who)], [&](const CopyMoved& copy) {
            auto at = files.find(copy.to);
            return at == files.end() || sha256Hex(at->second) != copy.hash || synced.files.contains(copy.to) ||
                   !loadedDoc(who, copy.id);
        });
    }

    void autoPass(int who, bool settled = true) {
        VaultDevice& d = dev(who);
        settleBackups(who, false, settled);
        if (settled) d.settle();
        beforeJob(who);
        keepBusy(who);
        markWhatNoScanTells(who);
        atPlan[static_cast<std::size_t>(who)] = AtPlan{userFiles(d), views[static_cast<std::size_t>(who)]};
        const std::size_t logFrom = log.lines.size();
        endJob(who, d.runAutoSync(), "auto-sync pass", ++tick, logFrom);
    }

    // Before a job: the documents whose file the file system shows as it
    // would after another history of the users' habits, which the job's scan
    // reads its own way. Which one the user made, nothing on disk tells, so
    // their identities are not judged.
    void markWhatNoScanTells(int who) {
        VaultDevice& d = dev(who);
        const auto& view = views[static_cast<std::size_t>(who)];
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const std::map<std::string, std::string> files = userFiles(d);
        auto unjudged = [&](const std::string& id) {
            if (model.identities.contains(id)) model.identities[id].ambiguous = true;
        };
        // A document's very file the user renamed to a backup name (`name~`)
        // since the last scan, a file other than the one synced there
        // standing at `name`: a move of the document to `name` and a save
        // there with a backup (the old file renamed aside, a new one written
        // at the name) shows the same, and the scan takes the file at `name`
        // for the document's next version.
        for (const auto& [place, file] : synced.files) {
            if (file.doc_id.empty() || file.kept || file.removing) continue;
            for (const auto& [path, id] : view) {
                const std::string saved(backedUpName(path));
                if (id != file.doc_id || path == place || saved.empty() ||
                    sameness(file.node, fileNodeAt(d.path(path))) != Sameness::same ||
                    !std::filesystem::exists(d.path(saved)))
                    continue;
                auto there = synced.files.find(saved);
                if (there == synced.files.end() ||
                    sameness(there->second.node, fileNodeAt(d.path(saved))) != Sameness::same)
                    unjudged(id);
            }
        }
        // A document's very file renamed by the user onto a name where the
        // loaded index holds another document, not pulled here, and saved
        // there with a backup: the file saved at the name is no file of
        // either (this device never synced one there), and the document's
        // very file at the backup name shows a rename of it there, which
        // the scan follows. Which of the two the user meant as the
        // document, nothing on disk tells.
        for (const auto& [path, id] : view) {
            auto mine = std::ranges::find_if(synced.files, [&](const auto& entry) {
                return entry.second.doc_id == id && !entry.second.kept && !entry.second.removing;
            });
            if (mine == synced.files.end() || mine->first == path || !d.state.index ||
                sameness(mine->second.node, fileNodeAt(d.path(path))) == Sameness::same)
                continue;
            // The saved file may stand under a conflict name by now, the
            // pull having written the other document at the name.
            const std::string name = withoutConflict(path);
            bool heldThere = false;
            for (const auto& entry : d.state.index->docs)
                heldThere = heldThere || (entry.key != id && syncedPath(entry.value.folder, entry.value.filename) == name);
            if (!heldThere) continue;
            for (const auto& [other, content] : files)
                if (backedUpName(other) == name && sameness(mine->second.node, fileNodeAt(d.path(other))) == Sameness::same)
                    unjudged(id);
        }
        // The other way round: a document's very file moved onto another
        // document's place, replacing its file, and saved there with a
        // backup. That other document's next version saved at its place and
        // this document's file renamed to the backup name show the same; the
        // scan keeps each place's document.
        std::vector<FileNode> standing;
        for (const auto& [path, content] : files) standing.push_back(fileNodeAt(d.path(path)));
        auto stands = [&](FileNode node) {
            return std::ranges::any_of(standing, [&](FileNode at) { return sameness(node, at) == Sameness::same; });
        };
        for (const auto& [path, id] : view) {
            auto mine = std::ranges::find_if(synced.files, [&](const auto& entry) { return entry.second.doc_id == id; });
            auto there = synced.files.find(path);
            if (mine == synced.files.end() || mine->first == path || there == synced.files.end() ||
                there->second.doc_id.empty() || there->second.doc_id == id || there->second.kept ||
                sameness(mine->second.node, fileNodeAt(d.path(path + "~"))) != Sameness::same ||
                stands(there->second.node))
                continue;
            unjudged(id);
            unjudged(there->second.doc_id);
        }
        // A document's very file given a second name (a hard link) that no
        // scan saw, then gone from its own name, where a new file stands (a
        // save by rename there, or a save with a backup and the backup saved
        // by rename or deleted): the document's file renamed to the second
        // name and a new file made at its name show the same, and the scan
        // follows the file, as after a rename and a create at the old name.
        for (const auto& [path, id] : view) {
            auto mine = synced.files.find(path);
            if (mine == synced.files.end() || mine->second.doc_id != id || mine->second.kept || mine->second.removing ||
                sameness(mine->second.node, fileNodeAt(d.path(path))) != Sameness::other ||
                sameness(mine->second.node, fileNodeAt(d.path(path + "~"))) == Sameness::same)
                continue;
            for (const auto& [other, content] : files) {
                const std::string besides(backedUpName(other));
                if (!view.contains(other) && !synced.files.contains(other) &&
                    (besides.empty() || !files.contains(besides)) &&
                    sameness(mine->second.node, fileNodeAt(d.path(other))) == Sameness::same)
                    unjudged(id);
            }
        }
        // A document's very file gone from its place and standing under two
        // new names (renamed, then given a second name by a hard link):
        // either name may be the rename, the other the link.
        for (const auto& [place, file] : synced.files) {
            if (file.doc_id.empty() || file.kept || file.removing ||
                sameness(file.node, fileNodeAt(d.path(place))) == Sameness::same)
                continue;
            int names = 0;
            for (const auto& [path, content] : files)
                if (!synced.files.contains(path) && sameness(file.node, fileNodeAt(d.path(path))) == Sameness::same) ++names;
            if (names > 1) unjudged(file.doc_id);
        }
        // A document the record follows to the place the loaded index holds
        // it at, where another file of the user's stands, while its very
        // file stands under a name the user gave it (a move of it refused,
        // the pull following the document's move elsewhere): where no node
        // proves that file the document's (without birth times none does),
        // the scan keeps the place's document and reads the file there as
        // its next version, and the renamed file as new work of its bytes,
        // as it would read a copy of them. Shown as the document or as no
        // document's file, it is new work all the same.
        for (const auto& [place, file] : synced.files) {
            const DocEntry* doc = file.doc_id.empty() ? nullptr : loadedDoc(who, file.doc_id);
            if (doc == nullptr || file.kept || file.removing || syncedPath(doc->folder, doc->filename) != place ||
                !files.contains(place) || sameness(file.node, fileNodeAt(d.path(place))) != Sameness::other)
                continue;
            for (const auto& [path, content] : files) {
                const std::string hash = sha256Hex(content);
                auto shown = view.find(path);
                if (path == place || synced.files.contains(path) ||
                    !(shown == view.end() ? hash == file.plaintext_sha256 : shown->second == file.doc_id) ||
                    sameness(file.node, fileNodeAt(d.path(path))) == Sameness::same || keptCopyFile(who, path))
                    continue;
                unjudged(file.doc_id);
                noteWrite(who, path, hash);
            }
        }
        // A file synced under two names (a hard link), now at neither: each
        // name got a new file or none (a save by rename, a delete, a backup
        // kept under a third name). Which document's file went on, nothing
        // on disk tells, unless one of them had the name it stands under.
        for (const auto& [place, file] : synced.files) {
            if (file.doc_id.empty() || file.kept || file.removing ||
                sameness(file.node, fileNodeAt(d.path(place))) == Sameness::same)
                continue;
            std::set<std::string> claiming{file.doc_id};
            std::set<std::string> names{std::filesystem::path(place).filename().string()};
            for (const auto& [other, entry] : synced.files)
                if (!entry.doc_id.empty() && entry.doc_id != file.doc_id && !entry.kept && !entry.removing &&
                    sameness(file.node, entry.node) == Sameness::same &&
                    sameness(entry.node, fileNodeAt(d.path(other))) != Sameness::same) {
                    claiming.insert(entry.doc_id);
                    names.insert(std::filesystem::path(other).filename().string());
                }
            if (claiming.size() < 2) continue;
            for (const auto& [path, content] : files)
                if (!synced.files.contains(path) && sameness(file.node, fileNodeAt(d.path(path))) == Sameness::same &&
                    names.size() == claiming.size() &&
                    names.contains(std::filesystem::path(path).filename().string()))
                    claiming.clear();
            for (const std::string& id : claiming) unjudged(id);
        }
        // A document's file gone from its place, where no node tells it
        // (the record keeps none for it, or an inode without birth times)
        // from the file standing where the record holds another document
        // of the very bytes it synced (a pull found the user's file there
        // holding that document, filed there by another device). The
        // document's file renamed onto the name and a delete of it with a
        // new file of those bytes made there (on its freed inode, where the
        // record keeps one) show the same; the record holds the file for
        // the place's document either way.
        for (const auto& [place, file] : synced.files) {
            if (file.doc_id.empty() || file.kept || file.removing || files.contains(place)) continue;
            for (const auto& [other, entry] : synced.files) {
                if (other == place || entry.doc_id.empty() || entry.doc_id == file.doc_id || entry.kept ||
                    entry.plaintext_sha256 != file.plaintext_sha256 || !files.contains(other))
                    continue;
                const FileNode there = fileNodeAt(d.path(other));
                if (!file.node.known() || (file.node.inode == there.inode && sameness(file.node, there) == Sameness::unknown))
                    unjudged(file.doc_id);
            }
        }
        // A document's file on a new node (saved by a rename, as editors
        // save, before the user renamed it on) standing at the place of
        // another document of this device, whose very file has left it too
        // (renamed away, saved the same way or deleted), its own place
        // empty: no node claims the file there, and that document's next
        // version saved at its place shows the same. The scan keeps the
        // place's document and reads the first one's file as gone; which
        // of the two the user meant, nothing on disk tells.
        for (const auto& [path, id] : view) {
            auto mine = std::ranges::find_if(synced.files, [&](const auto& entry) {
                return entry.second.doc_id == id && !entry.second.kept && !entry.second.removing;
            });
            auto there = synced.files.find(path);
            if (mine == synced.files.end() || mine->first == path || files.contains(mine->first) ||
                there == synced.files.end() || there->second.doc_id.empty() || there->second.doc_id == id ||
                there->second.kept || there->second.removing || !files.contains(path))
                continue;
            const FileNode at = fileNodeAt(d.path(path));
            if (sameness(mine->second.node, at) != Sameness::other || stands(mine->second.node) ||
                sameness(there->second.node, at) == Sameness::same || stands(there->second.node))
                continue;
            unjudged(id);
            unjudged(there->second.doc_id);
        }
        // A document moved by copy and delete, no scan since, while another
        // document of the same bytes, synced here as it stands, is gone
        // from its place too (deleted, or moved the same way): the copy is
        // a new file of bytes both documents held, on a new inode, and the
        // scan pairs it with either. Which of them the user moved, and
        // which deleted, nothing on disk tells.
        if (d.state.index)
            for (const CopyMoved& copy : copyMoves[static_cast<std::size_t>(who)])
                for (const auto& entry : d.state.index->docs) {
                    const std::string place = syncedPath(entry.value.folder, entry.value.filename);
                    if (entry.key == copy.id || entry.value.plaintext_sha256 != copy.hash || files.contains(place) ||
                        !syncedAsIs(synced, place, entry.value))
                        continue;
                    unjudged(copy.id);
                    unjudged(entry.key);
                }
        // Without birth times an inode proves nothing, and place and bytes
        // decide: a document whose file is gone from the place the record
        // holds it at, its own file (where its user keeps it) no longer
        // holding the bytes it synced, is to the scan moved to a file of
        // exactly those bytes at a place the record holds for no document.
        // The user may have made that file another way (another document's
        // file rewritten and renamed with its folder), but a move by copy
        // and delete onto a freed inode shows the same: the identity
        // follows the bytes.
        if (GetParam().birthTimesHidden && d.state.index)
            for (const auto& entry : d.state.index->docs) {
                const std::string place = syncedPath(entry.value.folder, entry.value.filename);
                const std::string& hash = entry.value.plaintext_sha256;
                if (files.contains(place) || !syncedAsIs(synced, place, entry.value) ||
                    !model.identities.contains(entry.key))
                    continue;
                const bool ownAsSynced = std::ranges::any_of(view, [&](const auto& shown) {
                    auto own = files.find(shown.first);
                    return shown.second == entry.key && own != files.end() && sha256Hex(own->second) == hash;
                });
                if (ownAsSynced) continue;
                for (const auto& [path, content] : files)
                    if (!synced.files.contains(path) && sha256Hex(content) == hash)
                        model.identities[entry.key].names.insert(withoutConflict(path));
            }
    }

    // "Scan for Changes": the plan is held until Apply.
    void scan(int who) {
        VaultDevice& d = dev(who);
        settleBackups(who, true);
        beforeJob(who);
        keepBusy(who);
        markWhatNoScanTells(who);
        atScan[static_cast<std::size_t>(who)] = AtPlan{userFiles(d), views[static_cast<std::size_t>(who)]};
        const std::optional<PullSet> pull = fetchSyncHead(d.state.config, &d.session().client);
        SyncedRecord synced = readSyncedRecord(d.state.env);
        // As the application's scan notes them first.
        const bool landed = noteLandedEdits(synced, *d.state.index);
        const bool renamed = noteRenamedAlike(synced, *d.state.index, d.state.vaultPath);
        if (noteRefiledHere(synced, *d.state.index, d.state.vaultPath) || landed || renamed) {
            ASSERT_TRUE(saveSyncedRecord(d.state.env, synced)) << trace;
        }
        auto plan = scanLocal(d.state.vaultPath, *d.state.index, &d.state.scanCache, pull ? &*pull : nullptr, synced);
        ASSERT_TRUE(plan) << errorName(plan.error()) << "\n" << trace;
        d.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
        planTick[static_cast<std::size_t>(who)] = ++tick;
    }

    // "Apply" of the held plan. Cut off, the application is killed once the
    // index upload has reached the server and before the apply notes in the
    // device's record what it filed: the record stays as it stood on disk
    // while the upload was on its way, and the application starts again.
    void apply(int who, bool cutOff) {
        VaultDevice& d = dev(who);
        atPlan[static_cast<std::size_t>(who)] = atScan[static_cast<std::size_t>(who)];
        std::erase_if(model.backupsOfSynced,
                      [&](const auto& backup) { return backup.first.first == who && backup.second.atHeldScan; });
        const std::size_t logFrom = log.lines.size();
        JobStatus status = JobStatus::failed;
        if (!cutOff) {
            status = d.runApply();
        } else {
            // One upload for as many rows as may go together. A new file at
            // a place the rows free goes up after them, in an upload of its
            // own: the apply is cut off once its last upload reached the
            // server, so every upload is held in turn and the record taken
            // as it stood at the last. Taken at the first, it would lack the
            // notes the engine saved before the later uploads that landed,
            // a state no apply cut off can leave.
            const FilingLimits limits = d.state.filing;
            d.state.filing.maxMs = 600000;
            ASSERT_TRUE(devServerClearRequests(server)) << trace;
            ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000)) << trace;
            ASSERT_TRUE(spawnApplyWorker(d.state)) << trace;
            std::optional<SyncedRecord> atUpload;
            std::size_t uploads = 0;
            for (int wait = 0; wait < 24000 && jobStatus(d.state.apply.job) == JobStatus::running; ++wait) {
                if (countRequests(server, "PUT", "/v1/index") > uploads) {
                    ++uploads;
                    atUpload = readSyncedRecord(d.state.env);
                    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000)) << trace;
                    ASSERT_TRUE(devServerRelease(server, "PUT /v1/index")) << trace;
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The hold queued for an upload that never came is dropped once
            // the job has ended, so no later job meets it.
            ASSERT_TRUE(devServerRelease(server, "PUT /v1/index")) << trace;
            d.wake.waitFor(++d.wakesSeen);
            ASSERT_TRUE(devServerClearHooks(server)) << trace;
            status = jobStatus(d.state.apply.job);
            jobReset(d.state.apply.job);
            d.reloadConfig();
            d.state.filing = limits;
            if (atUpload) {
                EXPECT_TRUE(saveSyncedRecord(d.state.env, *atUpload)) << trace;
                d.state.scanCache = ScanHashCache{};
            }
        }
        d.state.plan.reset();
        endJob(who, status, "apply", planTick[static_cast<std::size_t>(who)], logFrom);
    }

    void scanAndApply(int who, bool cutOff = false) {
        scan(who);
        if (HasFatalFailure()) return;
        apply(who, cutOff);
    }

    // Whether `rel` can be made a file on `d`: free, and no file where one of
    // its folders would be.
    static bool freeOn(const std::map<std::string, std::string>& files, const std::string& rel) {
        if (files.contains(rel)) return false;
        for (std::string folder = folderOf(rel); !folder.empty(); folder = folderOf(folder))
            if (files.contains(folder)) return false;
        return true;
    }

    // Where a scan of `who` may pair content `hash` with another document
    // than the one its user meant: a file of it the device holds beside
    // those just placed that it does not show as a document (a copy, a kept
    // copy), or a document of it whose file the device no longer has, or
    // has only under a name no scan has filed yet: the scan finds that one
    // missing from its place too and pairs it by content alone, so two
    // renamed files of one content may swap documents.
    bool pairingAmbiguous(int who, const std::string& hash, const std::set<std::string>& placed) {
        VaultDevice& d = dev(who);
        // A document of these bytes whose file this device's user deleted
        // since its last scan is gone from its place as much as the one
        // moved: where the file system cannot tell the two files apart (a
        // second name of one file, or no birth times), the file moved is as
        // good a match for either.
        const int scanned = std::max(viewTick[static_cast<std::size_t>(who)], planTick[static_cast<std::size_t>(who)]);
        for (const Deletion& deletion : model.deletions)
            if (deletion.device == who && deletion.tick > scanned && deletion.hash == hash &&
                (deletion.linked || GetParam().birthTimesHidden))
                return true;
        const auto& view = views[static_cast<std::size_t>(who)];
        const auto files = userFiles(d);
        for (const auto& [path, content] : files)
            if (!placed.contains(path) && !view.contains(path) && sha256Hex(content) == hash) return true;
        for (const auto& [path, id] : view) {
            if (placed.contains(path)) continue;
            const DocEntry* doc = loadedDoc(who, id);
            if (!doc || doc->plaintext_sha256 != hash) continue;
            if (!files.contains(path) || !files.contains(syncedPath(doc->folder, doc->filename))) return true;
        }
        // Without birth times no node tells one file from another: a
        // document of the content this device synced at its place, whose
        // file its user deleted with no scan since, is as missing to the
        // scan as the one moved, and the file placed pairs with either. Two
        // names of one file, one deleted and the other renamed, read alike
        // whichever name was deleted.
        if (GetParam().birthTimesHidden && d.state.index) {
            std::set<std::string> shown;
            for (const auto& [path, id] : view) shown.insert(id);
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            for (const auto& entry : d.state.index->docs) {
                const std::string place = syncedPath(entry.value.folder, entry.value.filename);
                if (entry.value.plaintext_sha256 == hash && !shown.contains(entry.key) && !placed.contains(place) &&
                    !files.contains(place) && syncedAsIs(synced, place, entry.value))
                    return true;
            }
        }
        return false;
    }

    // Whether a document of content `hash` that this device synced at its
    // place has no file there now: its scan pairs it with a file of that
    // content elsewhere, and a copy just made is as good a match as the
    // file the document went to (renamed, or moved aside by a pull). So it
    // is when the file there now holds the content of another document
    // whose own file is gone: a file renamed onto the place, replacing the
    // document's file, reads as that other document moved there and this
    // one moved on, to the new file of its content. So it is, too, where
    // another device moved the document and this device's file of it, at
    // the place the record still holds it at, is gone (deleted, or renamed
    // away unseen), nothing standing at the new place either: the scan
    // pairs the document with a new file of its bytes, a move by copy and
    // delete, which a copy of another name of that file shows alike. So
    // too a file of that content this device synced whose document the
    // loaded index holds no more (removed elsewhere) and whose place is
    // empty: the scan pairs the new file with it by its bytes, the copy this
    // device keeps of the removed document moved there, never filed.
    bool movedOffHere(int who, const std::string& hash) {
        VaultDevice& d = dev(who);
        if (!d.state.index) return false;
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        for (const auto& [path, file] : synced.files) {
            if (file.kept || file.removing || file.filing || file.doc_id.empty() || file.plaintext_sha256 != hash)
                continue;
            const DocEntry* doc = d.state.index->docs.find(file.doc_id);
            if (doc == nullptr || doc->blob_hash != file.blob_hash) continue;
            const std::string place = syncedPath(doc->folder, doc->filename);
            if (place != path && !std::filesystem::exists(d.path(path)) && !std::filesystem::exists(d.path(place)))
                return true;
        }
        const std::map<std::string, std::string> files = userFiles(d);
        std::set<std::string> places;  // of the loaded index's documents
        for (const auto& entry : d.state.index->docs) places.insert(syncedPath(entry.value.folder, entry.value.filename));
        for (const auto& [path, file] : synced.files)
            if (file.plaintext_sha256 == hash && !file.kept && !file.removing && !file.filing && !file.doc_id.empty() &&
                !places.contains(path) && !std::filesystem::exists(d.path(path)))
                return true;
        std::set<std::string> goneFrom;  // contents of documents whose files are gone from their places
        for (const auto& entry : d.state.index->docs)
            if (!std::filesystem::exists(d.path(syncedPath(entry.value.folder, entry.value.filename))))
                goneFrom.insert(entry.value.plaintext_sha256);
        for (const auto& entry : d.state.index->docs) {
            const std::string path = syncedPath(entry.value.folder, entry.value.filename);
            if (entry.value.plaintext_sha256 != hash || !syncedAsIs(synced, path, entry.value)) continue;
            if (!std::filesystem::exists(d.path(path))) return true;
            auto file = files.find(path);
            if (file != files.end() && sha256Hex(file->second) != hash && goneFrom.contains(sha256Hex(file->second)))
                return true;
            // Edited after it was renamed onto the place, that other
            // document's file no longer shows by its bytes; with birth times
            // its node still tells it, and the scan reads it so.
            const FileNode standing = fileNodeAt(d.path(path));
            for (const auto& [from, other] : synced.files)
                if (from != path && sameness(other.node, standing) == Sameness::same &&
                    sameness(other.node, fileNodeAt(d.path(from))) != Sameness::same)
                    return true;
        }
        return false;
    }

    // Bytes written again at a place where this device synced exactly
    // those bytes (its file deleted and made anew before any scan, as an
    // editor saves, or another file of them copied there) are no new
    // version: to every scan the file is the one synced there, whatever
    // node it has, and a copy kept still where its document was removed
    // elsewhere: the file system shows it saved unchanged.
    bool writtenAsSynced(int who, const std::string& rel, const std::string& hash) {
        const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
        auto syncedHere = synced.files.find(rel);
        return syncedHere != synced.files.end() && syncedHere->second.plaintext_sha256 == hash &&
               !syncedHere->second.removing && !syncedHere->second.filing;
    }

    // The user copies a file of `content` to `to`: a new document of its
    // bytes, unless the scan pairs the copy with a document whose file is
    // gone. Where that document was removed elsewhere, the copy is this
    // device's copy of it, never filed (readsAsRemovedMovedByCopy); where it
    // stands in the loaded index, the copy is that document moved by copy
    // and delete, holding its version: bytes every device had knowingly
    // dropped already (another device saved the document anew, this one
    // deleted it) stay dropped, as the move meets the newer version the way
    // any rename does. Copied onto the place of a file this device synced
    // with those bytes (a copy it keeps, deleted since), the copy is that
    // file written again (writtenAsSynced).
    void copyFile(int who, const std::string& to, const std::string& content) {
        const std::string hash = sha256Hex(content);
        const bool keptByScan = readsAsRemovedMovedByCopy(who, hash) || writtenAsSynced(who, to, hash);
        const bool requiredBefore = model.required.contains(hash);
        writeUserFile(dev(who), to, content);
        const bool movedByCopy = movedOffHere(who, hash);
        if (movedByCopy) markAmbiguous(who, hash);
        model.shared.insert(hash);
        if (!keptByScan && (requiredBefore || !movedByCopy)) model.required.emplace(hash, content);
    }

    // Whether a new file of content `hash` reads, to the device's next
    // scan, as the file of a document removed elsewhere moved by copy and
    // delete: the record holds this device's file of such a document (the
    // loaded index holds it no more) with those bytes, and that file is gone
    // from its place (deleted, or another file renamed onto the name). The
    // scan takes a new file of those bytes for the copy this device keeps of
    // the removed document, never filed; a copy the user made of another
    // file of those bytes shows the same, and no new work either.
    bool readsAsRemovedMovedByCopy(int who, const std::string& hash) {
        VaultDevice& d = dev(who);
        if (!d.state.index) return false;
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const std::map<std::string, std::string> files = userFiles(d);
        for (const auto& [path, file] : synced.files) {
            if (file.kept || file.removing || file.filing || file.doc_id.empty() || file.plaintext_sha256 != hash ||
                d.state.index->docs.find(file.doc_id) != nullptr)
                continue;
            auto here = files.find(path);
            if (here == files.end() ||
                (sha256Hex(here->second) != hash && sameness(file.node, fileNodeAt(d.path(path))) == Sameness::other))
                return true;
        }
        return false;
    }

    // Whether the record holds a file this device synced with these bytes,
    // gone from its place, whose document the loaded index holds elsewhere,
    // edited, or no more: the scan keeps a file of its bytes as that copy.
    bool syncedGoneAndLeft(int who, const std::string& hash) {
        VaultDevice& d = dev(who);
        if (!d.state.index) return false;
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        return std::ranges::any_of(synced.files, [&](const auto& entry) {
            const auto& [path, file] = entry;
            if (file.kept || file.removing || file.filing || file.doc_id.empty() || file.plaintext_sha256 != hash ||
                std::filesystem::exists(d.path(path)))
                return false;
            const DocEntry* doc = loadedDoc(who, file.doc_id);
            return doc == nullptr || doc->blob_hash != file.blob_hash || syncedPath(doc->folder, doc->filename) != path;
        });
    }

    // Without birth times, a new file made where this device synced a
    // document whose file its user renamed away, no scan since: the file
    // system shows the document saved anew at its place (deleted and
    // written again, which no inode follows) and a copy of its older
    // version that took the freed inode, at the name the file was renamed
    // to. The scan files that copy as new work of this device, written now,
    // and the document's identity cannot be judged. Its bytes are a copy's,
    // as a copy the user made is: another device's delete of the document
    // (made before this device filed anything) is judged by the document's
    // id, and the copy filed as new under its own stays.
    // With birth times the scan follows the renamed file, except where the
    // user renamed it to the new file's backup name (`name~`): the file
    // system then shows a save with a backup made now, which is how the
    // scan reads it (the new file the document's next version, the very
    // file synced a backup of its bytes), and that backup is a copy as
    // much as one the editor made.
    void newFileWhereRenamedFrom(int who, const std::string& rel) {
        const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
        auto known = synced.files.find(rel);
        if (known == synced.files.end() || known->second.doc_id.empty() || known->second.kept || known->second.removing)
            return;
        const bool hidden = GetParam().birthTimesHidden;
        for (const auto& [path, id] : views[static_cast<std::size_t>(who)]) {
            if (id != known->second.doc_id || path == rel || !std::filesystem::exists(dev(who).path(path))) continue;
            if (!hidden && (!isBackupOf(path, rel) ||
                            sameness(known->second.node, fileNodeAt(dev(who).path(path))) != Sameness::same))
                continue;
            noteWrite(who, path, sha256Hex(dev(who).read(path)));
            model.shared.insert(sha256Hex(dev(who).read(path)));
            if (model.identities.contains(id)) model.identities[id].ambiguous = true;
        }
    }

    // Whether the device's scan, finding document `id`'s place emptied or
    // its file renamed, has another file to pair it with than the one its
    // user meant: a file it does not show as a document (other than
    // `meant`) that holds the document's bytes as loaded, or its synced
    // file's node (a backup kept by renaming, no scan since). It pairs the
    // document with that file, as after a rename, so the document's
    // identity cannot be judged; and the bytes that file holds, where they
    // are the document's as loaded, are its version, which another
    // device's edit may replace, no new work the device must file.
    void leftBehindElsewhere(int who, const std::string& id, const std::string& meant) {
        VaultDevice& d = dev(who);
        const DocEntry* doc = loadedDoc(who, id);
        if (doc == nullptr) return;
        const auto& view = views[static_cast<std::size_t>(who)];
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        for (const auto& [path, content] : userFiles(d)) {
            if (path == meant || view.contains(path)) continue;
            const FileNode node = fileNodeAt(d.path(path));
            const bool itsNode = std::ranges::any_of(synced.files, [&](const auto& entry) {
                return entry.second.doc_id == id && !entry.second.kept && !entry.second.removing &&
                       sameness(entry.second.node, node) == Sameness::same;
            });
            if (!itsNode && sha256Hex(content) != doc->plaintext_sha256) continue;
            model.identities[id].ambiguous = true;
            if (sha256Hex(content) == doc->plaintext_sha256) model.required.erase(doc->plaintext_sha256);
            return;
        }
    }

    void markAmbiguous(int who, const std::string& hash) {
        if (const auto& index = dev(who).state.index) {
            for (const auto& entry : index->docs)
                if (entry.value.plaintext_sha256 == hash && model.identities.contains(entry.key))
                    model.identities[entry.key].ambiguous = true;
        }
        for (const auto& [path, id] : views[static_cast<std::size_t>(who)])
            if (std::filesystem::exists(dev(who).path(path)) && sha256Hex(dev(who).read(path)) == hash &&
                model.identities.contains(id))
                model.identities[id].ambiguous = true;
    }

    // Whether device `who` holds back its user's move of document `id` to
    // `name`: its passes since found the folder changed within the settle
    // time, and its record still holds the document at the old place,
    // marked held, by the file standing at `name`. Such a pass is a job
    // since the move that filed nothing of it: the move reaches the server
    // after any rename another device makes meanwhile, as one no job has
    // met yet does.
    bool moveStillHeld(int who, const std::string& id, const std::string& name) {
        VaultDevice& d = dev(who);
        const FileNode there = fileNodeAt(d.path(name));
        if (!there.known()) return false;
        const std::string hash = sha256Hex(d.read(name));
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        return std::ranges::any_of(synced.files, [&](const auto& entry) {
            const SyncedFile& file = entry.second;
            return entry.first != name && file.doc_id == id && !file.kept && !file.removing &&
                   file.held_since_ms != 0 && file.plaintext_sha256 == hash && mayBeItsFile(file.node, there);
        });
    }

    // A file moved away from `from` is gone from there; at `to` it stands
    // where a device put it knowingly, even where a device had it once. The
    // document the device showed at `from` is now meant to be at `to`.
    // `movedFile`: where the file moved stands on disk while this is asked,
    // `to` unless the user copies it there and deletes it after.
    void moved(int who, const std::string& from, const std::string& to, const std::string& hash,
               const std::string& movedFile = {}) {
        std::erase_if(model.gone, [&](const Gone& g) { return g.path == to && g.hash == hash; });
        // The new file renamed over a document's file, moved on before an
        // edit of it landed: to the scan that document's file saved by a
        // replace and then renamed, which no file system tells from a new
        // file. Filed as new, the document removed and its bytes kept, or
        // followed: either keeps what the user wrote.
        if (auto replaced = model.replacedUnfiled.find({who, from}); replaced != model.replacedUnfiled.end()) {
            model.identities[replaced->second].untrackable = true;
            model.replacedUnfiled.erase(replaced);
        }
        // A copy no scan has paired yet goes with its file.
        for (CopyMoved& copy : copyMoves[static_cast<std::size_t>(who)])
            if (copy.hash == hash && (copy.to == from || copy.to == withoutConflict(from))) copy.to = to;
        // So does a second copy of such a move that no job has filed yet
        // (no scan since, or a pass held the move, its folder busy): the
        // scan may still pair the document with it by its bytes at
        // whatever name its user gave it since, which the file system
        // shows as a copy made there at once.
        if (!readSyncedRecord(dev(who).state.env).files.contains(from))
            for (CopyMoved& copy : secondCopies[static_cast<std::size_t>(who)])
                if (copy.hash == hash && copy.to == from && model.identities.contains(copy.id) && loadedDoc(who, copy.id)) {
                    copy.to = to;
                    model.identities[copy.id].names.insert(withoutConflict(to));
                    model.identities[copy.id].movedBy.emplace(withoutConflict(to), who);
                }
        model.movers[{to, hash}].insert(who);
        // The device's own writing of these bytes goes with its file to the
        // new name: filed there later (its first filing refused and the file
        // set aside under a conflict name, then renamed), it is still that
        // device's work, not a document of those bytes another device
        // deleted meanwhile.
        for (const std::string& name : {from, withoutConflict(from)})
            if (auto wrote = model.writers.find({name, hash}); wrote != model.writers.end() && wrote->second.contains(who))
                model.writers[{to, hash}].insert(who);
        // Another device's user may move the document back before the
        // delete is filed: where another device's move has overtaken the
        // delete by then, the move back is that user's choice all the same,
        // made without sight of the delete.
        for (Deletion& deletion : model.deletions)
            if ((deletion.overtaken || (!deletion.landed && deletion.device != who)) && deletion.filedAt == to &&
                deletion.hash == hash)
                deletion.movedBackElsewhere = true;
        auto& view = views[static_cast<std::size_t>(who)];
        // A kept copy standing where another device filed a document of its
        // bytes is left out of the view until the device records it as that
        // document; a scan since the view was taken may have done so (the
        // bytes filed again at the place of a copy of a removed document),
        // and then the file renamed is the document's, which the scan
        // follows. So is a file a job found at a document's place with its
        // bytes and recorded as it, where the index loaded at the job's end
        // shows the document moved elsewhere since: the device has not
        // followed that move, and its scan takes the rename for the
        // document's.
        if (!view.contains(from)) {
            const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
            auto known = synced.files.find(from);
            const DocEntry* doc = known != synced.files.end() && !known->second.kept && !known->second.removing
                                      ? loadedDoc(who, known->second.doc_id)
                                      : nullptr;
            if (doc && isSyncedFileOf(synced, known->second.doc_id, *doc, from,
                                      dev(who).path(movedFile.empty() ? to : movedFile)))
                view[from] = known->second.doc_id;
        }
        Gone gone{from, hash, who, view.contains(from) ? view.at(from) : std::string(), {}, {}};
        // The device's own file at `from`, which no job recorded as the
        // document the view shows there (its user's backup of a synced file,
        // say, standing where another device filed a backup of the same
        // bytes the device has not pulled), is the synced file its node
        // shows: the scan follows that file, not the document shown. With
        // no birth times the node shows it only where the record keeps the
        // file at the place its move was refused to, as the scan reads it
        // (a linked file whose other name was deleted, moved onto the name
        // of a document another device filed there first).
        if (!gone.id.empty()) {
            const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
            auto known = synced.files.find(from);
            if (known == synced.files.end() || known->second.doc_id != gone.id) {
                const FileNode node = fileNodeAt(dev(who).path(movedFile.empty() ? to : movedFile));
                for (const auto& [path, file] : synced.files)
                    if (path != from && !file.doc_id.empty() && !file.kept && fileOfEntryAt(file, from, node)) {
                        gone.id = file.doc_id;
                        break;
                    }
            }
        }
        if (!gone.id.empty()) {
            const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
            const auto standingIn = [&](const VaultIndex& index) {
                for (const auto& entry : index.docs)
                    if (entry.key != gone.id && syncedPath(entry.value.folder, entry.value.filename) == from &&
                        std::ranges::none_of(synced.files,
                                             [&](const auto& known) { return known.second.doc_id == entry.key; }))
                        gone.standing = entry.key;
            };
            if (const auto& index = dev(who).state.index) standingIn(*index);
            // Another device may have filed a document at that name after
            // this device's last job (a conflict copy of its own, say): the
            // server held it there when the file left, though this device's
            // index did not. Its pass pulls that document to the name; it
            // is not the renamed file back, whatever bytes the two share.
            if (gone.standing.empty()) standingIn(serverSeen);
        }
        if (auto known = model.identities.find(gone.id); known != model.identities.end())
            for (const auto& [choice, at] : known->second.movedAt)
                if (choice.first == withoutConflict(from) && choice.second != who &&
                    (viewTick[static_cast<std::size_t>(choice.second)] < at ||
                     moveStillHeld(choice.second, gone.id, choice.first)))
                    gone.renamedThereMeanwhile.insert(choice.second);
        // A name this device's user gave the document after the device's
        // last scan, left again before the next, where the index it loaded
        // does not hold the document: no job of the device knew the file
        // there, so none can undo a rename away from it (renamed back to
        // where the device synced it, the device has no rename at all to
        // file). The document standing there later is another device's
        // user's choice of the same name.
        // A pull alone ("Sync Now") walks no folder: the file standing at
        // that name then is still unknown to the device.
        // A conflict copy's name counts alike: a folder renamed there and
        // back carries the copy out and home again with the others, and the
        // moves are noted under the name the copy was made from.
        const int scanned = std::max(scanTick[static_cast<std::size_t>(who)], planTick[static_cast<std::size_t>(who)]);
        bool unseen = false;
        if (auto known = model.identities.find(gone.id); known != model.identities.end())
            if (auto at = known->second.movedAt.find({withoutConflict(from), who}); at != known->second.movedAt.end()) {
                const DocEntry* doc = loadedDoc(who, gone.id);
                unseen = at->second > scanned && (doc == nullptr || syncedPath(doc->folder, doc->filename) != from);
            }
        // Likewise a file no job of the device has filed, moved to `from`
        // after its last scan and on before the next (bytes saved from a
        // document its index lists, moved onto that document's place and
        // away again): no scan found it there, so none took it for the
        // document there, and the document standing there later is the one
        // the index held there all along, not the file back.
        if (gone.id.empty())
            if (auto in = unfiledMovedIn.find({who, from}); in != unfiledMovedIn.end() && in->second > scanned) unseen = true;
        if (gone.id.empty()) unfiledMovedIn[{who, to}] = tick;
        if (!unseen) model.gone.push_back(std::move(gone));
        // Where no node can tell the file moved (a copy has a new one; with
        // birth times hidden, none proves anything) and the device's scan
        // expects another document at `to`, the file there reads as that
        // document's next version: place and bytes cannot tell a move onto
        // a document's place (a swap, a chain of renames) from an edit of
        // it. Neither document's identity can be judged.
        if (!movedFile.empty() || GetParam().birthTimesHidden) {
            const SyncedRecord synced = readSyncedRecord(dev(who).state.env);
            std::set<std::string> expected;
            if (auto known = synced.files.find(to); known != synced.files.end() && !known->second.doc_id.empty())
                expected.insert(known->second.doc_id);
            if (const auto& index = dev(who).state.index)
                for (const auto& entry : index->docs)
                    if (syncedPath(entry.value.folder, entry.value.filename) == to) expected.insert(entry.key);
            const std::optional<std::string> movedId = view.contains(from) ? std::optional(view.at(from)) : std::nullopt;
            if (!expected.empty() && movedId) expected.insert(*movedId);
            for (const std::string& id : expected)
                if (model.identities.contains(id)) model.identities[id].ambiguous = true;
            // Without birth times, the document expected at `to` whose own
            // file this user renamed away before: read as edited at its
            // place, it leaves that file a copy of its older version, filed
            // as new work. With them its node follows that file.
            if (GetParam().birthTimesHidden)
                for (const auto& [path, id] : view)
                    if (expected.contains(id) && id != movedId && path != to && path != from &&
                        std::filesystem::exists(dev(who).path(path)))
                        noteWrite(who, path, sha256Hex(dev(who).read(path)));
        }
        auto shown = view.find(from);
        if (shown == view.end()) return;
        const std::string id = shown->second;
        view.erase(shown);
        view[to] = id;
        Identity& identity = model.identities[id];
        leftBehindElsewhere(who, id, movedFile.empty() ? to : movedFile);
        identity.names.insert(withoutConflict(to));
        identity.movedBy.emplace(withoutConflict(to), who);
        identity.movedAt[{withoutConflict(to), who}] = tick;
        const DocEntry* doc = loadedDoc(who, id);
        if (doc == nullptr || doc->plaintext_sha256 != hash) identity.untrackable = true;
        // Renamed while edited, without birth times: no node ties the
        // document to its file, and the scan pairs it by the bytes it
        // synced with whichever other file holds them (another document's
        // file renamed, its inode a freed one taken again to every scan).
        if (GetParam().birthTimesHidden && doc != nullptr && doc->plaintext_sha256 != hash) {
            const auto files = userFiles(dev(who));
            for (const auto& [path, content] : files)
                if (path != to && (movedFile.empty() || path != movedFile) &&
                    sha256Hex(content) == doc->plaintext_sha256) {
                    markAmbiguous(who, doc->plaintext_sha256);
                    break;
                }
        }
    }

    // The user changes the file at `rel`. When it is a document this
    // device moved there and has not filed the move of yet, no scan can
    // pair the changed file with the document's old place: renamed while
    // edited.
    void editing(int who, const std::string& rel) {
        const auto& view = views[static_cast<std::size_t>(who)];
        auto shown = view.find(rel);
        if (shown == view.end()) return;
        const DocEntry* doc = loadedDoc(who, shown->second);
        if (!doc || syncedPath(doc->folder, doc->filename) == rel) return;
        model.identities[shown->second].untrackable = true;
        // Edited after a rename no scan has filed, as where the edit came
        // before the rename (see renameFolder): the scan misses the
        // document at its place, the renamed file no longer holds its
        // bytes, and another file the device holds of them (the file it was
        // copied from, say) is its match then, as good as any. Without birth
        // times the record may hold no node for a document filed just before
        // the rename, and the bytes are all there is to pair by.
        for (const auto& [path, content] : userFiles(dev(who)))
            if (path != rel && sha256Hex(content) == doc->plaintext_sha256) {
                markAmbiguous(who, doc->plaintext_sha256);
                break;
            }
    }

    void renameFile(int who, const std::string& from, const std::string& to, const std::string& hash) {
        VaultDevice& d = dev(who);
        const FileNode node = fileNodeAt(d.path(from));
        // Renamed onto the place the record holds this very file at for
        // another document (a second name of it, filed apart before): a file
        // at its own recorded place is in place, and a second name is never
        // a move, so the scan reads the rename as a delete of the document
        // shown at `from`. The file system shows no move of it: its identity
        // cannot be judged.
        if (auto shown = views[static_cast<std::size_t>(who)].find(from);
            shown != views[static_cast<std::size_t>(who)].end() && model.identities.contains(shown->second)) {
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            auto there = synced.files.find(to);
            if (there != synced.files.end() && !there->second.kept && !there->second.removing &&
                !there->second.doc_id.empty() && there->second.doc_id != shown->second &&
                sameness(there->second.node, node) == Sameness::same)
                model.identities[shown->second].ambiguous = true;
        }
        // A copy the device keeps of a document deleted elsewhere (set aside
        // under a conflict name when another document took its place) is
        // never filed while it stays there; the user who moves it gives the
        // deleted text a name of their own, as a restore would, and the
        // scan files it as new.
        bool keptOfDeleted = false;
        {
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            auto kept = synced.files.find(from);
            keptOfDeleted = kept != synced.files.end() && kept->second.kept && !kept->second.doc_id.empty() &&
                            !loadedDoc(who, kept->second.doc_id) && withoutConflict(from) != from;
        }
        std::filesystem::create_directories(std::filesystem::path(d.path(to)).parent_path());
        std::filesystem::rename(d.path(from), d.path(to));
        stampFolder(d, from);
        ++tick;
        if (keptOfDeleted) noteWrite(who, to, hash);
        carryBackup(who, from, to, false);
        carrySecondName(who, from, to);
        backupRenamedOn(who, from, to);
        moved(who, from, to, hash);
        afterMove(who, from, to, hash, {to});
        if (!GetParam().birthTimesHidden) backupNames(who, from, to, node, hash);
    }

    // A rename to or from the name of a backup (`name~`) reads, to a scan
    // that knows files by their nodes, as well as a save with a backup: a
    // document's file renamed onto `name~` beside a file at `name` that is
    // no document's own is that document renamed to `name` and saved there
    // with a backup (the file at `name` its next version, the backup a new
    // file of its bytes); and a document's file kept as `name~` by a save,
    // renamed away before any scan, beside the new file at `name`, is that
    // document renamed, and a new file started at its name. The file
    // system shows each history as the other, so no identity they touch is
    // judged, and the bytes at `name~` may be filed as new work.
    void backupNames(int who, const std::string& from, const std::string& to, FileNode node, const std::string& hash) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const auto& view = views[static_cast<std::size_t>(who)];
        auto judgeNot = [&](const std::string& id) {
            if (model.identities.contains(id)) model.identities[id].ambiguous = true;
        };
        if (const std::string saved(backedUpName(from)); !saved.empty() && std::filesystem::exists(d.path(saved)))
            if (auto known = synced.files.find(saved);
                known != synced.files.end() && sameness(known->second.node, node) == Sameness::same)
                judgeNot(known->second.doc_id);
        if (const std::string saved(backedUpName(to)); !saved.empty() && std::filesystem::exists(d.path(saved))) {
            auto known = synced.files.find(saved);
            if (known != synced.files.end() &&
                sameness(known->second.node, fileNodeAt(d.path(saved))) == Sameness::same)
                return;
            if (auto shown = view.find(to); shown != view.end()) {
                judgeNot(shown->second);
                backupLookalikes[static_cast<std::size_t>(who)][saved] = shown->second;
            }
            if (auto shown = view.find(saved); shown != view.end()) judgeNot(shown->second);
            if (known != synced.files.end()) judgeNot(known->second.doc_id);
            noteWrite(who, to, hash);
        }
        // The same files, come the other way round: a document's file
        // renamed onto `name~` while `name` still held its synced file, and
        // a new file (one no entry of the record holds) renamed onto `name`
        // since. They stand as that document renamed to `name` and saved
        // there with a backup, and a scan sees only how files stand, not in
        // which order they came: it judges them as above.
        if (const std::string backup = to + "~"; std::filesystem::exists(d.path(backup))) {
            auto shown = view.find(backup);
            auto known = synced.files.find(backup);
            const bool backupInPlace = known != synced.files.end() &&
                                       sameness(known->second.node, fileNodeAt(d.path(backup))) == Sameness::same;
            const bool recorded = std::ranges::any_of(
                synced.files, [&](const auto& entry) { return sameness(entry.second.node, node) == Sameness::same; });
            if (shown != view.end() && !backupInPlace && !recorded) {
                judgeNot(shown->second);
                backupLookalikes[static_cast<std::size_t>(who)][to] = shown->second;
                if (auto replaced = synced.files.find(to); replaced != synced.files.end())
                    judgeNot(replaced->second.doc_id);
                noteWrite(who, backup, sha256Hex(d.read(backup)));
            }
        }
    }

    // A backup renamed before any scan, alone or with its folder, is the
    // same file to the scan. One the scan knows by its bytes alone (of a
    // file never filed, of the bytes of a document whose file is gone from
    // its place; or, without birth times, of a synced file whose place
    // stands empty) copied to a new name and deleted reads as it did.
    // So does one of the very file the device synced whose recorded place
    // the copy leaves empty (copied with `folder`, the folder of that place
    // too, or with the place empty already, its folder renamed before the
    // save) or takes itself: the file system shows the document's file
    // moved by copy and delete to the backup's new name, which the scan
    // follows by its bytes, as after the user's own move by copy. Copied
    // away from a saved file still standing at the place, the backup is a
    // new file of its bytes.
    void carryBackup(int who, const std::string& from, const std::string& to, bool byCopy,
                     const std::string& folder = {}) {
        auto backup = model.backupsOfSynced.extract({who, from});
        if (!backup) return;
        BackupOfSynced& carried = backup.mapped();
        const bool placeLeft = !carried.place.empty() &&
                               ((!folder.empty() && carried.place.starts_with(folder + "/")) || to == carried.place ||
                                !std::filesystem::exists(dev(who).path(carried.place)));
        if (byCopy && placeLeft) carried.byBytes = true;
        if (byCopy && !carried.id.empty() && !carried.byBytes)
            model.backupsOfSynced.insert(std::move(backup));
        else
            model.backupsOfSynced[{who, to}] = std::move(carried);
    }

    // A second name renamed, alone or with its folder, is the same name of
    // the file to the scan: what its making alone made required follows it,
    // so that a save by rename of the first name, which leaves the file
    // standing under it alone, finds it where the user took it.
    void carrySecondName(int who, const std::string& from, const std::string& to) {
        for (auto* links : {&model.linksMadeRequired, &model.linksFiledRequired})
            if (auto link = links->extract({who, from})) (*links)[{who, to}] = std::move(link.mapped());
    }

    // A backup renamed on (not to another backup name of the file) before
    // any scan saw it, while it is still the very file the device synced as
    // the document at the name it is the backup of: the file system shows
    // the document's file renamed to `to` and a new file created at its
    // name, which is how the user's other habit (rename, then create) reads
    // too. No scan can tell the two apart; it follows the file, so the
    // document moves with it, and the file saved at its name is a new one.
    void backupRenamedOn(int who, const std::string& from, const std::string& to) {
        const std::string saved(backedUpName(from));
        if (saved.empty() || isBackupOf(to, saved)) return;
        // Renamed to the backup name of a file standing there, it reads as
        // that file's backup, a new file.
        const std::string besides(backedUpName(to));
        if (!besides.empty() && std::filesystem::exists(dev(who).path(besides))) return;
        auto& view = views[static_cast<std::size_t>(who)];
        auto shown = view.find(saved);
        if (view.contains(from) || shown == view.end()) return;
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        // The record holds the document at `saved`, or, where the user
        // renamed its file or folder before saving with no scan since, at
        // the place it had: the scan finds the very file either way.
        const FileNode node = fileNodeAt(d.path(to));
        const bool itsFile = std::ranges::any_of(synced.files, [&](const auto& entry) {
            const SyncedFile& file = entry.second;
            return !file.kept && !file.removing && file.doc_id == shown->second &&
                   sameness(file.node, node) == Sameness::same;
        });
        if (!itsFile) return;
        const std::string id = shown->second;
        view[from] = id;
        view.erase(shown);
        // The save took the backup for a new file of the old bytes; the
        // document's own file, renamed, they are its version again, as
        // required as they were before the save (another device's user may
        // have deleted or replaced it meanwhile).
        if (auto backup = model.backupsOfSynced.find({who, to});
            backup != model.backupsOfSynced.end() && backup->second.id == id) {
            model.required.erase(backup->second.hash);
            model.backupsOfSynced.erase(backup);
        }
    }

    // What a move of a file leaves, once it stands at `to` alone.
    // `placed`: the files the move made (`to` alone, unless copied twice).
    void afterMove(int who, const std::string& from, const std::string& to, const std::string& hash,
                   const std::set<std::string>& placed) {
        VaultDevice& d = dev(who);
        // A save of the bytes of a document not pulled (see unpulledSaves),
        // moved before any scan onto the very name the index holds that
        // document at, is that document in step to every scan, as a save
        // made there is: an edit another device's user made of that version
        // replaces it.
        if (auto saved = model.unpulledSaves.find({who, from}); saved != model.unpulledSaves.end()) {
            const auto [savedHash, at] = saved->second;
            model.unpulledSaves.erase(saved);
            const int scanned =
                std::max(viewTick[static_cast<std::size_t>(who)], planTick[static_cast<std::size_t>(who)]);
            if (savedHash == hash && at > scanned && d.state.index)
                for (const auto& entry : d.state.index->docs)
                    if (syncedPath(entry.value.folder, entry.value.filename) == to && entry.value.plaintext_sha256 == hash)
                        model.required.erase(hash);
        }
        if (pairingAmbiguous(who, hash, placed)) {
            markAmbiguous(who, hash);
            // Without birth times the inode the moved file keeps proves
            // nothing: the scan may pair the document with the other file of
            // its bytes and read the file placed here as a copy, new work of
            // this device at this name, which a later rename away on another
            // device does not take back.
            if (GetParam().birthTimesHidden)
                for (const std::string& path : placed) noteWrite(who, path, hash);
        }
    }

    void deleteFile(int who, const std::string& rel, const std::string& hash) {
        VaultDevice& d = dev(who);
        // Other names of the file, each the document the device shows there
        // at its own place: the delete is of this name's document alone, and
        // no scan takes the others for it, nor their bytes for gone.
        std::set<std::string> linked;
        for (const std::string& name : otherNames(who, rel)) {
            const auto& view = views[static_cast<std::size_t>(who)];
            const auto shown = view.find(name);
            const DocEntry* doc = shown == view.end() ? nullptr : loadedDoc(who, shown->second);
            if (doc && syncedPath(doc->folder, doc->filename) == name) linked.insert(name);
        }
        noteUnfiledSecondName(who, rel);
        model.replacedUnfiled.erase({who, rel});
        std::filesystem::remove(d.path(rel));
        stampFolder(d, rel);
        // The other names keep the bytes for their documents, unless a
        // device's user deleted each of those (unseen here): then only this
        // name held them for new work, which its user has now dropped.
        const bool keptByLinked = std::ranges::any_of(linked, [&](const std::string& name) {
            const auto& view = views[static_cast<std::size_t>(who)];
            const auto shown = view.find(name);
            return shown == view.end() || !model.identities[shown->second].deleted;
        });
        if (!keptByLinked) model.required.erase(hash);
        // A second name no job has filed, deleted (or replaced by a rename
        // onto it): it alone made its bytes required, and the other name
        // holds them as its own document's version.
        if (auto made = model.linksMadeRequired.find({who, rel}); made != model.linksMadeRequired.end()) {
            if (made->second == hash) model.required.erase(hash);
            model.linksMadeRequired.erase(made);
        }
        // So does the document a job filed of it, deleted by its own user:
        // the other name's document held them as a version another
        // device's edit had replaced, or none made them required then.
        if (auto filed = model.linksFiledRequired.find({who, rel}); filed != model.linksFiledRequired.end()) {
            if (filed->second == hash) model.required.erase(hash);
            model.linksFiledRequired.erase(filed);
        }
        Deletion deletion;
        deletion.device = who;
        deletion.path = rel;
        deletion.linked = !linked.empty();
        deletion.filedAt = rel;
        deletion.hash = hash;
        deletion.tick = ++tick;
        deletion.step = lastStep();
        if (auto held = model.lastHeld.find(hash); held != model.lastHeld.end() && !pathsByContent(serverSeen).contains(hash)) {
            auto written = model.lastWrite.find(hash);
            deletion.restoredElsewhere = written != model.lastWrite.end() && written->second > held->second;
        }
        for (const auto& [path, content] : userFiles(d))
            if (sha256Hex(content) == hash && !linked.contains(path)) deletion.ambiguous = true;
        // The loaded index showing no document of this content, the file
        // deleted was a copy of a document removed elsewhere: bytes another
        // device wrote again, filed or not, were never shown here either.
        bool contentShown = !d.state.index;
        if (d.state.index)
            for (const auto& entry : d.state.index->docs)
                contentShown = contentShown || entry.value.plaintext_sha256 == hash;
        // So were bytes another device wrote that no job of it has met
        // since (a file restored after its delete was refused): they
        // reached no server this device could load them from.
        // So were bytes a job of the writer met and filed nothing of: a file
        // restored at the place of a document its index holds and no pull
        // has brought waits for the pull to set it aside, and reaches the
        // server only after that, under a conflict name.
        if (auto writes = model.writeTicks.find(hash); writes != model.writeTicks.end())
            for (const auto& [writer, at] : writes->second)
                if (writer != who && (at > viewTick[static_cast<std::size_t>(who)] || !contentShown ||
                                      at > viewTick[static_cast<std::size_t>(writer)] || unfiledOn(writer, hash)))
                    deletion.unseenRewrite = true;
        // The file deleted held other bytes than the document this device
        // synced at its place, while those bytes stand in a file of no
        // document it shows (a copy made before the edit, a new file written
        // with a shared text): a move of the document by copy and delete,
        // then a new file at its name, leaves the very same files, and the
        // scan pairs the document with that file by its bytes.
        if (d.state.index) {
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            auto here = synced.files.find(rel);
            const DocEntry* doc = here == synced.files.end() || here->second.kept || here->second.doc_id.empty()
                                      ? nullptr
                                      : d.state.index->docs.find(here->second.doc_id);
            if (doc && syncedPath(doc->folder, doc->filename) == rel &&
                doc->plaintext_sha256 == here->second.plaintext_sha256 && doc->plaintext_sha256 != hash &&
                pairingAmbiguous(who, doc->plaintext_sha256, {}))
                markAmbiguous(who, doc->plaintext_sha256);
        }
        auto& view = views[static_cast<std::size_t>(who)];
        if (auto shown = view.find(rel); shown != view.end()) {
            // Moved away from its loaded place by this device's own user
            // (not by another device's rename the device loaded and has not
            // pulled), the document's removal is read at that place. So it
            // is where this device's user gave the file the deleted name, no
            // job filed that rename, and a pull has since followed the
            // document on to its loaded place (another device's folder rename
            // of the place the user renamed it from): the record holds the
            // document there, and the scan reads the delete there too.
            if (const DocEntry* doc = loadedDoc(who, shown->second); doc && doc->plaintext_sha256 == hash) {
                const std::string place = syncedPath(doc->folder, doc->filename);
                const SyncedRecord synced = readSyncedRecord(d.state.env);
                auto followed = synced.files.find(place);
                const bool renamedHere = place != rel && withoutConflict(rel) == rel &&
                                         model.identities[shown->second].movedBy.contains({rel, who}) &&
                                         followed != synced.files.end() && followed->second.doc_id == shown->second &&
                                         !followed->second.kept && !followed->second.removing;
                if (renamedHere || std::any_of(model.gone.begin(), model.gone.end(), [&](const Gone& g) {
                        return g.device == who && g.id == shown->second && g.path == place;
                    }))
                    deletion.filedAt = place;
            }
            if (const DocEntry* doc = loadedDoc(who, shown->second))
                deletion.shownThere = syncedPath(doc->folder, doc->filename) == deletion.filedAt;
            deletion.shownId = shown->second;
            Identity& identity = model.identities[shown->second];
            identity.deleted = true;
            leftBehindElsewhere(who, shown->second, rel);
            for (const auto& [choice, at] : identity.movedAt)
                if (choice.first == withoutConflict(deletion.filedAt) && choice.second != who &&
                    scanTick[static_cast<std::size_t>(choice.second)] < at)
                    deletion.renamedThereMeanwhile.insert(choice.second);
            if (!deletion.ambiguous) deletion.id = shown->second;
            view.erase(shown);
        }
        // Bytes the loaded index holds as another document than the one
        // shown here are that document's too, whatever this file was: an
        // old version of the shown document, say, which another device's
        // scan filed anew (its file renamed onto a backup name beside a new
        // file at its name reads so), while this device still held it as
        // the shown document's version. The user deleted no file of that
        // other document, and its bytes coming back as it are not this
        // delete undone. Nor may the scan see the delete at all: the file
        // deleted here may be one the user had swapped onto that document's
        // place, with no scan since, and the save with a backup that
        // replaced it may rename the swapped file back to its own place;
        // the file system then shows the shown document saved anew at its
        // place, its backup untouched, and the scan reads an edit. Or the
        // file deleted is this device's own file of the shown document,
        // renamed by its user onto the name another device gave the same
        // file, whose scan, with no birth time to tell, filed it there as a
        // new document of the old bytes and the file started at the old name
        // as the shown document's edit: the move refused, the file stays the
        // shown document's, as a rename back shows (the engine's scenario
        // of a file renamed back onto its place without birth times), and
        // its delete is of that document's old version, which the edit
        // overtook; the new document at the name is no file of it.
        if (d.state.index && !deletion.shownId.empty())
            for (const auto& entry : d.state.index->docs)
                if (entry.key != deletion.shownId && entry.value.plaintext_sha256 == hash)
                    deletion.heldBy.insert(entry.key);
        if (deletion.ambiguous) markAmbiguous(who, hash);
        // The file deleted held other bytes than the document the loaded
        // index holds at its place, as this device synced it there (changed
        // or replaced with no scan since), and a new file holds those synced
        // bytes: to the scan the document's file is gone and a new file of
        // its bytes stands elsewhere, as after a move by copy and delete of
        // the file as synced. No scan can tell the two apart.
        if (d.state.index) {
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            for (const auto& entry : d.state.index->docs) {
                if (syncedPath(entry.value.folder, entry.value.filename) != rel ||
                    entry.value.plaintext_sha256 == hash || !syncedAsIs(synced, rel, entry.value) ||
                    !model.identities.contains(entry.key))
                    continue;
                for (const auto& [path, content] : userFiles(d))
                    if (!synced.files.contains(path) && !linked.contains(path) &&
                        sha256Hex(content) == entry.value.plaintext_sha256)
                        model.identities[entry.key].ambiguous = true;
            }
        }
        model.deletions.push_back(std::move(deletion));
    }

    // Another device's user edits the document `who` shows at `rel`, which
    // it shows at the same place, and files the edit; nothing when no
    // device shows it there.
    void waitingEdit(int who, const std::string& rel, const std::string& tag) {
        const auto& view = views[static_cast<std::size_t>(who)];
        auto shown = view.find(rel);
        if (shown == view.end()) return;
        std::vector<int> others;
        for (int other = 0; other < kDevices; ++other) {
            if (other == who) continue;
            const auto& there = views[static_cast<std::size_t>(other)];
            auto at = there.find(rel);
            if (at != there.end() && at->second == shown->second && std::filesystem::exists(dev(other).path(rel)))
                others.push_back(other);
        }
        if (others.empty()) return;
        const int other = others[static_cast<std::size_t>(draw(static_cast<int>(others.size())))];
        VaultDevice& o = dev(other);
        const std::string was = o.read(rel);
        editing(other, rel);
        const std::string content = was + " / edited at " + tag + " on device " + std::to_string(other);
        writeUserFile(o, rel, content);
        model.required.erase(sha256Hex(was));
        model.required.emplace(sha256Hex(content), content);
        trace += "step " + std::to_string(stepNumber) + " device " + std::to_string(other) + ": edit " + rel + ", a job\n";
        job(other);
    }

    // Another device's user creates a file at a pool name that both it and
    // `who` have free and files it; then `who`'s user starts a file of that
    // name, which no job of `who` sees before its save. The file made, or
    // none.
    std::optional<std::pair<std::string, std::string>> waitingNew(int who, const std::map<std::string, std::string>& files,
                                                                  const std::string& tag) {
        const int other = (who + 1 + draw(kDevices - 1)) % kDevices;
        const std::string rel = poolPath();
        if (!freeOn(files, rel) || !freeOn(userFiles(dev(other)), rel)) return std::nullopt;
        for (const auto& entry : serverSeen.docs)
            if (syncedPath(entry.value.folder, entry.value.filename) == rel) return std::nullopt;
        const std::string theirs = "created at " + tag + " on device " + std::to_string(other) + " as " + rel;
        writeUserFile(dev(other), rel, theirs);
        model.required.emplace(sha256Hex(theirs), theirs);
        trace += "step " + std::to_string(stepNumber) + " device " + std::to_string(other) + ": create " + rel + ", a job\n";
        job(other);
        if (HasFatalFailure()) return std::nullopt;
        const std::string mine = "created at " + tag + " as " + rel;
        writeUserFile(dev(who), rel, mine);
        trace += tag + ": create " + rel + "\n";
        return std::pair(rel, mine);
    }

    // A path another device has a file at and this one has free, or none.
    std::optional<std::string> heldElsewhere(int who, const std::map<std::string, std::string>& files) {
        std::vector<std::string> held;
        for (int other = 0; other < kDevices; ++other) {
            if (other == who) continue;
            for (const auto& [path, content] : userFiles(dev(other)))
                if (!path.starts_with("Incoming/") && freeOn(files, path)) held.push_back(path);
        }
        if (held.empty()) return std::nullopt;
        return held[static_cast<std::size_t>(draw(static_cast<int>(held.size())))];
    }

    // Renames one of the pool's folders that the device has to one it has
    // not (never into itself); every file below it moves. `byCopy`: as a
    // move to another file system and back does, or rsync with
    // --remove-source-files: the folder copied, then the original deleted,
    // before any scan; every file gets a new inode.
    void renameFolder(int who, const std::map<std::string, std::string>& files, const std::string& tag,
                      const std::string& fixed = {}, bool byCopy = false) {
        VaultDevice& d = dev(who);
        std::vector<std::string> have;
        std::vector<std::string> free;
        for (const std::string& folder : kFolders) {
            if (folder.empty()) continue;
            (std::filesystem::is_directory(d.path(folder)) ? have : free).push_back(folder);
        }
        if (!fixed.empty()) have = {fixed};
        if (have.empty() || free.empty()) return;
        const std::string from = have[static_cast<std::size_t>(draw(static_cast<int>(have.size())))];
        const std::string to = free[static_cast<std::size_t>(draw(static_cast<int>(free.size())))];
        if (to.starts_with(from + "/")) return;
        std::filesystem::create_directories(std::filesystem::path(d.path(to)).parent_path());
        // Copies this device keeps, copied anew (see moveByCopy).
        std::set<std::string> keptCopies;
        if (byCopy)
            for (const auto& [path, content] : files)
                if (path.starts_with(from + "/") && keptCopyFile(who, path)) keptCopies.insert(path);
        if (byCopy) {
            std::filesystem::copy(d.path(from), d.path(to), std::filesystem::copy_options::recursive);
            timeCopies(d, from, to, draw(2) == 0);
            if (HasFatalFailure()) return;
        } else {
            std::filesystem::rename(d.path(from), d.path(to));
        }
        ++tick;
        std::set<std::string> placed;
        std::set<std::string> contents;
        for (const auto& [path, content] : files) {
            if (!path.starts_with(from + "/")) continue;
            const std::string target = to + path.substr(from.size());
            const auto& view = views[static_cast<std::size_t>(who)];
            if (auto shown = view.find(path); byCopy && !keptCopies.contains(path) && shown != view.end())
                copyMoves[static_cast<std::size_t>(who)].push_back(CopyMoved{target, sha256Hex(content), shown->second});
            carryBackup(who, path, target, byCopy, from);
            if (!byCopy) carrySecondName(who, path, target);
            moved(who, path, target, sha256Hex(content), byCopy ? path : std::string());
            if (keptCopies.contains(path)) noteWrite(who, target, sha256Hex(content));
            placed.insert(target);
            contents.insert(sha256Hex(content));
        }
        if (byCopy) std::filesystem::remove_all(d.path(from));
        stampFolder(d, from);
        for (const std::string& hash : contents)
            if (pairingAmbiguous(who, hash, placed)) markAmbiguous(who, hash);
        // A document whose file was edited before the rename no scan can
        // pair with that file; another file of the device that holds the
        // document's content as loaded (a copy kept beside it) is its match
        // then, as good as any.
        for (const auto& [path, content] : files) {
            if (!path.starts_with(from + "/")) continue;
            const auto& view = views[static_cast<std::size_t>(who)];
            auto shown = view.find(to + path.substr(from.size()));
            const DocEntry* doc = shown == view.end() ? nullptr : loadedDoc(who, shown->second);
            if (doc == nullptr || doc->plaintext_sha256 == sha256Hex(content)) continue;
            for (const auto& [other, otherContent] : files)
                if (other != path && sha256Hex(otherContent) == doc->plaintext_sha256) markAmbiguous(who, doc->plaintext_sha256);
        }
        trace += tag + (byCopy ? ": move folder by copy and delete " : ": rename folder ") + from + " -> " + to + "\n";
    }

    // The copies at `to` of the file or folder at `from` (relative paths)
    // keep the modification times of the files they were made of, as mv and
    // rsync -a do, or get new ones, as cp does.
    void timeCopies(VaultDevice& d, const std::string& from, const std::string& to, bool keep) {
        auto timeCopy = [&](const std::string& original, const std::string& copy) {
            struct stat status {};
            if (!keep) return stampPath(copy);
            if (::lstat(original.c_str(), &status) == 0)
                setMtime(copy, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
        };
        if (!std::filesystem::is_directory(d.path(from))) return timeCopy(d.path(from), d.path(to));
        std::set<std::string> copied;  // in path order, for times that follow the seed
        for (const auto& entry : std::filesystem::recursive_directory_iterator(d.path(from)))
            if (entry.is_regular_file()) copied.insert(std::filesystem::relative(entry.path(), d.path(from)).string());
        for (const std::string& rel : copied) {
            timeCopy(d.path(from) + "/" + rel, d.path(to) + "/" + rel);
            if (HasFatalFailure()) return;
        }
    }

    // A document filed by another client, under a folder written with a
    // trailing slash or doubled slashes.
    void fileFromElsewhere(const std::string& tag) {
        const std::string& folder = kFolders[static_cast<std::size_t>(1 + draw(static_cast<int>(kFolders.size()) - 1))];
        std::string written = folder;
        if (draw(2) == 0) {
            written += "/";
        } else {
            std::string doubled;
            for (char c : folder) doubled += c == '/' ? std::string("//") : std::string(1, c);
            written = doubled + (draw(2) == 0 ? "//" : "");
            if (written == folder) written += "/";
        }
        const std::string name = "n" + std::to_string(draw(8)) + ".txt";
        const std::string path = folder + "/" + name;
        const std::string content = "filed elsewhere at " + tag + " as " + path;
        Session& session = dev(0).session();
        auto got = fetchIndex(session.random, session.client, session.vaultKey);
        ASSERT_TRUE(got) << errorName(got.error()) << "\n" << trace;
        FetchedIndex fetched = std::move(*got);
        for (const auto& entry : fetched.index.docs) {
            const std::string other = syncedPath(entry.value.folder, entry.value.filename);
            if (other == path || other == folder || path.starts_with(other + "/")) return;
        }
        DocEntry doc = uploadDocument(session, written, name, content);
        const std::int64_t t = wallClockMs(session.clock);
        Status put = runIndexEditLoop(session, fetched, t, [&](VaultIndex& index) -> Status {
            // A lost-reply hook left armed by a job that uploaded nothing
            // answers this upload 409 after storing it; a sound client then
            // finds its own document filed, and files no second one.
            for (const auto& entry : index.docs)
                if (entry.value.blob_hash == doc.blob_hash) return {};
            doc.filed_at = t;
            std::string id = RIDAZ_TRY(newDocId(session.random, t, index.docs));
            index.docs.put(std::move(id), doc);
            return {};
        });
        ASSERT_TRUE(put) << errorName(put.error()) << "\n" << trace;
        model.required.emplace(sha256Hex(content), content);
        model.lastWrite[sha256Hex(content)] = ++tick;
        trace += "step " + std::to_string(stepNumber) + ": another client files " + path + " under folder \"" + written + "\"\n";
        observe(-1, -1);
    }

    // When each device's user last moved a file no job had filed to a name.
    std::map<std::pair<int, std::string>, int> unfiledMovedIn;
    std::vector<int> planTick = std::vector<int>(kDevices, -1);  // the tick of the scan whose plan each device holds
    std::vector<int> viewTick = std::vector<int>(kDevices, -1);  // the tick at which each device's last job ended
    std::vector<int> scanTick = std::vector<int>(kDevices, -1);  // the tick of the last scan a job of each device ran

    // What the devices' users did last to their files, so that another
    // device's user can do the same or something else to the same file
    // before the two devices have met.
    struct Action {
        int who = 0;
        std::string from;
        std::string to;  // empty unless a rename
    };
    std::vector<Action> recent;

    void noteAction(int who, const std::string& from, const std::string& to = {}) {
        recent.push_back(Action{who, from, to});
        if (recent.size() > 8) recent.erase(recent.begin());
    }

    // One job as the mode has it: an auto-sync pass, or a scan applied at once.
    void job(int who) {
        if (GetParam().autoOnly)
            autoPass(who);
        else
            scanAndApply(who);
    }
    int stepNumber = 0;

    void step(int s) {
        stepNumber = s;
        tickBusy(s);
        if (HasFatalFailure()) return;
        const int who = draw(kDevices);
        VaultDevice& d = dev(who);
        std::map<std::string, std::string> files = userFiles(d);
        std::erase_if(files, [](const auto& file) { return file.first.starts_with("Incoming/"); });
        auto pick = [&]() -> std::pair<std::string, std::string> {
            auto it = files.begin();
            std::advance(it, draw(static_cast<int>(files.size())));
            return *it;
        };
        // A file the device shows as a document, which every device keeps.
        auto pickShown = [&]() -> std::pair<std::string, std::string> {
            std::vector<std::pair<std::string, std::string>> shown;
            for (const auto& file : files)
                if (views[static_cast<std::size_t>(who)].contains(file.first)) shown.push_back(file);
            if (shown.empty()) return pick();
            return shown[static_cast<std::size_t>(draw(static_cast<int>(shown.size())))];
        };
        const std::string tag = "step " + std::to_string(s) + " device " + std::to_string(who);
        const bool autoOnly = GetParam().autoOnly;
        int op = draw(GetParam().habits ? 147 : 132);
        if (files.empty() && ((op >= 16 && op < 66) || (op >= 100 && op < 116) || (op >= 120 && op < 130) || op >= 132))
            op = 0;  // nothing to act on: make something
        if (op < 16) {
            std::string rel = poolPath();
            if (!freeOn(files, rel)) return;
            std::string content = "created at " + tag + " as " + rel;
            if (draw(6) == 0) content = kSharedTexts[static_cast<std::size_t>(draw(static_cast<int>(kSharedTexts.size())))];
            writeUserFile(d, rel, content);
            newFileWhereRenamedFrom(who, rel);
            // A shared text written where the device's scan still misses a
            // document of that content (deleted or moved off here, not yet
            // filed) is that document moved here as far as any scan can
            // tell, as a copy is: its bytes go where that document goes, and
            // a removal of it elsewhere takes them, as it would the
            // document's file moved by copy and delete.
            const bool movedHere = movedOffHere(who, sha256Hex(content));
            if (movedHere) markAmbiguous(who, sha256Hex(content));
            // A shared text written again at a place where this device
            // synced exactly those bytes is no new version (writtenAsSynced).
            const bool asSynced = writtenAsSynced(who, rel, sha256Hex(content));
            // Nor is one written at the very name the loaded index holds a
            // document of those bytes at, not pulled here: to every scan and
            // pull that file is the document, as a save of an unpulled
            // document's bytes at its name is, and goes where it goes.
            bool documentItself = false;
            if (d.state.index)
                for (const auto& entry : d.state.index->docs)
                    documentItself = documentItself || (syncedPath(entry.value.folder, entry.value.filename) == rel &&
                                                        entry.value.plaintext_sha256 == sha256Hex(content));
            if (!asSynced && !movedHere && !documentItself) model.required.emplace(sha256Hex(content), content);
            trace += tag + ": create " + rel + (content.starts_with("shared") ? " (shared text)" : "") + "\n";
            noteAction(who, rel);
        } else if (op < 29) {
            auto [rel, old] = pick();
            editing(who, rel);
            std::string content = old + " / edited at " + tag;
            writeUserFile(d, rel, content);
            model.required.erase(sha256Hex(old));
            model.required.emplace(sha256Hex(content), content);
            trace += tag + ": edit " + rel + "\n";
            noteAction(who, rel);
        } else if (op < 33) {
            auto [rel, old] = pick();
            trace += tag + ": delete " + rel + "\n";
            deleteFile(who, rel, sha256Hex(old));
        } else if (op < 39) {
            auto [rel, old] = pickShown();
            trace += tag + ": delete " + rel + " (a document every device has)\n";
            deleteFile(who, rel, sha256Hex(old));
        } else if (op < 44) {
            // A save that deletes the file and writes it anew, with a pass
            // running while it is gone, within the settle time: now and then
            // while another device's newer version of the document waits to
            // be pulled, or on a file this device never filed while another
            // device's document of its name waits; a version the pull wrote
            // into the gap would be written over by the save unseen.
            std::pair<std::string, std::string> picked = pickShown();
            const int how = draw(3);
            if (how == 1) {
                waitingEdit(who, picked.first, tag);
            } else if (how == 2) {
                if (auto unfiled = waitingNew(who, files, tag)) picked = std::move(*unfiled);
            }
            if (HasFatalFailure()) return;
            const auto& [rel, old] = picked;
            editing(who, rel);
            const auto& view = views[static_cast<std::size_t>(who)];
            const std::optional<std::string> shown =
                view.contains(rel) ? std::optional(view.at(rel)) : std::nullopt;
            // Another document the record holds at this place, whose own
            // file the user moved or deleted before another file was moved
            // onto its name: the file saved anew has a node no scan ties to
            // the file moved here, and every scan reads it as that
            // document's next version, as a place keeps its document.
            // Whatever the user does with it from now on is done to that
            // document, to the scan.
            {
                const SyncedRecord synced = readSyncedRecord(d.state.env);
                auto here = synced.files.find(rel);
                if (here != synced.files.end() && !here->second.kept && !here->second.removing &&
                    !here->second.doc_id.empty() && here->second.doc_id != shown.value_or("") &&
                    sameness(here->second.node, fileNodeAt(d.path(rel))) == Sameness::other &&
                    model.identities.contains(here->second.doc_id))
                    model.identities[here->second.doc_id].untrackable = true;
            }
            noteUnfiledSecondName(who, rel);
            std::filesystem::remove(d.path(rel));
            stampFolder(d, rel);
            // A backup the user's editor kept of this name (`rel~`), the
            // very file the record holds a document by, elsewhere: with no
            // file at `rel` while the pass runs, nothing shows a save there,
            // and the file system reads as that document's file renamed to
            // the backup's name, which the scan follows. Which of the two
            // the user made, nothing on disk tells.
            {
                const SyncedRecord synced = readSyncedRecord(d.state.env);
                for (const auto& [path, content] : files) {
                    if (path == rel || backedUpName(path) != rel) continue;
                    const FileNode node = fileNodeAt(d.path(path));
                    for (const auto& [place, known] : synced.files)
                        if (place != path && !known.doc_id.empty() && !known.kept && !known.removing &&
                            sameness(known.node, node) == Sameness::same && model.identities.contains(known.doc_id)) {
                            model.identities[known.doc_id].ambiguous = true;
                            if (shown && model.identities.contains(*shown)) model.identities[*shown].ambiguous = true;
                        }
                }
            }
            // While the file is away, the pass misses its document as it
            // misses one of the same content renamed and not filed yet, and
            // pairs the renamed file with either of the two by content.
            std::set<std::string> contents = {sha256Hex(old)};
            if (shown)
                if (const DocEntry* doc = loadedDoc(who, *shown)) contents.insert(doc->plaintext_sha256);
            for (const std::string& hash : contents)
                if (pairingAmbiguous(who, hash, {rel})) markAmbiguous(who, hash);
            trace += tag + ": save " + rel + " by delete and rewrite, a pass in between\n";
            d.clock.nowMs = std::max(d.clock.nowMs.load(), lastStamp + 1000);
            // Every hold ends: where this pass is the last that the hold on
            // the document's removal waits for (each of the passes found its
            // file away, saves by delete and rewrite with no pass between
            // them to see it back, across the hold's time), the removal is
            // filed as the file stood, and the file saved anew is new work.
            // Its content reaches the server; its id does not.
            if (shown && removalHoldEndsAtNextPass(d, *shown)) model.identities[*shown].removalFiled = true;
            // So does the pull's hold on a document another device filed at
            // this name: where this pass ends it, the document is written
            // into the gap, and the save goes over it as over any version
            // the user's program found there, an edit that replaces it.
            for (const std::string& hash : pullHoldsEndingAtNextPass(d, rel)) model.required.erase(hash);
            autoPass(who, false);
            std::string content = old + " / saved anew at " + tag;
            writeUserFile(d, rel, content);
            // The pass ran while the file was away, so the view it left does
            // not show it; the user saved the same document, which stays
            // where it was as long as the pass kept it.
            if (shown && loadedDoc(who, *shown)) views[static_cast<std::size_t>(who)][rel] = *shown;
            model.required.erase(sha256Hex(old));
            model.required.emplace(sha256Hex(content), content);
        } else if (op < 47) {
            // Deleted, applied (or passed), then restored from the trash.
            auto [rel, old] = pickShown();
            const std::string hash = sha256Hex(old);
            const bool cutOff = !autoOnly && draw(4) != 0;
            trace += tag + ": delete " + rel + ", " + (autoOnly ? "pass" : cutOff ? "apply cut off" : "apply") +
                     ", restore it\n";
            // Whether the server still held that content: when another
            // device removed it already, this device's removal finds nothing
            // to remove, and the file put back is its copy of a document
            // removed elsewhere, which it keeps without filing.
            bool heldOnServer = false;
            for (const auto& entry : d.serverIndex().docs) heldOnServer = heldOnServer || entry.value.plaintext_sha256 == hash;
            // A version another device has knowingly replaced already (an
            // edit of its file there, not filed yet) is not made required
            // again by putting back the same bytes here: the restore brings
            // back this device's copy of that version, no version of its own.
            const bool required = model.required.contains(hash);
            deleteFile(who, rel, hash);
            if (autoOnly)
                autoPass(who);
            else
                scanAndApply(who, cutOff);
            if (HasFatalFailure()) return;
            if (std::filesystem::exists(d.path(rel)) || !freeOn(userFiles(d), rel)) return;
            writeUserFile(d, rel, old);
            restoredWhereHeld(who, rel);
            if (heldOnServer && required) model.required.emplace(hash, old);
        } else if (op < 51) {
            auto [rel, old] = pick();
            std::string to = poolPath();
            if (!freeOn(files, to)) return;
            trace += tag + ": rename " + rel + " -> " + to + "\n";
            renameFile(who, rel, to, sha256Hex(old));
            noteAction(who, rel, to);
        } else if (op < 57) {
            // Onto a name this device has free and another one holds.
            auto [rel, old] = pick();
            std::optional<std::string> to = heldElsewhere(who, files);
            if (!to) return;
            trace += tag + ": rename " + rel + " -> " + *to + " (held elsewhere)\n";
            renameFile(who, rel, *to, sha256Hex(old));
            noteAction(who, rel, *to);
        } else if (op < 61) {
            // A copy beside the file: one content under two names.
            auto [rel, old] = pick();
            std::string to = poolPathIn(folderOf(rel));
            if (!freeOn(files, to)) return;
            copyFile(who, to, old);
            trace += tag + ": copy " + rel + " -> " + to + "\n";
        } else if (op < 66) {
            renameFolder(who, files, tag);
        } else if (op < 68) {
            fileFromElsewhere(tag);
        } else if (op >= 132) {
            habitStep(op, who, files, tag);
        } else if (op >= 120) {
            racingStep(op, who, files, tag);
        } else if (op >= 100) {
            newKindStep(op, who, files, tag);
        } else if (autoOnly || op >= 86) {
            trace += tag + ": auto-sync pass\n";
            autoPass(who);
        } else if (op < 72) {
            trace += tag + ": scan for changes (plan held)\n";
            scan(who);
        } else if (op < 76) {
            if (d.state.plan) {
                trace += tag + ": apply the plan held since tick " + std::to_string(planTick[static_cast<std::size_t>(who)]) + "\n";
                apply(who, false);
            } else {
                trace += tag + ": scan and apply\n";
                scanAndApply(who);
            }
        } else if (op < 80) {
            trace += tag + ": scan and apply\n";
            scanAndApply(who);
        } else {
            trace += tag + ": sync now\n";
            syncNow(who);
        }
    }

    void syncNow(int who) {
        noteMovedFileNamedTwice(who);
        keepBusy(who);
        markWhatNoScanTells(who);
        endJob(who, dev(who).runSync(), "sync now", -1);
    }

    // The steps that race another device's changes or the device's own
    // jobs: `op` from 100 to 119.
    void newKindStep(int op, int who, const std::map<std::string, std::string>& files, const std::string& tag) {
        VaultDevice& d = dev(who);
        // A file the device shows as a document, or any when it shows none.
        auto pickShown = [&]() -> std::pair<std::string, std::string> {
            std::vector<std::pair<std::string, std::string>> shown;
            for (const auto& file : files)
                if (views[static_cast<std::size_t>(who)].contains(file.first)) shown.push_back(file);
            if (shown.empty()) shown.assign(files.begin(), files.end());
            return shown[static_cast<std::size_t>(draw(static_cast<int>(shown.size())))];
        };
        const bool autoOnly = GetParam().autoOnly;
        if (op < 106) {
            // The same file another device's user just changed: renamed the
            // same way, renamed elsewhere, deleted or edited here before the
            // two devices have met.
            std::vector<const Action*> others;
            for (const Action& action : recent)
                if (action.who != who && files.contains(action.from)) others.push_back(&action);
            if (others.empty()) return;
            const Action& other = *others[static_cast<std::size_t>(draw(static_cast<int>(others.size())))];
            const std::string rel = other.from;
            const std::string old = files.at(rel);
            const int how = draw(4);
            if (how == 0 && !other.to.empty() && freeOn(files, other.to)) {
                trace += tag + ": rename " + rel + " -> " + other.to + " (as device " + std::to_string(other.who) + " did)\n";
                renameFile(who, rel, other.to, sha256Hex(old));
                noteAction(who, rel, other.to);
            } else if (how <= 1) {
                const std::string to = poolPath();
                if (!freeOn(files, to)) return;
                trace += tag + ": rename " + rel + " -> " + to + " (changed on device " + std::to_string(other.who) + ")\n";
                renameFile(who, rel, to, sha256Hex(old));
                noteAction(who, rel, to);
            } else if (how == 2) {
                trace += tag + ": delete " + rel + " (changed on device " + std::to_string(other.who) + ")\n";
                deleteFile(who, rel, sha256Hex(old));
                noteAction(who, rel);
            } else {
                editing(who, rel);
                std::string content = old + " / edited at " + tag;
                writeUserFile(d, rel, content);
                model.required.erase(sha256Hex(old));
                model.required.emplace(sha256Hex(content), content);
                trace += tag + ": edit " + rel + " (changed on device " + std::to_string(other.who) + ")\n";
                noteAction(who, rel);
            }
        } else if (op < 109) {
            // The old version kept under another name and a new file started
            // under the name, filed by a job; then another device, whose
            // index predates that job, renames the file it has at the name.
            auto [rel, old] = pickShown();
            const std::string to = poolPathIn(folderOf(rel));
            if (!freeOn(files, to)) return;
            trace += tag + ": rename " + rel + " -> " + to + ", then create " + rel + ", a job\n";
            renameFile(who, rel, to, sha256Hex(old));
            // The job's scan finds a new file at `rel`, an edit of its
            // document there, and the old version beside it under `to`: to
            // any scan a copy made before the edit, filed as a new document
            // as every copy is. Like a copy, it writes the content again, so
            // a delete of the document that another device made before this
            // does not cover it.
            model.lastWrite[sha256Hex(old)] = tick;  // renameFile counted the rename
            const std::string content = "created at " + tag + " as " + rel;
            writeUserFile(d, rel, content);
            model.required.emplace(sha256Hex(content), content);
            noteAction(who, rel, to);
            job(who);
            if (HasFatalFailure()) return;
            const int other = (who + 1 + draw(kDevices - 1)) % kDevices;
            std::map<std::string, std::string> there = userFiles(dev(other));
            auto held = there.find(rel);
            if (held == there.end() || held->second != old) return;
            const std::string elsewhere = draw(3) == 0 ? to : poolPath();
            if (!freeOn(there, elsewhere)) return;
            trace += "step " + std::to_string(stepNumber) + " device " + std::to_string(other) + ": rename " + rel +
                     " -> " + elsewhere + "\n";
            renameFile(other, rel, elsewhere, sha256Hex(old));
            noteAction(other, rel, elsewhere);
        } else if (op < 111) {
            // A file renamed onto another one, which it replaces.
            if (files.size() < 2) return;
            const std::vector<std::pair<std::string, std::string>> all(files.begin(), files.end());
            const auto& [rel, old] = all[static_cast<std::size_t>(draw(static_cast<int>(all.size())))];
            const auto& [onto, replaced] = all[static_cast<std::size_t>(draw(static_cast<int>(all.size())))];
            if (rel == onto || sha256Hex(old) == sha256Hex(replaced)) return;
            trace += tag + ": rename " + rel + " -> " + onto + ", replacing it\n";
            deleteFile(who, onto, sha256Hex(replaced));
            renameFile(who, rel, onto, sha256Hex(old));
            noteAction(who, rel, onto);
        } else if (op < 113) {
            // The bytes of a document the device's index lists and that it
            // has not pulled, saved under a name of its own (the same
            // attachment saved on two devices).
            // As after a start of the application, before its first pull.
            d.state.plan.reset();
            d.state.scanCache = ScanHashCache{};
            observe(who, -1, false);
            std::set<std::string> here;
            for (const auto& [path, content] : userFiles(d)) here.insert(sha256Hex(content));
            // Nor the bytes of a file this device synced and its user then
            // deleted: that file gone and its bytes under a new name is a
            // rename to every scan, not a document this device never had.
            for (const auto& [path, file] : readSyncedRecord(d.state.env).files) here.insert(file.plaintext_sha256);
            std::vector<std::string> unpulled;
            if (d.state.index)
                for (const auto& entry : d.state.index->docs)
                    if (!here.contains(entry.value.plaintext_sha256)) unpulled.push_back(entry.value.plaintext_sha256);
            // Nothing to save after all: the start of the application
            // alone, which loaded the index.
            auto startedOnly = [&] { trace += tag + ": the application starts again\n"; };
            if (unpulled.empty()) return startedOnly();
            const std::string hash = unpulled[static_cast<std::size_t>(draw(static_cast<int>(unpulled.size())))];
            std::optional<std::string> content;
            for (int other = 0; other < kDevices && !content; ++other)
                for (const auto& [path, bytes] : userFiles(dev(other)))
                    if (sha256Hex(bytes) == hash) content = bytes;
            const std::string rel = poolPath();
            if (!content || !freeOn(files, rel)) return startedOnly();
            writeUserFile(d, rel, *content);
            model.shared.insert(hash);
            // Saved at the very name the index holds a document of those
            // bytes at, the file is that document in step to every scan, not
            // work of this device's own: an edit another device's user made
            // of that version replaces it, as on every device that holds it.
            bool documentItself = false;
            for (const auto& entry : d.state.index->docs)
                if (syncedPath(entry.value.folder, entry.value.filename) == rel && entry.value.plaintext_sha256 == hash)
                    documentItself = true;
            if (!documentItself && model.required.emplace(hash, *content).second)
                model.unpulledSaves[{who, rel}] = {hash, tick};
            // A document of those bytes whose file this device's user moved
            // away from its place, no scan since: the scan finds it missing,
            // and the file saved holds the bytes the index gives it, as good
            // a match as the file moved (the only one, where no birth time
            // lets the node tell).
            for (const auto& entry : d.state.index->docs)
                if (entry.value.plaintext_sha256 == hash && !files.contains(syncedPath(entry.value.folder, entry.value.filename))) {
                    markAmbiguous(who, hash);
                    break;
                }
            trace += tag + ": the application starts again; save " + rel + " with the bytes of a document not pulled here\n";
            noteAction(who, rel);
        } else if (op < 114) {
            // The application starts again: the index is loaded, nothing
            // pulled, the plan and the hash cache gone.
            trace += tag + ": the application starts again\n";
            d.state.plan.reset();
            d.state.scanCache = ScanHashCache{};
            observe(who, -1, false);
        } else if (op < 116) {
            // Two files of one content in one folder, each a document of its
            // own, then the folder renamed.
            std::vector<std::pair<std::string, std::string>> inFolders;
            for (const auto& file : files)
                if (!folderOf(file.first).empty() && views[static_cast<std::size_t>(who)].contains(file.first))
                    inFolders.push_back(file);
            if (inFolders.empty()) return;
            auto [rel, old] = inFolders[static_cast<std::size_t>(draw(static_cast<int>(inFolders.size())))];
            const std::string to = poolPathIn(folderOf(rel));
            if (!freeOn(files, to)) return;
            copyFile(who, to, old);
            trace += tag + ": copy " + rel + " -> " + to + ", a job, then its folder renamed\n";
            job(who);
            if (HasFatalFailure()) return;
            std::map<std::string, std::string> now = userFiles(d);
            std::erase_if(now, [](const auto& file) { return file.first.starts_with("Incoming/"); });
            if (!now.contains(to)) return;
            renameFolder(who, now, tag, folderOf(to));
        } else {
            // A job whose index upload reaches the server and whose reply
            // is lost: the repeat meets the stored index.
            ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "replace", 409)) << trace;
            if (autoOnly || draw(2) == 0) {
                trace += tag + ": auto-sync pass, the reply to its index upload lost\n";
                autoPass(who);
            } else {
                trace += tag + ": scan and apply, the reply to its index upload lost\n";
                scanAndApply(who);
            }
        }
    }

    // The steps that race the engine's holds and its scan's pairing: `op`
    // from 120 to 131.
    void racingStep(int op, int who, const std::map<std::string, std::string>& files, const std::string& tag) {
        VaultDevice& d = dev(who);
        auto pickShown = [&]() -> std::pair<std::string, std::string> {
            std::vector<std::pair<std::string, std::string>> shown;
            for (const auto& file : files)
                if (views[static_cast<std::size_t>(who)].contains(file.first)) shown.push_back(file);
            if (shown.empty()) shown.assign(files.begin(), files.end());
            return shown[static_cast<std::size_t>(draw(static_cast<int>(shown.size())))];
        };
        if (op < 124) {
            renameThenPull(who, files, pickShown(), tag);
        } else if (op < 127) {
            rotateNames(who, files, tag);
        } else if (op < 130) {
            // A file renamed onto another of the same size and modification
            // time: a copy unpacked from one archive with the other, its
            // time kept, now and then filed as a document of its own first.
            auto [rel, old] = pickShown();
            const std::string from = poolPathIn(folderOf(rel));
            if (!freeOn(files, from)) return;
            struct stat status {};
            if (::lstat(d.path(rel).c_str(), &status) != 0) return;
            const std::int64_t mtime =
                static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
            std::string content = "s" + std::to_string(stepNumber) + "d" + std::to_string(who) + " ";
            content.resize(std::max(old.size(), content.size()), '#');
            if (content.size() != old.size()) return;
            writeUserFile(d, from, content);
            setMtime(d.path(from), mtime);
            if (HasFatalFailure()) return;
            if (movedOffHere(who, sha256Hex(content))) markAmbiguous(who, sha256Hex(content));
            model.required.emplace(sha256Hex(content), content);
            const bool filedFirst = draw(2) == 0;
            trace += tag + ": write " + from + " with the size and time of " + rel + (filedFirst ? ", a job" : "") +
                     ", then rename it onto " + rel + "\n";
            std::string moving = content;
            if (filedFirst) {
                job(who);
                if (HasFatalFailure()) return;
                if (userFiles(d).count(from) == 0 || userFiles(d).count(rel) == 0) return;
                // The job may have set the new file aside as a conflict copy
                // and written a document that another device moved to that
                // name: the user renames the file that stands there now.
                moving = d.read(from);
            }
            const std::string replaced = d.read(rel);
            const auto& view = views[static_cast<std::size_t>(who)];
            const std::optional<std::string> shownHere =
                view.contains(rel) ? std::optional(view.at(rel)) : std::nullopt;
            deleteFile(who, rel, sha256Hex(replaced));
            renameFile(who, from, rel, sha256Hex(moving));
            noteAction(who, from, rel);
            if (shownHere && !filedFirst) model.replacedUnfiled[{who, rel}] = *shownHere;
        } else {
            startBusy(who, tag);
        }
    }

    // How programs save, link and move files: `op` from 132 to 146.
    void habitStep(int op, int who, const std::map<std::string, std::string>& files, const std::string& tag) {
        VaultDevice& d = dev(who);
        auto pickFrom = [&](const std::vector<std::pair<std::string, std::string>>& some) {
            return some[static_cast<std::size_t>(draw(static_cast<int>(some.size())))];
        };
        const std::vector<std::pair<std::string, std::string>> all(files.begin(), files.end());
        if (op < 136) {
            saveWithBackup(who, files, pickFrom(all), tag);
        } else if (op < 139) {
            // A second name for the file, as ln, cp -l or a tool that merges
            // duplicates makes: to every scan a new file of the same bytes.
            const auto [rel, content] = pickFrom(all);
            const std::string to = poolPath();
            if (!freeOn(files, to)) return;
            // So is a second name of a copy this device keeps of a removed
            // document: the user made a new name, whatever the first one is.
            std::filesystem::create_directories(std::filesystem::path(d.path(to)).parent_path());
            std::filesystem::create_hard_link(d.path(rel), d.path(to));
            stampFolder(d, to);
            const bool requiredBefore = model.required.contains(sha256Hex(content));
            const bool keptCopyMoved = linkShowsKeptCopyMoved(who, to, sha256Hex(content));
            if (!requiredBefore && !keptCopyMoved) model.linksMadeRequired[{who, to}] = sha256Hex(content);
            madeCopy(who, to, content);
            if (!requiredBefore && keptCopyMoved) model.required.erase(sha256Hex(content));
            trace += tag + ": link " + rel + " as " + to + "\n";
            noteAction(who, to);
        } else if (op < 142) {
            // Saved by writing a temporary file and renaming it over the
            // file, as most editors do: now and then a file with a second
            // name, which keeps the old bytes; now and then a second file
            // saved unchanged right after (a save of every open file), whose
            // new file may take the inode the first one freed.
            std::vector<std::pair<std::string, std::string>> linked;
            for (const auto& file : all)
                if (!otherNames(who, file.first).empty()) linked.push_back(file);
            const auto [rel, old] = pickFrom(!linked.empty() && draw(2) == 0 ? linked : all);
            const std::string content = old + " / saved by rename at " + tag;
            saveByRename(who, rel, content);
            if (HasFatalFailure()) return;
            noteAction(who, rel);
            // Only a document at its own place: elsewhere the node may be
            // all that tells the file apart.
            const auto [unchanged, same] = pickFrom(all);
            const auto& view = views[static_cast<std::size_t>(who)];
            const auto shown = view.find(unchanged);
            const DocEntry* doc = shown == view.end() ? nullptr : loadedDoc(who, shown->second);
            if (unchanged == rel || doc == nullptr || syncedPath(doc->folder, doc->filename) != unchanged || draw(2) == 0)
                return;
            d.write(hiddenBeside(unchanged), same);
            stamp(d, hiddenBeside(unchanged));
            if (HasFatalFailure()) return;
            std::filesystem::rename(d.path(hiddenBeside(unchanged)), d.path(unchanged));
            stampFolder(d, unchanged);
            ++tick;
            trace += tag + ": save " + unchanged + " unchanged by a temporary file renamed over it\n";
        } else if (op < 145) {
            moveByCopy(who, files, pickFrom(all), tag);
        } else {
            renameFolder(who, files, tag, {}, true);
        }
    }

    // "name.tmp" hidden beside `rel`: no scan reads it.
    static std::string hiddenBeside(const std::string& rel) {
        const std::string folder = folderOf(rel);
        return (folder.empty() ? "" : folder + "/") + "." + rel.substr(folder.empty() ? 0 : folder.size() + 1) + ".tmp";
    }

    // Whether a file of node `node` holding `bytes` is the record's `file`
    // to the scan: by its node, or by its bytes where no node can tell.
    static bool isFileOf(const SyncedFile& file, FileNode node, const std::string& bytes) {
        const Sameness same = sameness(file.node, node);
        return same == Sameness::same || (same == Sameness::unknown && file.plaintext_sha256 == bytes);
    }

    // Whether the second name `to` just given to a file shows, to every
    // scan, a copy this device keeps moved there: the record holds the
    // file's inode as that copy at a name the inode has left since the last
    // job (saved by a rename, replaced), while every other name of the
    // inode stands where the record holds it. So the file system looks
    // after the copy was renamed to `to` and a new file put at its name, or
    // after a second name was made of the copy before that name was saved
    // (which saveByRename reads as the copy renamed): which name the link
    // was made from, no scan can tell. The scan follows the copy to `to`,
    // never filed, and the bytes stay as required as they were.
    bool linkShowsKeptCopyMoved(int who, const std::string& to, const std::string& hash) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const FileNode node = fileNodeAt(d.path(to));
        if (synced.files.contains(to)) return false;
        const std::vector<std::string> names = otherNames(who, to);
        auto recordedHere = [&](const std::string& name) {
            const auto known = synced.files.find(name);
            return known != synced.files.end() && known->second.node.inode == node.inode &&
                   sameness(known->second.node, node) != Sameness::other;
        };
        if (!std::ranges::all_of(names, recordedHere)) return false;
        return std::ranges::any_of(synced.files, [&](const auto& entry) {
            const SyncedFile& kept = entry.second;
            return kept.kept && !kept.removing && kept.plaintext_sha256 == hash && kept.node.inode == node.inode &&
                   sameness(kept.node, node) != Sameness::other && std::ranges::find(names, entry.first) == names.end() &&
                   fileNodeAt(d.path(entry.first)).inode != node.inode;
        });
    }

    // Whether the file at `rel` is a copy this device keeps of a document
    // removed or moved elsewhere: the record holds it so, by its node, or by
    // its bytes where no node can tell. Its bytes are no document's, under
    // whatever name the user gives it. So is the file of a copy the record
    // set aside (a pull found another file at its place), which the scan
    // finds again by its node, and the very file of a copy kept elsewhere
    // that the user moved here with no scan since, which the record still
    // holds where it was: also onto a name the record holds for another
    // file, replacing it (a document of this device's, whose place keeps
    // it while the copy stays a copy there).
    bool keptCopyAt(int who, const std::string& rel) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const FileNode here = fileNodeAt(d.path(rel));
        const std::string bytes = sha256Hex(d.read(rel));
        auto itsFile = [&](const SyncedFile& file) { return isFileOf(file, here, bytes); };
        // The document this device synced at `rel`, its very file there: in
        // place, whatever copy the record once set aside from that name on
        // the same node (the copy filed since as this document).
        if (const auto known = synced.files.find(rel); known != synced.files.end() && !known->second.kept &&
                                                        !known->second.removing && !known->second.filing &&
                                                        !known->second.doc_id.empty() && itsFile(known->second))
            return false;
        if (std::ranges::any_of(synced.left, [&](const auto& entry) { return itsFile(entry.second); })) return true;
        auto isThatFile = [&](const SyncedFile& kept) { return kept.kept && !kept.removing && itsFile(kept); };
        if (const auto known = synced.files.find(rel); known != synced.files.end() && isThatFile(known->second))
            return true;
        return std::ranges::any_of(synced.files, [&](const auto& entry) {
            return isThatFile(entry.second) &&
                   sameness(entry.second.node, fileNodeAt(d.path(entry.first))) != Sameness::same;
        });
    }

    // Whether the file at `rel` is, by its node, a file this device's scan
    // holds for no document's: a copy it keeps of a document removed or
    // moved elsewhere, wherever the record holds it (a folder renamed since
    // the last scan moves it unseen) or set aside once another file took
    // its place; or the older version it synced at a document's place,
    // unchanged there, where the loaded index shows another device's edit
    // of the document not pulled yet; or a file it synced as a document
    // the loaded index no longer holds (removed elsewhere, no pull since to
    // mark the copy kept: a job that applies rows loads the index and
    // pulls nothing): the scan runs on that index and finds no document
    // for the file to be, unless the index holds its bytes filed again at
    // its place, which the scan takes it for. Renamed, each stays a copy
    // kept, never filed. Without birth times the file standing on its inode
    // with its bytes is that file to the scan; a copy of it has another
    // inode, and two inodes are two files whatever the file system keeps.
    bool keptCopyFile(int who, const std::string& rel) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const FileNode node = fileNodeAt(d.path(rel));
        const std::string bytes = sha256Hex(d.read(rel));
        auto itsFile = [&](const SyncedFile& file) { return isFileOf(file, node, bytes); };
        if (std::ranges::any_of(synced.left, [&](const auto& entry) { return itsFile(entry.second); })) return true;
        return std::any_of(synced.files.begin(), synced.files.end(), [&](const auto& entry) {
            const auto& [path, file] = entry;
            if (file.removing || file.filing || !itsFile(file)) return false;
            if (file.kept) return true;
            if (!file.doc_id.empty() && d.state.index && loadedDoc(who, file.doc_id) == nullptr) {
                for (const auto& other : d.state.index->docs)
                    if (syncedPath(other.value.folder, other.value.filename) == path &&
                        other.value.plaintext_sha256 == file.plaintext_sha256)
                        return false;
                return true;
            }
            const DocEntry* doc = file.doc_id.empty() ? nullptr : loadedDoc(who, file.doc_id);
            return path == rel && doc != nullptr && syncedPath(doc->folder, doc->filename) == rel &&
                   doc->blob_hash != file.blob_hash && file.plaintext_sha256 == bytes;
        });
    }

    // The document the file at `rel` is the very file this device synced
    // as, by its node (or its bytes where no node can tell), wherever the
    // record holds it: with its folder renamed, no scan since, the record
    // still holds it at its old place. Where no node can tell, a file of
    // the synced bytes whose recorded place stands empty (renamed to `rel`,
    // no scan since) is that file too, and so is one on the recorded inode
    // whose place another file took (renamed onto it, as in a chain of
    // renames): the scan asks no more of a synced file moved where no birth
    // time tells. Either is that file once the index the scan runs on
    // holds its document elsewhere, edited or no more: the scan pairs the
    // backup with the record's file by their bytes, a copy it keeps. While
    // that index holds the document there as synced, the scan moves the
    // document to the backup by its bytes instead, as after a move by copy
    // and delete. Which index the scan runs on, a job between the save and
    // the scan may change (an apply of a plan held since the rename, which
    // finds the document removed elsewhere): settleBackups judges it then.
    std::optional<BackupOfSynced> syncedAsDocument(int who, const std::string& rel) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const FileNode found = fileNodeAt(d.path(rel));
        const std::string hash = sha256Hex(d.read(rel));
        for (const auto& [path, file] : synced.files) {
            if (file.kept || file.removing || file.filing || file.doc_id.empty() || !file.editing_blob.empty() ||
                file.plaintext_sha256 != hash)
                continue;
            const Sameness node = sameness(file.node, found);
            if (node == Sameness::same || (node == Sameness::unknown && path == rel))
                return BackupOfSynced{hash, file.doc_id, path, file.blob_hash, rel};
            const bool placeLeft = !std::filesystem::exists(d.path(path)) ||
                                   (file.node.known() && nodeKey(file.node) == nodeKey(found) &&
                                    nodeKey(fileNodeAt(d.path(path))) != nodeKey(found));
            if (node == Sameness::unknown && d.state.index && placeLeft)
                return BackupOfSynced{hash, file.doc_id, path, file.blob_hash, rel, true};
        }
        return std::nullopt;
    }

    // Before a scan of `who`: a backup of the very file the device synced
    // as a document is, to the scan, that file moved aside while a new one
    // was saved at its name. Where the index the scan runs on still holds
    // the document there as synced, the saved file is the document's next
    // version and the backup new work; where it holds the document
    // elsewhere, edited or no more (another device moved, edited or
    // deleted it before this device's user saved, unseen), the file the
    // device synced is the copy it keeps of that document, under the
    // backup's name as under any other, and its bytes are the version that
    // other device's user knowingly left: no new work. So is the file of a
    // document the user renamed onto the place of another one this device
    // synced there (deleted, no scan since) and then saved with a backup:
    // a place keeps its document, and the file saved there, a new one, is
    // that document's next version, while the backup, the renamed file, is
    // the renamed document still, no new file, at whatever name. And where
    // the saved file is gone when the scan runs (deleted, or in the middle
    // of a save by delete and rewrite), the file system shows the document
    // renamed to the backup's name, which the scan follows.
    //
    // A scan whose plan is held (`planHeld`) files nothing: where it found
    // the backup new work, the apply of that plan files it so (refused, as
    // the document was edited or removed elsewhere since, it is new work
    // all the same), but a plan never applied (the application started
    // again, or a later scan made another) leaves the question to the next
    // scan, which may run on an index a pull has changed since, one that
    // holds the document elsewhere, edited or no more.
    //
    // A pass within the settle time holds the move a backup shows while its
    // folder is still changing: that scan reads nothing of it, and the
    // question is the next scan's, on whatever index the pass's pull left.
    void settleBackups(int who, bool planHeld = false, bool settled = true) {
        VaultDevice& d = dev(who);
        for (auto link = model.linksMadeRequired.begin(); link != model.linksMadeRequired.end();) {
            if (link->first.first != who) {
                ++link;
                continue;
            }
            model.linksFiledRequired[link->first] = link->second;
            link = model.linksMadeRequired.erase(link);
        }
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const std::map<std::string, std::string> files = userFiles(d);
        for (auto it = model.backupsOfSynced.begin(); it != model.backupsOfSynced.end();) {
            if (it->first.first != who) {
                ++it;
                continue;
            }
            const BackupOfSynced& backup = it->second;
            if (!settled) {
                const auto changed = fileFolderChangedAt(d.state.vaultPath, it->first.second);
                if (changed && changedWithinSettle(*changed, d.clock.nowMs.load())) {
                    ++it;
                    continue;
                }
            }
            // A pull before this scan that showed the document moved onto
            // the backup's very name (another device's user renamed it so)
            // set the backup aside under a conflict name: it is that file
            // still, the device's copy of the version that user left, and
            // judged as it would be at its own name.
            std::string at = it->first.second;
            if (auto there = files.find(at); there == files.end() || sha256Hex(there->second) != backup.hash) {
                std::vector<std::string> aside;
                for (const auto& [path, content] : files)
                    if (path != at && withoutConflict(path) == at && sha256Hex(content) == backup.hash)
                        aside.push_back(path);
                if (aside.size() == 1) at = aside.front();
            }
            // A backup of a file never filed, which an apply between the
            // save and this scan filed at the name saved as its document's
            // file (the plan was scanned before the save, and the apply
            // files the file the scan found): the record and the file system
            // now show what a save with a backup of the file the device
            // synced there shows, in whichever order the two came, and the
            // scan reads it so. It is judged as that backup.
            if (backup.id.empty()) {
                const FileNode node = fileNodeAt(d.path(at));
                if (auto filed = synced.files.find(backup.saved);
                    filed != synced.files.end() && !filed->second.kept && !filed->second.removing &&
                    !filed->second.filing && !filed->second.doc_id.empty() && filed->second.editing_blob.empty() &&
                    filed->second.plaintext_sha256 == backup.hash && node.known() &&
                    sameness(filed->second.node, node) != Sameness::other)
                    it->second = BackupOfSynced{backup.hash, filed->second.doc_id, backup.saved,
                                                filed->second.blob_hash, backup.saved};
            }
            if (backup.id.empty()) {
                // A backup of a file never filed, whose bytes are those of a
                // document whose file is gone from its place: to the scan,
                // that document moved by copy and delete; or, where the
                // index the scan runs on holds that document elsewhere,
                // edited or no more, the copy this device keeps of it.
                // Renamed onto the very place the device synced those bytes
                // at, it is to the scan the file synced there, unchanged
                // (no node tells it from a save that changed nothing): no
                // new work, its bytes as required as before the save (not
                // at all where another device's edit replaced them).
                if ((movedOffHere(who, backup.hash) || syncedGoneAndLeft(who, backup.hash) ||
                     writtenAsSynced(who, at, backup.hash)) &&
                    std::filesystem::exists(d.path(at)) && sha256Hex(d.read(at)) == backup.hash)
                    model.required.erase(backup.hash);
                else if (planHeld) {
                    it->second.atHeldScan = true;
                    ++it;
                    continue;
                }
                it = model.backupsOfSynced.erase(it);
                continue;
            }
            const DocEntry* doc = d.state.index ? d.state.index->docs.find(backup.id) : nullptr;
            const bool inPlace = doc != nullptr && doc->blob_hash == backup.blob &&
                                 syncedPath(doc->folder, doc->filename) == backup.place;
            // The place keeps its document whatever version the index holds
            // of it there: edited elsewhere, the file saved there is its next
            // version all the same, and the backup the renamed document.
            bool placeOfAnother = false;
            if (auto there = synced.files.find(backup.saved);
                backup.saved != backup.place && there != synced.files.end() && d.state.index)
                for (const auto& entry : d.state.index->docs)
                    placeOfAnother = placeOfAnother ||
                                     (entry.key == there->second.doc_id && entry.key != backup.id &&
                                      !there->second.kept && !there->second.removing &&
                                      syncedPath(entry.value.folder, entry.value.filename) == backup.saved);
            // So is the place of a document this device never pulled (the
            // record holds nothing there): the file saved there is no file
            // of the renamed document but one the pull sets aside for the
            // place's document, and the backup the renamed document still.
            if (backup.saved != backup.place && !synced.files.contains(backup.saved) && d.state.index)
                for (const auto& entry : d.state.index->docs)
                    placeOfAnother = placeOfAnother ||
                                     (entry.key != backup.id &&
                                      syncedPath(entry.value.folder, entry.value.filename) == backup.saved);
            // Known by its bytes alone, the backup is the document moved
            // there while the index holds it at its place as synced: a move
            // makes no new work, and its bytes are as required as they were
            // before the save, which they were not (another device's user
            // deleted or replaced that version, unseen here: the server
            // refuses the move, and the device keeps the file as its copy).
            // A scan whose plan is held judges it so at once: the apply of
            // that plan files the move, and a later scan, whatever index it
            // runs on, finds the same file moved or the copy kept, never new
            // work, so there is nothing to leave to it.
            if (backup.byBytes && inPlace) {
                if (std::filesystem::exists(d.path(at)) && sha256Hex(d.read(at)) == backup.hash)
                    model.required.erase(backup.hash);
                it = model.backupsOfSynced.erase(it);
                continue;
            }
            const bool savedGone = !std::filesystem::exists(d.path(backup.saved));
            // Renamed on from the backup's name before this scan: the
            // document's very file renamed, as every scan reads it, whose
            // bytes are that document's version, no new file's.
            const bool renamedOn = it->first.second != backup.saved + "~";
            if ((!inPlace || placeOfAnother || savedGone || renamedOn) && std::filesystem::exists(d.path(at)) &&
                sha256Hex(d.read(at)) == backup.hash)
                model.required.erase(backup.hash);
            else if (planHeld) {
                it->second.atHeldScan = true;
                ++it;
                continue;
            }
            it = model.backupsOfSynced.erase(it);
        }
    }

    // The user's new file at `to`, of bytes another file of the device
    // holds: a copy, filed as a document of its own.
    void madeCopy(int who, const std::string& to, const std::string& content) {
        const std::string hash = sha256Hex(content);
        noteWrite(who, to, hash);
        if (movedOffHere(who, hash)) markAmbiguous(who, hash);
        model.shared.insert(hash);
        model.required.emplace(hash, content);
    }

    // Where `rel` has a second name no job has filed yet as a document of
    // its own, once `rel` leaves the file (saved by rename, deleted), the
    // file system shows the file renamed there, a rename the next job
    // follows: which document the user meant there cannot be judged.
    void noteUnfiledSecondName(int who, const std::string& rel) {
        const std::vector<std::string> names = otherNames(who, rel);
        if (names.empty()) return;
        VaultDevice& d = dev(who);
        const FileNode was = fileNodeAt(d.path(rel));
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        // A second name made, no job since, at the very place the record
        // holds this file at (its user renamed the file or its folder away
        // and linked it back): once `rel` leaves the file, the scan finds
        // the record's file at its place as synced, neither a new file nor
        // a rename. The bytes that name alone made required are the
        // version of the record's document there (or of its copy kept), as
        // required as they were before the link: another device's user may
        // have replaced or removed it, knowingly.
        const std::string hash = sha256Hex(d.read(rel));
        for (const std::string& name : names) {
            auto made = model.linksMadeRequired.find({who, name});
            auto known = synced.files.find(name);
            if (made == model.linksMadeRequired.end() || known == synced.files.end() || known->second.removing ||
                known->second.plaintext_sha256 != hash || sameness(known->second.node, was) == Sameness::other)
                continue;
            if (made->second == hash) model.required.erase(hash);
            model.linksMadeRequired.erase(made);
            if (model.identities.contains(known->second.doc_id)) model.identities[known->second.doc_id].ambiguous = true;
        }
        const bool unfiled = std::ranges::any_of(names, [&](const std::string& name) {
            auto known = synced.files.find(name);
            return known == synced.files.end() || sameness(known->second.node, was) != Sameness::same;
        });
        if (!unfiled) return;
        for (const auto& [path, file] : synced.files)
            if (!file.doc_id.empty() && model.identities.contains(file.doc_id) &&
                sameness(file.node, was) == Sameness::same)
                model.identities[file.doc_id].ambiguous = true;
    }

    // `content` written to a temporary file and renamed over `rel`: an edit
    // of the document at `rel` alone. Another name of the old file keeps
    // the old bytes, and so its document's version.
    //
    // But a second name no job has filed yet is, once the save took the
    // synced file's name away, all the file system shows of that file: the
    // document's very file standing under another name and a new file at
    // its place, as after a rename and a new file started at the old name.
    // The scan follows the document to that name, and the file saved is a
    // new one; the old bytes are the document's version there, no longer a
    // new document's.
    void saveByRename(int who, const std::string& rel, const std::string& content) {
        VaultDevice& d = dev(who);
        const std::string old = d.read(rel);
        const std::vector<std::string> others = otherNames(who, rel);
        const bool oldKept = !others.empty();
        // Copies this device keeps of a document removed elsewhere hold the
        // old bytes for no document: the scan never files them, and the
        // version the save replaces is the user's to drop, as any other.
        // So do the files of documents a device's user deleted for good
        // (the delete not pulled here yet): the other name is the file of
        // a removed document, kept here once the pull meets the delete.
        const auto& view = views[static_cast<std::size_t>(who)];
        auto ofDeletedDocument = [&](const std::string& name) {
            const auto shown = view.find(name);
            if (shown == view.end()) return false;
            const auto identity = model.identities.find(shown->second);
            return identity != model.identities.end() && deletedForGood(shown->second, identity->second);
        };
        // So does the file this device synced, unchanged since, of a
        // document the loaded index holds no more (removed elsewhere, no
        // pull here since): to every scan it is the copy kept of it, though
        // no pull has marked it so yet, and its bytes no document's version.
        const SyncedRecord record = readSyncedRecord(d.state.env);
        auto ofDocumentGone = [&](const std::string& name) {
            const auto at = record.files.find(name);
            return at != record.files.end() && !at->second.kept && !at->second.removing && !at->second.filing &&
                   !at->second.doc_id.empty() && at->second.plaintext_sha256 == sha256Hex(old) &&
                   isFileOf(at->second, fileNodeAt(d.path(name)), sha256Hex(old)) &&
                   loadedDoc(who, at->second.doc_id) == nullptr;
        };
        const bool keptOnlyAsCopies = oldKept && std::ranges::all_of(others, [&](const std::string& name) {
                                          return keptCopyAt(who, name) || ofDeletedDocument(name) ||
                                                 ofDocumentGone(name);
                                      });
        std::optional<std::string> movedTo;
        if (oldKept) {
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            const FileNode node = fileNodeAt(d.path(rel));
            auto here = synced.files.find(rel);
            // The synced file renamed to `rel` before any job filed the
            // rename: once the save takes `rel` from it, the scan finds its
            // recorded place empty and the file under the second name
            // alone, a rename there, as if `rel` were its recorded place.
            if (here == synced.files.end())
                if (const auto shown = view.find(rel); shown != view.end())
                    here = std::ranges::find_if(synced.files, [&](const auto& entry) {
                        return entry.first != rel && entry.second.doc_id == shown->second &&
                               !std::filesystem::exists(d.path(entry.first)) &&
                               sameness(entry.second.node, node) != Sameness::other;
                    });
            const bool ownFile = here != synced.files.end() && !here->second.kept && !here->second.removing &&
                                 !here->second.filing && !here->second.doc_id.empty() &&
                                 (sameness(here->second.node, node) == Sameness::same ||
                                  (sameness(here->second.node, node) == Sameness::unknown &&
                                   here->second.plaintext_sha256 == sha256Hex(old)));
            // The file of a document the loaded index holds no more (removed
            // elsewhere, no pull here since) is, to every scan, the copy this
            // device keeps of it, as a copy marked kept is.
            const bool syncedHere = ownFile && loadedDoc(who, here->second.doc_id) != nullptr;
            std::vector<std::string> unfiled;
            for (const std::string& name : others) {
                const auto at = synced.files.find(name);
                if (at == synced.files.end() || sameness(at->second.node, node) == Sameness::other)
                    unfiled.push_back(name);
            }
            if (syncedHere && others.size() == 1 && unfiled.size() == 1 && !isBackupOf(unfiled[0], rel))
                movedTo = unfiled[0];
            // So too a copy this device keeps of a removed document: its
            // very file under the second name alone, a new file at its name,
            // shows the copy renamed there, which the scan follows as a copy.
            // The bytes the second name alone made required are no
            // document's again.
            const bool keptHere = (here != synced.files.end() && here->second.kept &&
                                   sameness(here->second.node, node) == Sameness::same) ||
                                  (ownFile && !syncedHere);
            if (keptHere && others.size() == 1 && unfiled.size() == 1 && !isBackupOf(unfiled[0], rel)) {
                if (auto made = model.linksMadeRequired.find({who, unfiled[0]});
                    made != model.linksMadeRequired.end() && made->second == sha256Hex(old))
                    model.required.erase(made->second);
                // A job since may have met the second name and filed nothing
                // of it (its folder still settling): the record holds no file
                // there all the same, and the scan follows the copy to it.
                if (auto met = model.linksFiledRequired.find({who, unfiled[0]});
                    met != model.linksFiledRequired.end() && met->second == sha256Hex(old)) {
                    model.required.erase(met->second);
                    model.linksFiledRequired.erase(met);
                }
                // So too where the second name is the one saved and a job
                // took it for the copy itself: given to the synced file of a
                // document removed elsewhere before any job saw the removal,
                // the file gone from its recorded place under both names,
                // the job may follow the copy to either, and the name it
                // follows is no document of its own. The bytes that name
                // made required are the copy's, under the first name alone.
                if (auto filed = model.linksFiledRequired.find({who, rel});
                    filed != model.linksFiledRequired.end() && filed->second == sha256Hex(old)) {
                    model.required.erase(filed->second);
                    model.linksFiledRequired.erase(filed);
                }
            }
            // Of several names, the file system shows none to be the one
            // the document was renamed to.
            if (!movedTo) noteUnfiledSecondName(who, rel);
        }
        editing(who, rel);
        d.write(hiddenBeside(rel), content);
        stamp(d, hiddenBeside(rel));
        std::filesystem::rename(d.path(hiddenBeside(rel)), d.path(rel));
        stampFolder(d, rel);
        if (movedTo) {
            moved(who, rel, *movedTo, sha256Hex(old));
            if (auto made = model.linksMadeRequired.find({who, *movedTo});
                made != model.linksMadeRequired.end() && made->second == sha256Hex(old))
                model.required.erase(made->second);
            // So too where a job met the second name and filed nothing of
            // it (its filing refused, as another device had filed a document
            // at that name, and the pull set it aside under a conflict name;
            // or its folder still settling): the record holds no file there,
            // and the scan follows the document to it all the same. Its
            // bytes are as required as they were before the link; removed
            // elsewhere, the file stays the copy this device keeps.
            if (auto met = model.linksFiledRequired.find({who, *movedTo});
                met != model.linksFiledRequired.end() && met->second == sha256Hex(old)) {
                model.required.erase(met->second);
                model.linksFiledRequired.erase(met);
            }
        }
        // The second name saved over, no job having filed it, was all that
        // made the old bytes required: the other name holds them as its own
        // document's version, which a delete made elsewhere may remove.
        if (auto made = model.linksMadeRequired.find({who, rel}); made != model.linksMadeRequired.end()) {
            if (made->second == sha256Hex(old)) model.required.erase(made->second);
            model.linksMadeRequired.erase(made);
        }
        // So was the document a job filed of it, or met and left for the
        // next scan: saved over by its own user, its old version is dropped
        // knowingly, as a delete of that name drops it. The other name's
        // document held those bytes as a version another device's edit had
        // replaced before the link, or the link made no entry.
        if (auto filed = model.linksFiledRequired.find({who, rel}); filed != model.linksFiledRequired.end()) {
            if (filed->second == sha256Hex(old)) model.required.erase(filed->second);
            model.linksFiledRequired.erase(filed);
        }
        // A second name a job filed as the place of a document the server
        // held under another name before: of two names on one file the scan
        // cannot tell which the user renamed the document to, and it may
        // follow the document to the link and file the first name as new.
        // The old bytes there are that document's version, which another
        // device's edit of it replaces, not the link's new work.
        for (const std::string& name : others) {
            auto filed = model.linksFiledRequired.find({who, name});
            if (filed == model.linksFiledRequired.end() || filed->second != sha256Hex(old)) continue;
            const auto at = record.files.find(name);
            if (at == record.files.end() || at->second.kept || at->second.removing || at->second.filing ||
                at->second.doc_id.empty() || at->second.plaintext_sha256 != sha256Hex(old) ||
                sameness(at->second.node, fileNodeAt(d.path(name))) == Sameness::other)
                continue;
            const auto identity = model.identities.find(at->second.doc_id);
            if (identity == model.identities.end() || identity->second.filedAs.empty() ||
                identity->second.filedAs == name)
                continue;
            model.required.erase(filed->second);
            model.linksFiledRequired.erase(filed);
        }
        noteWrite(who, rel, sha256Hex(content));
        if (!oldKept || keptOnlyAsCopies) model.required.erase(sha256Hex(old));
        model.required.emplace(sha256Hex(content), content);
        trace += "step " + std::to_string(stepNumber) + " device " + std::to_string(who) + ": save " + rel +
                 " by a temporary file renamed over it" + (oldKept ? " (a linked file)" : "") + "\n";
    }

    // A save that keeps a backup by renaming, as Emacs does at a session's
    // first save and Vim with backup set: `rel` renamed to `rel~` (over the
    // backup before it) and the new text written to a new `rel`. The user
    // edited the document at `rel`, which keeps its id; the backup is a new
    // file of the old bytes.
    void saveWithBackup(int who, const std::map<std::string, std::string>& files,
                        const std::pair<std::string, std::string>& picked, const std::string& tag) {
        VaultDevice& d = dev(who);
        const auto& [rel, old] = picked;
        const std::string backup = rel + "~";
        if (rel.ends_with('~') || (!freeOn(files, backup) && !files.contains(backup))) return;
        trace += tag + ": save " + rel + " keeping a backup " + backup + "\n";
        if (auto replaced = files.find(backup); replaced != files.end())
            deleteFile(who, backup, sha256Hex(replaced->second));
        // A document this device's user moved to `rel` with no job since
        // is that document moved and edited there as much as one saved at
        // its own place: the scan pairs the backup's node with the file
        // saved at the name the backup is named after.
        const bool keptCopy = keptCopyAt(who, rel);
        const std::optional<BackupOfSynced> synced = keptCopy ? std::nullopt : syncedAsDocument(who, rel);
        const bool requiredBefore = model.required.contains(sha256Hex(old));
        editing(who, rel);
        std::filesystem::rename(d.path(rel), d.path(backup));
        stampFolder(d, rel);
        ++tick;
        const std::string content = old + " / saved with a backup at " + tag;
        writeUserFile(d, rel, content);
        // A copy this device keeps of a document removed elsewhere stays
        // that copy under the backup's name, never filed, as wherever else
        // its user moves it; the file saved at its place is new work.
        if (!keptCopy) madeCopy(who, backup, old);
        if (synced && !requiredBefore) model.backupsOfSynced[{who, backup}] = *synced;
        // Whether the document of those bytes has left its place is the
        // scan's to see, not the save's: its file renamed away or deleted
        // after the save, before any scan, leaves the very files a save
        // made after that would, and the scan pairs the backup with it alike.
        if (!keptCopy && !synced && !requiredBefore)
            model.backupsOfSynced[{who, backup}] = BackupOfSynced{sha256Hex(old), {}, {}, {}, rel};
        // The file saved over was a document's copy no scan has paired yet
        // (moved by copy and delete): renamed to the backup's name, it is
        // the only file of the document's bytes, on an inode no scan knows,
        // and the file system shows the document moved by copy and delete
        // to the backup's name and a new file at `rel`. The scan pairs it so,
        // and that name is as much the user's choice as `rel`.
        for (CopyMoved& copy : copyMoves[static_cast<std::size_t>(who)]) {
            if (copy.to != rel || copy.hash != sha256Hex(old) || !model.identities.contains(copy.id)) continue;
            copy.to = backup;
            model.identities[copy.id].names.insert(backup);
            model.identities[copy.id].movedBy.emplace(backup, who);
        }
        model.required.emplace(sha256Hex(content), content);
        noteAction(who, rel);
    }

    // A file moved by copy and delete before any scan: the bytes copied to a
    // new name (new inode), now and then to a second one too, and the
    // original deleted. The document moves to the copy; of two copies, the
    // one a scan pairs with it is the move, the other a new document.
    void moveByCopy(int who, const std::map<std::string, std::string>& files,
                    const std::pair<std::string, std::string>& picked, const std::string& tag) {
        VaultDevice& d = dev(who);
        const auto& [rel, content] = picked;
        const std::string hash = sha256Hex(content);
        const std::string to = poolPath();
        const std::string second = draw(4) == 0 ? poolPath() : std::string();
        if (!freeOn(files, to) || (!second.empty() && (second == to || !freeOn(files, second)))) return;
        trace += tag + ": move " + rel + " -> " + to + " by copy and delete" +
                 (second.empty() ? "" : ", a second copy at " + second) + "\n";
        const bool keep = draw(2) == 0;
        auto copyTo = [&](const std::string& copy) {
            std::filesystem::create_directories(std::filesystem::path(d.path(copy)).parent_path());
            std::filesystem::copy_file(d.path(rel), d.path(copy));
            timeCopies(d, rel, copy, keep);
        };
        // A copy this device keeps is no document, and one moved by copy
        // and delete leaves a new file of its bytes, as the user's new file
        // of them would: the file system shows no move, and the scan files
        // it as new work. Renamed, it would stay the copy, never filed.
        const bool keptCopy = keptCopyFile(who, rel);
        copyTo(to);
        if (HasFatalFailure()) return;
        ++tick;
        const auto& view = views[static_cast<std::size_t>(who)];
        const std::optional<std::string> shown = view.contains(rel) ? std::optional(view.at(rel)) : std::nullopt;
        if (keptCopy)
            noteWrite(who, to, hash);
        else if (shown)
            copyMoves[static_cast<std::size_t>(who)].push_back(CopyMoved{to, hash, *shown});
        if (second.empty()) carryBackup(who, rel, to, true);
        moved(who, rel, to, hash, rel);
        if (!second.empty()) copyTo(second);
        if (HasFatalFailure()) return;
        // A second name of the file no job has filed keeps the file once
        // `rel` is removed: the scan finds the document's very file renamed
        // there (its file still stands, so no scan pairs the copy with it by
        // its bytes) and the copy a new file of those bytes, as after a
        // rename and a copy. The document stands at that name by this
        // user's choice as much as at `to`, and which one the user meant
        // cannot be judged.
        if (shown && model.identities.contains(*shown)) {
            const SyncedRecord synced = readSyncedRecord(d.state.env);
            const FileNode node = fileNodeAt(d.path(rel));
            for (const std::string& name : otherNames(who, rel))
                if (auto at = synced.files.find(name);
                    at == synced.files.end() || sameness(at->second.node, node) == Sameness::other) {
                    model.identities[*shown].names.insert(name);
                    model.identities[*shown].movedBy.emplace(name, who);
                }
        }
        noteUnfiledSecondName(who, rel);
        std::filesystem::remove(d.path(rel));
        stampFolder(d, rel);
        noteAction(who, rel, to);
        if (!second.empty()) {
            noteWrite(who, second, hash);
            model.shared.insert(hash);
            if (!otherFileOfBytesGone(who, rel, hash)) model.required.emplace(hash, content);
            // The scan may pair the document with either copy; paired with
            // this one, it stands here by this user's choice as much as at
            // `to`, and another device's version of it follows it here.
            if (shown) {
                model.identities[*shown].names.insert(second);
                model.identities[*shown].movedBy.emplace(second, who);
                secondCopies[static_cast<std::size_t>(who)].push_back(CopyMoved{second, hash, *shown});
            }
        }
        afterMove(who, rel, to, hash, {to, second});
        if (second.empty() && movedOntoUnpulledDocument(who, to, hash)) model.required.erase(hash);
    }

    // Whether the record holds, at a place other than `rel`, another file
    // of these bytes that no longer stands there as synced (its user moved
    // it by copy and delete too and edited the copy, or deleted it). The
    // scan may pair each of the two documents gone with one copy of their
    // bytes: the file system shows both moved and no new file of them, and
    // which copy the user made as new work nothing on disk tells. The
    // second copy is then that other document's move, and its bytes go
    // where that document goes (kept here as a copy once another device
    // removed or edited it); only bytes already required must reach the
    // server.
    bool otherFileOfBytesGone(int who, const std::string& rel, const std::string& hash) {
        VaultDevice& d = dev(who);
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        const auto files = userFiles(d);
        for (const auto& [path, file] : synced.files) {
            if (path == rel || file.plaintext_sha256 != hash) continue;
            auto at = files.find(path);
            if (at == files.end() || sha256Hex(at->second) != hash) return true;
        }
        return false;
    }

    // A file moved onto the very name the loaded index holds a document of
    // its bytes at, a document this device never pulled, is that document
    // to every scan and pull (as a file saved there with its bytes is): its
    // bytes go where the document goes, and a removal of it elsewhere keeps
    // the file here as a copy, never filed. Where no other file of any
    // device holds the bytes, only this file made them required.
    bool movedOntoUnpulledDocument(int who, const std::string& to, const std::string& hash) {
        const VaultDevice& d = dev(who);
        if (!d.state.index) return false;
        std::string id;
        for (const auto& entry : d.state.index->docs)
            if (syncedPath(entry.value.folder, entry.value.filename) == to && entry.value.plaintext_sha256 == hash)
                id = entry.key;
        if (id.empty()) return false;
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        if (synced.files.contains(to)) return false;
        for (const auto& [path, file] : synced.files)
            if (file.doc_id == id) return false;
        for (int other = 0; other < kDevices; ++other)
            for (const auto& [path, content] : userFiles(dev(other)))
                if ((other != who || path != to) && sha256Hex(content) == hash) return false;
        return true;
    }

    // A file renamed, and a pull before the scan that files the rename:
    // "Sync Now" a few seconds after it, or in the auto-sync mode a pass
    // within its settle time, which holds the move back and pulls. Before
    // the pull, another device that had not met this one's rename may have
    // deleted or moved the document and filed a new one at its old name,
    // and this device's user may have started a new file there.
    void renameThenPull(int who, const std::map<std::string, std::string>& files,
                        const std::pair<std::string, std::string>& picked, const std::string& tag) {
        VaultDevice& d = dev(who);
        const auto& [rel, old] = picked;
        const std::string to = poolPath();
        if (!freeOn(files, to)) return;
        const std::string hash = sha256Hex(old);
        const auto& view = views[static_cast<std::size_t>(who)];
        const std::optional<std::string> id = view.contains(rel) ? std::optional(view.at(rel)) : std::nullopt;
        // Another device that shows the same document at the same place.
        std::vector<int> others;
        for (int other = 0; other < kDevices && id; ++other) {
            if (other == who) continue;
            const auto& there = views[static_cast<std::size_t>(other)];
            auto at = there.find(rel);
            if (at != there.end() && at->second == *id && userFiles(dev(other)).contains(rel)) others.push_back(other);
        }
        bool theirsAtOldName = false;
        if (!others.empty() && draw(3) != 0) {
            const int other = others[static_cast<std::size_t>(draw(static_cast<int>(others.size())))];
            VaultDevice& o = dev(other);
            const std::string step = "step " + std::to_string(stepNumber) + " device " + std::to_string(other);
            // Its file as it holds it: it may have edited the document since.
            const std::string theirHash = sha256Hex(o.read(rel));
            if (draw(2) == 0) {
                trace += step + ": delete " + rel + ", a job\n";
                deleteFile(other, rel, theirHash);
            } else {
                const std::string elsewhere = poolPath();
                if (!freeOn(userFiles(o), elsewhere)) return;
                trace += step + ": rename " + rel + " -> " + elsewhere + ", a job\n";
                renameFile(other, rel, elsewhere, theirHash);
                noteAction(other, rel, elsewhere);
            }
            job(other);
            if (HasFatalFailure()) return;
            if (draw(2) == 0 && freeOn(userFiles(o), rel)) {
                const std::string theirs = "created at " + step + " as " + rel;
                writeUserFile(o, rel, theirs);
                model.required.emplace(sha256Hex(theirs), theirs);
                trace += step + ": create " + rel + ", a job\n";
                noteAction(other, rel);
                job(other);
                if (HasFatalFailure()) return;
                theirsAtOldName = true;
            }
        }
        if (!userFiles(d).contains(rel) || !freeOn(userFiles(d), to)) return;
        trace += tag + ": rename " + rel + " -> " + to + ", a pull before the scan\n";
        renameFile(who, rel, to, hash);
        noteAction(who, rel, to);
        if ((theirsAtOldName ? draw(2) : draw(3)) == 0) {
            // Without birth times the renamed file's inode proves nothing:
            // to the scan the file system shows the document saved at its
            // place by delete and rewrite, and a copy of the old version
            // that took the freed inode, filed as a new document as every
            // copy is. It writes the bytes again, as a copy would, and the
            // document's identity cannot be judged; a delete of the document
            // by another device that has not met the rename is judged by its
            // id, as for any copy (see newFileWhereRenamedFrom).
            if (GetParam().birthTimesHidden) {
                noteWrite(who, to, hash);
                model.shared.insert(hash);
                if (id && model.identities.contains(*id)) model.identities[*id].ambiguous = true;
            }
            const std::string mine = "created at " + tag + " as " + rel;
            writeUserFile(d, rel, mine);
            model.required.emplace(sha256Hex(mine), mine);
            trace += tag + ": create " + rel + "\n";
            noteAction(who, rel);
        }
        if (GetParam().autoOnly) {
            trace += tag + ": auto-sync pass within the settle time\n";
            d.clock.nowMs = std::max(d.clock.nowMs.load(), lastStamp + 1000);
            autoPass(who, false);
        } else {
            trace += tag + ": sync now\n";
            d.settle();
            syncNow(who);
        }
    }

    // Names rotated on one device before its next job: a chain (the first
    // file to a free name, each next one onto the name the one before left)
    // or a cycle (the last one onto the first one's name).
    void rotateNames(int who, const std::map<std::string, std::string>& files, const std::string& tag) {
        std::vector<std::pair<std::string, std::string>> all(files.begin(), files.end());
        const int count = 2 + draw(2);
        if (static_cast<int>(all.size()) < count) return;
        std::vector<std::pair<std::string, std::string>> ring;
        std::set<std::string> contents;
        for (int i = 0; i < count; ++i) {
            const auto& file = all[static_cast<std::size_t>(draw(static_cast<int>(all.size())))];
            if (!contents.insert(sha256Hex(file.second)).second) return;  // one content twice: no order to follow
            ring.push_back(file);
        }
        const bool cycle = draw(2) == 0;
        const std::string free = poolPath();
        if (!freeOn(files, free)) return;
        std::string text = tag + (cycle ? ": rename in a cycle" : ": rename in a chain");
        std::vector<std::pair<std::string, std::string>> links;  // (from, to), in the order made
        links.emplace_back(ring[0].first, free);
        for (std::size_t i = 1; i < ring.size(); ++i) links.emplace_back(ring[i].first, ring[i - 1].first);
        if (cycle) links.emplace_back(free, ring.back().first);
        for (const auto& [from, to] : links) text += " " + from + " -> " + to + ",";
        text.pop_back();
        trace += text + "\n";
        std::map<std::string, std::string> now = files;
        for (const auto& [from, to] : links) {
            const std::string content = now.at(from);
            renameFile(who, from, to, sha256Hex(content));
            now.erase(from);
            now[to] = content;
            noteAction(who, from, to);
        }
        if (draw(2) == 0) {
            trace += tag + ": a job\n";
            job(who);
        }
    }

    // A folder in which a program rewrites a file about every second (a
    // log, an editor's autosave) while documents arrive there from other
    // devices. It stays busy for some steps; every job of the device finds
    // the file and its folder changed a second before it starts.
    struct Busy {
        std::string path;  // the file rewritten
        int until = -1;    // the first step at which it rests
        int rewrites = 0;
    };
    std::vector<Busy> busy = std::vector<Busy>(kDevices);

    void startBusy(int who, const std::string& tag) {
        Busy& b = busy[static_cast<std::size_t>(who)];
        if (b.until > stepNumber) return;
        const std::string& folder = kFolders[static_cast<std::size_t>(draw(static_cast<int>(kFolders.size())))];
        b.path = (folder.empty() ? "" : folder + "/") + "autosave.txt";
        b.until = stepNumber + 4 + draw(16);
        b.rewrites = 0;
        trace += tag + ": a program starts rewriting " + b.path + " until step " + std::to_string(b.until) + "\n";
    }

    // The rewrites of this step, and now and then a document another device
    // files into the busy folder or an edit of one there.
    void tickBusy(int s) {
        for (int who = 0; who < kDevices; ++who) {
            Busy& b = busy[static_cast<std::size_t>(who)];
            if (b.until <= s) continue;
            VaultDevice& d = dev(who);
            const std::map<std::string, std::string> files = userFiles(d);
            // Its file renamed or deleted by the user, the program stops: a
            // new file under the old name would make the rename a copy and
            // an edit to every scan.
            if (b.rewrites > 0 && !files.contains(b.path)) b.until = -1;
            if (b.until <= s || (!freeOn(files, b.path) && !files.contains(b.path))) continue;
            const std::string tag = "step " + std::to_string(s) + " device " + std::to_string(who);
            const std::string content = "autosave " + std::to_string(++b.rewrites) + " at " + tag + "\n";
            if (auto was = files.find(b.path); was != files.end()) {
                editing(who, b.path);
                model.required.erase(sha256Hex(was->second));
            }
            writeUserFile(d, b.path, content);
            model.required.emplace(sha256Hex(content), content);
            trace += tag + ": a program rewrites " + b.path + "\n";
            const int other = (who + 1 + draw(kDevices - 1)) % kDevices;
            const int arrival = draw(3);
            const std::string folder = folderOf(b.path);
            const std::string otherTag = "step " + std::to_string(s) + " device " + std::to_string(other);
            if (arrival == 0) {
                const std::string rel = poolPathIn(folder);
                if (!freeOn(userFiles(dev(other)), rel)) continue;
                const std::string theirs = "created at " + otherTag + " as " + rel;
                writeUserFile(dev(other), rel, theirs);
                model.required.emplace(sha256Hex(theirs), theirs);
                trace += otherTag + ": create " + rel + " in the busy folder, a job\n";
                noteAction(other, rel);
                job(other);
            } else if (arrival == 1) {
                std::vector<std::string> there;
                for (const auto& [path, id] : views[static_cast<std::size_t>(other)])
                    if (folderOf(path) == folder && path != b.path && userFiles(dev(other)).contains(path))
                        there.push_back(path);
                if (there.empty()) continue;
                const std::string rel = there[static_cast<std::size_t>(draw(static_cast<int>(there.size())))];
                VaultDevice& o = dev(other);
                const std::string was = o.read(rel);
                editing(other, rel);
                const std::string edited = was + " / edited at " + otherTag;
                writeUserFile(o, rel, edited);
                model.required.erase(sha256Hex(was));
                model.required.emplace(sha256Hex(edited), edited);
                trace += otherTag + ": edit " + rel + " in the busy folder, a job\n";
                noteAction(other, rel);
                job(other);
            }
            if (HasFatalFailure()) return;
        }
    }

    // A job of a device whose folder is busy finds its file and folder
    // changed a second ago, whatever the clock did since the last rewrite.
    // A synced file gone from its place that stands under two names or
    // more when a job starts (renamed and then given a second name, or one
    // name of a linked file renamed away): the file system shows none of
    // them to be the rename and the other the new name, so the job may
    // follow the document to any of them. So is a file two documents were
    // synced as (a second name filed as a document of its own) gone from
    // both places, one name deleted and the other renamed: the job may take
    // it for either. Their identities cannot be judged.
    // What the model settles as a job is about to start.
    void beforeJob(int who) {
        copiesMeetTheirIndex(who);
        noteMovedFileNamedTwice(who);
    }

    void noteMovedFileNamedTwice(int who) {
        VaultDevice& d = dev(who);
        std::vector<FileNode> linked;
        for (const auto& [path, content] : userFiles(d)) {
            struct stat status {};
            if (::lstat(d.path(path).c_str(), &status) == 0 && status.st_nlink > 1)
                linked.push_back(fileNodeAt(d.path(path)));
        }
        const SyncedRecord synced = readSyncedRecord(d.state.env);
        std::map<std::uint64_t, std::vector<std::string>> leftByInode;  // documents whose file left its place
        for (const auto& [path, file] : synced.files) {
            if (file.doc_id.empty() || file.kept || file.removing || !file.node.known() ||
                !model.identities.contains(file.doc_id))
                continue;
            if (sameness(file.node, fileNodeAt(d.path(path))) == Sameness::same) continue;
            leftByInode[file.node.inode].push_back(file.doc_id);
            const auto names = std::ranges::count_if(linked, [&](FileNode node) {
                return node.device == file.node.device && node.inode == file.node.inode &&
                       sameness(file.node, node) != Sameness::other;
            });
            if (names > 1) model.identities[file.doc_id].ambiguous = true;
        }
        for (const auto& [inode, ids] : leftByInode)
            if (std::set<std::string>(ids.begin(), ids.end()).size() > 1)
                for (const std::string& id : ids) model.identities[id].ambiguous = true;
    }

    void keepBusy(int who) {
        const Busy& b = busy[static_cast<std::size_t>(who)];
        if (b.until <= stepNumber) return;
        VaultDevice& d = dev(who);
        if (!std::filesystem::exists(d.path(b.path))) return;
        // Past the last rewrite's time: a rewrite of the same size must not
        // get a time the hash cache has seen.
        d.clock.nowMs = std::max(d.clock.nowMs.load(), fileTime + 1000);
        const std::int64_t at = d.clock.nowMs.load() - 1000;
        setMtime(d.path(b.path), at);
        const std::string folder = folderOf(b.path);
        setMtime(folder.empty() ? d.state.vaultPath : d.path(folder), at);
    }

    // Passes on every device until a whole round changes nothing and leaves
    // nothing waiting: a rename refused for a later one elsewhere is filed
    // by the pass after the pull that followed the document.
    void finalRounds() {
        for (int round = 0; round < kMaxFinalRounds; ++round) {
            bool quiet = true;
            for (int who = 0; who < kDevices; ++who) {
                autoPass(who);
                const auto& sync = dev(who).state.sync;
                if (sync.rowsApplied != 0 || sync.filesWritten != 0 || sync.rowsWaiting != 0) quiet = false;
            }
            if (quiet) return;
        }
        finding("not settled", "", "the devices did not settle in " + std::to_string(kMaxFinalRounds) + " rounds");
    }

    // The server's documents and every device's files, for a failed judgement.
    std::string endState(const VaultIndex& index) {
        std::string text = "server:\n";
        for (const auto& entry : index.docs) {
            const auto* identity = model.identities.contains(entry.key) ? &model.identities.at(entry.key) : nullptr;
            text += "  " + syncedPath(entry.value.folder, entry.value.filename) + " " +
                    shortHash(entry.value.plaintext_sha256) + " " + entry.key + " " + (identity ? identity->tag : "?") + "\n";
        }
        for (std::size_t i = 0; i < devices.size(); ++i) {
            text += "device " + std::to_string(i) + ":\n";
            for (const auto& [path, content] : userFiles(*devices[i]))
                text += "  " + path + " " + shortHash(sha256Hex(content)) + " " + content + "\n";
        }
        return text;
    }

    // Whether a device's user meant document `id` gone: it deleted the file
    // (or a pass filed its removal as the file stood), and not only by
    // deletes that another device's move of the document overtook. Such a
    // delete, made before the move was shown, is a delete of the old place,
    // and the document stays where the move put it.
    bool deletedForGood(const std::string& id, const Identity& identity) const {
        if (identity.removalFiled) return true;
        if (!identity.deleted) return false;
        bool deletedHere = false;
        for (const Deletion& deletion : model.deletions) {
            if (deletion.shownId != id) continue;
            deletedHere = true;
            if (!(deletion.landed && deletion.shownThere && deletion.movedFirst)) return true;
        }
        return !deletedHere;
    }

    void judge() {
        VaultIndex index = dev(0).serverIndex();
        std::map<std::string, std::string> docs;  // path -> content hash
        for (const auto& entry : index.docs)
            docs[syncedPath(entry.value.folder, entry.value.filename)] = entry.value.plaintext_sha256;
        const auto paths = pathsByContent(index);
        for (const auto& [hash, content] : model.required)
            if (!paths.contains(hash)) finding("lost", hash, "lost: " + content);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            std::map<std::string, std::string> files = userFiles(*devices[i]);
            for (const auto& [path, hash] : docs) {
                auto file = files.find(path);
                if (file == files.end())
                    finding("lacks", std::to_string(i) + path, "device " + std::to_string(i) + " lacks " + path);
                else if (sha256Hex(file->second) != hash)
                    finding("differs", std::to_string(i) + path, "device " + std::to_string(i) + " differs at " + path);
            }
        }
        std::map<std::string, std::string> ids;  // path -> document id
        for (const auto& entry : index.docs) ids[syncedPath(entry.value.folder, entry.value.filename)] = entry.key;
        for (const Gone& g : model.gone) {
            auto doc = docs.find(g.path);
            if (doc == docs.end() || doc->second != g.hash) continue;
            // Another device wrote this content at this place itself (it
            // restored a file it had deleted, or made one of the same bytes)
            // before the rename reached it, and filed it as a document of its
            // own: that is its work, not the renamed document back.
            // So is a file of this content another device's user moved
            // here: filed as a document of its own (the scan of that device
            // could not tell its copies apart), it stands here by that
            // user's choice.
            const auto byOther = [&](const auto& byPlace) {
                auto did = byPlace.find({g.path, g.hash});
                return did != byPlace.end() && std::any_of(did->second.begin(), did->second.end(),
                                                           [&](int who) { return who != g.device; });
            };
            if ((byOther(model.writers) || byOther(model.movers)) && ids.at(g.path) != g.id) continue;
            // Another document that another device's user moved to this name
            // stands there by that choice, not the renamed file back: it
            // holds the renamed file's bytes where that file was saved over
            // it (written beside it and renamed onto it).
            if (auto there = model.identities.find(ids.at(g.path)); there != model.identities.end() && there->first != g.id &&
                std::any_of(there->second.movedBy.begin(), there->second.movedBy.end(), [&](const auto& choice) {
                    return choice.first == withoutConflict(g.path) && choice.second != g.device;
                }))
                continue;
            // The document itself, where another device's user renamed it
            // while this rename away was made, neither device having seen
            // the other's: of two such renames the one the server refused
            // wins, whichever name it chose, and here it chose this one.
            if (ids.at(g.path) == g.id && !g.renamedThereMeanwhile.empty()) continue;
            // The document the server held at this name when the file left
            // it, where this device's user had moved another document's file
            // onto it and away again: that file was never it, and the device
            // never had its file to rename. It stays where it was; the
            // renamed document is elsewhere, whatever bytes the two share.
            if (!g.standing.empty() && ids.at(g.path) == g.standing) continue;
            // The document itself, moved to this name by another device's
            // user, where no scan could tell which file of its content was
            // the document (a copy beside the moved file): the file this
            // device renamed away may be the copy, read so by its scan, and
            // the document stands here by that other user's choice.
            if (auto there = model.identities.find(g.id); ids.at(g.path) == g.id && there != model.identities.end() &&
                there->second.ambiguous &&
                std::any_of(there->second.movedBy.begin(), there->second.movedBy.end(), [&](const auto& choice) {
                    return choice.first == withoutConflict(g.path) && choice.second != g.device;
                }))
                continue;
            finding("rename undone", g.path + g.hash, "came back: " + g.path + " " + shortHash(g.hash));
        }
        for (const Deletion& deletion : model.deletions) {
            auto written = model.lastWrite.find(deletion.hash);
            if (written != model.lastWrite.end() && written->second > deletion.tick) continue;
            const std::string what = "device " + std::to_string(deletion.device) + " deleted " + deletion.path + " " +
                                     shortHash(deletion.hash) + " (" + deletion.step + ")";
            auto at = paths.find(deletion.hash);
            // Content another device wrote again after this device's last
            // job (a file it restored after filing its own delete of it) is
            // a document this device never saw and its delete did not mean:
            // only the deleted document itself coming back is its delete
            // undone.
            if (!deletion.ambiguous && !deletion.unseenRewrite && !model.shared.contains(deletion.hash) &&
                at != paths.end()) {
                for (const std::string& path : at->second)
                    if ((!deletion.overtaken || (path == deletion.filedAt && !deletion.movedBackElsewhere &&
                                                 !(ids.at(path) == deletion.id && !deletion.renamedThereMeanwhile.empty()))) &&
                        !deletion.heldBy.contains(ids.at(path)) &&
                        !(deletion.restoredElsewhere && ids.at(path) != deletion.id) &&
                        !writtenThereElsewhere(deletion, path, ids.at(path)))
                        finding("delete undone", deletion.hash + path, what + "; it is back as " + path);
            } else if (!deletion.id.empty()) {
                const DocEntry* doc = index.docs.find(deletion.id);
                if (doc && doc->plaintext_sha256 == deletion.hash) {
                    const std::string path = syncedPath(doc->folder, doc->filename);
                    if (!deletion.overtaken || (path == deletion.filedAt && !deletion.movedBackElsewhere &&
                                                 deletion.renamedThereMeanwhile.empty()))
                        finding("delete undone", deletion.hash + path,
                                what + "; its document " + deletion.id + " is back as " + path);
                }
            }
        }
        for (const auto& [id, identity] : model.identities)
            if (!deletedForGood(id, identity) && !identity.untrackable && !identity.ambiguous && !index.docs.contains(id)) {
                std::string overtaken;
                for (const Deletion& deletion : model.deletions)
                    if (deletion.shownId == id)
                        overtaken += " (" + deletion.step + ", at " + deletion.filedAt + ", moved to " + deletion.heldAt + ")";
                finding("identity lost", id, "document " + id + " (" + identity.tag + ", first at " +
                                                 *identity.names.begin() + ") is gone since " + identity.goneAfter +
                                                 (overtaken.empty() ? "; no device deleted it"
                                                                    : "; deleted only before a move of it overtook the delete:" + overtaken));
            }
        if (findings.empty()) return;
        std::map<std::string, int> counts;
        for (const auto& [key, found] : findings) ++counts[found.first];
        std::string text = "findings:";
        for (const auto& [kind, count] : counts) text += " " + kind + " " + std::to_string(count) + ";";
        text += "\n";
        for (std::size_t i = 0; i < findingOrder.size() && i < kShownFindings; ++i) {
            const auto& found = findings.at(findingOrder[i]);
            text += "  " + found.first + ": " + found.second + "\n";
        }
        ADD_FAILURE() << text << "steps:\n" << trace << endState(index) << "log:\n" << log.lines;
    }
};

TEST_P(SyncRandomScenario, ThreeDevicesLoseNothingAndUndoNothing) {
    const BirthTimesHidden births(GetParam().birthTimesHidden);
    random.seed(GetParam().seed);
    devices.push_back(std::make_unique<VaultDevice>(server, device));
    for (int i = 1; i < kDevices; ++i)
        devices.push_back(std::make_unique<VaultDevice>(server, devServerAddDevice(server, device.accountId).value()));
    // A run that does the same every time: the clocks start at one fixed
    // time, ahead of the real one, so that every time a job reads (conflict
    // names, the settle rules) comes from the run's own steps, and a file
    // the pull writes, which gets the real time, is always long settled;
    // ids, keys and nonces come from the seed; a job files its rows with
    // one upload however slow the machine, where a batch closed after a
    // real second would split them by load.
    fileTime = kRunStartMs;
    for (int i = 0; i < kDevices; ++i) {
        VaultDevice& d = dev(i);
        d.clock.nowMs = kRunStartMs;
        d.seedRandom(std::uint64_t{GetParam().seed} * kDevices + static_cast<std::uint64_t>(i));
        d.state.filing.maxMs = std::numeric_limits<std::int64_t>::max();
    }
    views.resize(kDevices);
    atPlan.resize(kDevices);
    atScan.resize(kDevices);
    copyMoves.resize(kDevices);
    secondCopies.resize(kDevices);
    backupLookalikes.resize(kDevices);
    for (auto& d : devices) d->loadIndex();
    const int steps = stepsPerRun();
    for (int s = 0; s < steps; ++s) {
        step(s);
        if (HasFatalFailure()) return;
    }
    // The programs that kept folders busy have stopped.
    for (auto& b : busy) b.until = -1;
    finalRounds();
    judge();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncRandomScenario, ::testing::ValuesIn(randomRuns()),
                         [](const ::testing::TestParamInfo<RandomRun>& run) { return runName(run.param); });

}  // namespace
}  // namespace ridaz::test

