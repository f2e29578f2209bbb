#include "account/Auth.h"

#include "engine/core/MainQueue.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::ScriptedPeer;
using namespace std::chrono_literals;

TEST(Auth, EncodingAndJoining)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"", ""},
        {"x@y.z", "x%40y.z"},
        {"\xC3\xA9", "%C3%A9"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {std::string("\0/&=", 4), "%00%2F%26%3D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Auth::urlencode(c.in), c.out) << c.in;
    EXPECT_EQ(Auth::string_join({"a", "b", "c"}, "&"), "a&b&c");
    EXPECT_EQ(Auth::string_join({}, "&"), "");
    EXPECT_EQ(Auth::string_join({"a"}, "&"), "a");

    Auth* a = new Auth("ws://host:2568");
    EXPECT_EQ(a->endpoint, "http://host:2568");
    EXPECT_EQ(a->token, "");
    EXPECT_EQ(Auth::getPlatform(), "android");
    a->release();
    Auth s("wss://host:443");
    EXPECT_EQ(s.endpoint, "https://host:443");
}

TEST(Auth, LoginsArePostedAsFormBodies)
{
    ScriptedPeer peer;
    peer.setWaitPump([] { engine::MainQueue::instance().runPending(); });
    Auth* auth = new Auth(peer.endpoint());
    auth->login("me@example.com", "p w&d");
    auth->login();
    auth->login(std::string("tok/en"));
    auth->release();

    // Three connections: the requests may arrive in any order.
    std::vector<std::string> bodies;
    for (int i = 0; i < 3; ++i) {
        peer.answerHttp(200, "{}");
        auto req = peer.waitHttpRequest();
        ASSERT_TRUE(req);
        EXPECT_EQ(req->method, "POST");
        EXPECT_EQ(req->target, "/auth"); // nothing in the query
        EXPECT_EQ(req->header("Content-Type"), "application/x-www-form-urlencoded");
        bodies.push_back(req->body);
    }
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies,
              (std::vector<std::string>{"", "accessToken=tok%2Fen", "email=me%40example.com&password=p%20w%26d"}));
    // Nothing reads the answers; let the exchanges finish so none is left in flight.
    engine::MainQueue::instance().runUntil([] { return false; }, 50ms);
}
