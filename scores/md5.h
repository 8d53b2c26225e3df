// Our own MD5 (RFC 1321): the incremental digest behind every salted field of a
// score submission, on the game side and on the score server alike.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MD5_DIGEST_BYTES = 16;
constexpr int MD5_HEX_CHARS = 32;  // a text buffer needs one more for the terminator

struct Md5Context {
    uint32_t a, b, c, d;     // chaining words
    uint32_t total[2];       // bytes fed so far: low word, high word
    uint32_t buffered;       // bytes waiting in buffer
    uint8_t buffer[128];     // never holds a whole block between calls
};

void md5_init(Md5Context *context);
void md5_update(Md5Context *context, const void *bytes, size_t length);
// Pads, processes the rest and writes the digest; init again before reuse.
void md5_final(Md5Context *context, uint8_t digest[MD5_DIGEST_BYTES]);
// Writes pairs of lowercase hex digits while two bytes of room remain, then a
// terminator if one byte is left; capacity 32 therefore gets no terminator.
void md5_hex(const uint8_t digest[MD5_DIGEST_BYTES], char *text, size_t capacity);

// The common case: the 32-character lowercase digest of length bytes.
void md5_hex_of(const void *bytes, size_t length, char text[MD5_HEX_CHARS + 1]);
