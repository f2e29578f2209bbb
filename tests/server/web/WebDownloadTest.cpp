// The browser client's page over real sockets: a download on a slow link finishes
// whatever its length, a peer that stops reading is let go, HEAD sends no body on a
// connection that goes on, and a cut download resumes with a range.
#include "server/web/StaticSite.h"
#include "tests/server/RawWsClient.h"
#include "tests/server/ServerThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A web folder with the page and a large file that does not compress.
struct Site {
    Site()
    {
        path = fs::temp_directory_path() / ("burrow-download-" + std::to_string(::getpid()));
        fs::create_directories(path);
        std::ofstream(path / "index.html") << "<!doctype html><title>BurrowRun</title>";
        std::mt19937 random(7);
        data.resize(12u << 20);
        for (char& c : data)
            c = static_cast<char>(random());
        std::ofstream(path / "game.data", std::ios::binary) << data;
    }
    ~Site() { fs::remove_all(path); }
    fs::path path;
    std::string data;
};

server::ServerOptions withSite(const Site& site, double requestSeconds, double stallSeconds)
{
    server::ServerOptions o;
    o.site = server::StaticSite::load(site.path.string());
    o.requestSeconds = requestSeconds;
    o.responseStallSeconds = stallSeconds;
    return o;
}

const std::string kGetData = "GET /game.data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

TEST(WebDownloadTest, ALongDownloadOutlastsTheRequestDeadline)
{
    // More than the kernel buffers between the two ends, taken by a reader that waits
    // past the request deadline before it reads: only a deadline of its own for the
    // answer's progress lets the file through whole.
    Site site;
    testserver::ServerThread server(withSite(site, 0.3, 2.0));
    wstest::RawWsClient client(server.port(), "127.0.0.1", 16 * 1024);
    ASSERT_TRUE(client.send(kGetData));
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    auto r = client.response();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.length, site.data.size());
    EXPECT_TRUE(r.body == site.data) << r.body.size() << " of " << site.data.size() << " bytes";
}

TEST(WebDownloadTest, AReaderThatStopsIsLetGoAtTheStallDeadline)
{
    Site site;
    testserver::ServerThread server(withSite(site, 30.0, 0.4));
    wstest::RawWsClient client(server.port(), "127.0.0.1", 16 * 1024);
    ASSERT_TRUE(client.send(kGetData));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto r = client.response();
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(r.body.size(), site.data.size());
    EXPECT_TRUE(client.eof());
}

TEST(WebDownloadTest, HeadThenARangeOnOneConnection)
{
    Site site;
    testserver::ServerThread server(withSite(site, 5.0, 5.0));
    wstest::RawWsClient client(server.port());
    ASSERT_TRUE(client.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto head = client.response(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.length, std::string("<!doctype html><title>BurrowRun</title>").size());
    // A body sent after HEAD's header would be read here as the next answer.
    ASSERT_TRUE(client.send("GET /game.data HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=12000000-\r\n\r\n"));
    auto part = client.response();
    EXPECT_EQ(part.status, 206);
    EXPECT_NE(part.head.find("Content-Range: bytes 12000000-" + std::to_string(site.data.size() - 1) + "/" +
                             std::to_string(site.data.size())),
              std::string::npos)
        << part.head;
    EXPECT_TRUE(part.body == site.data.substr(12000000));
    ASSERT_TRUE(client.send("POST /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(client.response().status, 405);
}
