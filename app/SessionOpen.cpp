/*
 * Loads the saved config, builds the API client and puts both, with the vault key, into the app's
 * state as a live session.
 */
#include "app/SessionOpen.hpp"

#include "app/AppJobs.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"

namespace ridaz {

Status openSessionWithKey(AppState& app, const Key32& vaultKey) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(app.vault.env));
    if (!config || !config->device) return fail(Error::MissingDevice);
    ApiClient client = RIDAZ_TRY(apiClientFromConfig(app.vault.env));
    app.vault.config = std::move(*config);
    Session session;
    session.random = systemRandom();
    session.clock = systemWallClock();
    session.client = std::move(client);
    session.vaultKey = vaultKey;
    // The index worker starts last, once config and session are both in place.
    app.vault.session.emplace(std::move(session));
    startIndexWorker(app);
    return {};
}

}  // namespace ridaz
