#include "tests/e2e/Browser.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace e2e {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const char* kChromium = "/usr/bin/chromium";

// host, port and target of a ws:// URL from DevTools (always loopback here).
void splitWsUrl(const std::string& url, std::string& port, std::string& target)
{
    // With "host:9222/devtools/page/7" after the two slashes, port becomes "9222" and target
    // "/devtools/page/7". A URL without a path makes the last substr throw std::out_of_range.
    const std::string rest = url.substr(url.find("//") + 2);
    const auto slash = rest.find('/');
    const std::string hostPort = rest.substr(0, slash);
    port = hostPort.substr(hostPort.rfind(':') + 1);
    target = rest.substr(slash);
}

// One HTTP exchange with the browser's DevTools endpoint.
std::string devtoolsHttp(int port, http::verb verb, const std::string& target)
{
    // Each exchange has its own connection and blocks until the reply is complete. Network errors
    // throw, while the body is returned whatever the HTTP status, so the caller judges it by its
    // content.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    http::request<http::string_body> req(verb, target, 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // Adds the Content-Length: 0 that a PUT without a body needs.
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res.body();
}

} // namespace

// io comes before ws because the stream is built on it and must be destroyed first. reading is
// true while a read is outstanding, as the stream allows only one at a time.
struct BrowserPage::Socket {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    bool reading = false;
    bool failed = false;
    std::string error;
};

BrowserPage::~BrowserPage()
{
    if (socket_) {
        // The overload with an error code keeps the destructor from throwing. The context does not
        // run again after this, so the pending read's handler is never called on the dead page.
        beast::error_code ignored;
        socket_->ws.next_layer().close(ignored);
    }
}

void BrowserPage::onMessage(const std::string& text)
{
    nlohmann::json m = nlohmann::json::parse(text, nullptr, false);
    if (m.is_discarded())
        return;
    if (m.contains("id")) {
        answers_.push_back(std::move(m));
        return;
    }
    if (m.value("method", "") == "Runtime.consoleAPICalled") {
        std::string line;
        for (const auto& arg : m["params"]["args"]) {
            if (!line.empty())
                line += " ";
            if (arg.contains("value"))
                line += arg["value"].is_string() ? arg["value"].get<std::string>() : arg["value"].dump();
        }
        console_.push_back(line);
        consoleBytes_.push_back(networkBytes());
        return;
    }
    if (m.value("method", "") == "Runtime.exceptionThrown") {
        // An uncaught exception in the page goes into the console lines too.
        const auto& details = m["params"]["exceptionDetails"];
        std::string text = details.value("text", "");
        if (details.contains("exception"))
            text += " " + details["exception"].value("description", "");
        console_.push_back("UNCAUGHT " + text);
        consoleBytes_.push_back(networkBytes());
        return;
    }
    const std::string method = m.value("method", "");
    if (method == "Network.dataReceived" || method == "Network.loadingFinished") {
        const auto& p = m["params"];
        const std::string id = p.value("requestId", "");
        const long long n = p.value("encodedDataLength", 0LL);
        long long& bytes = requestBytes_[id];
        // Chunks add up; the finish gives the whole (headers too) when it is known.
        bytes = method == "Network.dataReceived" ? bytes + n : std::max(bytes, n);
    }
}

long long BrowserPage::networkBytes() const
{
    long long total = 0;
    for (const auto& [id, n] : requestBytes_)
        total += n;
    return total;
}

long long BrowserPage::networkBytesAt(std::size_t index) const
{
    return index < consoleBytes_.size() ? consoleBytes_[index] : networkBytes();
}

// Runs the connection for up to wait: reads whatever arrives.
void BrowserPage::pump(std::chrono::milliseconds wait)
{
    Socket& s = *socket_;
    if (s.failed)
        throw std::runtime_error("DevTools connection lost: " + s.error);
    // Taken on the first pump only, since readDone starts each following read itself.
    if (!s.reading) {
        s.reading = true;
        s.ws.async_read(s.buffer, [this](beast::error_code ec, std::size_t n) { readDone(ec, n); });
    }
    // A context that has run out of work stays stopped until restart, and run_for would return at
    // once. With a read pending, run_for uses up the whole wait even if a message comes early.
    s.io.restart();
    s.io.run_for(wait);
}

// One message arrived (or the connection ended): keep it, read the next.
void BrowserPage::readDone(beast::error_code ec, std::size_t)
{
    Socket& s = *socket_;
    if (ec) {
        s.failed = true;
        s.error = ec.message();
        s.reading = false;
        return;
    }
    onMessage(beast::buffers_to_string(s.buffer.data()));
    // Without this the next message would be appended to the one just handled.
    s.buffer.consume(s.buffer.size());
    s.ws.async_read(s.buffer, [this](beast::error_code e, std::size_t n) { readDone(e, n); });
}

nlohmann::json BrowserPage::call(const std::string& method, const nlohmann::json& params,
                                 std::chrono::milliseconds timeout)
{
    const int id = nextId_++;
    const std::string text = nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump();
    socket_->ws.text(true);
    socket_->ws.write(asio::buffer(text));
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Stored answers are matched by id, so a late answer to a command that timed out is not
        // mistaken for this one.
        for (auto it = answers_.begin(); it != answers_.end(); ++it) {
            if ((*it)["id"] != id)
                continue;
            nlohmann::json answer = std::move(*it);
            // Erased before the error check, so a failed answer does not stay in the list. The
            // iterator is invalid from here on, but both ways out leave the loop.
            answers_.erase(it);
            if (answer.contains("error"))
                throw std::runtime_error(method + " failed: " + answer["error"].dump());
            return answer.value("result", nlohmann::json::object());
        }
        pump(std::chrono::milliseconds(50));
    }
    throw std::runtime_error(method + ": no answer in time");
}

void BrowserPage::phone(int width, int height)
{
    // A scale factor of 1 makes one screenshot pixel equal one CSS pixel, the unit tap and drag
    // use.
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", true}});
    call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
    call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
}

// Returns once the browser has answered the command, which does not mean that the page has
// finished loading.
void BrowserPage::navigate(const std::string& url) { call("Page.navigate", {{"url", url}}); }

void BrowserPage::reload() { call("Page.reload", {{"ignoreCache", false}}); }

nlohmann::json BrowserPage::eval(const std::string& expression)
{
    // Objects come back as plain JSON. A promise is not awaited, and a result without a value,
    // such as undefined, becomes null.
    nlohmann::json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    if (r.contains("exceptionDetails"))
        throw std::runtime_error("script failed: " + r["exceptionDetails"].dump());
    return r["result"].value("value", nlohmann::json());
}

void BrowserPage::tap(double x, double y)
{
    call("Input.dispatchTouchEvent", {{"type", "touchStart"}, {"touchPoints", {{{"x", x}, {"y", y}}}}});
    // Gives the page time to handle the touch before it ends. The end event then carries an empty
    // list, as no finger is left.
    pump(std::chrono::milliseconds(60));
    call("Input.dispatchTouchEvent", {{"type", "touchEnd"}, {"touchPoints", nlohmann::json::array()}});
    pump(std::chrono::milliseconds(60));
}

void BrowserPage::drag(double x1, double y1, double x2, double y2, int steps)
{
    call("Input.dispatchTouchEvent", {{"type", "touchStart"}, {"touchPoints", {{{"x", x1}, {"y", y1}}}}});
    for (int i = 1; i <= steps; ++i) {
        pump(std::chrono::milliseconds(30));
        // With 4 steps from 0 to 100 the moves go to 25, 50, 75 and 100, so the last one is
        // exactly on the end point. With 0 steps the finger is lifted where it went down.
        const double t = double(i) / steps;
        call("Input.dispatchTouchEvent",
             {{"type", "touchMove"}, {"touchPoints", {{{"x", x1 + (x2 - x1) * t}, {"y", y1 + (y2 - y1) * t}}}}});
    }
    pump(std::chrono::milliseconds(30));
    call("Input.dispatchTouchEvent", {{"type", "touchEnd"}, {"touchPoints", nlohmann::json::array()}});
}

void BrowserPage::type(const std::string& text) { call("Input.insertText", {{"text", text}}); }

std::string BrowserPage::screenshot()
{
    const nlohmann::json r = call("Page.captureScreenshot", {{"format", "png"}});
    const std::string b64 = r.value("data", "");
    std::string out;
    // decoded_size is an upper bound that ignores padding: 8 characters ending in "==" reserve 6
    // bytes but decode to 4, so the string is cut to the written length afterwards.
    out.resize(beast::detail::base64::decoded_size(b64.size()));
    auto [written, read] = beast::detail::base64::decode(out.data(), b64.data(), b64.size());
    (void)read;
    out.resize(written);
    return out;
}

const std::vector<std::string>& BrowserPage::console()
{
    // Reading first also means that this throws when the connection is already lost. The returned
    // list is the live one and grows with later calls.
    pump(std::chrono::milliseconds(10));
    return console_;
}

std::size_t BrowserPage::count(const std::string& prefix)
{
    std::size_t n = 0;
    for (const std::string& line : console())
        if (line.rfind(prefix, 0) == 0)
            ++n;
    return n;
}

std::string BrowserPage::waitConsole(const std::string& prefix, std::chrono::milliseconds timeout, std::size_t from)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Every round scans again from the given index, and the deadline is checked after the
        // scan, so even a zero timeout looks once. Passing the list's size from before an action
        // skips older lines.
        const auto& lines = console();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return lines[i];
        if (Clock::now() >= deadline)
            return "";
        pump(std::chrono::milliseconds(100));
    }
}

std::string Browser::problem()
{
    if (::access(kChromium, X_OK) != 0)
        return std::string(kChromium) + " is missing (scripts/install-deps installs chromium)";
    return "";
}

Browser::Browser(const std::string& dir) : dir_(dir)
{
    const std::string profile = dir + "/chromium-profile";
    // Port 0 lets Chromium pick a free port, which is then read from the profile folder.
    std::vector<std::string> argv = {kChromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--disable-default-apps",
                                     "--mute-audio",
                                     "--enable-unsafe-swiftshader",
                                     "--user-data-dir=" + profile,
                                     "--remote-debugging-address=127.0.0.1",
                                     "--remote-debugging-port=0"};
    // Chromium's sandbox cannot start as root; anyone else keeps it.
    if (::geteuid() == 0)
        argv.push_back("--no-sandbox");
    argv.push_back("about:blank");
    process_ = std::make_unique<Process>("chromium", argv, dir + "/chromium.log");
    // Chromium writes the port it chose into the profile folder.
    const bool ready = LocalMatch::until(
        [&] {
            // The file may be absent or still empty; the read then fails and the next poll tries
            // again. A process that has exited ends the wait early with port_ still 0, which the
            // check below tells apart from success.
            std::ifstream in(profile + "/DevToolsActivePort");
            int port = 0;
            if (in >> port && port > 0) {
                port_ = port;
                return true;
            }
            return !process_->running();
        },
        30s);
    if (!ready || port_ == 0)
        throw std::runtime_error("chromium did not open its DevTools port:\n" + process_->log());
}

Browser::~Browser() { process_.reset(); }

std::unique_ptr<BrowserPage> Browser::openPage()
{
    // Recent Chromium accepts this request only as a PUT.
    const nlohmann::json target = nlohmann::json::parse(devtoolsHttp(port_, http::verb::put, "/json/new?about:blank"));
    const std::string url = target.value("webSocketDebuggerUrl", "");
    if (url.empty())
        throw std::runtime_error("chromium opened no page: " + target.dump());
    std::string port, path;
    splitWsUrl(url, port, path);
    // The constructor is private and open to Browser as a friend, which make_unique is not. If a
    // later step throws, the pointer destroys the page and closes its socket.
    std::unique_ptr<BrowserPage> page(new BrowserPage);
    page->socket_ = std::make_unique<BrowserPage::Socket>();
    auto& s = *page->socket_;
    s.ws.next_layer().connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))));
    s.ws.read_message_max(64u << 20); // screenshots arrive as one large message
    s.ws.handshake("127.0.0.1:" + port, path);
    // Console events are sent only after this, so it comes before the caller can navigate.
    page->call("Runtime.enable");
    page->call("Page.enable");
    return page;
}

} // namespace e2e
