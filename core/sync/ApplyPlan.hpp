// Carrying out rows of a sync plan against the server: a new or changed file
// is sealed under a fresh file key and uploaded, then the change is recorded
// in the sealed vault index, which is uploaded conditionally and edited again
// after a conflict. Rows are prepared one by one (checks, blob upload) and
// filed into the index together, one index upload for a whole batch: the
// index is the size of the vault, so uploading it once per row makes an
// import cost the square of the vault. A failed row does not stop the rows
// after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

// Draws of a new document id before a row gives up: ids share their
// millisecond with only 65,536 others.
inline constexpr int kMaxDocIdDraws = 256;

// A new document's id: 16 lowercase hex digits of (t << 16) | (r0 << 8) | r1
// for the time `t` in ms (it must fit in 48 bits, else InvalidData) and two
// random bytes. An id already in `docs` is drawn again, so a new document never
// replaces another; AlreadyExists when every draw was taken.
Result<std::string> newDocId(const RandomSource& random, std::int64_t t, const OrderedMap<DocEntry>& docs);

// One row made ready to be filed: for NEW and UPDATE its blob is on the
// server. What filing does with it was checked against the index the row was
// prepared on, and is checked again against the index the filing edits.
struct PreparedRow {
    enum class Step : std::uint8_t { none, file, move, remove };
    PlanRow row;
    Step step = Step::none;           // none: nothing to file (an unchanged file, a move in place)
    std::string id;                   // the document; a NEW one's is drawn again when taken meanwhile
    DocEntry entry;                   // file: the entry to file
    std::string seenBlob;             // UPDATE, REMOVE: the document's blob when prepared
    std::optional<std::string> head;  // the sync head that the blob upload returned
    std::string syncedBlob;           // what the synced record notes for the row's path
    std::string syncedSha256;
    // NEW, UPDATE: the file the bytes were read from, by its inode alone,
    // where no birth time lets `row.node` name it; none otherwise.
    FileNode readUnborn = {};
    Status filed;                     // set by fileRows
};

// Checks `row` against `index` and, for a NEW or UPDATE row whose content
// changed, seals and uploads its blob. Errors: those of applyPlan, except the
// index upload's; nothing is written locally. With the vault folder's
// `vaultPath`, a REMOVE row whose file the record holds standing again (a
// pull wrote it back after the plan was made) fails with NewerOnServer.
Result<PreparedRow> prepareRow(Session& session, const PlanRow& row, const VaultIndex& index,
                               const SyncedRecord& synced, const PullSet* waiting = nullptr,
                               const std::string& vaultPath = {});

// Files `rows` into `current` with one run of the index edit loop, at
// `editedAt`. The edit takes the rows in order, each checked again against
// the index it edits: a row that would undo another device's edit
// (NewerOnServer), collide with another document (AlreadyExists,
// DestinationOccupied) or whose document went away (NotFound) fails alone,
// and the rest are filed. A 409 redoes the whole edit on the fresh index.
// Each row's `filed` ends with its result; when the loop fails, every row
// that would have been filed carries the loop's error, which is returned.
// When no row can be taken nothing is uploaded.
Status fileRows(Session& session, FetchedIndex& current, std::span<PreparedRow> rows, std::int64_t editedAt);

// Notes a filed row in the device's synced record.
void noteFiled(SyncedRecord& record, const PreparedRow& row);

// Notes the filed moves among `rows` at once: in a chain or cycle of
// renames, one noted after another would take the entry that the next one
// still has to move.
void noteFiledMoves(SyncedRecord& record, std::span<const PreparedRow> rows);

// Notes, before the upload, that this device is removing the row's
// document; true when the record changed and must be saved first.
bool noteRemoving(SyncedRecord& record, const PreparedRow& row);

// Notes, before the upload, the blob a NEW row files at its place, marked
// as filing until a pull finds it in the index there, or the blob an UPDATE
// row files beside the version the entry holds (editing_blob), taken as
// synced once an index shows it there; true when the record changed and
// must be saved first. A MOVE row's entry notes the place it moves to
// (moving_to) until the move is noted filed or refused.
bool noteFiling(SyncedRecord& record, const PreparedRow& row);

// Drops that mark again when the row was refused on its own and the upload
// of the others went through: the server's index never held it. After a
// failed upload the mark stays; the next pull tells whether it landed.
bool noteNotFiled(SyncedRecord& record, const PreparedRow& row);

// A move refused because the document left its place (removed, or another
// document put there) leaves the user's file where the user moved it, as a
// copy this device keeps: noted so, it is not filed as new work and does
// not bring back a document removed elsewhere. Where `index`, the one the
// move was refused on, still holds the document elsewhere, or the record
// still holds another file at the new place (a document the user replaced,
// whose removal is still to be filed), the entry stays where it was. True
// when the record changed. `atStart`, the record as the pass began, names
// the copy when a row filed before this one put another document at its
// old place; a document held elsewhere as it was synced then follows to
// that place with the user's file, its old place being gone.
// A removal refused because `index` holds the document at another place is
// a delete the user made before this device showed another device's move:
// of the old name, which the move overtook. The record forgets the
// document's file there, so no later scan takes the document at its new
// place for deleted here, and the pull brings it there. So does a removal
// refused because `index` holds a newer version at the document's place
// (edited elsewhere): the edit wins, and no later scan takes a new file of
// the deleted file's bytes for that file moved; and so does one refused
// because `index` holds the document nowhere (removed elsewhere first),
// whose delete has landed all the same. An edit refused
// because `index` holds the document nowhere (removed elsewhere) leaves the
// entry knowing the file the scan saw at the place, the saved text: the old
// file moved aside by a backup save is a new file, not a copy kept.
bool noteRefused(SyncedRecord& record, const PlanRow& row, const Status& result,
                 const SyncedRecord* atStart = nullptr, const VaultIndex* index = nullptr);

// Saves `head`, the reply of a blob upload, into the config.json that `env`
// finds, changing nothing else there.
Status saveSyncHeadOf(const Environment& env, const std::string& head);

// Applies `row` on its own: prepareRow, then fileRows with it alone. After a
// blob upload the reply's head is saved into the config.json that `env`
// finds, changing nothing else there. A NEW or MOVE
// row whose place needs a folder where another document is a file, or a file
// where another document's folder is, fails with DestinationOccupied: no
// device could write both. Errors of its
// own: AlreadyExists, DoesNotExist, NotFound, DestinationOccupied, PutFailed,
// IndexPutFailed, IndexPushConflict, InvalidData; passed on: StreamTooLong and
// the errors of reading the file, fetching, sealing, building the search
// index, transport and saving the config. Logs nothing.
//
// `waiting` is the pull set of the device, when the caller has one: an
// UPDATE or REMOVE of a document whose blob is in it (and that the synced
// record does not hold at its place with that blob) would undo another
// device's edit that this device has not pulled yet, and fails with
// NewerOnServer, as does an UPDATE or REMOVE whose document another device
// changed while this one uploaded, and an UPDATE or REMOVE of a document other
// than the one the device's synced record holds at that path (another
// version, or another document moved or filed there since the plan was
// made). A successful row is noted in the device's synced record: in `synced`
// when given (the caller saves it once after its rows), else in the stored
// record at once.
Status applyPlan(Session& session, const Environment& env, const PlanRow& row, const PullSet* waiting = nullptr,
                 SyncedRecord* synced = nullptr);

// The same on an index fetched earlier, which is edited in place and ends as
// last uploaded (or fetched, after a failure).
Status applyPlanTo(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                   const PullSet* waiting = nullptr, SyncedRecord* synced = nullptr);

}  // namespace ridaz
