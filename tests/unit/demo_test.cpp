// The demo's course against a bus of the test's own: which panel is
// attached is what the test says, and every load and step is noted.

#include "standin/demo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// A step held back so long (a slow panel, a stalled machine) that the panel
// went and another came in its place meanwhile: the demo never sees the bus
// without a panel, and must still load for the new one before it steps on.
TEST(Demo, LoadsAgainForAPanelThatTookThePlaceOfTheOneItLoadedFor) {
    std::atomic<bool> stop{false};
    std::uint64_t panel = 0;
    int polls = 0;
    int steps = 0;
    std::vector<std::string> done;
    const demo::Actions actions{
        [&](Processor::Component, const std::vector<std::uint64_t>&) {
            done.push_back("load for " + std::to_string(panel));
        },
        [&] {
            done.push_back("step for " + std::to_string(panel));
            if (++steps == 2) panel = 2;  // while this step was held back
            if (steps == 4) stop = true;
        },
        [&](std::chrono::milliseconds) {
            if (++polls == 2) panel = 1;  // none at first
            return panel;
        },
    };
    demo::run(stop, actions, 1000);
    const std::vector<std::string> expected{"load for 1", "load for 1", "load for 1", "step for 1", "step for 1",
                                            "load for 2", "load for 2", "load for 2", "step for 2", "step for 2"};
    EXPECT_EQ(done, expected);
}

}  // namespace
