// The pull: brings the plain copy of the vault in the vault folder up to date
// with the server. It downloads every blob the server lists as not yet pulled
// by this device, every document whose file is missing and every document
// whose place holds a file this device did not sync there as that document
// (kept first as a conflict copy when it holds work or the last copy of a
// version; see ConflictCopy.hpp), writes the files
// below the vault folder and then stores the server's sync head. It never
// uploads, and never deletes or moves a local file; it only removes the
// temporary files that an earlier pull, cut off, left behind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "core/sync/VaultFiles.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

// Pulls into `vaultPath` (absolute). `config` is the config as the job found
// it: its head is sent; the reply's head is then saved into config.json,
// changing nothing else there. Returns the number of files written.
// Every folder of a document's path is opened without following a link. A
// document that cannot be written here (a name the path rules refuse, a file,
// folder or link in its way) is skipped with the log line "pull skipped
// {path}: {error}" and the others are written; the head is still saved. A
// document whose place this user may not open or write is skipped the same
// way, but the head is then not saved, so its blob is listed again; a
// document whose place cannot be looked into counts as present. A document
// whose place is empty while the place's folder changed within the settle
// time (kSettleMs) is not written yet: a save that deletes and rewrites the
// file there, one this device synced or not, may be under way. For a place
// this device never synced only the folder itself counts: one that does not
// stand holds no such save. Its blob is kept in the synced record's held
// list and fetched by the next pull as if listed, so the head is still
// saved; once it has been held for kHoldLimitMs it is written all the same,
// only where its place is still empty. A listed blob that this device wrote
// or filed at its document's place already is not fetched again, nor is one
// whose place already holds exactly its bytes: the file there keeps its
// identity, and is recorded as the document.
// Of two documents at one place only the later in index order is written,
// as the scan takes that one; the earlier is left on the server.
// When given, `indexHash` receives the hash of the index fetched (none when
// the server had none), so the caller can tell whether it differs from the
// one it holds. `held` is the index the device holds: while the server
// stores it still, it is pulled from without being downloaded again.
// `record`, when given, is the synced record as the caller's pass holds it
// (what it read and saved since): the pull takes it over instead of reading
// synced.json again, and leaves it as it saved it. `stored`, when given, is
// what the caller keeps of synced.json between passes (see StoredRecord).
// `removalsHeld` names the documents whose removal the caller's pass left
// for a later pass, for the end of the pull (see settleSyncedRecord).
// Errors: SyncFailed, GetFailed, CorruptIndex, AuthenticationFailed,
// CorruptBlob, DecryptFailed, and those passed on from the sync-head reply,
// the index fetch, the file system and the config save.
Result<std::uint64_t> pullIndex(Session& session, const Environment& env, const std::optional<Config>& config,
                                const std::string& vaultPath, std::optional<std::string>* indexHash = nullptr,
                                const HeldIndex& held = {}, SyncedRecord* record = nullptr,
                                StoredRecord* stored = nullptr, std::span<const std::string> removalsHeld = {});

}  // namespace ridaz
