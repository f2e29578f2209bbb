// The Redis client: the reply reader on split and broken input, then a real
// redis-server: pipelined commands in order, error replies, the command deadline
// against a peer that stops answering, a peer that refuses every command (never
// connected, pauses that keep growing), AUTH with a password and an ACL user,
// TLS with both certificates checked, and reconnecting after the server restarts.
#include "server/cluster/RedisClient.h"
#include "server/ServerLog.h"
#include "tests/server/cluster/RedisProcess.h"
#include "tests/server/cluster/TestPki.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace server::cluster;
using namespace std::chrono_literals;
using Type = RedisReply::Type;
namespace asio = boost::asio;

namespace {

template <class Pred>
bool runUntil(asio::io_context& io, Pred pred, std::chrono::milliseconds limit = 5s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        io.restart();
        io.run_for(5ms);
    }
    return pred();
}

RedisOptions optionsFor(unsigned short port)
{
    RedisOptions o;
    o.port = port;
    o.minBackoff = 20ms;
    o.maxBackoff = 100ms;
    return o;
}

// A loopback peer that answers each connection's first read with `first`, then
// (when `close` is set) closes it, else reads on without answering.
class FakeRedis {
public:
    FakeRedis(asio::io_context& io, std::string first, bool close)
        : io_(io), acceptor_(io, {asio::ip::address_v4::loopback(), 0}), first_(std::move(first)), close_(close)
    {
        doAccept();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    int accepted() const { return accepted_; }

private:
    struct Conn {
        explicit Conn(asio::io_context& io) : socket(io) {}
        asio::ip::tcp::socket socket;
        std::array<char, 512> buf{};
        bool answered = false;
    };
    void doAccept()
    {
        auto c = std::make_shared<Conn>(io_);
        acceptor_.async_accept(c->socket, [this, c](const boost::system::error_code& ec) {
            if (ec)
                return;
            ++accepted_;
            doRead(c);
            doAccept();
        });
    }
    void doRead(std::shared_ptr<Conn> c)
    {
        c->socket.async_read_some(asio::buffer(c->buf), [this, c](const boost::system::error_code& ec, std::size_t) {
            if (ec)
                return;
            if (!c->answered) {
                c->answered = true;
                boost::system::error_code ignored;
                asio::write(c->socket, asio::buffer(first_), ignored);
                if (close_) {
                    c->socket.close(ignored);
                    return;
                }
            }
            doRead(c);
        });
    }
    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    std::string first_;
    bool close_;
    int accepted_ = 0;
};

std::string redisCli(unsigned short port, const std::string& args)
{
    std::string out;
    FILE* f = ::popen(("redis-cli -p " + std::to_string(port) + " " + args + " 2>&1").c_str(), "r");
    if (!f)
        return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        out += buf;
    ::pclose(f);
    return out;
}

} // namespace

TEST(RedisReplyReader, ReadsEveryKindWhateverTheSplit)
{
    static const char stream[] =
        "+OK\r\n-ERR bad\r\n:42\r\n$5\r\nhe\0lo\r\n$-1\r\n*3\r\n:1\r\n*1\r\n$1\r\nx\r\n*-1\r\n*0\r\n";
    const std::string bytes(stream, sizeof stream - 1);
    for (std::size_t step = 1; step <= bytes.size(); ++step) {
        RedisReplyReader r;
        std::vector<RedisReply> got;
        for (std::size_t i = 0; i < bytes.size(); i += step) {
            r.feed(std::string_view(bytes).substr(i, step));
            while (auto reply = r.next())
                got.push_back(std::move(*reply));
        }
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

TEST(RedisReplyReader, RefusesBrokenAndOversizedReplies)
{
    const std::vector<std::string> bad = {
        "?what\r\n",                                                    // unknown type byte
        "*99999999\r\n",                                                // array over the limit
        ":12x\r\n",                                                     // not an integer
        "*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n*1\r\n:1\r\n", // nested too deep
    };
    for (const auto& b : bad) {
        RedisReplyReader r;
        EXPECT_THROW(
            {
                r.feed(b);
                while (r.next()) {}
            },
            RedisProtocolError)
            << b;
    }
    RedisReplyReader r;
    EXPECT_THROW(r.feed(std::string(RedisReplyReader::kMaxBuffered + 1, 'x')), RedisProtocolError);
}

TEST(RedisReplyReader, FormatsBinarySafeCommands)
{
    EXPECT_EQ(formatRedisCommand({"SET", "k", std::string("a\0b", 3)}),
              std::string("*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$3\r\na\0b\r\n", 29));
}

TEST(RedisClient, PipelinesCommandsAndKeepsTheirOrder)
{
    server::setServerLogQuiet(true);
    clustertest::RedisProcess redis;
    asio::io_context io;
    RedisClient client(io, optionsFor(redis.port()));
    client.start();
    ASSERT_TRUE(runUntil(io, [&] { return client.connected(); }));

    std::vector<long long> counts;
    for (int i = 0; i < 200; ++i)
        client.command({"INCR", "n"}, [&](const RedisResult& r) {
            ASSERT_TRUE(r.ok()) << r.errorText();
            counts.push_back(r.reply.integer);
        });
    RedisResult error, value;
    client.command({"SET", "bin", std::string("\0\r\n", 3)});
    client.command({"GET", "bin"}, [&](const RedisResult& r) { value = r; });
    client.command({"NOSUCHCOMMAND"}, [&](const RedisResult& r) { error = r; });
    ASSERT_TRUE(runUntil(io, [&] { return !error.reply.str.empty(); }));
    ASSERT_EQ(counts.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(counts[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(value.reply.str, std::string("\0\r\n", 3));
    EXPECT_FALSE(error.ok());
    EXPECT_TRUE(error.error.empty()); // a Redis error reply, not a broken connection
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.errors(), 0u);
}

TEST(RedisClient, DropsAPeerThatDoesNotAnswerAndReconnects)
{
    server::setServerLogQuiet(true);
    asio::io_context io;
    FakeRedis peer(io, "+PONG\r\n", false); // answers the handshake, then nothing

    RedisOptions o = optionsFor(peer.port());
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
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 100ms);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("no reply within 100 ms"), std::string::npos) << result.error;
    EXPECT_NE(lostWhy.find("no reply"), std::string::npos);

    // While it is away, commands fail at once; then it comes back by itself.
    bool failedAtOnce = false;
    if (!client.connected()) {
        client.command({"PING"}, [&](const RedisResult& r) { failedAtOnce = r.error == "Redis is not connected"; });
        EXPECT_TRUE(failedAtOnce);
    }
    ASSERT_TRUE(runUntil(io, [&] { return connects == 2 && client.connected(); }));
    EXPECT_EQ(client.reconnects(), 1u);
}

// Protected mode: the socket opens, every command is refused. The client never
// counts as connected, and its pauses keep growing (a bare TCP connect does not
// reset them): about 7 attempts in 1.5 s, not one per 20 ms.
TEST(RedisClient, APeerThatRefusesCommandsIsNeverConnectedAndBacksOff)
{
    server::setServerLogQuiet(true);
    asio::io_context io;
    FakeRedis peer(io, "-DENIED Redis is running in protected mode\r\n", true);
    RedisOptions o = optionsFor(peer.port());
    o.maxBackoff = 400ms;
    RedisClient client(io, o);
    bool everConnected = false;
    client.onConnected([&] { everConnected = true; });
    client.start();
    runUntil(
        io, [] { return false; }, 1500ms);
    EXPECT_FALSE(everConnected);
    EXPECT_FALSE(client.connected());
    EXPECT_GE(peer.accepted(), 3);
    EXPECT_LE(peer.accepted(), 12);
}

TEST(RedisClient, AuthenticatesWithAPasswordOrAnAclUser)
{
    server::setServerLogQuiet(true);
    clustertest::RedisProcess redis;
    redisCli(redis.port(), "ACL SETUSER burrow on '>user-secret' '~*' '&*' '+@all'");
    redisCli(redis.port(), "CONFIG SET requirepass default-secret");
    asio::io_context io;
    struct Case {
        const char *user, *password;
        bool connects;
    } cases[] = {
        {"", "default-secret", true},
        {"burrow", "user-secret", true},
        {"", "wrong", false},
        {"burrow", "default-secret", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        RedisOptions o = optionsFor(redis.port());
        o.user = c.user;
        o.password = c.password;
        RedisClient client(io, o);
        client.start();
        std::string got;
        if (runUntil(
                io, [&] { return client.connected(); }, c.connects ? 3000ms : 400ms)) {
            client.command({"SET", "k", c.user}, {});
            client.command({"GET", "k"}, [&](const RedisResult& r) { got = r.ok() ? r.reply.str : "error"; });
            runUntil(
                io, [&] { return !got.empty() || std::string(c.user).empty(); }, 2000ms);
        }
        EXPECT_EQ(client.connected(), c.connects) << c.user << "/" << c.password;
        if (c.connects && *c.user) {
            EXPECT_EQ(got, c.user);
        }
        client.stop();
    }
}

TEST(RedisCredentials, AreOneLineOrAUserAndAPassword)
{
    char tmpl[] = "/tmp/burrow-redis-pass-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::close(fd);
    struct Case {
        const char *text, *user, *password;
        bool ok;
    } cases[] = {
        {"s3cret\n", "", "s3cret", true},
        {"s3cret", "", "s3cret", true},
        {"burrow\nuser pass\r\n", "burrow", "user pass", true},
        {"\n\n", "", "", false},
        {"a\nb\nc\n", "", "", false},
    };
    for (const Case& c : cases) {
        std::ofstream(tmpl, std::ios::binary | std::ios::trunc) << c.text;
        if (!c.ok) {
            EXPECT_THROW(readRedisCredentials(tmpl), std::runtime_error) << c.text;
            continue;
        }
        RedisCredentials r = readRedisCredentials(tmpl);
        EXPECT_EQ(r.user, c.user);
        EXPECT_EQ(r.password, c.password);
    }
    std::remove(tmpl);
    EXPECT_THROW(readRedisCredentials("/nonexistent/burrow-redis-pass"), std::runtime_error);
}

TEST(RedisClient, ComesBackAfterTheServerRestarts)
{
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
    ASSERT_TRUE(runUntil(io, [&] { return !client.connected(); }));
    RedisResult failed;
    client.command({"PING"}, [&](const RedisResult& r) { failed = r; });
    EXPECT_FALSE(failed.ok());

    redis.start();
    ASSERT_TRUE(runUntil(io, [&] { return connects == 2; }));
    std::string epoch;
    client.command({"GET", "epoch"}, [&](const RedisResult& r) { epoch = r.reply.str; });
    ASSERT_TRUE(runUntil(io, [&] { return !epoch.empty(); }));
    EXPECT_EQ(epoch, "2");
    client.stop();
    EXPECT_FALSE(client.connected());
}

// TLS: the client talks to a Redis whose certificate its CA signed for the host it
// dials, and shows a certificate Redis's CA signed; any other pairing never
// connects (and so never sends the password).
TEST(RedisClient, TalksTlsOnlyWithCertificatesBothEndsTrust)
{
    server::setServerLogQuiet(true);
    clustertest::TestPki pki, other;
    const auto redisCert = pki.issue("redis", "IP:127.0.0.1");
    const auto misnamedCert = pki.issue("misnamed", "DNS:redis.example");
    const auto client = pki.issue("client", "DNS:node-a");
    const auto forged = other.issue("forged", "DNS:node-a");
    clustertest::RedisProcess good(clustertest::RedisProcess::Tls{redisCert.cert, redisCert.key, pki.ca()});
    clustertest::RedisProcess misnamed(clustertest::RedisProcess::Tls{misnamedCert.cert, misnamedCert.key, pki.ca()});
    asio::io_context io;
    struct Case {
        const char* what;
        const clustertest::RedisProcess& redis;
        std::string ca;
        clustertest::TestPki::Issued mine;
        bool connects;
    } cases[] = {
        {"both certificates trusted", good, pki.ca(), client, true},
        {"Redis's certificate from a CA the client does not trust", good, other.ca(), client, false},
        {"no client certificate", good, pki.ca(), {}, false},
        {"a client certificate of another CA", good, pki.ca(), forged, false},
        {"Redis's certificate names another host", misnamed, pki.ca(), client, false},
        {"plain TCP to the TLS port", good, "", {}, false},
    };
    for (const Case& c : cases) {
        RedisOptions o = optionsFor(c.redis.port());
        if (!c.ca.empty())
            o.tls = clientTlsContext({c.ca, c.mine.cert, c.mine.key});
        RedisClient rc(io, o);
        rc.start();
        std::string got;
        if (runUntil(
                io, [&] { return rc.connected(); }, c.connects ? 3000ms : 600ms)) {
            rc.command({"SET", "k", "over-tls"}, {});
            rc.command({"GET", "k"}, [&](const RedisResult& r) { got = r.ok() ? r.reply.str : "error"; });
            runUntil(
                io, [&] { return !got.empty(); }, 2000ms);
        }
        EXPECT_EQ(rc.connected(), c.connects) << c.what;
        if (c.connects) {
            EXPECT_EQ(got, "over-tls") << c.what;
        }
        rc.stop();
    }
}

TEST(TlsContext, NamesTheFileItCannotUse)
{
    clustertest::TestPki pki, other;
    const auto mine = pki.issue("node", "IP:127.0.0.1");
    const auto foreign = other.issue("node", "IP:127.0.0.1");
    auto message = [](const TlsFiles& f) {
        try {
            serverTlsContext(f);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message({pki.ca(), mine.cert, mine.key}), "");
    EXPECT_NE(message({"/nonexistent/ca.pem", mine.cert, mine.key}).find("/nonexistent/ca.pem"), std::string::npos);
    EXPECT_NE(message({pki.ca(), mine.cert, foreign.key}).find(foreign.key), std::string::npos);
    EXPECT_NE(message({pki.ca(), mine.key, mine.key}).find("certificate file"), std::string::npos);
    EXPECT_EQ(tlsFilesError({pki.ca(), "", ""}, true), "");
    EXPECT_NE(tlsFilesError({pki.ca(), "", ""}, false), "");
    EXPECT_NE(tlsFilesError({pki.ca(), mine.cert, ""}, true), "");
    EXPECT_NE(tlsFilesError({"", mine.cert, mine.key}, false), "");
}
