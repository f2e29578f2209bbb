/*
 * Sends HTTP requests through the shared client, mostly to a scripted peer, and checks what the
 * response callback receives. Each exchange builds a request, hands it to the client and pumps the
 * main queue until the callback has copied the outcome into a Result, which the tests then
 * inspect. The client's timeouts and the SSL_CERT_FILE variable are process-wide, so a test that
 * changes them sets them again or unsets them afterwards.
 */
#include "engine/net/HttpClient.h"

#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResponse;
using testsupport::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

// Holds copies of what the callback saw, so the tests can read them without touching the request
// or response again.
struct Result {
    bool called = false;
    bool onMain = false;
    bool hasResponse = false;
    int status = 0;
    std::string body;
    HttpRequest::Failure failure = HttpRequest::Failure::NONE;
    std::string failureText;
};

// Sends one request and pumps the main queue until its callback ran.
Result exchange(const std::string& url, HttpRequest::Type type = HttpRequest::Type::POST,
                std::vector<std::string> headers = {}, const std::string& body = "")
{
    Result res;
    const auto mainThread = std::this_thread::get_id();
    auto* req = new HttpRequest;
    req->setRequestType(type);
    req->setUrl(url);
    req->setHeaders(std::move(headers));
    req->setRequestData(body.data(), body.size());
    // The callback can use req as a raw pointer because the client's own reference outlasts the
    // release below, so the failure is still readable when it runs.
    req->setResponseCallback([&res, req, mainThread](HttpClient*, HttpResponse* response) {
        res.called = true;
        res.onMain = std::this_thread::get_id() == mainThread;
        if (response) {
            res.hasResponse = true;
            res.status = response->getResponseCode();
            res.body.assign(response->getResponseData().begin(), response->getResponseData().end());
        }
        res.failure = req->getFailure();
        res.failureText = req->getFailureText();
    });
    HttpClient::getInstance()->send(req);
    req->release(); // the client keeps its own reference
    nettest::pumpUntil([&] { return res.called; });
    return res;
}

std::string httpOf(const ScriptedPeer& peer)
{
    std::string e = peer.endpoint();
    return e.replace(0, 2, "http");
}

} // namespace

TEST(HttpClient, PostsTheRequestAndDeliversTheAnswerOnTheMainThread)
{
    ScriptedPeer peer;
    peer.answerHttp(201, "{\"ok\":true}");
    const Result res = exchange(httpOf(peer) + "/matchmake/create/state_handler", HttpRequest::Type::POST,
                                {"Accept:application/json", "Content-Type: application/json"}, "{\"a\":1}");
    ASSERT_TRUE(res.called);
    EXPECT_TRUE(res.onMain);
    ASSERT_TRUE(res.hasResponse);
    EXPECT_EQ(res.status, 201);
    EXPECT_EQ(res.body, "{\"ok\":true}");

    auto seen = peer.waitHttpRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->target, "/matchmake/create/state_handler");
    EXPECT_EQ(seen->body, "{\"a\":1}");
    EXPECT_EQ(seen->header("Accept"), "application/json");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    // The caller's header lines go out in their order.
    std::vector<std::string> names;
    for (const auto& [k, v] : seen->headers)
        if (k == "Accept" || k == "Content-Type")
            names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Content-Type"}));
}

TEST(HttpClient, NoResponseCarriesTheReason)
{
    {
        const Result res = exchange("http://127.0.0.1:1/x");
        ASSERT_TRUE(res.called);
        EXPECT_FALSE(res.hasResponse);
        EXPECT_EQ(res.failure, HttpRequest::Failure::CONNECTION_REFUSED);
        EXPECT_EQ(res.failureText, "connection refused by 127.0.0.1:1");
    }
    {
        const Result res = exchange("not a url");
        ASSERT_TRUE(res.called);
        EXPECT_FALSE(res.hasResponse);
        EXPECT_EQ(res.failure, HttpRequest::Failure::BAD_URL);
    }
    {
        ScriptedPeer peer;
        // One byte over the limit is the smallest body that has to be refused.
        peer.answerHttp(200, std::string(HttpClient::kMaxResponseBytes + 1, 'x'), "text/plain");
        const Result res = exchange(httpOf(peer) + "/big", HttpRequest::Type::GET);
        EXPECT_FALSE(res.hasResponse) << res.status << " " << res.body.size();
        EXPECT_EQ(res.failure, HttpRequest::Failure::TOO_LARGE);
    }
    {
        ScriptedPeer peer; // gets no scripted answer: the request hangs
        HttpClient::getInstance()->setTimeouts(10s, 200ms);
        const Result res = exchange(httpOf(peer) + "/slow");
        // The timeouts are set again before the expectations, since later exchanges use the same
        // client instance.
        HttpClient::getInstance()->setTimeouts(10s, 30s);
        EXPECT_FALSE(res.hasResponse);
        EXPECT_EQ(res.failure, HttpRequest::Failure::TIME_OUT);
        EXPECT_NE(res.failureText.find("in time"), std::string::npos);
    }
}

TEST(HttpClient, HttpsVerifiesTheServer)
{
    ScriptedPeer peer(ScriptedPeer::Mode::Tls);
    // Each peer has its own certificate, so trusting the one from other must make the connection
    // to peer fail.
    ScriptedPeer other(ScriptedPeer::Mode::Tls);
    // The HTTP client trusts the system store, which honours SSL_CERT_FILE.
    ::setenv("SSL_CERT_FILE", other.certificateFile().c_str(), 1);
    peer.answerHttp(200, "refused");
    const Result refused = exchange(httpOf(peer) + "/a");
    // The TLS failure comes before any HTTP request is sent, so the scripted answer is still
    // waiting for the second exchange. That is why the successful body below reads "refused".
    EXPECT_EQ(refused.failure, HttpRequest::Failure::TLS);

    ::setenv("SSL_CERT_FILE", peer.certificateFile().c_str(), 1);
    const Result ok = exchange(httpOf(peer) + "/a");
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(ok.hasResponse) << ok.failureText;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "refused");
}
