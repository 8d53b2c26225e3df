// Storage for the shared test fixture.
#include "sim_fixture.h"

uint32_t SimTest::now_ms = 0;
std::vector<Mix_Chunk *> SimTest::cues;
Mix_Chunk SimTest::fake_chunks[9];
