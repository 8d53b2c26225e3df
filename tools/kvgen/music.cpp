// The two music streams. The game music is a tracker module composed here,
// note by note, with its own synthesized instruments, and written in the
// Scream Tracker 3 (S3M) layout; the menu music is a calm pad piece rendered
// as a seamless loop and encoded to MP3 with LAME.
#include "common/asset_names.h"
#include "tools/kvgen/gen.h"
#include "tools/kvgen/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lame/lame.h>

namespace {

constexpr double SR = SAMPLE_RATE;

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// ---------------------------------------------------------------------------
// Module instruments. Pitched instruments hold whole cycles of 64 samples,
// so a note byte of C-4 plays middle C at C4_RATE and loops close seamlessly.

constexpr int CYCLE = 64;
// 16744 is middle C's 261.63 Hz times the 64 samples of one cycle.
constexpr uint32_t C4_RATE = 16744;  // 261.63 Hz x 64
constexpr uint32_t DRUM_RATE = 22050;

// One module instrument. loop_start and loop_end are sample indices and count only when loop is
// set; rate is the playback rate at which the note byte C-4 sounds the sample unchanged.
struct Sample {
    const char *name;
    std::vector<int16_t> data;
    bool loop = false;
    uint32_t loop_start = 0, loop_end = 0;
    uint32_t rate = C4_RATE;
    uint8_t volume = 64;
};

// Clamps each float sample to [-1, 1] and scales it to signed 16-bit, so 1.0 becomes 32767.
std::vector<int16_t> to_pcm(const Buffer &b)
{
    std::vector<int16_t> out(b.size());
    for (size_t i = 0; i < b.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(double(b[i]), -1.0, 1.0) * 32767));
    return out;
}

// Band-limited saw built from 'harmonics' partials with a gentle roll-off.
// The partials come from the sine recurrence, which keeps long renders quick.
double soft_saw(double phase, int harmonics, double rolloff)
{
    // Uses sin((k+1)x) = 2 cos x sin(kx) - sin((k-1)x), so only one sine and one cosine are
    // computed per call. Partial k gets weight rolloff^(k-1) / k.
    double x = 2 * M_PI * phase, c2 = 2 * std::cos(x);
    double prev = 0, cur = std::sin(x), v = 0, gain = 1;
    for (int k = 1; k <= harmonics; ++k) {
        v += cur * gain / k;
        gain *= rolloff;
        double next = c2 * cur - prev;
        prev = cur;
        cur = next;
    }
    return v;
}

// A looped tone whose loop holds 'cycles_main' cycles plus detuned partners
// with integer cycle counts, so the loop seam is inaudible.
Sample looped_tone(const char *name, int loop_cycles, double (*wave)(double, int), uint8_t vol)
{
    // A loop of loop_cycles * 64 samples. Any wave that completes a whole number of cycles in it
    // ends where it began, so the loop closes without a step.
    Buffer b(size_t(loop_cycles) * CYCLE);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = float(wave(double(i) / CYCLE, loop_cycles));
    normalise(b, 0.9);
    Sample s;
    s.name = name;
    s.data = to_pcm(b);
    s.loop = true;
    s.loop_start = 0;
    s.loop_end = uint32_t(b.size());
    s.volume = vol;
    return s;
}

double bass_wave(double cyc, int)
{
    return soft_saw(cyc, 14, 0.86) + 0.8 * std::sin(2 * M_PI * cyc);
}

double lead_wave(double cyc, int loop_cycles)
{
    // Three saws: centre, 64/63 and 64/65 of it over one loop (a wide chorus).
    double lc = loop_cycles;
    // Over a loop of lc cycles the partners complete lc + 1 and lc - 1 cycles, which are whole
    // numbers, so the detuned voices also meet at the seam; with lc = 64 the loop is 4096 samples.
    return soft_saw(cyc, 18, 0.93) + 0.55 * soft_saw(cyc * (lc + 1) / lc, 18, 0.93) +
           0.55 * soft_saw(cyc * (lc - 1) / lc, 18, 0.93);
}

double pad_wave(double cyc, int loop_cycles)
{
    double lc = loop_cycles, v = 0;
    // Each voice sums odd harmonics 1 to 9 at 1/k^2, and the outer two are detuned by one cycle
    // per loop, as in lead_wave.
    for (int d : {0, 1, -1}) {  // soft pulse trio
        double c = cyc * (lc + d) / lc;
        for (int k = 1; k <= 9; k += 2)
            v += std::sin(2 * M_PI * k * c) / (k * k);
    }
    return v;
}

Sample pluck()
{
    // Decays by itself, so the arpeggio needs no note-offs.
    Buffer b(size_t(C4_RATE * 0.3));
    for (size_t i = 0; i < b.size(); ++i) {
        double t = double(i) / C4_RATE, cyc = double(i) / CYCLE;
        double bright = std::exp(-t / 0.05);
        double v = std::sin(2 * M_PI * cyc) + 0.5 * bright * std::sin(4 * M_PI * cyc) +
                   0.3 * bright * std::sin(6 * M_PI * cyc) + 0.2 * bright * std::sin(10 * M_PI * cyc);
        b[i] = float(v * std::exp(-t / 0.09) * std::min(1.0, t * 3000));
    }
    normalise(b, 0.9);
    fade_edges(b, 0, 0.01);
    Sample s;
    s.name = "Pluck";
    s.data = to_pcm(b);
    s.volume = 64;
    return s;
}

// Renders voice at 22050 Hz for the given length, with its own seeded Rng so each drum is the same
// on every run; the kick's 0.35 s gives 7717 samples.
Sample drum(const char *name, double seconds, uint32_t seed, double (*voice)(double t, Rng &))
{
    Rng rng(seed);
    Buffer b(size_t(DRUM_RATE * seconds));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = float(voice(double(i) / DRUM_RATE, rng));
    normalise(b, 0.95);
    fade_edges(b, 0, 0.005);
    Sample s;
    s.name = name;
    s.data = to_pcm(b);
    s.rate = DRUM_RATE;
    return s;
}

double kick_voice(double t, Rng &)
{
    // Phase is the integral of a pitch that falls from 150 Hz to 45 Hz with a 35 ms time constant,
    // so the sweep stays click-free; the last term adds a short 4 ms thump.
    double phase = 45 * t + (150 - 45) * 0.035 * (1 - std::exp(-t / 0.035));
    return std::sin(2 * M_PI * phase) * std::exp(-t / 0.16) * std::min(1.0, t * 4000) +
           0.3 * std::exp(-t / 0.004);
}

double snare_voice(double t, Rng &rng)
{
    // n - z is the noise minus a one-pole low-passed copy of itself, which leaves the bright part.
    // z carries over between calls, so it is reset at t = 0, the first sample of each render.
    static double z = 0;
    if (t == 0)
        z = 0;
    double n = rng.range(-1, 1);
    z += 0.5 * (n - z);
    double tone = std::sin(2 * M_PI * 190 * t) * std::exp(-t / 0.05);
    return (0.8 * (n - z) * std::exp(-t / 0.09) + 0.6 * tone) * std::min(1.0, t * 4000);
}

double hat_voice(double t, Rng &rng, double decay)
{
    // Same high-passed noise as the snare, with a larger coefficient that keeps more of the high
    // end; decay sets the tail length.
    static double z = 0;
    if (t == 0)
        z = 0;
    double n = rng.range(-1, 1);
    z += 0.7 * (n - z);
    return (n - z) * std::exp(-t / decay);
}

double closed_hat(double t, Rng &rng) { return hat_voice(t, rng, 0.018); }
double open_hat(double t, Rng &rng) { return hat_voice(t, rng, 0.12); }

// ---------------------------------------------------------------------------
// Patterns

constexpr int CHANNELS = 10;
constexpr int ROWS = 64;
// Channel indices in the pattern grid; the panning and channel-setting tables in gen_music_module
// follow this order.
enum Ch { CH_KICK, CH_SNARE, CH_HAT, CH_BASS, CH_ARP, CH_LEAD, CH_ECHO, CH_PAD0, CH_PAD1, CH_PAD2 };
// Instrument numbers start at 1 because 0 in a cell means no instrument; they match the push order
// of samples in gen_music_module.
enum Ins { INS_KICK = 1, INS_SNARE, INS_CHAT, INS_OHAT, INS_BASS, INS_LEAD, INS_PLUCK, INS_PAD };
// Sentinel values a cell holds when it has no note, a note cut, or no volume; pack leaves out
// fields equal to them.
constexpr uint8_t NO_NOTE = 255, NOTE_CUT = 254, NO_VOL = 255;
constexpr uint8_t CMD_S = 19;  // 'S' special commands; SCx cuts a note after x ticks

// A cell with all default values is left out of the packed pattern.
struct Cell {
    uint8_t note = NO_NOTE, ins = 0, vol = NO_VOL, cmd = 0, info = 0;
};
struct Pattern {
    Cell cell[ROWS][CHANNELS];
};

// Octave in the high nibble, semitone in the low one: MIDI 69 gives octave 4, note 9, byte 0x49;
// MIDI 60 gives 0x40.
uint8_t note_byte(int midi)
{
    int octave = midi / 12 - 1;  // MIDI 60 (middle C) is C-4
    return uint8_t((octave << 4) | (midi % 12));
}

void put(Pattern &p, int row, int ch, int midi, int ins, int vol)
{
    Cell &c = p.cell[row][ch];
    c.note = note_byte(midi);
    c.ins = uint8_t(ins);
    c.vol = uint8_t(vol);
}

// Sets SCx on the cell: ticks = 4 gives info 0xC4, cutting the note four of the row's six ticks
// after it starts.
void cut_after(Pattern &p, int row, int ch, int ticks)
{
    p.cell[row][ch].cmd = CMD_S;
    p.cell[row][ch].info = uint8_t(0xC0 | ticks);
}

// A minor: Am, F, C, G, one bar (16 rows) each.
const int roots[4] = {45, 41, 48, 43};
// Chord tones for the same four bars as roots; add_arp and add_pad index both by bar, which is row
// / 16.
const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

void add_drums(Pattern &p, bool snare_from_start, bool fill)
{
    for (int row = 0; row < ROWS; ++row) {
        int r = row % 16, bar = row / 16;
        // A kick on every fourth row; without the fill, a softer one on row 62 leads into the next
        // pattern.
        if (r % 4 == 0)
            put(p, row, CH_KICK, 60, INS_KICK, 64);
        if (bar == 3 && r == 14 && !fill)
            put(p, row, CH_KICK, 60, INS_KICK, 48);
        // With snare_from_start false the snare begins at bar 2, which is row 32.
        bool snare_on = snare_from_start || bar >= 2;
        if (snare_on && (r == 4 || r == 12) && !(fill && row >= 56))
            put(p, row, CH_SNARE, 60, INS_SNARE, 56);
        // Open hats fall on rows 2, 6, 10 and 14 of each bar, closed hats on the rest, louder on
        // even rows.
        if (r % 4 == 2)
            put(p, row, CH_HAT, 60, INS_OHAT, 34);
        else
            put(p, row, CH_HAT, 60, INS_CHAT, r % 2 ? 22 : 30);
    }
    // In the fill, rows 56 to 63 alternate MIDI 60 and 62 as the volume rises from 30 to 58 in
    // steps of 4.
    if (fill)  // snare roll into the next section
        for (int row = 56; row < 64; ++row)
            put(p, row, CH_SNARE, row % 2 ? 62 : 60, INS_SNARE, 30 + (row - 56) * 4);
}

void add_bass(Pattern &p)
{
    // Offsets from the bar's root an octave down: bar 0 (root 45) plays 33, 33, 45, 33, 33, 45,
    // 40, 45 on every second row.
    const int steps[8] = {0, 0, 12, 0, 0, 12, 7, 12};
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 8; ++k) {
            int row = bar * 16 + k * 2;
            put(p, row, CH_BASS, roots[bar] - 12 + steps[k], INS_BASS, k % 2 ? 46 : 58);
            cut_after(p, row, CH_BASS, 4);
        }
}

void add_arp(Pattern &p, int vol)
{
    // Steps through the chord as 0, 1, 2, then the root an octave up; every note is raised a
    // further octave. In bar 0, row 0 plays 69 and row 3 plays 81.
    const int order[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    for (int row = 0; row < ROWS; ++row) {
        int bar = row / 16, k = order[row % 8];
        int midi = k == 3 ? chords[bar][0] + 12 : chords[bar][k];
        put(p, row, CH_ARP, midi + 12, INS_PLUCK, row % 2 ? vol - 8 : vol);
    }
}

// One chord tone per pad channel at the start of each bar, with no cut, so each tone holds until
// the next bar's note on the same channel.
void add_pad(Pattern &p)
{
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 3; ++k)
            put(p, bar * 16, CH_PAD0 + k, chords[bar][k], INS_PAD, 13);
}

struct Note {
    int row, midi, len;
};

void add_melody(Pattern &p, const std::vector<Note> &tune)
{
    for (size_t i = 0; i < tune.size(); ++i) {
        const Note &n = tune[i];
        put(p, n.row, CH_LEAD, n.midi, INS_LEAD, 42);
        int end = n.row + n.len;
        // A note that runs straight into the next gets no cut, so the lead stays legato; otherwise
        // the end row holds a note cut. For {0, 81, 4} the next note starts at row 4, so nothing
        // is cut.
        bool followed = i + 1 < tune.size() && tune[i + 1].row == end;
        if (!followed && end < ROWS)
            p.cell[end][CH_LEAD].note = NOTE_CUT;
        // The echo repeats the tune three rows later, softer, on the other side.
        int er = n.row + 3;
        if (er < ROWS) {
            put(p, er, CH_ECHO, n.midi, INS_LEAD, 16);
            if (er + n.len - 1 < ROWS && !followed)
                cut_after(p, std::min(ROWS - 1, er + n.len - 1), CH_ECHO, 5);
        }
    }
}

const std::vector<Note> tune_a = {
    {0, 81, 4},  {4, 79, 2},  {6, 81, 2},  {8, 84, 4},  {12, 83, 2}, {14, 81, 2},
    {16, 77, 6}, {22, 76, 2}, {24, 77, 2}, {26, 81, 2}, {28, 84, 4}, {32, 79, 4},
    {36, 76, 2}, {38, 79, 2}, {40, 84, 4}, {44, 86, 2}, {46, 88, 2}, {48, 86, 6},
    {54, 83, 2}, {56, 79, 4}, {60, 83, 2}, {62, 86, 2},
};
const std::vector<Note> tune_b = {
    {0, 88, 4},  {4, 86, 2},  {6, 84, 2},  {8, 81, 6},  {14, 84, 2}, {16, 81, 4},
    {20, 77, 4}, {24, 81, 2}, {26, 84, 2}, {28, 89, 4}, {32, 88, 6}, {38, 86, 2},
    {40, 84, 4}, {44, 79, 4}, {48, 83, 4}, {52, 86, 4}, {56, 91, 4}, {60, 83, 2},
    {62, 86, 2},
};
const std::vector<Note> tune_end = {
    {0, 88, 4},  {4, 86, 2},  {6, 84, 2},  {8, 81, 6},  {14, 84, 2}, {16, 81, 4},
    {20, 77, 4}, {24, 81, 2}, {26, 84, 2}, {28, 89, 4}, {32, 88, 6}, {38, 86, 2},
    {40, 84, 4}, {44, 79, 4}, {48, 83, 4}, {52, 79, 4}, {56, 76, 6},
};

// Packs in the S3M pattern layout: each non-empty cell is a byte of flags plus channel number,
// followed by the fields those flags name, and a 0 byte ends each row. The two leading bytes are
// overwritten with the packed length, which counts those two bytes.
std::vector<uint8_t> pack(const Pattern &p)
{
    std::vector<uint8_t> v(2, 0);
    for (int row = 0; row < ROWS; ++row) {
        for (int ch = 0; ch < CHANNELS; ++ch) {
            const Cell &c = p.cell[row][ch];
            uint8_t what = 0;
            if (c.note != NO_NOTE || c.ins)
                what |= 0x20;
            if (c.vol != NO_VOL)
                what |= 0x40;
            if (c.cmd)
                what |= 0x80;
            if (!what)
                continue;
            v.push_back(uint8_t(what | ch));
            if (what & 0x20) {
                v.push_back(c.note);
                v.push_back(c.ins);
            }
            if (what & 0x40)
                v.push_back(c.vol);
            if (what & 0x80) {
                v.push_back(c.cmd);
                v.push_back(c.info);
            }
        }
        v.push_back(0);
    }
    v[0] = uint8_t(v.size());
    v[1] = uint8_t(v.size() >> 8);
    return v;
}

// Both writers store values little-endian at a fixed offset of a buffer that is already big
// enough.
void put16(std::vector<uint8_t> &v, size_t at, uint32_t value)
{
    v[at] = uint8_t(value);
    v[at + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t> &v, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(value >> (8 * i));
}

// Pads to a multiple of 16 bytes because the format addresses every block by offset / 16.
void align16(std::vector<uint8_t> &v)
{
    while (v.size() % 16)
        v.push_back(0);
}

}  // namespace

void gen_music_module()
{
    std::vector<Sample> samples;
    samples.push_back(drum("Kick", 0.35, 1, kick_voice));
    samples.push_back(drum("Snare", 0.3, 2, snare_voice));
    samples.push_back(drum("Closed hat", 0.08, 3, closed_hat));
    samples.push_back(drum("Open hat", 0.3, 4, open_hat));
    samples.push_back(looped_tone("Bass", 1, bass_wave, 64));
    samples.push_back(looped_tone("Lead", 64, lead_wave, 64));
    samples.push_back(pluck());
    samples.push_back(looped_tone("Pad", 64, pad_wave, 64));

    // Pattern 0 is drums and bass, 1 adds the arpeggio, 2 to 4 add pads and melody, and 4 ends in
    // the snare roll; the order list plays pattern 2 twice.
    std::vector<Pattern> patterns(5);
    add_drums(patterns[0], false, false);
    add_bass(patterns[0]);
    add_drums(patterns[1], true, false);
    add_bass(patterns[1]);
    add_arp(patterns[1], 40);
    for (int i = 2; i < 5; ++i) {
        add_drums(patterns[i], true, i == 4);
        add_bass(patterns[i]);
        add_arp(patterns[i], 30);
        add_pad(patterns[i]);
    }
    add_melody(patterns[2], tune_a);
    add_melody(patterns[3], tune_b);
    add_melody(patterns[4], tune_end);
    const std::vector<uint8_t> orders = {0, 1, 2, 3, 2, 4};  // even count, as the format wants

    // Header.
    std::vector<uint8_t> f(0x60, 0);
    const char title[] = "Kelvadrome - Scratch";
    std::memcpy(&f[0], title, sizeof title - 1);
    // 0x1A is the fixed marker byte that follows the title in the S3M header.
    f[0x1C] = 0x1A;
    f[0x1D] = 16;  // module type: S3M
    put16(f, 0x20, uint32_t(orders.size()));
    put16(f, 0x22, uint32_t(samples.size()));
    put16(f, 0x24, uint32_t(patterns.size()));
    put16(f, 0x26, 0);
    put16(f, 0x28, 0x1320);  // created-with version
    put16(f, 0x2A, 2);       // unsigned sample data
    std::memcpy(&f[0x2C], "SCRM", 4);
    f[0x30] = 64;    // global volume
    f[0x31] = 6;     // ticks per row
    f[0x32] = 150;   // tempo: 4 rows a beat at 150 beats a minute
    f[0x33] = 0xB0;  // stereo, master volume 48
    f[0x34] = 16;
    f[0x35] = 252;   // a panning table follows
    // Channel settings: left-hand and right-hand channels, the rest unused.
    const uint8_t setting[CHANNELS] = {0, 8, 9, 1, 10, 2, 11, 3, 12, 4};
    const uint8_t pan[CHANNELS] = {7, 8, 10, 7, 4, 9, 13, 5, 10, 7};
    // All 32 channel slots are written; 255 marks the slots past CHANNELS as unused.
    for (int i = 0; i < 32; ++i)
        f[0x40 + i] = i < CHANNELS ? setting[i] : 255;
    f.insert(f.end(), orders.begin(), orders.end());
    // The instrument and pattern pointer tables are reserved with zeros here and filled in as each
    // block's position becomes known.
    size_t ins_ptrs = f.size();
    f.resize(f.size() + samples.size() * 2, 0);
    size_t pat_ptrs = f.size();
    f.resize(f.size() + patterns.size() * 2, 0);
    for (int i = 0; i < 32; ++i)
        f.push_back(i < CHANNELS ? uint8_t(0x20 | pan[i]) : 0);
    align16(f);

    // Instrument headers; sample positions are filled in once known.
    std::vector<size_t> ins_at;
    // Each instrument header takes 80 bytes at a 16-byte-aligned offset, since the header block
    // and each 80-byte header end on a 16-byte boundary.
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample &s = samples[i];
        size_t at = f.size();
        ins_at.push_back(at);
        put16(f, ins_ptrs + i * 2, uint32_t(at / 16));
        f.resize(at + 80, 0);
        f[at] = 1;  // PCM sample
        std::string dos = "KV" + std::to_string(i + 1) + ".SMP";
        std::memcpy(&f[at + 1], dos.data(), dos.size());
        put32(f, at + 0x10, uint32_t(s.data.size()));
        put32(f, at + 0x14, s.loop ? s.loop_start : 0);
        put32(f, at + 0x18, s.loop ? s.loop_end : 0);
        f[at + 0x1C] = s.volume;
        f[at + 0x1F] = uint8_t((s.loop ? 1 : 0) | 4);  // 16-bit
        put32(f, at + 0x20, s.rate);
        // The name is cut to 27 bytes so that it stays within its field.
        std::memcpy(&f[at + 0x30], s.name, std::min<size_t>(27, std::strlen(s.name)));
        std::memcpy(&f[at + 0x4C], "SCRS", 4);
    }
    for (size_t i = 0; i < patterns.size(); ++i) {
        put16(f, pat_ptrs + i * 2, uint32_t(f.size() / 16));
        std::vector<uint8_t> packed = pack(patterns[i]);
        f.insert(f.end(), packed.begin(), packed.end());
        align16(f);
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        // The sample's position is stored divided by 16 as a 24-bit value, split into a high byte
        // at 0x0D and a low 16-bit word at 0x0E.
        uint32_t para = uint32_t(f.size() / 16);
        f[ins_at[i] + 0x0D] = uint8_t(para >> 16);
        put16(f, ins_at[i] + 0x0E, para & 0xFFFF);
        for (int16_t v : samples[i].data) {
            // The header declares unsigned samples, so each one is shifted by 32768: -32768
            // becomes 0 and 0 becomes 32768.
            uint16_t u = uint16_t(int32_t(v) + 32768);
            f.push_back(uint8_t(u));
            f.push_back(uint8_t(u >> 8));
        }
        align16(f);
    }
    write_file(GAME_MUSIC_FILE, f);
}

// ---------------------------------------------------------------------------
// Menu music: four chords, two bars each, at 80 beats a minute. Everything is
// rendered on a circle (a note's tail past the end wraps to the start), so
// the loop is seamless; the ends are faded briefly because MP3 decoders add
// a few milliseconds of silence at the start of a stream.

namespace {

// Two float channels whose length is the loop length; add writes with equal-power panning, so pan
// 0.5 puts about 0.707 of the value in each channel.
struct Stereo {
    Buffer l, r;
    explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
    void add(size_t i, double v, double pan)
    {
        size_t n = l.size();
        // Indexing modulo the length wraps any tail past the end back to the start of the loop.
        l[i % n] += float(v * std::cos(pan * M_PI / 2));
        r[i % n] += float(v * std::sin(pan * M_PI / 2));
    }
};

void menu_pad(Stereo &out, double start, double length, int midi, double amp)
{
    // Three voices, detuned by plus and minus 0.08 semitones and spread across the stereo field.
    const double detune[3] = {-0.08, 0.0, 0.08};  // semitones
    const double pans[3] = {0.2, 0.5, 0.8};
    double attack = 1.4, release = 2.2;
    // The render runs length + release seconds from start, so each note fades out after its
    // nominal end.
    size_t n0 = size_t(start * SR), n = size_t((length + release) * SR);
    for (int v = 0; v < 3; ++v) {
        double hz = midi_hz(midi + detune[v]), phase = v * 0.31, z = 0;
        for (size_t i = 0; i < n; ++i) {
            double t = i / SR;
            phase += hz / SR;
            // Raised-cosine envelope: 1.4 s rise, hold until length, then a 2.2 s fall to zero.
            double env = t < attack ? 0.5 - 0.5 * std::cos(M_PI * t / attack)
                         : t < length ? 1.0
                                      : 0.5 + 0.5 * std::cos(M_PI * (t - length) / release);
            double wave = soft_saw(phase, 10, 0.8);
            // The cutoff sweeps between 350 and 1050 Hz at 0.1 Hz. Using start + t ties the sweep
            // to song time, and + v gives each voice its own offset.
            double cutoff = 700 + 350 * std::sin(2 * M_PI * 0.1 * (start + t) + v);
            // One-pole low-pass whose coefficient comes from the cutoff frequency at SR.
            z += (1 - std::exp(-2 * M_PI * cutoff / SR)) * (wave - z);
            out.add(n0 + i, amp * env * z, pans[v]);
        }
    }
}

void menu_bell(Stereo &out, double start, int midi, double amp, double pan)
{
    double hz = midi_hz(midi);
    size_t n0 = size_t(start * SR), n = size_t(2.5 * SR);
    for (size_t i = 0; i < n; ++i) {
        double t = i / SR;
        // About 3 ms of attack, then a 0.7 s decay; the partial at 3.01 times the pitch dies
        // faster, after 0.2 s.
        double env = std::min(1.0, t * 300) * std::exp(-t / 0.7);
        double v = std::sin(2 * M_PI * hz * t) + 0.25 * std::sin(2 * M_PI * hz * 3.01 * t) *
                                                     std::exp(-t / 0.2);
        out.add(n0 + i, amp * env * v, pan);
    }
}

void menu_sub(Stereo &out, double start, double length, int midi, double amp)
{
    double hz = midi_hz(midi), fade = 1.0;
    size_t n0 = size_t(start * SR), n = size_t((length + fade) * SR);
    for (size_t i = 0; i < n; ++i) {
        double t = i / SR;
        // Linear one-second fade in, hold until length, then a one-second fade out.
        double env = std::min(1.0, t / fade) * (t > length ? 1 - (t - length) / fade : 1.0);
        out.add(n0 + i, amp * env * std::sin(2 * M_PI * hz * t), 0.5);
    }
}

}  // namespace

void gen_menu_music()
{
    // A beat is 0.75 s and a bar 3 s, so the 8-bar loop lasts 24 s and each chord holds for 6 s.
    const double beat = 60.0 / 80, bar = 4 * beat;
    const int bars = 8;
    const size_t total = size_t(bars * bar * SR);
    Stereo dry(total), wet(total);

    // Am9, Fmaj9, Cmaj7, Em7.
    const int chords[4][5] = {
        {57, 60, 64, 67, 71}, {53, 57, 60, 64, 67}, {48, 55, 59, 64, 67}, {52, 55, 59, 62, 67}};
    const int bass[4] = {33, 29, 36, 28};
    for (int c = 0; c < 4; ++c) {
        double t0 = c * 2 * bar;
        for (int k = 0; k < 4; ++k)
            menu_pad(dry, t0, 2 * bar - 0.6, chords[c][k], 0.05);
        menu_sub(dry, t0, 2 * bar - 0.3, bass[c], 0.16);
    }
    // Bells on eighth notes, chosen from the chord an octave up.
    Rng rng(2024);
    for (int step = 0; step < bars * 8; ++step) {
        // Sixteen eighth notes per chord, matching the chord's two bars.
        int c = step / 16;
        // All three random draws happen on every step, played or not, so each step's choice
        // doesn't depend on the steps before it. Every fourth eighth plays with probability 0.85,
        // the others with 0.4.
        bool play = rng.uniform() < (step % 4 == 0 ? 0.85 : 0.4);
        int k = int(rng.range(0, 5));
        double pan = rng.range(0.25, 0.75);
        if (play)
            menu_bell(wet, step * beat / 2, chords[c][k] + 12, 0.07, pan);
    }
    // Ping-pong echo on the bells, run twice round the loop so the tail that
    // leaves the end comes back in at the start.
    const size_t delay = size_t(beat * 1.5 * SR);
    Buffer dl(delay, 0.0f), dr(delay, 0.0f);
    size_t pos = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < total; ++i) {
            float el = dl[pos], er = dr[pos];
            float inl = wet.l[i], inr = wet.r[i];
            // Each side's line is fed by the other side's input plus 0.45 of the other line's
            // output, so echoes bounce left and right. pos carries on across both laps.
            dl[pos] = float(inr + 0.45 * er);
            dr[pos] = float(inl + 0.45 * el);
            pos = (pos + 1) % delay;
            // Only the second lap is mixed in, so its start already holds the echoes that left the
            // end of the first lap.
            if (lap == 1) {
                dry.l[i] += float(inl + 0.5 * el);
                dry.r[i] += float(inr + 0.5 * er);
            }
        }

    double peak = 0;
    for (size_t i = 0; i < total; ++i)
        peak = std::max({peak, double(std::fabs(dry.l[i])), double(std::fabs(dry.r[i]))});
    // Scales the loudest sample of either channel to 0.8 full scale; silence keeps gain 1 and
    // avoids a division by zero.
    double gain = peak > 0 ? 0.8 / peak : 1.0;
    fade_edges(dry.l, 0.03, 0.03);
    fade_edges(dry.r, 0.03, 0.03);
    std::vector<short> left(total), right(total);
    for (size_t i = 0; i < total; ++i) {
        left[i] = short(std::lround(std::clamp(dry.l[i] * gain, -1.0, 1.0) * 32767));
        right[i] = short(std::lround(std::clamp(dry.r[i] * gain, -1.0, 1.0) * 32767));
    }

    lame_global_flags *lame = lame_init();
    lame_set_in_samplerate(lame, SAMPLE_RATE);
    lame_set_out_samplerate(lame, SAMPLE_RATE);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, 160);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 0);  // no info frame: nothing run-dependent in the file
    if (lame_init_params(lame) < 0) {
        std::fprintf(stderr, "kvgen: LAME would not start\n");
        std::exit(1);
    }
    std::vector<uint8_t> mp3;
    // Room for 8192 frames by LAME's usual worst-case buffer rule of 1.25 times the samples plus
    // 7200 bytes.
    std::vector<unsigned char> chunk(8192 * 5 / 4 + 7200);
    // The last chunk holds only what is left, the remainder of total divided by 8192.
    for (size_t at = 0; at < total; at += 8192) {
        int n = int(std::min<size_t>(8192, total - at));
        int got = lame_encode_buffer(lame, &left[at], &right[at], n, chunk.data(), int(chunk.size()));
        if (got < 0) {
            std::fprintf(stderr, "kvgen: MP3 encoding failed (%d)\n", got);
            std::exit(1);
        }
        mp3.insert(mp3.end(), chunk.begin(), chunk.begin() + got);
    }
    // The flush writes out the frames LAME still holds, which would otherwise be lost from the end
    // of the stream.
    int got = lame_encode_flush(lame, chunk.data(), int(chunk.size()));
    if (got > 0)
        mp3.insert(mp3.end(), chunk.begin(), chunk.begin() + got);
    lame_close(lame);
    write_file(MENU_MUSIC_FILE, mp3);
}
