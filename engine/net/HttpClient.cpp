#include "engine/net/HttpClient.h"

#include "engine/core/MainQueue.h"
#include "engine/net/Url.h"
#include "engine/net/detail/NetworkContext.h"
#include "engine/net/detail/Tls.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Holds the client's reference to a request. Created and destroyed on the main thread
// (or during static destruction at exit); the network thread only moves it along.
struct RequestHold {
    // Pairs one retain with one release. Copying is deleted, so the lambdas share a hold through
    // shared_ptr and the request is released once, when the last of them goes.
    explicit RequestHold(HttpRequest* r) : request(r) { request->retain(); }
    ~RequestHold() { request->release(); }
    RequestHold(const RequestHold&) = delete;
    RequestHold& operator=(const RequestHold&) = delete;
    HttpRequest* request;
};

// What the network thread hands back: either a status and body or a failure.
struct Outcome {
    // Stays 0 on failure; finishOnMain looks at the failure field, not at the status, to tell
    // whether an answer came.
    int status = 0;
    std::vector<char> body;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpRequest::Failure failure = HttpRequest::Failure::NONE;
    std::string failureText;
};

// Everything a session needs, copied from the request on the main thread.
struct Exchange {
    http::verb verb = http::verb::get;
    Url url;
    std::vector<std::string> headers;
    std::string body;
    // send() overwrites both timeouts with the client's current ones, so a later setTimeouts()
    // doesn't affect a running session.
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds exchangeTimeout{30000};
    std::chrono::milliseconds total{0}; // the request's own deadline (0: none)
};

// An answer's body, held to HttpClient::kMaxResponseBytes whatever the framing: a
// declared length above the cap is refused before any of it is stored, and the bytes
// of a chunked answer or one read until the close are counted as they arrive. Nothing
// is reserved ahead of the bytes themselves.
struct CappedBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body)
        {
        }

        void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec)
        {
            if (length && *length > HttpClient::kMaxResponseBytes)
                ec = http::error::body_limit;
            else
                ec = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec)
        {
            const std::size_t n = asio::buffer_size(buffers);
            if (n > HttpClient::kMaxResponseBytes - body_.size()) {
                ec = http::error::body_limit;
                return 0;
            }
            for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
                body_.append(static_cast<const char*>((*it).data()), (*it).size());
            ec = {};
            return n;
        }

        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

// Gives the plain and the TLS session, which are unrelated template instances, one pointer type
// for send() to hold.
class HttpSessionBase {
public:
    virtual ~HttpSessionBase() = default;
    virtual void run() = 0;
};

using Done = std::function<void(Outcome)>;

template <bool Tls>
class HttpSession final : public HttpSessionBase, public std::enable_shared_from_this<HttpSession<Tls>> {
    using Stream = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

public:
    HttpSession(Exchange exchange, Done done)
        : ex_(std::move(exchange)), done_(std::move(done)), resolver_(detail::networkContext()),
          deadline_(detail::networkContext()), stream_(makeStream())
    {
        parser_.body_limit(HttpClient::kMaxResponseBytes);
    }

    // Separate from the constructor because self() works only once a shared_ptr owns the session.
    void run() override
    {
        // The constructor has no way to report an error through the callback, so a failed TLS
        // setup is kept in a flag until here.
        if (tlsFailed_)
            return fail(HttpRequest::Failure::TLS, "could not load the certificate authorities for " + where());
        // Fixed once as a point in time, so that each later arm() measures what is left of the
        // same deadline.
        if (ex_.total.count() > 0)
            until_ = std::chrono::steady_clock::now() + ex_.total;
        // This one timer covers name lookup, connecting and the TLS handshake; do_write() arms the
        // next.
        arm(ex_.connectTimeout);
        do_resolve();
    }

private:
    std::shared_ptr<HttpSession> self() { return this->shared_from_this(); }

    // Runs while stream_ is being initialized. The context is configured before the stream is made
    // from it, because an OpenSSL connection takes over its context's settings when it is created.
    Stream makeStream()
    {
        if constexpr (Tls) {
            try {
                detail::configureTlsClient(tls_, "");
            } catch (const std::exception&) {
                tlsFailed_ = true;
            }
            return Stream(detail::networkContext(), tls_);
        } else {
            return Stream(detail::networkContext());
        }
    }

    std::string where() const { return ex_.url.host + ":" + ex_.url.port; }

    // Arms the step's timeout, cut short by the request's own deadline.
    void arm(std::chrono::milliseconds timeout)
    {
        if (until_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*until_ - std::chrono::steady_clock::now());
            if (left <= timeout) {
                timeout = std::max(left, std::chrono::milliseconds(0));
                totalArmed_ = true;
            }
        }
        deadline_.expires_after(timeout);
        deadline_.async_wait([s = self()](beast::error_code ec) { s->on_deadline(ec); });
    }

    // A step took too long: abort it; its handler reports the timeout.
    void on_deadline(beast::error_code ec)
    {
        // An error code here means that the timer was armed anew or cancelled, not that time ran
        // out.
        if (ec || finished_)
            return;
        // Set before the abort, so that the interrupted step's handler can tell a timeout from a
        // real network error.
        timedOut_ = true;
        beast::error_code ignored;
        // Cancelling ends a pending lookup, and closing the socket ends a pending connect,
        // handshake, write or read.
        resolver_.cancel();
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    // Look up the host name.
    void do_resolve()
    {
        resolver_.async_resolve(
            ex_.url.host, ex_.url.port,
            [s = self()](beast::error_code ec, tcp::resolver::results_type r) { s->on_resolve(ec, r); });
    }

    void on_resolve(beast::error_code ec, const tcp::resolver::results_type& results)
    {
        // timedOut_ is checked first because a lookup cancelled by the deadline also arrives as an
        // error and would otherwise be reported as an unknown host.
        if (ec)
            return timedOut_ ? timeout() : fail(HttpRequest::Failure::UNKNOWN_HOST, "unknown host " + ex_.url.host);
        do_connect(results);
    }

    // Open the TCP connection.
    void do_connect(const tcp::resolver::results_type& results)
    {
        beast::get_lowest_layer(stream_).async_connect(
            results, [s = self()](beast::error_code ec, tcp::endpoint) { s->on_connect(ec); });
    }

    void on_connect(beast::error_code ec)
    {
        if (ec) {
            if (timedOut_)
                return timeout();
            // With several addresses, this is the error of the last one tried.
            if (ec == asio::error::connection_refused)
                return fail(HttpRequest::Failure::CONNECTION_REFUSED, "connection refused by " + where());
            return fail(HttpRequest::Failure::OTHER, "could not connect to " + where() + " (" + ec.message() + ")");
        }
        if constexpr (Tls)
            do_tls_handshake();
        else
            do_write();
    }

    // Secure the connection and verify the certificate.
    void do_tls_handshake()
    {
        if constexpr (Tls) {
            if (!detail::prepareTlsHost(stream_.native_handle(), ex_.url.host))
                return fail(HttpRequest::Failure::TLS, "secure connection to " + where() + " failed: bad host name");
            stream_.async_handshake(asio::ssl::stream_base::client,
                                    [s = self()](beast::error_code ec) { s->on_tls_handshake(ec); });
        }
    }

    void on_tls_handshake(beast::error_code ec)
    {
        if (ec)
            return timedOut_ ? timeout()
                             : fail(HttpRequest::Failure::TLS,
                                    "secure connection to " + where() + " failed (" + ec.message() + ")");
        do_write();
    }

    // Send the request.
    void do_write()
    {
        // Replaces the connect timer; writing the request and reading the answer share this one.
        arm(ex_.exchangeTimeout);
        req_.method(ex_.verb);
        req_.target(ex_.url.target);
        // Beast's notation for HTTP/1.1.
        req_.version(11);
        req_.set(http::field::host, ex_.url.hostHeader());
        req_.set(http::field::user_agent, "BurrowRun");
        for (const std::string& line : ex_.headers) {
            // A line without a colon, or with nothing before it, is skipped. "Accept: text/plain"
            // gives the name "Accept" and the value "text/plain".
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon == 0)
                continue;
            auto value = line.substr(colon + 1);
            // For a value of blanks alone the search returns npos, so erase() empties it and the
            // header goes out with an empty value.
            value.erase(0, value.find_first_not_of(" \t"));
            // insert() keeps repeated names as separate fields, where set() would replace the
            // earlier one.
            req_.insert(line.substr(0, colon), value);
        }
        req_.body() = ex_.body;
        // prepare_payload() works out the length header from the body, so the body has to be
        // assigned first. A GET without a body needs none.
        if (ex_.verb != http::verb::get || !ex_.body.empty())
            req_.prepare_payload();
        // The operation refers to req_ without copying it, which is why the request is a member
        // and not a local; the same goes for buffer_ and parser_ when reading.
        http::async_write(stream_, req_, [s = self()](beast::error_code ec, std::size_t) { s->on_write(ec); });
    }

    void on_write(beast::error_code ec)
    {
        if (ec)
            return timedOut_ ? timeout()
                             : fail(HttpRequest::Failure::OTHER,
                                    "sending the request to " + where() + " failed (" + ec.message() + ")");
        do_read();
    }

    // Read the whole answer (at most 1 MiB of body, CappedBody stops at the cap).
    void do_read()
    {
        http::async_read(stream_, buffer_, parser_,
                         [s = self()](beast::error_code ec, std::size_t) { s->on_read(ec); });
    }

    void on_read(beast::error_code ec)
    {
        if (ec) {
            if (timedOut_)
                return timeout();
            if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow)
                return fail(HttpRequest::Failure::TOO_LARGE, "the answer from " + where() + " is larger than 1 MiB");
            return fail(HttpRequest::Failure::OTHER,
                        "reading the answer from " + where() + " failed (" + ec.message() + ")");
        }
        const std::string& body = parser_.get().body();
        Outcome out;
        out.status = static_cast<int>(parser_.get().result_int());
        out.body.assign(body.begin(), body.end());
        for (const auto& field : parser_.get())
            out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        complete(std::move(out));
    }

    void timeout()
    {
        // Names the limit only if the request's own deadline was armed. %g drops needless zeros:
        // 5000 ms reads "5 s" and 1500 ms reads "1.5 s".
        if (totalArmed_) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g s", static_cast<double>(ex_.total.count()) / 1000.0);
            return fail(HttpRequest::Failure::TIME_OUT, "no answer from " + where() + " within " + seconds);
        }
        fail(HttpRequest::Failure::TIME_OUT, "no answer from " + where() + " in time");
    }

    void fail(HttpRequest::Failure failure, std::string text)
    {
        Outcome out;
        out.failure = failure;
        out.failureText = std::move(text);
        complete(std::move(out));
    }

    // The session's single exit. finished_ lets the first outcome through and drops later ones, so
    // the request's callback can't run twice.
    void complete(Outcome out)
    {
        if (finished_)
            return;
        finished_ = true;
        deadline_.cancel();
        // Errors are ignored because the socket may never have been opened, or on_deadline() may
        // have closed it already.
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).socket().close(ignored);
        // Moved to a local so that the session gives up the request hold captured inside, even if
        // a cancelled handler keeps the session alive a little longer.
        Done done = std::move(done_);
        done(std::move(out));
    }

    Exchange ex_;
    Done done_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    bool tlsFailed_ = false;
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    Stream stream_;
    // Bounded as well: the whole answer never takes more than the limit plus headers.
    beast::flat_buffer buffer_{HttpClient::kMaxResponseBytes + 64 * 1024};
    http::request<http::string_body> req_;
    http::response_parser<CappedBody> parser_;
    std::optional<std::chrono::steady_clock::time_point> until_; // the request's own deadline
    bool totalArmed_ = false;                                    // the running timeout is that deadline
    bool timedOut_ = false;
    bool finished_ = false;
};

http::verb toVerb(HttpRequest::Type type)
{
    switch (type) {
    case HttpRequest::Type::GET:
        return http::verb::get;
    case HttpRequest::Type::POST:
        return http::verb::post;
    case HttpRequest::Type::PUT:
        return http::verb::put;
    case HttpRequest::Type::DELETE:
        return http::verb::delete_;
    }
    // Reached only by a value outside the enumerators; it is treated as GET.
    return http::verb::get;
}

} // namespace

void HttpClient::send(HttpRequest* request)
{
    if (!request)
        return;
    auto hold = std::make_shared<RequestHold>(request);
    request->failure_ = HttpRequest::Failure::NONE;
    request->failureText_.clear();

    // Runs on the main thread once the exchange is over.
    auto finishOnMain = [this, hold](Outcome out) {
        HttpRequest* r = hold->request;
        if (out.failure != HttpRequest::Failure::NONE) {
            r->failure_ = out.failure;
            r->failureText_ = std::move(out.failureText);
            if (r->callback_)
                r->callback_(this, nullptr);
            return;
        }
        auto* response = new HttpResponse;
        response->status_ = out.status;
        response->body_ = std::move(out.body);
        response->headers_ = std::move(out.headers);
        response->request_ = r;
        if (r->callback_)
            r->callback_(this, response);
        response->release();
    };

    auto url = parseUrl(request->url_, false);
    if (!url) {
        Outcome out;
        out.failure = HttpRequest::Failure::BAD_URL;
        out.failureText = "malformed URL " + request->url_;
        MainQueue::instance().post([finishOnMain, out]() mutable { finishOnMain(std::move(out)); });
        return;
    }

    Exchange ex;
    ex.verb = toVerb(request->type_);
    ex.url = std::move(*url);
    ex.headers = request->headers_;
    ex.body = request->body_;
    ex.connectTimeout = connectTimeout_;
    ex.exchangeTimeout = exchangeTimeout_;
    ex.total = request->timeout_;

    // The session keeps the hold alive only inside finishOnMain, which it hands to
    // the main queue as soon as the outcome is known.
    Done done = [finishOnMain](Outcome out) mutable {
        MainQueue::instance().post(
            [finishOnMain = std::move(finishOnMain), out = std::move(out)]() mutable { finishOnMain(std::move(out)); });
    };
    std::shared_ptr<HttpSessionBase> session;
    if (ex.url.secure)
        session = std::make_shared<HttpSession<true>>(std::move(ex), std::move(done));
    else
        session = std::make_shared<HttpSession<false>>(std::move(ex), std::move(done));
    asio::post(detail::networkContext(), [session] { session->run(); });
}

} // namespace engine
