// Reading whole numbers from text: counts and ports from the command line, a
// balancer's PROXY header and query strings, and the signed values of a score
// request. One spelling per value: digits only, no sign, space or leading
// zero, so a checked value cannot be dressed up to slip past its check.
#pragma once

#include <cstddef>
#include <cstdint>

// True with *out when text[0..length) is a decimal from 0 to max.
bool parse_decimal(const char *text, size_t length, uint32_t max, uint32_t *out);
// The same for a zero-terminated text.
bool parse_decimal(const char *text, uint32_t max, uint32_t *out);

// A TCP port is 1 to 65535. Where 0 means something (a listener asking the
// system for a free port, a balancer that does not know the client's), the
// caller allows it.
enum PortZero { PORT_ZERO_REFUSED, PORT_ZERO_ALLOWED };
bool parse_port(const char *text, size_t length, PortZero zero, uint16_t *out);

// A signed 32-bit decimal: the digits above after an optional minus, never
// "-0", so each value has exactly the spelling printf's %d gives it.
bool parse_int32(const char *text, size_t length, int32_t *out);
