// Host values from the command line or the environment: what is accepted,
// how it splits, and the reason given for what is not.
#include <gtest/gtest.h>

#include <string>

#include "scores/score_host.h"

// A value without a colon takes port 80; after a colon the rest must be a port from 1 to 65535.
TEST(ScoreHost, GoodValuesSplitIntoHostAndPort)
{
    struct Case {
        const char *text, *host;
        uint16_t port;
    } cases[] = {
        {"scores.example.org", "scores.example.org", 80},
        {"localhost:8080", "localhost", 8080},
        {"127.0.0.1:41234", "127.0.0.1", 41234},
        {"my-host:1", "my-host", 1},
        {"h:65535", "h", 65535},
    };
    for (const Case &c : cases) {
        ScoreHostParts parts;
        char why[128] = "";
        ASSERT_TRUE(parse_score_host(c.text, &parts, why, sizeof why)) << c.text << ": " << why;
        EXPECT_STREQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port) << c.text;
    }
}

// Every refusal must also write a non-empty reason into why.
TEST(ScoreHost, BadValuesAreRefusedWithAReason)
{
    // One character longer than SCORE_HOST_MAX allows.
    const std::string too_long(SCORE_HOST_MAX + 1, 'a');
    const char *cases[] = {
        "", ":", ":8080", "host:", "host:0", "host:99999", "host:65536", "host:80x",
        "host:-1", "host:080", "my host", "host/path", "host:80/", "http://host", "a\"b", too_long.c_str(),
    };
    for (const char *text : cases) {
        ScoreHostParts parts;
        char why[128] = "";
        EXPECT_FALSE(parse_score_host(text, &parts, why, sizeof why)) << "[" << text << "]";
        EXPECT_STRNE(why, "") << "[" << text << "]";
    }
}

// A refused value leaves score_host as it was; an accepted one replaces it, and the test then puts
// the old pointer back so later tests see the host they expect.
TEST(ScoreHost, OnlyAGoodChoiceReplacesTheHostInUse)
{
    const char *before = score_host;
    char why[128];
    EXPECT_FALSE(choose_score_host("bad host", why, sizeof why));
    EXPECT_EQ(score_host, before);
    EXPECT_TRUE(choose_score_host("127.0.0.1:5000", why, sizeof why));
    EXPECT_STREQ(score_host, "127.0.0.1:5000");
    score_host = before;
}
