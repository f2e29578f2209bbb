// The Redis client: the reply reader on split and broken input, then a real
// redis-server: pipelined commands in order, error replies, the command deadline
// against a peer that never answers, and reconnecting after the server restarts.
#include "server/cluster/RedisClient.h"
#include "server/ServerLog.h"
#include "tests/server/cluster/RedisProcess.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

using namespace server::cluster;
using namespace std::chrono_literals;
using Type = RedisReply::Type;
namespace asio = boost::asio;

namespace {

// Drives the io_context on the test's own thread until pred holds or the limit passes. Client
// handlers posted to io run only inside this call, so between calls the state a test looks at
// stands still.
template <class Pred>
bool runUntil(asio::io_context& io, Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        // A context that ran out of work stays stopped, and run_for would then return at once
        // without running anything; restart clears that before each slice.
        io.restart();
        io.run_for(5ms);
    }
    return pred();
}

// Short backoffs let a lost client try again many times within runUntil's default five seconds.
RedisOptions optionsFor(unsigned short port) {
    RedisOptions o;
    o.port = port;
    o.minBackoff = 20ms;
    o.maxBackoff = 100ms;
    return o;
}

} // namespace

TEST(RedisReplyReader, ReadsEveryKindWhateverTheSplit) {
    static const char stream[] = "+OK\r\n-ERR bad\r\n:42\r\n$5\r\nhe\0lo\r\n$-1\r\n*3\r\n:1\r\n*1\r\n$1\r\nx\r\n*-1\r\n*0\r\n";
    // The explicit length keeps the zero byte inside "he\0lo" and drops only the literal's own
    // terminator.
    const std::string bytes(stream, sizeof stream - 1);
    // Step 1 feeds single bytes, which splits every length line and CRLF; the last step feeds the
    // whole stream at once.
    for (std::size_t step = 1; step <= bytes.size(); ++step) {
        RedisReplyReader r;
        std::vector<RedisReply> got;
        for (std::size_t i = 0; i < bytes.size(); i += step) {
            // One piece may complete no reply or several, so the reader is drained after each
            // feed.
            r.feed(std::string_view(bytes).substr(i, step));
            while (auto reply = r.next()) got.push_back(std::move(*reply));
        }
        // Seven top-level replies: the nested one-element array and the nil array belong to the
        // array of three and are not counted on their own.
        ASSERT_EQ(got.size(), 7u) << "step " << step;
        EXPECT_EQ(got[0].type, Type::Status);
        EXPECT_EQ(got[0].str, "OK");
        EXPECT_TRUE(got[1].isError());
        EXPECT_EQ(got[1].str, "ERR bad");
        EXPECT_EQ(got[2].integer, 42);
        EXPECT_EQ(got[3].str, std::string("he\0lo", 5));
        EXPECT_TRUE(got[4].isNil());
        ASSERT_EQ(got[5].elements.size(), 3u);
        EXPECT_EQ(got[5].elements[1].elements[0].str, "x");
        EXPECT_TRUE(got[5].elements[2].isNil());
        EXPECT_EQ(got[6].type, Type::Array);
        EXPECT_TRUE(got[6].elements.empty());
    }
}

TEST(RedisReplyReader, RefusesBrokenAndOversizedReplies) {
    const std::vector<std::string> bad = {
        "?what\r\n",                                                   // unknown type byte
        "*99999999\r\n",                                               // array over the limit
        ":12x\r\n",                                                    // not an integer
        "*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n:1\r\n", // nested too deep
    };
    for (const auto& b : bad) {
        RedisReplyReader r;
        // The exception may come from feed or from next, so both stand inside the checked block.
        EXPECT_THROW(
            {
                r.feed(b);
                while (r.next()) {
                }
            },
            RedisProtocolError)
            << b;
    }
    RedisReplyReader r;
    // One byte over the limit makes feed itself throw, before next is called.
    EXPECT_THROW(r.feed(std::string(RedisReplyReader::kMaxBuffered + 1, 'x')), RedisProtocolError);
}

TEST(RedisReplyReader, FormatsBinarySafeCommands) {
    // The lengths count bytes, so the value with a zero in the middle is sent as $3. The expected
    // string needs its length of 29 spelled out, or it would end at that zero.
    EXPECT_EQ(formatRedisCommand({"SET", "k", std::string("a\0b", 3)}),
              std::string("*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$3\r\na\0b\r\n", 29));
}

TEST(RedisClient, PipelinesCommandsAndKeepsTheirOrder) {
    server::setServerLogQuiet(true);
    clustertest::RedisProcess redis;
    asio::io_context io;
    RedisClient client(io, optionsFor(redis.port()));
    client.start();
    ASSERT_TRUE(runUntil(io, [&] { return client.connected(); }));

    std::vector<long long> counts;
    // All 200 commands are issued before io runs again. The key starts absent, so INCR answers 1
    // to 200 and each answer shows the position of its command.
    for (int i = 0; i < 200; ++i)
        client.command({"INCR", "n"}, [&](const RedisResult& r) {
            ASSERT_TRUE(r.ok()) << r.errorText();
            counts.push_back(r.reply.integer);
        });
    RedisResult error, value;
    client.command({"SET", "bin", std::string("\0\r\n", 3)});
    client.command({"GET", "bin"}, [&](const RedisResult& r) { value = r; });
    client.command({"NOSUCHCOMMAND"}, [&](const RedisResult& r) { error = r; });
    // Replies come back in the order of the commands, so once the last one has its error text, the
    // counts and the GET value have arrived too.
    ASSERT_TRUE(runUntil(io, [&] { return !error.reply.str.empty(); }));
    ASSERT_EQ(counts.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(counts[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(value.reply.str, std::string("\0\r\n", 3));
    EXPECT_FALSE(error.ok());
    EXPECT_TRUE(error.error.empty()); // a Redis error reply, not a broken connection
    EXPECT_TRUE(client.connected());
    // An error reply to a single command does not raise the client's error count.
    EXPECT_EQ(client.errors(), 0u);
}

TEST(RedisClient, DropsAPeerThatDoesNotAnswerAndReconnects) {
    server::setServerLogQuiet(true);
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    // The accepted sockets are kept but never read or written. Destroying one would close the
    // connection, and the client would see a disconnect instead of a missed deadline.
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> accepted;
    std::function<void()> doAccept = [&] {
        accepted.push_back(std::make_unique<asio::ip::tcp::socket>(io));
        // Accepting again after each connection lets the client's second attempt succeed.
        acceptor.async_accept(*accepted.back(), [&](const boost::system::error_code& ec) {
            if (!ec) doAccept();
        });
    };
    doAccept();

    RedisOptions o = optionsFor(acceptor.local_endpoint().port());
    o.commandTimeout = 100ms;
    RedisClient client(io, o);
    int connects = 0;
    std::string lostWhy;
    client.onConnected([&] { ++connects; });
    client.onDisconnected([&](const std::string& why) { lostWhy = why; });
    client.start();
    ASSERT_TRUE(runUntil(io, [&] { return client.connected(); }));

    RedisResult result;
    bool answered = false;
    auto sent = std::chrono::steady_clock::now();
    client.command({"PING"}, [&](const RedisResult& r) {
        result = r;
        answered = true;
    });
    ASSERT_TRUE(runUntil(io, [&] { return answered; }));
    // Measured from before the command was issued, so a failure reported earlier than the 100 ms
    // deadline fails the test.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 100ms);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("no reply within 100 ms"), std::string::npos) << result.error;
    EXPECT_NE(lostWhy.find("no reply"), std::string::npos);

    // While it is away, commands fail at once; then it comes back by itself.
    bool failedAtOnce = false;
    // With a backoff of only 20 ms the client may already be back when runUntil returns, so this
    // check runs only while it is disconnected. The callback must fire inside command(), since io
    // is not run before the flag is read.
    if (!client.connected()) {
        client.command({"PING"}, [&](const RedisResult& r) { failedAtOnce = r.error == "Redis is not connected"; });
        EXPECT_TRUE(failedAtOnce);
    }
    // connects also counts the first connection, so two connects correspond to one reconnect.
    ASSERT_TRUE(runUntil(io, [&] { return connects == 2 && client.connected(); }));
    EXPECT_EQ(client.reconnects(), 1u);
}

TEST(RedisClient, ComesBackAfterTheServerRestarts) {
    server::setServerLogQuiet(true);
    clustertest::RedisProcess redis;
    asio::io_context io;
    RedisClient client(io, optionsFor(redis.port()));
    int connects = 0;
    client.onConnected([&] {
        ++connects;
        client.command({"SET", "epoch", std::to_string(connects)}); // goes out before anything else
    });
    client.start();
    ASSERT_TRUE(runUntil(io, [&] { return connects == 1; }));

    redis.kill();
    // The client notices the dead server only while io runs, so the loss has to be waited for
    // before the next command is tried.
    ASSERT_TRUE(runUntil(io, [&] { return !client.connected(); }));
    RedisResult failed;
    client.command({"PING"}, [&](const RedisResult& r) { failed = r; });
    EXPECT_FALSE(failed.ok());

    redis.start();
    ASSERT_TRUE(runUntil(io, [&] { return connects == 2; }));
    std::string epoch;
    client.command({"GET", "epoch"}, [&](const RedisResult& r) { epoch = r.reply.str; });
    ASSERT_TRUE(runUntil(io, [&] { return !epoch.empty(); }));
    // The connect handler stores its count each time, 1 and then 2. Reading "2" shows that the SET
    // issued on reconnecting reached the restarted server ahead of this GET, whether or not the
    // old value survived.
    EXPECT_EQ(epoch, "2");
    client.stop();
    EXPECT_FALSE(client.connected());
}
