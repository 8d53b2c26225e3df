// PROXY protocol v1: "PROXY TCP4|TCP6 SRC DST SPORT DPORT\r\n" or
// "PROXY UNKNOWN ...\r\n". Strict, as the header comes from a balancer the
// operator set up; anything else means a client reached the server directly.
#include "server/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/numbers.h"

namespace {

bool valid_port(const std::string &text)
{
    uint16_t port;
    return parse_port(text.data(), text.size(), PORT_ZERO_ALLOWED, &port);
}

// The address in the form the server writes for direct clients.
bool canonical_address(const std::string &family, const std::string &text, std::string *out)
{
    int af = family == "TCP4" ? AF_INET : AF_INET6;
    unsigned char raw[16];
    char shown[INET6_ADDRSTRLEN];
    if (inet_pton(af, text.c_str(), raw) != 1 || !inet_ntop(af, raw, shown, sizeof shown))
        return false;
    *out = shown;
    return true;
}

}  // namespace

ProxyHeader take_proxy_header(char *data, size_t *length, std::string *address)
{
    const char prefix[] = "PROXY ";
    size_t n = std::min(*length, sizeof prefix - 1);
    if (memcmp(data, prefix, n) != 0)
        return PROXY_INVALID;
    size_t scan = std::min(*length, PROXY_HEADER_LIMIT);
    const char *end = static_cast<const char *>(memchr(data, '\n', scan));
    if (!end)
        return *length >= PROXY_HEADER_LIMIT ? PROXY_INVALID : PROXY_NEED_MORE;
    size_t line = size_t(end - data);
    if (line == 0 || data[line - 1] != '\r')
        return PROXY_INVALID;
    std::string header(data, line - 1);
    for (char ch : header)
        if (ch < 0x20 || ch > 0x7e)
            return PROXY_INVALID;
    std::vector<std::string> words;
    std::istringstream in(header);
    for (std::string word; in >> word;)
        words.push_back(word);
    std::string source, destination;
    if (words.size() >= 2 && words[1] == "UNKNOWN") {
        source.clear();
    } else if (words.size() != 6 || (words[1] != "TCP4" && words[1] != "TCP6") ||
               !canonical_address(words[1], words[2], &source) ||
               !canonical_address(words[1], words[3], &destination) || !valid_port(words[4]) ||
               !valid_port(words[5])) {
        return PROXY_INVALID;
    }
    if (!source.empty())
        *address = source;
    size_t taken = line + 1;
    memmove(data, data + taken, *length - taken);
    *length -= taken;
    return PROXY_TAKEN;
}
