/*
 * Pins down the error type: names follow their enumerators, errno values map onto them, and
 * RIDAZ_TRY hands an error up unchanged. The small functions below exist to be chained, quarter
 * over half with a value, twice over checkEven with only a status.
 */
#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/foundation/Error.hpp"

namespace ridaz {
namespace {

TEST(Error, EveryNameIsDistinctAndSpeltLikeItsEnumerator) {
    std::set<std::string_view> seen;
// Expanded for the entries of RIDAZ_ERRORS; insert gives false for a name already seen, so two
// enumerators sharing one fail here.
#define RIDAZ_CHECK_NAME(name)                    \
    EXPECT_EQ(errorName(Error::name), #name);     \
    EXPECT_TRUE(seen.insert(errorName(Error::name)).second);
    RIDAZ_ERRORS(RIDAZ_CHECK_NAME)
#undef RIDAZ_CHECK_NAME
    EXPECT_GT(seen.size(), 90u);
}

TEST(Error, ErrnoValuesMapToTheirNames) {
    struct Row {
        int errnoValue;
        Error expected;
    };
    const Row rows[] = {
        {ENOENT, Error::FileNotFound}, {EACCES, Error::AccessDenied}, {EPERM, Error::AccessDenied},
        {ENOSPC, Error::NoSpaceLeft},  {ENOTDIR, Error::NotDir},      {EISDIR, Error::IsDir},
        {ENOMEM, Error::OutOfMemory},  {EEXIST, Error::AlreadyExists}, {EXDEV, Error::Unexpected},
    };
    for (const Row& row : rows) EXPECT_EQ(errorFromErrno(row.errnoValue), row.expected) << row.errnoValue;
}

Result<int> half(int n) {
    if (n % 2 != 0) return fail(Error::InvalidData);
    return n / 2;
}

Result<int> quarter(int n) {
    int h = RIDAZ_TRY(half(n));
    return RIDAZ_TRY(half(h));
}

Status checkEven(int n) {
    // The halved value is dropped; an error still leaves, passing from a Result<int> into a
    // Status.
    RIDAZ_TRY(half(n));
    return {};
}

Status twice(int n) {
    RIDAZ_TRY(checkEven(n));
    RIDAZ_TRY(checkEven(n / 2));
    return {};
}

TEST(Error, TryPassesTheFirstErrorUpUnchanged) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error(), Error::InvalidData);  // 6 halves once, then 3 fails
    EXPECT_TRUE(twice(4).has_value());
    // 6 passes the first check, then 6 / 2 = 3 fails the second.
    EXPECT_EQ(twice(6).error(), Error::InvalidData);
}

TEST(ErrorDeathTest, ABrokenInvariantEndsTheProcessWithItsMessage) {
    EXPECT_DEATH(require(false, "the invariant that broke"), "the invariant that broke");
}

}  // namespace
}  // namespace ridaz
