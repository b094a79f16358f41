// The index worker's share-key step: an account whose index holds sharing
// keys publishes them once per run of the application; an account without
// any gets new ones, stored in its index first and published after.
#pragma once

#include <optional>
#include <string_view>

#include "account/ShareKeys.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {

// The account's sharing keys as the application holds them. The index
// worker writes them; the GUI reads them only once that job has ended.
struct ShareKeyState {
    std::optional<ShareKeys> keys;  // present once found in, or added to, the index
    bool published = false;         // the server holds them: later loads skip the step
};

// Runs the step on the index just fetched. Nothing in it fails the load: on
// any failure `fetched` keeps the index as it came from the server, and
// new key material that was not stored is zeroed. When the index with new
// keys was uploaded, it replaces the one in `fetched`.
void runShareKeyStep(ShareKeyState& state, Session& session, std::string_view accountId, FetchedIndex& fetched);

// The step as the index worker takes it, working on `state`.
ShareKeyStep shareKeyStepOf(ShareKeyState& state);

}  // namespace ridaz
