// Storage for the shared test fixture, and the clock the ticks of this binary
// read: the one the tests move by hand.
#include "tests/sim/sim_fixture.h"

uint32_t SimTest::now_ms = 0;
std::vector<int32_t> SimTest::cues;
SimEvents SimTest::ending;

uint32_t game_clock_ms() { return SimTest::now_ms; }
