// The end of a sync: the index is fetched again only when the sync may have
// changed it, that is unless the pull fetched the very index that is loaded.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/shell/AppJobs.hpp"
#include "tests/app/support/AppFixture.hpp"

namespace ridaz::test {
namespace {

TEST(SyncEnd, TheIndexIsFetchedAgainOnlyWhenThePullFoundAnotherOne) {
    struct Case {
        const char* label;
        JobStatus syncStatus;
        bool pulled;
        std::optional<std::string> pulledHash;
        std::optional<std::string> loadedHash;
        bool fetchedAgain;
    };
    const Case cases[] = {
        {"same index pulled", JobStatus::done, true, "h1", "h1", false},
        {"no index on the server, none loaded", JobStatus::done, true, std::nullopt, std::nullopt, false},
        {"another index pulled", JobStatus::done, true, "h2", "h1", true},
        {"an index where none was", JobStatus::done, true, "h1", std::nullopt, true},
        {"the sync failed", JobStatus::failed, false, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppFixture f;
        f.openSession();
        f.loadAndAdoptIndex();
        VaultState& v = f.app.vault;
        v.indexHash = c.loadedHash;
        v.sync.pulledIndex = c.pulled;
        v.sync.pulledIndexHash = c.pulledHash;
        v.sync.job.status.store(static_cast<std::uint8_t>(c.syncStatus), std::memory_order_release);
        f.app.sync_end_handled = false;

        EXPECT_TRUE(takeSyncEnd(f.app));
        EXPECT_EQ(indexAdopted(f.app), !c.fetchedAgain);
        EXPECT_EQ(v.indexJob.thread.joinable, c.fetchedAgain);
        AppFixture::settle(v.indexJob);
        EXPECT_EQ(jobStatus(v.indexJob), JobStatus::done);
    }
}

}  // namespace
}  // namespace ridaz::test
