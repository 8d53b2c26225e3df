#!/bin/sh
# The simulation library must stay a pure simulation: no mixer, no scores, no
# files, no clock. Lists what it asks the linker for and fails on any of those.
# Usage: sim_links_nothing.sh path/to/libkv_sim.a
lib="$1"
[ -f "$lib" ] || { echo "no library at $lib"; exit 2; }
symbols=$(nm -u "$lib") || { echo "nm could not read $lib"; exit 2; }
found=$(printf '%s\n' "$symbols" | awk '{print $2}' |
    grep -E '^(Mix_|SDL_|_Z[0-9]+(hiscore_|record_)|(open|fopen|rename|fsync|time|srand|rand|clock_gettime)(64)?$)' |
    sort -u)
if [ -n "$found" ]; then
    echo "the simulation library calls out to:"
    echo "$found"
    exit 1
fi
echo "the simulation library calls no device, file, clock or C library random numbers"
