// The PROXY protocol (version 1, text) header a TCP balancer such as HAProxy
// ("send-proxy") puts before the client's own bytes, so that a server behind
// it still sees each player's address for its rate limits and its records.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t PROXY_HEADER_LIMIT = 107;  // the protocol's own bound, line end included

enum ProxyHeader {
    PROXY_NEED_MORE,  // no complete header yet
    PROXY_TAKEN,      // header removed from the buffer; address set unless UNKNOWN
    PROXY_INVALID,    // not a version 1 header: the connection is not from the balancer
};

// Looks for the header at the start of data[0..*length); when complete, moves
// the bytes after it to the front and shortens *length.
ProxyHeader take_proxy_header(char *data, size_t *length, std::string *address);
