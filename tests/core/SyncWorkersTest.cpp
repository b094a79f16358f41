#include <gtest/gtest.h>

#include "core/sync/SyncWorkers.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// A pass that finds no index to scan against ends before any request: the
// session's client has no handle here, so a request would end the test.
TEST(SyncWorkers, AnAutoSyncPassWithoutAStableIndexEndsWithNoMetadata) {
    struct Row {
        const char* name;
        bool indexLoaded;
        bool indexJobRunning;
    };
    const Row rows[] = {
        {"the first load has not ended", false, true},
        {"no index was ever loaded", false, false},
        {"a reload replaces the index meanwhile", true, true},
    };
    for (const Row& row : rows) {
        test::WakeCounter wake;
        VaultState state;
        state.session.emplace();
        state.refresh = wake.refresh();
        if (row.indexLoaded) state.index = std::make_shared<const VaultIndex>();
        if (row.indexJobRunning)
            state.indexJob.status.store(static_cast<std::uint8_t>(JobStatus::running), std::memory_order_release);
        ASSERT_TRUE(startAutoSync(state)) << row.name;
        wake.waitFor(1);
        EXPECT_EQ(jobStatus(state.sync.job), JobStatus::failed) << row.name;
        EXPECT_EQ(state.sync.job.error, kNoMetadata) << row.name;
        jobReset(state.sync.job);
        state.indexJob.status.store(static_cast<std::uint8_t>(JobStatus::idle), std::memory_order_release);
    }
}

}  // namespace
}  // namespace ridaz
