// Our MD5 against the RFC's own vectors, the padding boundaries, piecewise
// feeding, the hex writer's capacity rule, and coreutils on random inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "scores/md5.h"

namespace {

// Hex digest of a whole string in one call; the buffer holds MD5_HEX_CHARS characters plus the
// terminator md5_hex_of writes.
std::string hex_of(const std::string &text)
{
    char out[MD5_HEX_CHARS + 1];
    md5_hex_of(text.data(), text.size(), out);
    return out;
}

struct Vector {
    std::string input;
    const char *digest;
};

// Seven known strings, from empty up to 80 digits, which is longer than one 64-byte block.
TEST(Md5, Rfc1321TestSuite)
{
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Vector &v : vectors)
        EXPECT_EQ(hex_of(v.input), v.digest) << "input \"" << v.input << "\"";
}

TEST(Md5, PaddingBoundaries)
{
    // 55 bytes pad in one block, 56 need a second; 64 and 65 straddle a block.
    const Vector vectors[] = {
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Vector &v : vectors)
        EXPECT_EQ(hex_of(v.input), v.digest) << v.input.size() << " bytes";
}

// The same 100 bytes fed in uneven pieces must give the digest of one update, which checks how the
// context carries a partial block from call to call.
TEST(Md5, PiecesGiveTheSameDigestAsTheWhole)
{
    std::string message;
    // i * 37 + 11 wraps as char, giving a spread of byte values rather than one repeated letter.
    for (int i = 0; i < 100; ++i)
        message.push_back(char(i * 37 + 11));
    Md5Context ctx;
    uint8_t whole[MD5_DIGEST_BYTES], pieces[MD5_DIGEST_BYTES];
    md5_init(&ctx);
    md5_update(&ctx, message.data(), message.size());
    md5_final(&ctx, whole);

    md5_init(&ctx);
    md5_update(&ctx, message.data(), 1);
    // Pieces of 1, 63 and 36 bytes: the second completes the first 64-byte block exactly and the
    // third leaves a partial block for md5_final.
    md5_update(&ctx, message.data() + 1, 63);
    md5_update(&ctx, message.data() + 64, 36);
    md5_final(&ctx, pieces);
    EXPECT_EQ(0, memcmp(whole, pieces, sizeof whole));

    // Byte by byte and with empty updates in between.
    md5_init(&ctx);
    for (char ch : message) {
        md5_update(&ctx, &ch, 1);
        // An empty update between bytes must change nothing.
        md5_update(&ctx, "", 0);
    }
    md5_final(&ctx, pieces);
    EXPECT_EQ(0, memcmp(whole, pieces, sizeof whole));
}

// As the cases show, md5_hex writes whole hex pairs while they fit, then a terminator only if one
// byte is left: capacity 31 gets 15 pairs (30 characters) and a terminator, capacity 32 gets all
// 16 pairs and none.
TEST(Md5, HexWriterRespectsCapacity)
{
    uint8_t digest[MD5_DIGEST_BYTES];
    for (int i = 0; i < MD5_DIGEST_BYTES; ++i)
        digest[i] = uint8_t(i * 17);  // 00 11 22 ... ff
    const std::string full = "00112233445566778899aabbccddeeff";

    struct Case {
        size_t capacity;
        std::string text;   // characters written
        bool terminated;
    };
    const Case cases[] = {
        {0, "", false},
        {1, "", true},
        {2, "00", false},
        {31, full.substr(0, 30), true},
        {32, full, false},
        {33, full, true},
        {4096, full, true},
    };
    for (const Case &c : cases) {
        char buffer[4100];
        // Prefilling with '#' shows exactly which bytes md5_hex touched.
        memset(buffer, '#', sizeof buffer);
        md5_hex(digest, buffer, c.capacity);
        EXPECT_EQ(std::string(buffer, c.text.size()), c.text) << "capacity " << c.capacity;
        char after = buffer[c.text.size()];
        EXPECT_EQ(after, c.terminated ? '\0' : '#') << "capacity " << c.capacity;
        // The second byte past the expected text must still be '#', which catches a write beyond
        // the terminator's slot.
        EXPECT_EQ(buffer[c.text.size() + 1], '#') << "capacity " << c.capacity;
    }
}

// coreutils is an independent implementation; random lengths cover every
// residue of the block size and more than one block.
TEST(Md5, AgreesWithCoreutilsOnRandomInputs)
{
    // mkdtemp replaces the trailing six X characters with a unique suffix and creates the
    // directory.
    char dir[] = "/tmp/kv-md5-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/input.bin";
    // A fixed seed gives the same 40 inputs on every run.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        // Lengths 0 to 299 reach into a fifth 64-byte block.
        size_t length = rng() % 300;
        std::string data(length, '\0');
        for (char &ch : data)
            ch = char(rng());
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
        fclose(f);

        std::string command = "md5sum '" + path + "'";
        FILE *p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {};
        // md5sum prints the digest as the first 32 characters of its line, which is all the
        // comparison reads.
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        // pclose returns md5sum's exit status, so a failed command fails the test.
        ASSERT_EQ(pclose(p), 0);
        EXPECT_EQ(hex_of(data), std::string(line, 32)) << length << " bytes";
    }
    // The file goes first because rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
