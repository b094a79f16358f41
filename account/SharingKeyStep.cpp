#include "account/SharingKeyStep.hpp"

#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/Sha256.hpp"

namespace ridaz {

namespace {

// The longest account id the binding message has room for.
constexpr std::size_t kBindableIdMax = kShareKeyBindMessageMax - kShareKeyBindLabel.size() - 4 - 32;

// Stores new keys in the index on the server; true when the server took it.
bool uploadNewKeys(Session& session, FetchedIndex& fetched, const ShareKeys& keys) {
    // The index with the new keys stays apart from the fetched one until the
    // server stored it; its seeds are wiped with it when it goes.
    VaultIndex next = fetched.index;
    next.share_secret_key = secretFrom(hexEncode(keys.share_secret.bytes));
    next.identity_seed = secretFrom(hexEncode(keys.identity_seed.bytes));
    auto sealed = sealIndex(session.random, next, fetched.search, session.vaultKey);
    if (!sealed) return false;
    std::string hash = sha256Hex(*sealed);
    std::optional<std::string_view> ifMatch;
    if (fetched.hash) ifMatch = *fetched.hash;
    auto response = putIndex(session.client, *sealed, hash, ifMatch);
    if (!response || (response->status != 200 && response->status != 204)) return false;
    std::swap(fetched.index, next);
    fetched.hash = std::move(hash);
    return true;
}

}  // namespace

void runShareKeyStep(ShareKeyState& state, Session& session, std::string_view accountId, FetchedIndex& fetched) {
    if (state.published) return;
    // Keys that could never be bound to this account would only be dead
    // weight in the index.
    if (accountId.size() > kBindableIdMax) return;
    auto found = shareKeysFromIndex(fetched.index);
    if (!found) return;
    if (*found) {
        // The keys are the account's for good once they are in the index, so
        // they are held even when the server refused them; only a publication
        // the server took ends the retries of later loads.
        const bool published = publishShareKey(session.client, accountId, **found).has_value();
        state.keys = std::move(*found);
        state.published = published;
        return;
    }
    auto generated = generateShareKeys(session.random);
    if (!generated) return;
    if (!uploadNewKeys(session, fetched, *generated)) return;
    if (!publishShareKey(session.client, accountId, *generated)) return;
    state.keys = std::move(*generated);
    state.published = true;
}

ShareKeyStep shareKeyStepOf(ShareKeyState& state) {
    return ShareKeyStep{&state, [](void* context, Session& session, std::string_view accountId, FetchedIndex& fetched) {
                            runShareKeyStep(*static_cast<ShareKeyState*>(context), session, accountId, fetched);
                        }};
}

}  // namespace ridaz
