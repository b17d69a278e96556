// The log's stored window: a long run keeps only its most recent lines within the byte budget, while a
// sink still sees every line in order.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/Log.h"

namespace kw {
namespace {

TEST(Log, TheStoredWindowIsBoundedWhileTheSinkSeesEveryLine) {
    Log log;
    log.historyBytes = 100;
    std::vector<std::string> seen;
    log.sink = [&](const LogLine& l) { seen.push_back(l.text); };
    // Ten-byte lines: the window holds the last ten.
    for (int i = 0; i < 1000; ++i) log.Info("line " + std::to_string(10000 + i));
    ASSERT_EQ(seen.size(), 1000u);
    EXPECT_EQ(seen.front(), "line 10000");
    EXPECT_EQ(seen.back(), "line 10999");
    ASSERT_EQ(log.lines().size(), 10u);
    EXPECT_EQ(log.lines().front().text, "line 10990");
    EXPECT_EQ(log.lines().back().text, "line 10999");
    EXPECT_EQ(log.discarded(), 990u);
    EXPECT_FALSE(log.Contains("line 10989"));
    EXPECT_EQ(log.Count("line 109"), 10);

    // A line larger than the whole budget is still kept as the newest, alone.
    log.Warning(std::string(500, 'x'));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().back().level, LogLevel::Warning);
    log.Info("after");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().back().text, "after");

    // Errors go to the crash log under the same budget, also while the log is off.
    log.enabled = false;
    for (int i = 0; i < 100; ++i) log.Error("error" + std::to_string(10000 + i));
    EXPECT_EQ(log.crashLog().size(), 10u);
    EXPECT_EQ(log.crashLog().back(), "error10099");
    EXPECT_EQ(seen.size(), 1002u);
}

}  // namespace
}  // namespace kw
