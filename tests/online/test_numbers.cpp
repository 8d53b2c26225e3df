// Numbers read from text by the game and the score server: one spelling per
// value, a range per caller, and port 0 only where the caller allows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "common/numbers.h"

// parse_decimal takes only plain digits, with no leading zero except "0" itself, no sign, no
// spaces and no value above max; "99999999999" is refused rather than wrapped in 32 bits.
TEST(Numbers, DecimalsHaveOneSpellingAndARange)
{
    struct Case {
        const char *text;
        uint32_t max;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", 10, true, 0},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"4294967295", 4294967295u, true, 4294967295u},
        {"4294967296", 4294967295u, false, 0},
        {"99999999999", 4294967295u, false, 0},
        {"", 10, false, 0},
        {"07", 10, false, 0},
        {"00", 10, false, 0},
        {"+7", 10, false, 0},
        {"-1", 10, false, 0},
        {" 7", 10, false, 0},
        {"7 ", 10, false, 0},
        {"7x", 10, false, 0},
        {"1e3", 100000, false, 0},
    };
    for (const Case &c : cases) {
        // The sentinel 12345 shows that a refused text leaves value untouched.
        uint32_t value = 12345;
        EXPECT_EQ(parse_decimal(c.text, c.max, &value), c.ok) << "[" << c.text << "]";
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << "[" << c.text << "] left as it was on failure";
    }
    uint32_t value;
    // A null text is refused rather than read.
    EXPECT_FALSE(parse_decimal(nullptr, 10, &value));
    // Only the given length counts, so a number can be read out of a line.
    EXPECT_TRUE(parse_decimal("123&x", 3, 1000, &value));
    EXPECT_EQ(value, 123u);
}

// Zero is the only text whose verdict depends on the flag; values above 65535, leading zeros,
// signs, empty text and trailing characters are refused either way.
TEST(Numbers, PortZeroOnlyWhereTheCallerAllowsIt)
{
    struct Case {
        const char *text;
        bool ok_refusing_zero, ok_allowing_zero;
    } cases[] = {
        {"0", false, true},   {"1", true, true},       {"65535", true, true},
        {"65536", false, false}, {"080", false, false}, {"", false, false},
        {"-1", false, false}, {"8080/", false, false},
    };
    for (const Case &c : cases) {
        uint16_t port = 7;
        EXPECT_EQ(parse_port(c.text, strlen(c.text), PORT_ZERO_REFUSED, &port), c.ok_refusing_zero)
            << c.text;
        EXPECT_EQ(parse_port(c.text, strlen(c.text), PORT_ZERO_ALLOWED, &port), c.ok_allowing_zero)
            << c.text;
    }
}

// parse_int32 accepts exactly what %d prints for the value, so each accepted case is printed back
// and compared; "-0", "-01" and "+1" are refused because %d never writes them.
TEST(Numbers, SignedValuesReadBackOnlyAsPrintfWritesThem)
{
    struct Case {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"-1", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"-0", false, 0},
        {"-", false, 0},
        {"--1", false, 0},
        {"-01", false, 0},
        {"+1", false, 0},
    };
    for (const Case &c : cases) {
        int32_t value = 0;
        EXPECT_EQ(parse_int32(c.text, strlen(c.text), &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            // 16 bytes hold the longest %d output, the 11 characters of "-2147483648", plus the
            // terminator.
            char written[16];
            snprintf(written, sizeof written, "%d", value);
            EXPECT_STREQ(written, c.text);
        }
    }
}
