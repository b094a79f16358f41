// Optimistic editing of the one sealed vault index that every device of the
// account changes: edit the copy fetched, rebuild its search index, seal it
// and upload it naming the version it came from; when the server says the
// index changed meanwhile, fetch the new version, make the same edit on it
// and try again.
#pragma once

#include <cstdint>
#include <functional>

#include "core/foundation/Error.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

// Uploads of the index one edit may make before it gives up.
inline constexpr int kMaxIndexUploads = 100;

// One edit of an index; it runs on the fetched index and again on each fresh
// one after a conflict, and may fail there (the document went away).
using IndexEdit = std::function<Status(VaultIndex& index)>;

// Makes `edit` on `current` with `updated_at` = `editedAt` and uploads it with
// the fetched hash as If-Match (none when the server had no index). After a
// 409 the index is fetched again into `current` and the edit repeated, with
// the same `editedAt`. Ends: 204 done, with `current` as uploaded; a fresh
// index that the repeated edit leaves unchanged done too, with `current` as
// fetched and no further upload (it holds the edit already); any other
// status IndexPutFailed; a hundredth 409 IndexPushConflict after its refetch.
// Errors of the edit, of building, sealing, uploading and fetching are passed
// on. The server's index is unchanged unless the last upload succeeded.
Status runIndexEditLoop(Session& session, FetchedIndex& current, std::int64_t editedAt, const IndexEdit& edit);

}  // namespace ridaz
