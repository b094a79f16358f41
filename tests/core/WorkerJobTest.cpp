/*
 * Runs the worker slot through its life: a start with a closure on another thread, a finish or
 * failure reported from inside it, and the reset or next start that clears the slot. The test
 * thread waits for the wake that the worker's refresh brings before it reads what the worker
 * wrote. The death tests put a bad status straight into the slot and expect the process to end.
 */
#include <pthread.h>

#include <gtest/gtest.h>

#include "core/foundation/WorkerJob.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::WakeCounter;

// A slot with one result field beside the common ones, as the sync slot has.
struct CountingSlot {
    WorkerJob job;
    int filesWritten = 0;
};

TEST(WorkerJob, AFinishedJobShowsItsResultOnlyAfterTheStatus) {
    WakeCounter wake;
    CountingSlot slot;
    EXPECT_EQ(jobStatus(slot.job), JobStatus::idle);
    ASSERT_TRUE(jobStart(slot.job, [&slot, refresh = wake.refresh()] {
        // The result goes in before jobFinish sets the status, so whoever reads done may read the
        // 7 as well.
        slot.filesWritten = 7;
        jobFinish(slot.job, JobStatus::done, refresh);
    }));
    wake.waitFor(1);
    ASSERT_EQ(jobStatus(slot.job), JobStatus::done);
    EXPECT_EQ(slot.filesWritten, 7);
    EXPECT_EQ(slot.job.error, "");
    jobReset(slot.job);
    EXPECT_EQ(jobStatus(slot.job), JobStatus::idle);
    EXPECT_FALSE(slot.job.thread.joinable);
}

TEST(WorkerJob, AFailedJobCarriesItsErrorNameAndAStartClearsIt) {
    WakeCounter wake;
    WorkerJob job;
    ASSERT_TRUE(jobStart(job, [&job, refresh = wake.refresh()] { jobFail(job, "IndexPushConflict", refresh); }));
    wake.waitFor(1);
    EXPECT_EQ(jobStatus(job), JobStatus::failed);
    EXPECT_EQ(job.error, "IndexPushConflict");
    // The next start joins the finished thread and clears the old error first.
    ASSERT_TRUE(jobStart(job, [&job, refresh = wake.refresh()] { jobFinish(job, JobStatus::done, refresh); }));
    EXPECT_EQ(job.error, "");
    // The count runs on from the first job, whose wake already made it 1, so waiting for 1 would
    // not wait for this worker.
    wake.waitFor(2);
    EXPECT_EQ(jobStatus(job), JobStatus::done);
}

TEST(WorkerJob, WorkersRunOnTheLargeStack) {
    WakeCounter wake;
    WorkerJob job;
    std::size_t stackSize = 0;
    ASSERT_TRUE(jobStart(job, [&, refresh = wake.refresh()] {
        pthread_attr_t attr;
        // If the query fails, stackSize stays 0 and the size check at the end fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stackSize);
            pthread_attr_destroy(&attr);
        }
        jobFinish(job, JobStatus::done, refresh);
    }));
    wake.waitFor(1);
    jobReset(job);
    EXPECT_GE(stackSize, kWorkerStackSize);
}

TEST(WorkerJobDeathTest, StartingARunningSlotOrAStrayStatusIsAProgrammingFault) {
    EXPECT_DEATH(
        {
            WorkerJob job;
            job.status.store(static_cast<std::uint8_t>(JobStatus::running));
            (void)jobStart(job, [] {});
        },
        "still running");
    EXPECT_DEATH(
        {
            WorkerJob job;
            job.status.store(9);
            (void)jobStatus(job);
        },
        "out of range");
}

}  // namespace
}  // namespace ridaz
