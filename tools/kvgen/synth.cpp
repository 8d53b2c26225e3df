// The nine sound effects, synthesized from oscillators, noise, filters and
// envelopes and written as 16-bit mono WAV files. Each cue has its own
// character: blips for coins, chimes for chains, a cash bell for money, a
// rising chord for a life, a blast for the bomb, a whirr for the target, a
// thud for a hit, a pop for a catch and a long falling groan for death.
#include "common/asset_names.h"
#include "tools/kvgen/gen.h"
#include "tools/kvgen/synth.h"

#include <algorithm>
#include <cmath>

namespace {

// SR is a double, so expressions such as i / SR divide in floating point rather than as integers.
constexpr double SR = SAMPLE_RATE;

// Returns a zeroed buffer whose length is truncated: 0.22 s gives 9702 samples.
Buffer make(double seconds) { return Buffer(size_t(seconds * SR), 0.0f); }

// Equal temperament with note 69 at 440 Hz: note 81 gives 880 Hz.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A square softened to its first few odd harmonics: chip-like but not harsh.
double soft_square(double phase, int harmonics)
{
    // Sums the odd harmonics 1, 3, 5… up to harmonics, each at 1/k, scaled by 4/π. Phase is in
    // cycles: callers add hz / SR per sample, so the pitch can change without a jump in the wave.
    double v = 0;
    for (int k = 1; k <= harmonics; k += 2)
        v += std::sin(2 * M_PI * k * phase) / k;
    return v * 4 / M_PI;
}

double saw(double phase, int harmonics)
{
    // Sums every harmonic from 1 to harmonics at 1/k, scaled by 2/π.
    double v = 0;
    for (int k = 1; k <= harmonics; ++k)
        v += std::sin(2 * M_PI * k * phase) / k;
    return v * 2 / M_PI;
}

// Adds a bell-like tone (inharmonic partials, exponential decay).
void add_bell(Buffer &b, double start, double hz, double amp, double decay)
{
    static const double ratios[] = {1.0, 2.0, 2.76, 5.4, 8.93};
    static const double gains[] = {1.0, 0.45, 0.35, 0.15, 0.08};
    // Mixes into b from start to the end of the buffer, so the tail is cut off there. A start past
    // the end adds nothing. Partial p decays faster by exp(-t * p * 1.5 / decay), and the attack
    // ramp reaches full level after 1.25 ms.
    size_t s0 = size_t(start * SR);
    for (size_t i = s0; i < b.size(); ++i) {
        double t = (i - s0) / SR;
        double env = std::exp(-t / decay) * std::min(1.0, t * 800);
        double v = 0;
        for (int p = 0; p < 5; ++p)
            v += gains[p] * std::sin(2 * M_PI * hz * ratios[p] * t) *
                 std::exp(-t * p * 1.5 / decay);
        b[i] += float(amp * env * v);
    }
}

struct OnePole {
    // z carries the filter state from call to call, so each signal path needs its own instance. a
    // is worked out from the cutoff on every call, which lets the cutoff sweep.
    double z = 0;
    double lp(double x, double cutoff)
    {
        double a = 1 - std::exp(-2 * M_PI * cutoff / SR);
        z += a * (x - z);
        return z;
    }
};

Buffer sfx_coin()
{
    Buffer b = make(0.22);
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        // The same phase runs across the jump from B5 to E6 at 55 ms, so the wave stays
        // continuous. The level holds at 0.8 and then decays with a 50 ms constant.
        double hz = t < 0.055 ? midi_hz(83) : midi_hz(88);  // B5 then E6
        phase += hz / SR;
        double env = t < 0.055 ? 0.8 : std::exp(-(t - 0.055) / 0.05);
        env *= std::min(1.0, t * 2000);
        b[i] = float(0.6 * env * soft_square(phase, 7));
    }
    return b;
}

Buffer sfx_combo()
{
    Buffer b = make(0.9);
    const int notes[] = {84, 88, 91, 96};  // C6 E6 G6 C7
    // The bells are 65 ms apart; the last one decays over 0.35 s instead of 0.16 s.
    for (int k = 0; k < 4; ++k)
        add_bell(b, k * 0.065, midi_hz(notes[k]), 0.32, k == 3 ? 0.35 : 0.16);
    Rng rng(5);
    OnePole hp;
    for (size_t i = 0; i < b.size(); ++i) {  // airy shimmer under the chime
        double t = i / SR;
        double n = rng.range(-1, 1);
        // Input minus its 6 kHz lowpass leaves only the part above it: a highpass.
        double high = n - hp.lp(n, 6000);
        b[i] += float(0.08 * high * std::exp(-t / 0.25) * std::min(1.0, t * 20));
    }
    return b;
}

Buffer sfx_money()
{
    Buffer b = make(1.0);
    Rng rng(17);
    OnePole lp, hp;
    for (size_t i = 0; i < size_t(0.04 * SR); ++i) {  // the drawer's clack
        double t = i / SR;
        double n = rng.range(-1, 1);
        // The difference of a 3500 Hz and a 900 Hz lowpass keeps the band between them. The clack
        // lasts 40 ms and the first bell enters at 30 ms.
        double band = lp.lp(n, 3500) - hp.lp(n, 900);
        b[i] += float(1.2 * band * std::exp(-t / 0.01));
    }
    add_bell(b, 0.03, 1568, 0.35, 0.3);   // G6
    add_bell(b, 0.11, 2093, 0.35, 0.45);  // C7
    add_bell(b, 0.11, 2637, 0.18, 0.4);   // E7
    return b;
}

Buffer sfx_life()
{
    Buffer b = make(0.95);
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        if (t < 0.22) {  // sweep up
            // pow(3, t / 0.22) takes the sweep from 300 Hz to 900 Hz in 0.22 s. The chord enters
            // at 0.2 s, overlapping the sweep's last 20 ms.
            double hz = 300 * std::pow(3.0, t / 0.22);
            phase += hz / SR;
            double env = std::min(1.0, t * 300) * 0.5;
            b[i] += float(env * saw(phase, 6) * 0.6);
        }
    }
    const int chord[] = {69, 73, 76, 81};  // A major, bright and warm
    for (int k = 0; k < 4; ++k) {
        double hz = midi_hz(chord[k]), ph = 0;
        for (size_t i = size_t(0.2 * SR); i < b.size(); ++i) {
            double t = i / SR - 0.2;
            // A 6 Hz vibrato of ±0.4%; each chord note keeps its own phase ph.
            double vib = 1 + 0.004 * std::sin(2 * M_PI * 6 * t);
            ph += hz * vib / SR;
            double env = std::min(1.0, t * 60) * std::exp(-t / 0.3);
            b[i] += float(0.16 * env * (std::sin(2 * M_PI * ph) + 0.3 * saw(ph, 5)));
        }
    }
    return b;
}

Buffer sfx_bomb()
{
    Buffer b = make(1.3);
    Rng rng(23);
    OnePole f1, f2;
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        // The noise passes through two lowpasses in series while the cutoff falls from 4000 Hz
        // toward 200 Hz. The thump's pitch falls from 110 Hz toward 40 Hz. tanh bounds the sum
        // within ±1 and rounds off the peaks.
        double cutoff = 200 + 3800 * std::exp(-t / 0.12);
        double n = rng.range(-1, 1);
        double rumble = f2.lp(f1.lp(n, cutoff), cutoff * 1.2);
        double env = std::min(1.0, t * 400) * std::exp(-t / 0.35);
        double hz = 40 + 70 * std::exp(-t / 0.08);
        phase += hz / SR;
        double thump = std::sin(2 * M_PI * phase) * std::exp(-t / 0.25);
        double v = 2.4 * rumble * env + 0.9 * thump;
        b[i] = float(std::tanh(v * 1.4));
    }
    return b;
}

Buffer sfx_target()
{
    Buffer b = make(0.5);
    double carrier = 0, mod = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        // 420 Hz times pow(4, t / 0.45) gives 1680 Hz at 0.45 s. The modulator runs at 1.5 times
        // that and swings the carrier by ±300 Hz.
        double hz = 420 * std::pow(4.0, t / 0.45);  // rising whirr
        mod += hz * 1.5 / SR;
        carrier += (hz + 300 * std::sin(2 * M_PI * mod)) / SR;
        double spin = 0.6 + 0.4 * std::sin(2 * M_PI * (22 + 30 * t) * t);  // blade flutter
        // The level rises in 5 ms and falls to zero over the last 1/12 s of the 0.5 s buffer.
        double env = std::min(1.0, t * 200) * std::min(1.0, (0.5 - t) * 12);
        b[i] = float(0.5 * env * spin * std::sin(2 * M_PI * carrier));
    }
    add_bell(b, 0.3, 1760, 0.2, 0.12);
    return b;
}

Buffer sfx_hit()
{
    Buffer b = make(0.35);
    Rng rng(31);
    OnePole lp;
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        // The pitch drops from 220 Hz toward 60 Hz. The noise crack decays with a 30 ms constant,
        // and the attack ramp lasts 1/3000 s.
        double hz = 60 + 160 * std::exp(-t / 0.04);
        phase += hz / SR;
        double body = soft_square(phase, 5) * std::exp(-t / 0.09);
        double crack = lp.lp(rng.range(-1, 1), 1800) * std::exp(-t / 0.03) * 2.5;
        b[i] = float(std::tanh(1.6 * (0.7 * body + crack)) * std::min(1.0, t * 3000));
    }
    return b;
}

Buffer sfx_catch()
{
    Buffer b = make(0.4);
    double phase = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        // min(t, 0.06) holds the pitch at 1320 Hz once it has risen an octave from 660 Hz over the
        // first 60 ms.
        double hz = 660 * std::pow(2.0, std::min(t, 0.06) / 0.06);
        phase += hz / SR;
        double env = std::min(1.0, t * 1500) * std::exp(-t / 0.08);
        b[i] = float(0.55 * env * (std::sin(2 * M_PI * phase) + 0.25 * std::sin(4 * M_PI * phase)));
    }
    add_bell(b, 0.05, 2637, 0.16, 0.1);
    add_bell(b, 0.1, 3136, 0.12, 0.1);
    return b;
}

Buffer sfx_death()
{
    Buffer b = make(1.6);
    Rng rng(47);
    OnePole lp, nf;
    double p1 = 0, p2 = 0;
    for (size_t i = 0; i < b.size(); ++i) {
        double t = i / SR;
        // Two saws 0.7% apart beat against each other while the pitch falls from 440 Hz toward 55
        // Hz. The lowpass closes from 2800 Hz toward 300 Hz, and wob moves the level between 0.5
        // and 1.
        double hz = 55 + 385 * std::exp(-t / 0.45);  // long fall from A4
        p1 += hz / SR;
        p2 += hz * 1.007 / SR;
        double wob = 1 - 0.5 * (0.5 + 0.5 * std::sin(2 * M_PI * (4 + 6 * t) * t));
        double tone = lp.lp(saw(p1, 12) + saw(p2, 12), 300 + 2500 * std::exp(-t / 0.5));
        double hiss = nf.lp(rng.range(-1, 1), 900) * std::exp(-t / 0.2);
        // The end fade covers the last 1/3 s.
        double env = std::min(1.0, t * 200) * std::min(1.0, (1.6 - t) * 3);
        b[i] = float(env * (0.45 * tone * wob + 0.6 * hiss));
    }
    return b;
}

}  // namespace

void normalise(Buffer &b, double peak)
{
    // Finds the largest magnitude; an all-zero or empty buffer returns unchanged instead of
    // dividing by zero. Example: a largest magnitude of 0.5 with peak 0.89 gives a gain of 1.78.
    double m = 0;
    for (float v : b)
        m = std::max(m, double(std::fabs(v)));
    if (m <= 0)
        return;
    double g = peak / m;
    for (float &v : b)
        v = float(v * g);
}

void fade_edges(Buffer &b, double in_s, double out_s)
{
    // The sample counts are truncated: 0.001 s gives 44. The ramps make the first and last samples
    // zero, and on a buffer shorter than both ramps the two overlap and multiply.
    size_t in = size_t(in_s * SR), out = size_t(out_s * SR);
    for (size_t i = 0; i < in && i < b.size(); ++i)
        b[i] = float(b[i] * double(i) / in);
    for (size_t i = 0; i < out && i < b.size(); ++i)
        b[b.size() - 1 - i] = float(b[b.size() - 1 - i] * double(i) / out);
}

std::vector<uint8_t> wav_bytes(const Buffer &mono)
{
    std::vector<uint8_t> v;
    // Writes value little-endian, lowest byte first, in the given number of bytes.
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            v.push_back(uint8_t(value >> (8 * i)));
    };
    // Two bytes per sample: one second of audio is 88200 data bytes. The RIFF size is this plus
    // the 36 header bytes that follow it.
    uint32_t data = uint32_t(mono.size() * 2);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(SAMPLE_RATE, 4);
    // Byte rate is the sample rate times the 2-byte block; the block align is 2 and there are 16
    // bits per sample.
    put(SAMPLE_RATE * 2, 4);
    put(2, 2);
    put(16, 2);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (float f : mono) {
        // Samples are clamped to ±1 before scaling by 32767, so values out of range saturate
        // instead of wrapping.
        long s = std::lround(std::clamp(double(f), -1.0, 1.0) * 32767);
        put(uint32_t(int16_t(s)) & 0xFFFF, 2);
    }
    return v;
}

void gen_effects()
{
    struct Effect {
        int32_t cue;  // a SoundCue; its file is EFFECT_FILES[cue]
        Buffer (*make)();
    };
    const Effect effects[] = {
        {CUE_COIN, sfx_coin},     {CUE_COMBO, sfx_combo}, {CUE_GREEN, sfx_money},
        {CUE_RED, sfx_life},      {CUE_ORANGE, sfx_bomb}, {CUE_VIR, sfx_target},
        {CUE_HIT, sfx_hit},       {CUE_POSITIVEHIT, sfx_catch}, {CUE_DEATH, sfx_death},
    };
    // Each cue is rendered, normalised to 0.89 and faded at both ends before it is written. Fading
    // after normalising can only lower samples, so the peak stays at or below 0.89.
    for (const Effect &e : effects) {
        Buffer b = e.make();
        normalise(b, 0.89);
        fade_edges(b, 0.001, 0.01);  // start and end on silence: no click
        write_file(EFFECT_FILES[e.cue], wav_bytes(b));
    }
}
