// MD5 as RFC 1321 defines it, written for this game so that the client and the
// score server share one implementation with no crypto library underneath.
#include "scores/md5.h"

#include <cstring>

namespace {

// Shift amounts per round step and the sine-derived constants of RFC 1321.
constexpr uint32_t shifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// Each step of process_block adds one of these 64 words, indexed by the step number alone.
constexpr uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline uint32_t rotate_left(uint32_t x, uint32_t n)
{
    // n always comes from shifts, so it lies between 4 and 23 and neither shift reaches 32.
    return (x << n) | (x >> (32 - n));
}

// Words are read byte by byte so the digest does not depend on host byte order.
void process_block(Md5Context *ctx, const uint8_t *block)
{
    // The 64-byte block becomes 16 little-endian words: bytes 01 02 03 04 read as 0x04030201.
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        const uint8_t *p = block + 4 * i;
        words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24;
    }
    // The rounds work on copies. The block's result is added back into the chaining words at the
    // end.
    uint32_t a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Four rounds of 16 steps each. Every round has its own mixing function and its own order
        // of message words.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // With i = 17, g = 86 & 15 = 6. Round two starts at word 1 and steps by 5.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            // With i = 33, g = 104 & 15 = 8. Round three starts at word 5 and steps by 3.
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            // With i = 49, g = 343 & 15 = 7. Round four starts at word 0 and steps by 7.
            g = (7 * i) & 15;
        }
        // Only b gets a new value. The other three registers shift one place, so after four steps
        // every register has been replaced.
        uint32_t next = b + rotate_left(a + f + sines[i] + words[g], shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding into the previous chaining words, all modulo 2^32, chains each block to those before
    // it.
    ctx->a += a;
    ctx->b += b;
    ctx->c += c;
    ctx->d += d;
}

void put_le32(uint8_t *out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

}  // namespace

// These are the RFC's initial chaining words. The byte count and the buffer start empty.
void md5_init(Md5Context *ctx)
{
    ctx->a = 0x67452301;
    ctx->b = 0xefcdab89;
    ctx->c = 0x98badcfe;
    ctx->d = 0x10325476;
    ctx->total[0] = ctx->total[1] = 0;
    ctx->buffered = 0;
}

// The byte count is raised before any buffering, so md5_final sees bytes that are still waiting in
// the buffer.
void md5_update(Md5Context *ctx, const void *bytes, size_t length)
{
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    // 64-bit byte count kept as two words; size_t may be wider than 32 bits.
    uint64_t total = (uint64_t(ctx->total[1]) << 32 | ctx->total[0]) + length;
    ctx->total[0] = uint32_t(total);
    ctx->total[1] = uint32_t(total >> 32);

    // Bytes left over from the last call are topped up first, so block boundaries fall where they
    // would if all input came in one call.
    if (ctx->buffered > 0) {
        size_t room = 64 - ctx->buffered;
        size_t take = length < room ? length : room;
        memcpy(ctx->buffer + ctx->buffered, in, take);
        ctx->buffered += uint32_t(take);
        in += take;
        length -= take;
        if (ctx->buffered < 64)
            return;
        process_block(ctx, ctx->buffer);
        ctx->buffered = 0;
    }
    // Whole blocks are hashed straight from the caller's memory without copying.
    while (length >= 64) {
        process_block(ctx, in);
        in += 64;
        length -= 64;
    }
    // Fewer than 64 bytes remain here. They wait for the next call or for md5_final.
    if (length > 0) {
        memcpy(ctx->buffer, in, length);
        ctx->buffered = uint32_t(length);
    }
}

void md5_final(Md5Context *ctx, uint8_t digest[MD5_DIGEST_BYTES])
{
    // The bit length is the byte count times 8, taken modulo 2^64 as RFC 1321 requires.
    uint64_t bits = (uint64_t(ctx->total[1]) << 32 | ctx->total[0]) << 3;
    // One 0x80, zeros up to 56 mod 64, then the bit length; 1 to 2 blocks.
    uint32_t n = ctx->buffered;
    // With n = 55 the 0x80 and the 8 length bytes fill one block exactly. With n = 56 the length
    // ends at byte 127, so the 128-byte buffer holds both blocks.
    uint32_t padded = n < 56 ? 64 : 128;
    ctx->buffer[n] = 0x80;
    // The count can be zero: with n = 55 and padded = 64 it is 64 - 8 - 56 = 0.
    memset(ctx->buffer + n + 1, 0, padded - 8 - (n + 1));
    put_le32(ctx->buffer + padded - 8, uint32_t(bits));
    put_le32(ctx->buffer + padded - 4, uint32_t(bits >> 32));
    process_block(ctx, ctx->buffer);
    if (padded == 128)
        process_block(ctx, ctx->buffer + 64);
    // The digest is a, b, c, d, each in little-endian byte order.
    put_le32(digest, ctx->a);
    put_le32(digest + 4, ctx->b);
    put_le32(digest + 8, ctx->c);
    put_le32(digest + 12, ctx->d);
}

void md5_hex(const uint8_t digest[MD5_DIGEST_BYTES], char *text, size_t capacity)
{
    static const char digits[] = "0123456789abcdef";
    size_t at = 0;
    // With capacity 33 all 16 bytes give 32 digits and the terminator still fits.
    for (int i = 0; i < MD5_DIGEST_BYTES && capacity - at >= 2; ++i) {
        text[at++] = digits[digest[i] >> 4];
        text[at++] = digits[digest[i] & 15];
    }
    if (at < capacity)
        text[at] = '\0';
}

// text must hold 33 bytes: 32 digits and the terminator that md5_hex writes.
void md5_hex_of(const void *bytes, size_t length, char text[MD5_HEX_CHARS + 1])
{
    Md5Context ctx;
    uint8_t digest[MD5_DIGEST_BYTES];
    md5_init(&ctx);
    md5_update(&ctx, bytes, length);
    md5_final(&ctx, digest);
    md5_hex(digest, text, MD5_HEX_CHARS + 1);
}
