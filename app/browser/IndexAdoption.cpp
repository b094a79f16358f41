#include "app/browser/IndexAdoption.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/shell/AppJobs.hpp"

namespace ridaz {

bool adoptLoadedIndex(AppState& app) {
    if (app.index_adopted || jobStatus(app.vault.indexJob) != JobStatus::done || !app.vault.index) return false;
    app.adopted_index = *app.vault.index;
    // The search index came loaded with the index, off this thread; it is
    // taken, not copied, and every search queries it as it is.
    app.browser.search_index = std::move(app.vault.searchIndex);
    app.browser.search_index_error.reset();
    if (app.vault.searchIndexError) app.browser.search_index_error = std::string(errorName(*app.vault.searchIndexError));
    const std::vector<std::pair<std::string, std::string>> renames = std::move(app.browser.local_renames);
    rebuildIndexViews(app.browser, *app.adopted_index);
    carryLocalRenames(app, renames);
    app.index_adopted = true;
    app.recovery_keys_in_index = app.adopted_index->recovery_keys.size();
    app.index_retry_delay_ns = 0;
    app.index_retry_at_ns = 0;
    rebuildFavoriteLists(app);
    return true;
}

}  // namespace ridaz
