// The exit-time stops of the process-wide device services, seen from processes that exit.

#include "devices/lifetime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const char *text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void stopA();
void stopB() { say("B"); }
void stopC() { say("C"); }
// Registered while the stops run, C runs at once.
void stopA() {
    say("A");
    devices::stopAtExit(stopC);
    say("a");
}

class StopAtExit : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StopAtExit, RunsOnceEachAtExitInReverseOrder) {
    EXPECT_EXIT(
        {
            devices::stopAtExit(stopA);
            devices::stopAtExit(stopB);
            devices::stopAtExit(stopA);  // already there: neither moved nor run twice
            say("exit:");                // nothing has run before
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^exit:BACa$");
}

}  // namespace
