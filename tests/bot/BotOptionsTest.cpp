// The bot's switches: what they set, what is left for the game, and what is refused.
#include "bot/BotOptions.h"

#include <gtest/gtest.h>

using burrow::bot::BotOptions;
using burrow::bot::JoinMode;
using burrow::bot::parseFlags;

TEST(BotOptionsTest, TakesItsSwitchesAndLeavesTheGamesOwn)
{
    std::vector<std::string> args = {"--headless",
                                     "--bot",
                                     "--bot-name",
                                     "Robo",
                                     "--bot-join=private:AbC12",
                                     "--endpoint",
                                     "ws://127.0.0.1:9",
                                     "--bot-matches",
                                     "2",
                                     "--bot-timeout",
                                     "90",
                                     "--bot-shots",
                                     "out"};
    BotOptions o;
    std::string error;
    ASSERT_TRUE(parseFlags(args, o, error)) << error;
    EXPECT_EQ(args, (std::vector<std::string>{"--headless", "--endpoint", "ws://127.0.0.1:9"}));
    EXPECT_TRUE(o.enabled);
    EXPECT_EQ(o.name, "Robo");
    EXPECT_EQ(o.join, JoinMode::Private);
    EXPECT_EQ(o.roomId, "AbC12");
    EXPECT_EQ(o.matches, 2);
    EXPECT_EQ(o.timeoutSeconds, 90);
    EXPECT_EQ(o.shotsDir, "out");
}

TEST(BotOptionsTest, JoinModes)
{
    const std::pair<const char*, JoinMode> cases[] = {
        {"public", JoinMode::Public}, {"create", JoinMode::Create}, {"create-private", JoinMode::CreatePrivate}};
    for (const auto& [text, mode] : cases) {
        std::vector<std::string> args = {"--bot-join", text};
        BotOptions o;
        std::string error;
        ASSERT_TRUE(parseFlags(args, o, error)) << text;
        EXPECT_EQ(o.join, mode) << text;
        // Choosing a way to join does not turn the bot on; these lists have no --bot.
        EXPECT_FALSE(o.enabled);
    }
}

TEST(BotOptionsTest, RefusesBadValuesNamingTheSwitch)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bot-join", "private:"}, {"--bot-join", "lobby"},   {"--bot-matches", "1.5"},
        {"--bot-matches", "-1"},    {"--bot-timeout", "soon"}, {"--bot-name"},
        {"--bot-name", ""},         {"--bot-colour", "red"},   {"--bot-players", "6"},
    };
    for (auto args : cases) {
        BotOptions o;
        std::string error;
        const std::string flag = args[0];
        EXPECT_FALSE(parseFlags(args, o, error)) << flag;
        EXPECT_NE(error.find(flag), std::string::npos) << error;
    }
}
