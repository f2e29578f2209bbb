#include "engine/net/Url.h"

#include <gtest/gtest.h>

using engine::parseUrl;

TEST(Url, AcceptsWellFormedUrls)
{
    struct Case {
        const char* text;
        bool websocket;
        const char *scheme, *host, *port, *target;
    } cases[] = {
        {"ws://127.0.0.1:2568/p1/r1?sessionId=s1", true, "ws", "127.0.0.1", "2568", "/p1/r1?sessionId=s1"},
        {"wss://example.com", true, "wss", "example.com", "443", "/"},
        {"WS://host?x=1", true, "ws", "host", "80", "/?x=1"},
        {"ws://[::1]:9000/a#frag", true, "ws", "::1", "9000", "/a"},
        {"http://host:2568/matchmake/create/state_handler", false, "http", "host", "2568",
         "/matchmake/create/state_handler"},
        {"https://h/auth", false, "https", "h", "443", "/auth"},
    };
    for (const auto& c : cases) {
        auto url = parseUrl(c.text, c.websocket);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
    }
    EXPECT_EQ(parseUrl("ws://h:80/", true)->hostHeader(), "h");
    EXPECT_EQ(parseUrl("ws://[::1]:81/", true)->hostHeader(), "[::1]:81");
}

TEST(Url, RefusesMalformedUrls)
{
    const char* ws[] = {"",           "127.0.0.1:2568", "http://h/",    "ftp://h",    "ws://",
                        "ws://:80",   "ws://h:0",       "ws://h:65536", "ws://h:12a", "ws://u@h/",
                        "ws://h/a b", "ws://h/\n",      "ws://[::1/",   "ws://a:b:c/"};
    for (const char* t : ws)
        EXPECT_FALSE(parseUrl(t, true)) << t;
    EXPECT_FALSE(parseUrl("ws://h/", false));
}
