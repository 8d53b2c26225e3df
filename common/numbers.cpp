// The one rule for reading decimals, shared by the game, the score server and
// the score request format.
#include "common/numbers.h"

#include <cstring>

bool parse_decimal(const char *text, size_t length, uint32_t max, uint32_t *out)
{
    // Ten digits hold any uint32_t; more can only be a leading zero or too big.
    if (!text || length == 0 || length > 10 || (length > 1 && text[0] == '0'))
        return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + uint64_t(text[i] - '0');
    }
    if (value > max)
        return false;
    *out = uint32_t(value);
    return true;
}

bool parse_decimal(const char *text, uint32_t max, uint32_t *out)
{
    return text && parse_decimal(text, strlen(text), max, out);
}

bool parse_port(const char *text, size_t length, PortZero zero, uint16_t *out)
{
    uint32_t value;
    if (!parse_decimal(text, length, 65535, &value))
        return false;
    if (value == 0 && zero != PORT_ZERO_ALLOWED)
        return false;
    *out = uint16_t(value);
    return true;
}

bool parse_int32(const char *text, size_t length, int32_t *out)
{
    const bool negative = length > 0 && text[0] == '-';
    const size_t skip = negative ? 1 : 0;
    uint32_t magnitude;
    if (!parse_decimal(text + skip, length - skip, negative ? 2147483648u : 2147483647u, &magnitude))
        return false;
    if (negative && magnitude == 0)
        return false;
    *out = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}
