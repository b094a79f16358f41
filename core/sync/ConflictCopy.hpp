// Conflict copies: before the pull writes a document over a local file that
// holds work this device never synced, that file is kept beside it under a
// new name, which the next scan files as a new document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

// The name of a conflict copy of `filename` made at `nowMs` (UTC):
// "notes (conflict 2026-12-12 101500).txt"; for `attempt` n > 0 the number
// n + 1 follows the time. The stem is shortened, never inside a UTF-8
// sequence, so the name stays within 255 bytes.
std::string conflictCopyName(std::string_view filename, std::int64_t nowMs, int attempt);

// When the regular file `folderPath`/`filename` holds content that is
// neither `incomingSha256` (what the pull is about to write) nor what this
// device last synced at that path (`synced`; null when nothing, or when that
// copy must not give way either: the last copy of a version), keeps it
// under a conflict name in the same folder and returns that name. No name
// that exists is ever taken. Anything else at that path, or no file, needs
// no copy. An empty `incomingSha256` matches no content: the file is kept
// whatever it holds. The copy's content hash is left in `copiedSha256`
// when given. Nor is a name `reserved` holds for another file, though none
// stands there now.
Result<std::optional<std::string>> keepConflictCopy(const std::string& folderPath, std::string_view filename,
                                                    std::string_view incomingSha256, const SyncedFile* synced,
                                                    std::int64_t nowMs, std::string* copiedSha256 = nullptr,
                                                    const std::function<bool(std::string_view name)>& reserved = {});

}  // namespace ridaz
