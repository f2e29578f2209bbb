// Every message the benchmarks' players send, read back through the server's own
// message reader: a message the server cannot read would leave the load in waiting
// rooms while its figures still printed.
#include "bench/loadgen/ClientMessages.h"
#include "server/room/ClientMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

server::ClientCommand read(const std::string& m)
{
    server::ParseResult r = server::parseClientMessage(m.data(), m.size());
    EXPECT_TRUE(r.command.has_value()) << r.error;
    return r.command.value_or(server::ClientCommand{});
}

TEST(LoadgenMessages, StartGameReadsWhole)
{
    const std::string m = loadgen::startGameMessage();
    EXPECT_EQ(m.size(), 19u); // the float's trailing zero bytes included
    const server::ClientCommand c = read(m);
    EXPECT_EQ(c.kind, server::ClientCommand::Kind::Data);
    EXPECT_TRUE(c.startGame);
    EXPECT_FALSE(c.moveX || c.moveY || c.name);
}

TEST(LoadgenMessages, MovesOnBothAxesCarryTheirToken)
{
    struct Case {
        float dx, dy;
    };
    for (const Case k : {Case{0.2f, -0.2f}, Case{-0.2f, 0.2f}, Case{0.2f, 0.0f}, Case{0.0f, -0.2f}}) {
        const server::ClientCommand c = read(loadgen::moveMessage("t17_3", k.dx, k.dy));
        ASSERT_TRUE(c.moveX && c.moveY);
        EXPECT_FLOAT_EQ(*c.moveX, k.dx);
        EXPECT_FLOAT_EQ(*c.moveY, k.dy);
        EXPECT_EQ(c.name.value_or(""), "t17_3");
        EXPECT_FALSE(c.startGame);
    }
    // A token longer than a state string is cut to what the state carries.
    const server::ClientCommand c = read(loadgen::moveMessage(std::string(40, 'k'), 0.2f, 0.2f));
    EXPECT_EQ(c.name.value_or(""), std::string(31, 'k'));
}

TEST(LoadgenMessages, NameLeaveAndPlayAgain)
{
    EXPECT_TRUE(read(loadgen::playAgainMessage()).playAgain);
    EXPECT_EQ(read(loadgen::nameMessage("p4711")).name.value_or(""), "p4711");
    EXPECT_EQ(read(loadgen::leaveMessage()).kind, server::ClientCommand::Kind::Leave);
}

} // namespace
