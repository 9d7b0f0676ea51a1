// Programs run within a time budget and an output bound: an answer read whole, a
// program that never ends or never stops writing ended, and what it leaves
// running ended with it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/bounded_command.h"

namespace {

using fkmenu::host::CommandAnswer;
using fkmenu::host::CommandBudget;
using namespace std::chrono_literals;

TEST(BoundedCommand, AnswersAndBounds) {
    CommandBudget budget(60s);
    const CommandAnswer echo = budget.Run({"/bin/echo", "hello"}, 30s, 1024);
    EXPECT_TRUE(echo.started);
    EXPECT_EQ(echo.exitStatus, 0);
    EXPECT_EQ(echo.output, "hello\n");
    EXPECT_FALSE(echo.timedOut || echo.tooLong);

    const CommandAnswer environment = budget.Run({"/usr/bin/env"}, 30s, 1024);
    EXPECT_EQ(environment.output, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL=C\n");

    const CommandAnswer endless = budget.Run({"/bin/sleep", "1000"}, 100ms, 1024);
    EXPECT_TRUE(endless.timedOut);
    EXPECT_EQ(endless.exitStatus, -1);

    const CommandAnswer chatty = budget.Run({"/usr/bin/yes"}, 30s, 4096);
    EXPECT_TRUE(chatty.tooLong);
    EXPECT_EQ(chatty.output.size(), 4096U);

    // The shell ends at once; what it left holds the output open until the deadline.
    const CommandAnswer left =
        budget.Run({"/bin/sh", "-c", "sleep 1000 & echo started"}, 300ms, 1024);
    EXPECT_TRUE(left.timedOut);
    EXPECT_EQ(left.output, "started\n");

    EXPECT_FALSE(budget.Run({"sleep", "1"}, 30s, 1024).started) << "a name, not a path";
    EXPECT_FALSE(budget.Run({"/nonexistent/program"}, 30s, 1024).started);
}

TEST(BoundedCommand, ASpentBudgetRunsNothing) {
    CommandBudget budget(200ms);
    EXPECT_TRUE(budget.Run({"/bin/sleep", "1000"}, 30s, 1024).timedOut);
    EXPECT_TRUE(budget.Spent());
    EXPECT_FALSE(budget.Run({"/bin/echo", "late"}, 30s, 1024).started);
}

}  // namespace
