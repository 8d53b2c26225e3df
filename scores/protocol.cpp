// The bytes of a score submission and of its answer. Everything here is plain
// text work with no I/O, so the game, the score server and their tests share it.
#include "scores/protocol.h"

#include <cstdio>
#include <cstring>

#include "common/numbers.h"

// The order here matches SaltedIndex. append_salted_values walks this table by index, with q at
// SALTED_Q last.
const SaltedKey salted_keys[SALTED_KEY_COUNT] = {
    {"s", "qelu7"},
    {"m", "wkrtp3nvb"},
    {"a", "plmoj4"},
    {"aa", "ytrwq9"},
    {"t", "2573ad"},
    {"v", "3c51209kqwmopz"},
    {"q", "hjk2wnmr7"},
};

namespace {

// The request salt is kept in two halves so it never sits in the binary as one
// string next to the request format.
const char request_salt_head[4] = {'v', '4', 'n', '8'};
const char request_salt_tail[4] = {'e', 'k', '2', 'q'};

// Keys after "l", in the order the game sends them.
const char *const trailing_keys[] = {
    "p", "s", "sh", "m", "mh", "a", "ah", "aa", "aah", "t", "th", "v", "vh", "q", "qh", "c",
};
// This must equal the number of entries in trailing_keys. locate_trailing_fields expects exactly
// this many '&' after the name.
constexpr int TRAILING_KEY_COUNT = 16;

// The length must be exactly 32. Uppercase hex digits are refused.
bool is_lower_hex_digest(const char *text, size_t length)
{
    if (length != MD5_HEX_CHARS)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char ch = text[i];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')))
            return false;
    }
    return true;
}

// text needs no terminator: exactly 32 bytes are taken from it.
void copy_digest(char out[MD5_HEX_CHARS + 1], const char *text)
{
    memcpy(out, text, MD5_HEX_CHARS);
    out[MD5_HEX_CHARS] = '\0';
}

}  // namespace

// The halves carry no terminator, so exactly 4 bytes are copied from each.
void request_salt(char out[REQUEST_SALT_CHARS + 1])
{
    memcpy(out, request_salt_head, 4);
    memcpy(out + 4, request_salt_tail, 4);
    out[REQUEST_SALT_CHARS] = '\0';
}

void request_clear(RequestText *request)
{
    request->text[0] = '\0';
    request->length = 0;
    request->overflowed = false;
}

// The test keeps one byte for the terminator, so length tops out at 2047. A refused append leaves
// the text unchanged, and the flag stays set until request_clear.
void request_append(RequestText *request, const char *text)
{
    size_t n = strlen(text);
    if (request->length + n >= sizeof request->text) {
        request->overflowed = true;
        return;
    }
    memcpy(request->text + request->length, text, n + 1);
    request->length += uint32_t(n);
}

// Twelve bytes hold "-2147483648" and its terminator.
void format_int32(int32_t value, char out[12])
{
    snprintf(out, 12, "%d", int(value));
}

int32_t remainder_term(int32_t value)
{
    // The sum wraps: value 100 gives 105 % 23 = 13, and value -10 gives -5 % 23 = -5.
    int32_t shifted = int32_t(uint32_t(value) + 5u);
    return shifted % 23;
}

int32_t field_weight(int32_t value)
{
    // Value 1000 gives 3016. The arithmetic is unsigned, so large values wrap instead of
    // overflowing.
    return int32_t(3u * uint32_t(value) + 16u);
}

void salted_digest(int32_t value, const char *salt, char out[MD5_HEX_CHARS + 1])
{
    char value_text[12], remainder_text[12];
    format_int32(value, value_text);
    format_int32(remainder_term(value), remainder_text);
    Md5Context ctx;
    uint8_t digest[MD5_DIGEST_BYTES];
    md5_init(&ctx);
    // For value 100 the bytes hashed are "100", then the salt, then "13", with no separators
    // between them.
    md5_update(&ctx, value_text, strlen(value_text));
    md5_update(&ctx, salt, strlen(salt));
    md5_update(&ctx, remainder_text, strlen(remainder_text));
    md5_final(&ctx, digest);
    md5_hex(digest, out, MD5_HEX_CHARS + 1);
}

void append_salted_field(RequestText *request, int32_t value, const char *key,
                         const char *salt, int32_t *total)
{
    char value_text[12], digest[MD5_HEX_CHARS + 1];
    format_int32(value, value_text);
    *total = int32_t(uint32_t(*total) + uint32_t(field_weight(value)));
    salted_digest(value, salt, digest);
    request_append(request, "&");
    request_append(request, key);
    request_append(request, "=");
    request_append(request, value_text);
    request_append(request, "&");
    request_append(request, key);
    request_append(request, "h=");
    request_append(request, digest);
}

void append_salted_values(RequestText *request, const int32_t values[SALTED_Q])
{
    // After the loop, total is 3 times the sum of the six values plus 96. It is sent as q.
    int32_t total = 0;
    for (int i = 0; i < SALTED_Q; ++i)
        append_salted_field(request, values[i], salted_keys[i].key, salted_keys[i].salt, &total);
    // The weight of q itself goes into a throwaway total.
    int32_t q_total = 0;  // q counts toward nothing
    append_salted_field(request, total, salted_keys[SALTED_Q].key, salted_keys[SALTED_Q].salt,
                        &q_total);
}

// length lets the caller sign only a prefix of the line. The salt is hashed after it but never
// sent.
void request_digest(const char *text, size_t length, char out[MD5_HEX_CHARS + 1])
{
    char salt[REQUEST_SALT_CHARS + 1];
    request_salt(salt);
    Md5Context ctx;
    uint8_t digest[MD5_DIGEST_BYTES];
    md5_init(&ctx);
    md5_update(&ctx, text, length);
    md5_update(&ctx, salt, REQUEST_SALT_CHARS);
    md5_final(&ctx, digest);
    md5_hex(digest, out, MD5_HEX_CHARS + 1);
}

namespace {

// Spaces travel as "+"; the form admits nothing else outside 0x21..0x7E,
// and anything that slipped through would break the request line.
void append_name(RequestText *request, const char *typed)
{
    char name[SCORE_NAME_MAX + 1];
    size_t n = 0;
    // Spaces become '+', other characters outside 0x21..0x7E are dropped, and dropped characters
    // do not count toward SCORE_NAME_MAX. For example, "a\tb c" becomes "ab+c".
    for (const char *p = typed; *p && n < SCORE_NAME_MAX; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == ' ')
            name[n++] = '+';
        else if (ch > 0x20 && ch < 0x7f)
            name[n++] = char(ch);
    }
    name[n] = '\0';
    request_append(request, name);
}

void append_password_digest(RequestText *request, const char *password)
{
    char password_digest[MD5_HEX_CHARS + 1];
    // Only the password's 32-digit digest goes on the wire.
    md5_hex_of(password, strlen(password), password_digest);
    request_append(request, password_digest);
}

// A name as the line carries it: 1 to 20 printable characters, "+" for a
// space, not all spaces.
RequestFault read_name(const char *text, size_t length, char out[SCORE_NAME_MAX + 1])
{
    if (length < 1 || length > SCORE_NAME_MAX)
        return FAULT_NAME;
    bool blank = true;
    for (size_t i = 0; i < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // A raw space passes here and still counts as blank.
        if (ch < 0x20 || ch > 0x7e)
            return FAULT_NAME;
        out[i] = ch == '+' ? ' ' : char(ch);
        if (out[i] != ' ')
            blank = false;
    }
    out[length] = '\0';
    return blank ? FAULT_NAME : FAULT_NONE;
}

}  // namespace

void build_score_request(RequestText *request, const char *host, const ScoreFields *fields)
{
    // The order below is the order the server reads: l, p, the salted pairs, q, then c.
    request_clear(request);

    // With a null host the line starts with "GET /score.php", and that is what the checksum signs.
    request_append(request, host ? "GET http://" : "GET ");
    request_append(request, host ? host : "");
    request_append(request, SCORE_PATH);
    request_append(request, "?l=");
    append_name(request, fields->name);
    request_append(request, "&p=");
    append_password_digest(request, fields->password);

    // This must follow salted_keys: s m a aa t v. The game version fills v.
    const int32_t values[SALTED_Q] = {fields->score,      fields->mode,    fields->counter_a,
                                      fields->counter_aa, fields->time_ms, GAME_VERSION};
    append_salted_values(request, values);

    request_append(request, "&c=");
    char digest[MD5_HEX_CHARS + 1];
    // The digest signs the text through "&c=". The server checks the same prefix, its length being
    // signed_length.
    request_digest(request->text, request->length, digest);
    request_append(request, digest);

    request_append(request, " \n HTTP/1.0\n ");
    request_append(request, host ? host : "");
    request_append(request, " \n\n");
}

bool parse_reply(const char *reply, size_t length, char *message, size_t capacity)
{
    // The reply is text: a zero byte ends it.
    const void *zero = memchr(reply, '\0', length);
    if (zero)
        length = size_t(static_cast<const char *>(zero) - reply);

    // The terminator of REPLY_MARKER is not part of the text searched for.
    const size_t marker_length = sizeof REPLY_MARKER - 1;
    const char *at = nullptr;
    for (size_t i = 0; i + marker_length <= length; ++i) {
        if (memcmp(reply + i, REPLY_MARKER, marker_length) == 0) {
            at = reply + i;
            break;
        }
    }
    const char *end = reply + length;
    auto delimiter = [](char ch) { return ch == '\'' || ch == '*'; };
    if (at) {
        // Everything up to the first ' or * counts as the marker token. Then the run of delimiters
        // after it is skipped.
        while (at < end && !delimiter(*at))  // the marker token
            ++at;
        while (at < end && delimiter(*at))
            ++at;
    }
    // A reply with a marker but no text after its delimiters is treated as invalid.
    if (!at || at == end) {
        snprintf(message, capacity, "%s", INVALID_REPLY_MESSAGE);
        return false;
    }
    size_t n = 0;
    // For example, "x[!data'Score accepted*" yields "Score accepted". Copying stops at the next
    // delimiter or when capacity - 1 bytes have been copied.
    for (; at < end && !delimiter(*at) && n + 1 < capacity; ++at) {
        unsigned char ch = static_cast<unsigned char>(*at);
        message[n++] = (ch < 0x20 || ch == 0x7f) ? ' ' : char(ch);
    }
    if (capacity > 0)
        message[n] = '\0';
    return true;
}

size_t format_reply(const char *message, char *out, size_t capacity)
{
    if (capacity == 0)
        return 0;
    size_t n = 0;
    auto put = [&](char ch) {
        if (n + 1 < capacity)
            out[n++] = ch;
    };
    // The opening is "[!data'". Its quote is the delimiter that parse_reply skips.
    for (const char *p = "[!data'"; *p; ++p)
        put(*p);
    for (const char *p = message; *p; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        // Delimiters and control characters become spaces, so "it's" is sent as "it s".
        if (ch == '\'' || ch == '*' || ch < 0x20 || ch == 0x7f)
            put(' ');
        else
            put(char(ch));
    }
    // The closing delimiter always fits: drop a message byte if need be.
    if (n + 1 >= capacity && n > 0)
        --n;
    out[n++] = '*';
    out[n] = '\0';
    // The returned count includes the '*' but not the terminator.
    return n;
}

namespace {

// Where the sixteen fields after the name stand: each value's start and end.
struct TrailingFields {
    size_t name_end;
    // start is the offset just past "key=", and stop is the next '&' or the end of the line.
    size_t start[TRAILING_KEY_COUNT], stop[TRAILING_KEY_COUNT];
};

// Names may hold '&' and '=' as typed, but no other value can, so the fields
// after the name are found by counting '&' from the end. Every key must be in
// its place before any value is looked at.
bool locate_trailing_fields(const char *line, size_t length, size_t query_start, TrailingFields *f)
{
    size_t amp[TRAILING_KEY_COUNT];
    int found = 0;
    // Only the last 16 '&' are taken. Any '&' further left stays inside the name.
    for (size_t i = length; i > query_start && found < TRAILING_KEY_COUNT; --i) {
        if (line[i - 1] == '&')
            amp[TRAILING_KEY_COUNT - 1 - found++] = i - 1;
    }
    if (found < TRAILING_KEY_COUNT)
        return false;
    for (int k = 0; k < TRAILING_KEY_COUNT; ++k) {
        size_t start = amp[k] + 1;
        // The last field, c, runs to the end of the line.
        size_t stop = k + 1 < TRAILING_KEY_COUNT ? amp[k + 1] : length;
        size_t key_length = strlen(trailing_keys[k]);
        // Matching both the key and the '=' after it keeps "s" from matching a field keyed "sh".
        if (stop - start < key_length + 1 ||
            memcmp(line + start, trailing_keys[k], key_length) != 0 ||
            line[start + key_length] != '=')
            return false;
        f->start[k] = start + key_length + 1;
        f->stop[k] = stop;
    }
    // The first of the 16 '&' ends the name field.
    f->name_end = amp[0];
    return true;
}

// The digests and numbers; the first fault found is the one reported, but
// every field is read.
RequestFault read_trailing_values(const char *line, const TrailingFields &f, ScoreSubmission *out)
{
    RequestFault fault = FAULT_NONE;
    for (int k = 0; k < TRAILING_KEY_COUNT; ++k) {
        const char *value = line + f.start[k];
        size_t value_length = f.stop[k] - f.start[k];
        // Even k holds digests: p at 0, each keyh after its value, and c at 15. Odd k holds
        // values, stored at (k - 1) / 2, so s lands in 0 and q in 6.
        bool is_digest = k == 0 || k == TRAILING_KEY_COUNT - 1 || k % 2 == 0;  // p, xh, c
        if (is_digest) {
            if (!is_lower_hex_digest(value, value_length)) {
                if (fault == FAULT_NONE)
                    fault = FAULT_DIGEST_FORM;
                continue;
            }
            if (k == 0)
                copy_digest(out->password_digest, value);
            else if (k == TRAILING_KEY_COUNT - 1) {
                copy_digest(out->request_digest, value);
                // signed_length is the offset just past "&c=", the prefix that request_digest
                // signed.
                out->signed_length = f.start[k];
            } else
                copy_digest(out->digests[(k - 2) / 2], value);
        } else if (!parse_int32(value, value_length, &out->values[(k - 1) / 2])) {
            if (fault == FAULT_NONE)
                fault = FAULT_NUMBER;
        }
    }
    return fault;
}

}  // namespace

RequestFault read_score_query(const char *line, size_t length, size_t query_start,
                              ScoreSubmission *out)
{
    // Zeroing first means that fields not reached before a fault read as zero.
    memset(out, 0, sizeof *out);
    TrailingFields fields;
    if (query_start > length || !locate_trailing_fields(line, length, query_start, &fields))
        return FAULT_SHAPE;
    const char *name = line + query_start;
    size_t name_field = fields.name_end - query_start;
    // The name field must begin with "l=". It may be empty after that, and read_name then refuses
    // it.
    if (name_field < 2 || name[0] != 'l' || name[1] != '=')
        return FAULT_SHAPE;
    if (read_name(name + 2, name_field - 2, out->name) != FAULT_NONE)
        return FAULT_NAME;
    // Faults in the name come before faults in the other fields. The rest are reported by
    // read_trailing_values.
    return read_trailing_values(line, fields, out);
}

void build_replay_request(RequestText *request, const char *host, const char *name,
                          const char *password, size_t body_bytes)
{
    request_clear(request);
    request_append(request, "POST ");
    request_append(request, REPLAY_PATH);
    request_append(request, "?p=");
    append_password_digest(request, password);
    // The name goes last: it may hold '&' and '=' as typed.
    request_append(request, "&l=");
    append_name(request, name);
    request_append(request, " HTTP/1.0\r\nHost: ");
    request_append(request, host);
    request_append(request, "\r\nContent-Type: application/octet-stream\r\nContent-Length: ");
    char length[24];
    // The body length goes in as plain decimal text.
    snprintf(length, sizeof length, "%zu", body_bytes);
    request_append(request, length);
    request_append(request, "\r\n\r\n");
}

RequestFault read_replay_query(const char *line, size_t length, size_t query_start,
                               ReplayQuery *out)
{
    memset(out, 0, sizeof *out);
    // The layout is "p=", 32 digest digits, then "&l=". With query_start 20, the digest spans
    // 22..53, "&l=" spans 54..56, and the name starts at 57.
    const size_t digest_end = query_start + 2 + MD5_HEX_CHARS;
    if (query_start > length || length < digest_end + 3 ||
        memcmp(line + query_start, "p=", 2) != 0 || memcmp(line + digest_end, "&l=", 3) != 0)
        return FAULT_SHAPE;
    if (!is_lower_hex_digest(line + query_start + 2, MD5_HEX_CHARS))
        return FAULT_DIGEST_FORM;
    copy_digest(out->password_digest, line + query_start + 2);
    // Everything after "&l=" is the name, so '&' and '=' typed in a name survive.
    return read_name(line + digest_end + 3, length - digest_end - 3, out->name);
}
