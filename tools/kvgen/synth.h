// Audio building blocks shared by the effects and the music: a mono float
// buffer at the game's mixing rate, level and edge helpers, and WAV output.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SAMPLE_RATE = 44100;
typedef std::vector<float> Buffer;

// Scales so that the loudest sample reaches 'peak' (0..1).
void normalise(Buffer &b, double peak);
// Linear fades over the first and last seconds given.
void fade_edges(Buffer &b, double in_s, double out_s);
// 16-bit PCM mono WAV at SAMPLE_RATE.
std::vector<uint8_t> wav_bytes(const Buffer &mono);
