// Networks written as CIDR (192.0.2.0/24, 2001:db8::/32, or a bare address
// for itself alone), and whether a client address lies in one of them.
#pragma once

#include <string>
#include <vector>

struct Network {
    unsigned char bytes[16] = {};
    int family = 0;     // AF_INET or AF_INET6
    int prefix = 0;     // leading bits that must match
};

// Reads "CIDR[,CIDR...]"; false with the part it could not read in *bad.
bool parse_networks(const std::string &text, std::vector<Network> *out, std::string *bad);
// An IPv4 address written as IPv6 (::ffff:192.0.2.1, as a dual-stack
// listener sees one) counts as the IPv4 address it carries.
bool in_networks(const std::vector<Network> &networks, const std::string &address);
