// Browser: Debian's chromium, headless, as a child process of a test, driven over its
// DevTools protocol (a WebSocket on loopback) by this small client.
//
// Browser::start launches chromium with a fresh profile folder and the flags that keep
// it off the network (no sync, no updates, no background requests, no QUIC), then
// opens one page target. BrowserPage sends DevTools commands and waits for their
// answers (every wait is bounded), keeps the page's console lines, and offers what the
// browser tests need: a phone-sized viewport with touch, taps, typed text, script
// evaluation, screenshots and reloads. Test thread only.
#pragma once

#include "tests/e2e/LocalMatch.h"

#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class BrowserPage {
public:
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    // One DevTools command; its result, or throws std::runtime_error (error answer,
    // lost connection, no answer within the timeout).
    nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                        std::chrono::milliseconds timeout = 30s);

    // A width x height CSS-pixel phone viewport with touch input.
    void phone(int width, int height);
    void navigate(const std::string& url);
    void reload();
    // A JavaScript expression's value (by value).
    nlohmann::json eval(const std::string& expression);
    // A tap at CSS pixel x, y (touch start, then end).
    void tap(double x, double y);
    // One finger from (x1, y1) to (x2, y2) in steps moves, then lifted.
    void drag(double x1, double y1, double x2, double y2, int steps);
    // Text into the focused element, as a keyboard would type it.
    void type(const std::string& text);
    // The page's PNG screenshot bytes.
    std::string screenshot();

    // The console lines so far (reads pending events first).
    const std::vector<std::string>& console();
    std::size_t count(const std::string& prefix);
    // Polls until a console line starts with prefix (after index from); the line or "".
    std::string waitConsole(const std::string& prefix, std::chrono::milliseconds timeout, std::size_t from = 0);
    // With the Network domain enabled: the bytes the page's requests had received on
    // the wire (encoded) when console line `index` was written, and so far.
    long long networkBytesAt(std::size_t index) const;
    long long networkBytes() const;

private:
    friend class Browser;
    BrowserPage() = default;
    struct Socket;
    void pump(std::chrono::milliseconds wait);
    void onMessage(const std::string& text);
    void readDone(boost::system::error_code ec, std::size_t bytes);
    std::unique_ptr<Socket> socket_;
    int nextId_ = 1;
    std::vector<std::string> console_;
    std::vector<long long> consoleBytes_;           // networkBytes() at each console line
    std::map<std::string, long long> requestBytes_; // by request id
    std::vector<nlohmann::json> answers_;
};

class Browser {
public:
    // "" when chromium can be run here; otherwise why not.
    static std::string problem();
    // Starts chromium with its profile and log in dir. Throws std::runtime_error.
    explicit Browser(const std::string& dir);
    ~Browser();
    // Opens a new page (a tab) and connects to it.
    std::unique_ptr<BrowserPage> openPage();
    Process& process() { return *process_; }

private:
    std::string dir_;
    int port_ = 0;
    std::unique_ptr<Process> process_;
};

} // namespace e2e
