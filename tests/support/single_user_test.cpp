/*
 * Checks, in debug builds only, that SingleUser lets one thread nest scopes and lets threads take
 * turns, but dies with a message containing "two threads" when a second thread enters while the
 * first still holds it.
 */
#include "support/single_user.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(SingleUserDeathTest, SecondThreadInsideAtTheSameTimeIsCaught) {
#ifdef NDEBUG
    GTEST_SKIP() << "checked in debug builds only";
#else
    SingleUser user;
    {
        const SingleUser::Scope outer(user);
        const SingleUser::Scope nested(user);  // the same thread again: fine
    }
    // The joined thread enters only after the outer scopes above have closed, so the two threads
    // never overlap here.
    std::thread([&] { const SingleUser::Scope later(user); }).join();  // one after the other: fine
    EXPECT_DEATH(
        {
            const SingleUser::Scope held(user);
            std::thread([&] { const SingleUser::Scope meanwhile(user); }).join();
        },
        "two threads");
#endif
}

}  // namespace
