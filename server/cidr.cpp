// CIDR lists for the addresses allowed to read the metrics.
#include "server/cidr.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/numbers.h"

namespace {

// An address's family and bytes; a v4-mapped IPv6 address becomes IPv4.
bool read_address(const std::string &text, Network *out)
{
    // inet_pton fills only the first four bytes for IPv4, and the rest keep their default zeros.
    if (inet_pton(AF_INET, text.c_str(), out->bytes) == 1) {
        out->family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), out->bytes) != 1)
        return false;
    out->family = AF_INET6;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(out->bytes, mapped, sizeof mapped) == 0) {
        memmove(out->bytes, out->bytes + 12, 4);
        memset(out->bytes + 4, 0, 12);
        out->family = AF_INET;
    }
    return true;
}

bool parse_one(const std::string &text, Network *out)
{
    size_t slash = text.find('/');
    if (!read_address(text.substr(0, slash), out))
        return false;
    // The prefix defaults to the full width, so a part with no slash matches only its own address.
    int bits = out->family == AF_INET ? 32 : 128;
    out->prefix = bits;
    if (slash == std::string::npos)
        return true;
    uint32_t prefix;
    if (!parse_decimal(text.c_str() + slash + 1, uint32_t(bits), &prefix))
        return false;
    out->prefix = int(prefix);
    return true;
}

bool matches(const Network &network, const Network &address)
{
    if (network.family != address.family)
        return false;
    // For example, /20 gives whole=2 and rest=4: two bytes must be equal, then mask 0xf0 compares
    // the top four bits of the third byte. When rest is 0 the short-circuit skips bytes[whole],
    // which for /128 would be bytes[16].
    int whole = network.prefix / 8, rest = network.prefix % 8;
    if (memcmp(network.bytes, address.bytes, size_t(whole)) != 0)
        return false;
    unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return rest == 0 || (network.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

}  // namespace

bool parse_networks(const std::string &text, std::vector<Network> *out, std::string *bad)
{
    // The list is built locally, so *out is left unchanged when any part fails.
    std::vector<Network> networks;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Network network;
        if (!parse_one(part, &network)) {
            *bad = part;
            return false;
        }
        networks.push_back(network);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    *out = networks;
    return true;
}

bool in_networks(const std::vector<Network> &networks, const std::string &address)
{
    // An address that cannot be read matches no network.
    Network a;
    if (!read_address(address, &a))
        return false;
    for (const Network &n : networks)
        if (matches(n, a))
            return true;
    return false;
}
