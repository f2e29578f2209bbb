#include "engine/net/HttpClient.h"

#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

// A loopback server with one scripted answer, written byte for byte: `first` in one
// write right after the request, then `rest` in 16 KiB pieces; then it holds the
// socket open until the client closes it (or 20 s pass). Counts what it could write.
class RawAnswerPeer {
public:
    RawAnswerPeer(std::string first, std::string rest) : first_(std::move(first)), rest_(std::move(rest))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawAnswerPeer()
    {
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/matchmake"; }
    std::size_t written() const { return written_; }
    bool clientClosed() const { return clientClosed_; }

private:
    void serve()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string request;
        char in[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, in, sizeof in, 0);
            if (n <= 0)
                break;
            request.append(in, static_cast<std::size_t>(n));
        }
        if (write(fd, first_))
            for (std::size_t at = 0; at < rest_.size(); at += 16384)
                if (!write(fd, rest_.substr(at, 16384)))
                    break;
        // Hold the socket until the client lets go.
        pollfd p{fd, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 100) > 0 && ::recv(fd, in, sizeof in, 0) <= 0) {
                clientClosed_ = true;
                break;
            }
        }
        ::close(fd);
    }
    bool write(int fd, const std::string& bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::string first_, rest_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> clientClosed_{false};
};

std::string chunked(std::size_t total)
{
    std::string out;
    char size[16];
    std::snprintf(size, sizeof size, "%x\r\n", 16384);
    for (std::size_t at = 0; at < total; at += 16384)
        out += size + std::string(16384, 'c') + "\r\n";
    return out;
}

} // namespace

// However the answer is framed, the client stops reading at the cap and reports it at
// once (a client that kept reading would wait for the rest until the timeout).
TEST(HttpClient, AnAnswerPastTheCapIsCutOffWhateverItsFraming)
{
    const std::size_t cap = HttpClient::kMaxResponseBytes;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* what;
        std::string first, rest;
        HttpRequest::Failure failure;
    } cases[] = {
        {"a huge length with the first body bytes in the same write",
         head + "Content-Length: 4000000000\r\n\r\n" + std::string(1000, 'x'), std::string(2 * cap, 'x'),
         HttpRequest::Failure::TOO_LARGE},
        {"chunks past the cap", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(16384), chunked(2 * cap),
         HttpRequest::Failure::TOO_LARGE},
        {"a body read until the close", head + "Connection: close\r\n\r\n" + std::string(1000, 'x'),
         std::string(2 * cap, 'x'), HttpRequest::Failure::TOO_LARGE},
        {"exactly the cap", head + "Content-Length: " + std::to_string(cap) + "\r\n\r\n", std::string(cap, 'x'),
         HttpRequest::Failure::NONE},
    };
    HttpClient::getInstance()->setTimeouts(10s, 8s);
    for (const Case& c : cases) {
        RawAnswerPeer peer(c.first, c.rest);
        const Result res = exchange(peer.url(), HttpRequest::Type::GET);
        ASSERT_TRUE(res.called) << c.what;
        EXPECT_EQ(res.failure, c.failure) << c.what << ": " << res.failureText;
        if (c.failure == HttpRequest::Failure::NONE) {
            EXPECT_EQ(res.body.size(), cap) << c.what;
        } else {
            EXPECT_FALSE(res.hasResponse) << c.what;
            EXPECT_NE(res.failureText.find("is larger than 1 MiB"), std::string::npos) << c.what;
        }
    }
    HttpClient::getInstance()->setTimeouts(10s, 30s);
}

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
