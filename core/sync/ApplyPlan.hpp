// Carrying out one row of a sync plan against the server: a new or changed
// file is sealed under a fresh file key and uploaded, then the change is
// recorded in the sealed vault index, which is uploaded conditionally and
// edited again after a conflict. Each call starts from a fresh copy of the
// index, so a failed row does not stop the rows after it.
#pragma once

#include <cstdint>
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

// Applies `row`. After a blob upload the reply's head is saved into the
// config.json that `env` finds, changing nothing else there. A NEW or MOVE
// row whose place needs a folder where another document is a file, or a file
// where another document's folder is, fails with DestinationOccupied: no
// device could write both. Errors of its
// own: AlreadyExists, DoesNotExist, NotFound, DestinationOccupied, PutFailed,
// IndexPutFailed, IndexPushConflict, InvalidData; passed on: StreamTooLong and
// the errors of reading the file, fetching, sealing, building the search
// index, transport and saving the config. Logs nothing.
//
// `waiting` is the pull set of the device, when the caller has one: an
// UPDATE or REMOVE of a document whose blob is in it would undo another
// device's edit that this device has not pulled yet, and fails with
// NewerOnServer, as does an UPDATE whose document another device changed
// while this one uploaded, and an UPDATE or REMOVE of a document other than
// the one the device's synced record holds at that path (another version, or
// another document moved or filed there since the plan was made). A
// successful row is noted in the device's synced record: in `synced` when
// given (the caller saves it once after its rows), else in the stored record
// at once.
Status applyPlan(Session& session, const Environment& env, const PlanRow& row, const PullSet* waiting = nullptr,
                 SyncedRecord* synced = nullptr);

// The same on an index fetched earlier, which is edited in place and ends as
// last uploaded (or fetched, after a failure).
Status applyPlanTo(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                   const PullSet* waiting = nullptr, SyncedRecord* synced = nullptr);

}  // namespace ridaz
