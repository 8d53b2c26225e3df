// Storage for the one running world. The rules that change it live in
// tick.cpp and the mode files.
#include "sim/world.h"

WorldState world;

int32_t sim_rand()
{
    return random_next(&world.random);
}
