// The request text the game sends and the reply it reads, checked against
// texts assembled here by hand, plus the server-side reading of a request.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "scores/protocol.h"

namespace {

// Hex digest helper used to assemble expected request text by hand.
std::string md5s(const std::string &text)
{
    char out[MD5_HEX_CHARS + 1];
    md5_hex_of(text.data(), text.size(), out);
    return out;
}

// Looks up the salt paired with a key in salted_keys; an unknown key gives "?", so text built from
// it simply fails to match.
std::string salt_of(const char *key)
{
    for (const SaltedKey &k : salted_keys)
        if (strcmp(k.key, key) == 0)
            return k.salt;
    return "?";
}

// One salted field written out the long way.
std::string field(const char *key, long long v)
{
    // r uses C++ truncating division, so it can be negative: -30 gives -25 % 23 = -2.
    int32_t value = int32_t(v);
    long long r = ((long long)value + 5) % 23;
    std::string V = std::to_string(value);
    // For 1234 with key s, r is 1239 % 23 = 20 and the digest covers "1234", then the salt, then
    // "20".
    return std::string("&") + key + "=" + V + "&" + key + "h=" +
           md5s(V + salt_of(key) + std::to_string(r));
}

// The struct is zeroed first, so any bytes strncpy does not write, padding included, are zero.
ScoreFields fields_of(const char *name, const char *password, int32_t score, int32_t mode,
                      int32_t a, int32_t aa, int32_t time_ms)
{
    ScoreFields f;
    memset(&f, 0, sizeof f);
    strncpy(f.name, name, SCORE_NAME_MAX);
    strncpy(f.password, password, SCORE_NAME_MAX);
    f.score = score;
    f.mode = mode;
    f.counter_a = a;
    f.counter_aa = aa;
    f.time_ms = time_ms;
    return f;
}

// strlen matching length shows the text holds no zero byte before its recorded end.
std::string build(const ScoreFields &f, const char *host = "scores.example:8080")
{
    RequestText request;
    build_score_request(&request, host, &f);
    EXPECT_FALSE(request.overflowed);
    EXPECT_EQ(strlen(request.text), request.length);
    return std::string(request.text, request.length);
}

// salted_keys must list the keys in this order; the '#' prefill would expose a missing terminator
// after the REQUEST_SALT_CHARS lowercase letters and digits.
TEST(Protocol, SaltsAndRequestSalt)
{
    const char *expected[][2] = {{"s", "qelu7"},  {"m", "wkrtp3nvb"},      {"a", "plmoj4"},
                                 {"aa", "ytrwq9"}, {"t", "2573ad"},        {"v", "3c51209kqwmopz"},
                                 {"q", "hjk2wnmr7"}};
    for (int i = 0; i < SALTED_KEY_COUNT; ++i) {
        EXPECT_STREQ(salted_keys[i].key, expected[i][0]);
        EXPECT_STREQ(salted_keys[i].salt, expected[i][1]);
    }
    char salt[REQUEST_SALT_CHARS + 1];
    memset(salt, '#', sizeof salt);
    request_salt(salt);
    ASSERT_EQ(strlen(salt), size_t(REQUEST_SALT_CHARS));
    for (char ch : std::string(salt))
        EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z')) << salt;
}

// remainder_term is (v + 5) % 23 in 32 bits with truncating division: 18 gives 23 % 23 = 0, -6
// gives -1 % 23 = -1 and 1234 gives 1239 % 23 = 20.
TEST(Protocol, RemainderTermTruncatesAndWraps)
{
    struct Case {
        int32_t value, remainder;
    };
    const Case cases[] = {
        {18, 0}, {1234, 20}, {0, 5}, {-5, 0}, {-6, -1}, {-30, -2},
        // v + 5 wraps: INT32_MAX + 5 is -2147483644 = -93368854 * 23 - 2.
        {INT32_MAX, -2},
        // -2147483643 = -93368854 * 23 - 1.
        {INT32_MIN, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(remainder_term(c.value), c.remainder) << c.value;
}

// Each call appends the field and adds 3v + 16 to the running total: 1234 adds 3718 and -7 adds
// -5.
TEST(Protocol, SaltedFieldTextAndRunningTotal)
{
    RequestText request;
    request_clear(&request);
    int32_t total = 0;
    append_salted_field(&request, 1234, "s", "qelu7", &total);
    EXPECT_EQ(std::string(request.text), "&s=1234&sh=" + md5s("1234qelu720"));
    EXPECT_EQ(total, 3 * 1234 + 16);

    append_salted_field(&request, -7, "t", "2573ad", &total);
    EXPECT_NE(std::string(request.text).find("&t=-7&th=" + md5s("-72573ad-2")), std::string::npos);
    EXPECT_EQ(total, 3 * 1234 + 16 + 3 * -7 + 16);

    // 3 v + 16 wraps in 32 bits, and so does the sum.
    total = INT32_MAX;
    append_salted_field(&request, 0x40000000, "a", "plmoj4", &total);
    EXPECT_EQ(total, int32_t(uint32_t(INT32_MAX) + 3u * 0x40000000u + 16u));
}

TEST(Protocol, WholeRequestMatchesHandAssembledText)
{
    // q here is 3 * (1000 + 2 + 3 + 1 + 60000 + 100) + 6 * 16 = 183414, the running total of the
    // six salted fields before it.
    ScoreFields f = fields_of("John Smith", "secret", 1000, 2, 3, 1, 60000);
    std::string request = build(f, "scores.example:8080");

    std::string expected = "GET http://scores.example:8080/score.php?l=John+Smith&p=" + md5s("secret") +
                           field("s", 1000) + field("m", 2) + field("a", 3) + field("aa", 1) +
                           field("t", 60000) + field("v", 100) + field("q", 183414) + "&c=";
    // The c digest covers all the text through "&c=" followed by the request salt, so a change
    // anywhere earlier changes it.
    expected += md5s(expected + [] {
        char s[REQUEST_SALT_CHARS + 1];
        request_salt(s);
        return std::string(s);
    }());
    expected += " \n HTTP/1.0\n scores.example:8080 \n\n";
    EXPECT_EQ(request, expected);
}

// Spaces become '+' and other characters, '&' and '=' included, go out as they are; the password
// travels only as its MD5, so an empty one sends the digest of the empty string.
TEST(Protocol, NameAndPasswordEncoding)
{
    struct Case {
        const char *name, *password, *sent_name, *sent_password;
    };
    const Case cases[] = {
        {"John Smith", "x", "l=John+Smith&", nullptr},
        {"a&b=c", "x", "l=a&b=c&p=", nullptr},  // sent as typed
        {" lead trail ", "x", "l=+lead+trail+&", nullptr},
        {"Bob", "", nullptr, "&p=d41d8cd98f00b204e9800998ecf8427e&"},
    };
    for (const Case &c : cases) {
        std::string request = build(fields_of(c.name, c.password, 10, 0, 0, 0, 5));
        if (c.sent_name) {
            EXPECT_NE(request.find(c.sent_name), std::string::npos) << request;
        }
        if (c.sent_password) {
            EXPECT_NE(request.find(c.sent_password), std::string::npos) << request;
        }
    }
}

// Everything before the trailer is one line with no CR or LF, so the only four line feeds belong
// to the trailer.
TEST(Protocol, OnlyTheTrailerHasLineFeeds)
{
    std::string request = build(fields_of("Ann", "pw", 4500, 0, 0, 2, 31000), "localhost");
    size_t first = request.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(request.find('\r'), std::string::npos);
    // first - 1 takes in the space just before the first line feed.
    EXPECT_EQ(request.substr(first - 1), " \n HTTP/1.0\n localhost \n\n");
    size_t feeds = 0;
    for (char ch : request)
        feeds += ch == '\n';
    EXPECT_EQ(feeds, 4u);
}

// As the cases show, parse_reply uses the first "[!data" marker, skips to the first ' or * after
// it and past any run of them, and copies up to the next one or the end; CR and LF become spaces,
// and an empty message or one holding a zero byte counts as not found.
TEST(Protocol, ReplyParsing)
{
    struct Case {
        std::string reply;
        bool found;
        std::string message;
        size_t capacity = 64;  // of the caller's message buffer
    };
    const Case cases[] = {
        {"[!data'Thanks*", true, "Thanks"},
        {"[!data'''**'Thanks*", true, "Thanks"},
        {"[!data*Thanks'more", true, "Thanks"},
        {"HTTP/1.0 200 OK\r\nX: y\r\n\r\n[!data'Rank 3 of 40*\n", true, "Rank 3 of 40"},
        {"[!dataXYZ'Hello", true, "Hello"},  // the marker token runs to a delimiter
        {"junk [!data'one*[!data'two*", true, "one"},
        {"[!data'line\r\nbreak*", true, "line  break"},
        {"[!data", false, INVALID_REPLY_MESSAGE},
        {"[!data'''***", false, INVALID_REPLY_MESSAGE},
        {"<html>404 Not Found</html>", false, INVALID_REPLY_MESSAGE},
        {"", false, INVALID_REPLY_MESSAGE},
        {std::string("[!data'\0Hidden*", 15), false, INVALID_REPLY_MESSAGE},
        {"[!dat'Thanks*", false, INVALID_REPLY_MESSAGE},
        // A long message is cut to the caller's buffer, terminator included.
        {"[!data'" + std::string(500, 'x') + "*", true, std::string(211, 'x'), 212},
        {"[!data'abcdef*", true, "abc", 4},
    };
    for (const Case &c : cases) {
        // The buffer is one longer than the capacity and prefilled with '#', so its last slot
        // detects a write past the capacity.
        std::vector<char> message(c.capacity + 1, '#');
        EXPECT_EQ(parse_reply(c.reply.data(), c.reply.size(), message.data(), c.capacity), c.found)
            << c.reply;
        // On failure the buffer holds INVALID_REPLY_MESSAGE, so the caller always has text to
        // show.
        EXPECT_EQ(std::string(message.data()), c.message) << c.reply;
        EXPECT_EQ(message[c.capacity], '#') << c.reply << ": wrote past the buffer";
    }
}

TEST(Protocol, FormattedReplyReadsBack)
{
    char out[64], back[64];
    // format_reply turns each ' and * of the message into a space so the text cannot end the
    // message early, and closes with '*'.
    size_t n = format_reply("It's *done*", out, sizeof out);
    EXPECT_EQ(std::string(out, n), "[!data'It s  done *");
    ASSERT_TRUE(parse_reply(out, n, back, sizeof back));
    EXPECT_STREQ(back, "It s  done ");

    // A reply that does not fit still ends with its delimiter.
    n = format_reply("a long message", out, 12);
    EXPECT_EQ(std::string(out, n), "[!data'a l*");
}

// ---------------------------------------------------------------------------
// The server's reading of a request line.

std::string line_of(const std::string &request)
{
    // The search starts at 4, past "GET ", so it stops at the space after the URL.
    return request.substr(0, request.find(' ', 4));
}

// The query starts just past '?', or at the line's end when there is none, so a line without a
// query reads as empty.
RequestFault read(const std::string &line, ScoreSubmission *out)
{
    size_t q = line.find('?');
    return read_score_query(line.data(), line.size(), q == std::string::npos ? line.size() : q + 1,
                            out);
}

// The server must recover each name whole, even one holding '&' or text shaped like another key,
// along with every value and digest and the signed span.
TEST(Protocol, ServerReadsBackWhatTheGameSends)
{
    const char *names[] = {"John Smith", "a&b=c", "x&p=1&c=2", "~!@#$%^()_", "12345678901234567890"};
    for (const char *name : names) {
        ScoreFields f = fields_of(name, "pw", 4200, 2, 10, 4, 98765);
        std::string line = line_of(build(f));
        ScoreSubmission got;
        ASSERT_EQ(read(line, &got), FAULT_NONE) << line;
        EXPECT_STREQ(got.name, name);
        EXPECT_EQ(std::string(got.password_digest), md5s("pw"));
        // q is the running total from append_salted_field: 3 times the sum of the six values
        // before it, plus 16 for each of them.
        const int32_t q = 3 * (4200 + 2 + 10 + 4 + 98765 + GAME_VERSION) + 6 * 16;
        const int32_t values[SALTED_KEY_COUNT] = {4200, 2, 10, 4, 98765, GAME_VERSION, q};
        for (int i = 0; i < SALTED_KEY_COUNT; ++i) {
            EXPECT_EQ(got.values[i], values[i]) << salted_keys[i].key;
            char digest[MD5_HEX_CHARS + 1];
            salted_digest(values[i], salted_keys[i].salt, digest);
            EXPECT_STREQ(got.digests[i], digest) << salted_keys[i].key;
        }
        // signed_length ends just after "&c=", the span the request digest covers.
        EXPECT_EQ(line.substr(got.signed_length - 3, 3), "&c=");
        char c[MD5_HEX_CHARS + 1];
        request_digest(line.data(), got.signed_length, c);
        EXPECT_STREQ(got.request_digest, c);
    }
}

// Each case changes one part of a valid line; the fault tells which check caught it: shape for
// keys, number for spellings parse_int32 refuses, digest form for upper-case or short hex, name
// for empty, blank, over-long or non-printable names.
TEST(Protocol, ServerRefusesMalformedQueries)
{
    const std::string good = line_of(build(fields_of("Ann", "pw", 1000, 2, 2, 1, 5000)));
    // replace flags a from that is missing, so a case cannot quietly run on the unchanged good
    // line.
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string line = good;
        size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? line : line.replace(at, from.size(), to);
    };
    // The aa field and its digest sit between these two offsets, so cutting between them drops
    // just that field.
    size_t aa = good.find("&aa="), t = good.find("&t=");
    std::string c_field = good.substr(good.find("&c="));
    // The 32 hex characters of the s field's digest.
    std::string sh = good.substr(good.find("&sh=") + 4, 32);
    std::string upper = sh;
    for (char &ch : upper)
        ch = char(toupper(ch));

    struct Case {
        const char *what;
        std::string line;
        RequestFault fault;
    };
    const Case cases[] = {
        {"trailing key", good + "&x=1", FAULT_SHAPE},
        {"duplicate c", good + c_field, FAULT_SHAPE},
        {"missing aa", good.substr(0, aa) + good.substr(t), FAULT_SHAPE},
        {"no l key", replace("?l=Ann", "?n=Ann"), FAULT_SHAPE},
        {"no query", "GET /score.php", FAULT_SHAPE},
        {"key renamed", replace("&mh=", "&mx="), FAULT_SHAPE},
        {"leading zero", replace("&s=1000", "&s=01000"), FAULT_NUMBER},
        {"plus sign", replace("&s=1000", "&s=+1000"), FAULT_NUMBER},
        {"minus zero", replace("&m=2", "&m=-0"), FAULT_NUMBER},
        {"too large", replace("&s=1000", "&s=2147483648"), FAULT_NUMBER},
        {"empty value", replace("&s=1000", "&s="), FAULT_NUMBER},
        {"letters", replace("&s=1000", "&s=1e3"), FAULT_NUMBER},
        {"upper-case digest", replace(sh, upper), FAULT_DIGEST_FORM},
        {"short digest", replace(sh, sh.substr(1)), FAULT_DIGEST_FORM},
        {"empty name", replace("?l=Ann", "?l="), FAULT_NAME},
        {"blank name", replace("?l=Ann", "?l=+++"), FAULT_NAME},
        {"21 characters", replace("?l=Ann", "?l=" + std::string(21, 'n')), FAULT_NAME},
        {"control character", replace("?l=Ann", "?l=A\x01n"), FAULT_NAME},
        {"high byte", replace("?l=Ann", "?l=A\xe9n"), FAULT_NAME},
    };
    ScoreSubmission out;
    for (const Case &c : cases)
        EXPECT_EQ(read(c.line, &out), c.fault) << c.what << ": " << c.line;
}

}  // namespace

// The replay request names the player as the score request does; the server
// reads the name back whatever it holds, and refuses a line of another shape.
TEST(Protocol, ReplayRequestLineReadsBack)
{
    // Checks that the headers carry the host and the body length 1234, then keeps only the request
    // line before " HTTP/1.0".
    auto line_of_replay = [](const char *name, const char *password) {
        RequestText head;
        build_replay_request(&head, "example.org:8080", name, password, 1234);
        std::string text(head.text, head.length);
        EXPECT_NE(text.find(" HTTP/1.0\r\nHost: example.org:8080\r\n"), std::string::npos) << text;
        // "Content-Length: 1234\r\n\r\n" is exactly 24 characters.
        EXPECT_EQ(text.substr(text.size() - 24), "Content-Length: 1234\r\n\r\n") << text;
        return text.substr(0, text.find(" HTTP/1.0"));
    };
    // The query begins just past this fixed prefix.
    const size_t query = strlen("POST /replay.php?");
    for (const char *name : {"John Smith", "a&b=c", "x&l=1&p=2", "~!@#$%^()_", "12345678901234567890"}) {
        std::string line = line_of_replay(name, "pw");
        ReplayQuery got;
        ASSERT_EQ(read_replay_query(line.data(), line.size(), query, &got), FAULT_NONE) << line;
        EXPECT_STREQ(got.name, name);
        EXPECT_EQ(std::string(got.password_digest), md5s("pw"));
    }
    const std::string good = line_of_replay("Ann", "pw");
    const std::string digest = md5s("pw");
    struct Case {
        std::string line;
        RequestFault fault;
    };
    // The replay query must be p then l: reversed order, a missing l or a 31-character digest is
    // FAULT_SHAPE, while 32 characters that are not lower-case hex is FAULT_DIGEST_FORM.
    const Case cases[] = {
        {"POST /replay.php?l=Ann&p=" + digest, FAULT_SHAPE},
        {"POST /replay.php?p=" + digest, FAULT_SHAPE},
        {"POST /replay.php?p=" + digest.substr(1) + "&l=Ann", FAULT_SHAPE},
        {"POST /replay.php?", FAULT_SHAPE},
        {"POST /replay.php?p=" + std::string(32, 'Z') + "&l=Ann", FAULT_DIGEST_FORM},
        {"POST /replay.php?p=" + digest + "&l=", FAULT_NAME},
        {"POST /replay.php?p=" + digest + "&l=+++", FAULT_NAME},
        {"POST /replay.php?p=" + digest + "&l=" + std::string(21, 'n'), FAULT_NAME},
        {"POST /replay.php?p=" + digest + "&l=A\x01n", FAULT_NAME},
    };
    for (const Case &c : cases) {
        ReplayQuery got;
        EXPECT_EQ(read_replay_query(c.line.data(), c.line.size(), query, &got), c.fault) << c.line;
    }
}
