/*
 * Checks that a failed result keeps its text and kind when it passes from one result type to
 * another, and how two system error numbers read as text.
 */
#include "base/result.hpp"
#include "base/os_error.hpp"

#include <gtest/gtest.h>

namespace pixmoor {
namespace {

Result<int> half(int n) {
    if (n % 2 != 0) return fail("odd");
    return n / 2;
}

TEST(Result, CarriesValueOrExactText) {
    EXPECT_EQ(half(8).value(), 4);
    auto odd = half(3);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error(), "odd");
}

TEST(Result, KindTravelsWithTheText) {
    EXPECT_EQ(half(3).kind(), FailureKind::Other);
    const Result<void> capped = fail("over", FailureKind::OverMemoryCap);
    // The source holds no value type and the target an int, so only the failure can cross over;
    // its kind and text must both survive.
    const Result<int> passed_on = capped.failure();
    EXPECT_EQ(passed_on.kind(), FailureKind::OverMemoryCap);
    EXPECT_EQ(passed_on.error(), "over");
}

TEST(OsError, ReadsLikeTheSystem) {
    EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(21), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace pixmoor
