#include "engine/ui/Store.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unistd.h>

using namespace engine;
namespace fs = std::filesystem;

namespace {
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/engine-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The burrowrun folder does not exist yet. Tests that write straight away therefore also
        // check that the store makes the parent folder.
        path = dir + "/burrowrun/store.json";
        Store::destroyInstance();
    }
    void TearDown() override
    {
        Store::destroyInstance();
        setLogSink(nullptr);
        fs::remove_all(dir);
    }
    // A file that is missing or cannot be opened reads as an empty string, so the find checks on
    // it fail with a normal message.
    std::string read(const std::string& file)
    {
        std::ifstream in(file);
        std::stringstream b;
        b << in.rdbuf();
        return b.str();
    }
    std::string dir, path;
};
} // namespace

TEST_F(StoreTest, ValuesSurviveARestartAndNoTemporaryFileIsLeft)
{
    Store::getInstance()->setPath(path);
    EXPECT_EQ(Store::getInstance()->getStringForKey("name"), ""); // absent key
    Store::getInstance()->setStringForKey("name", "Zo\xC3\xAB");
    Store::getInstance()->setIntegerForKey("wins", 3);

    Store::destroyInstance();
    Store::getInstance()->setPath(path);
    EXPECT_EQ(Store::getInstance()->getStringForKey("name"), "Zo\xC3\xAB");
    EXPECT_EQ(Store::getInstance()->getIntegerForKey("wins"), 3);
    EXPECT_EQ(Store::getInstance()->getStringForKey("wins", "dflt"), "dflt"); // wrong type: default

    // Two writes and a reload have happened by now. Comparing the whole folder listing catches a
    // leftover file whatever its name is.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"store.json"}));
}

// An open stream stays on the file it was opened on, even after another file is renamed over that
// name. Truncating and rewriting in place would make the old stream show the new text. Nothing is
// read from it before the second write, so its buffer cannot hide the difference.
TEST_F(StoreTest, WriteReplacesTheFileWholeByRename)
{
    Store::getInstance()->setPath(path);
    Store::getInstance()->setStringForKey("name", "first");
    // Someone holding the old file still sees the old, complete content after a write.
    std::ifstream old(path);
    Store::getInstance()->setStringForKey("name", "second");
    std::stringstream oldText;
    oldText << old.rdbuf();
    EXPECT_NE(oldText.str().find("first"), std::string::npos);
    EXPECT_NE(read(path).find("second"), std::string::npos);
}

TEST_F(StoreTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    fs::create_directories(fs::path(path).parent_path());
    // A cut-off object, valid JSON that is not an object, and bytes that are not JSON at all: all
    // three must be treated as corrupt.
    for (const char* bad : {"{\"name\": \"Ann\"", "[1, 2]", "\x01\x02garbage"}) {
        SCOPED_TRACE(bad);
        {
            // The inner scope closes the stream, so the text is on disk before the store reads it.
            // Opening also truncates the good file that the previous round left here.
            std::ofstream out(path);
            out << bad;
        }
        std::vector<std::string> lines;
        setLogSink([&](const std::string& l) { lines.push_back(l); });
        // A new instance is needed each round, or "Bo" from the round before could still be in
        // memory.
        Store::destroyInstance();
        Store::getInstance()->setPath(path);
        // With the sink gone here, lines holds just what loading the bad file logged, and that
        // must be a single line.
        setLogSink(nullptr);
        EXPECT_FALSE(Store::getInstance()->hasKey("name"));
        EXPECT_EQ(read(path + ".corrupt"), bad);
        // The bad file is moved, not copied, so nothing is at the path until the next write.
        EXPECT_FALSE(fs::exists(path));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(".corrupt"), std::string::npos);
        Store::getInstance()->setStringForKey("name", "Bo"); // works again afterwards
        EXPECT_NE(read(path).find("Bo"), std::string::npos);
        // Removed so that the next round's .corrupt file can only come from that round.
        fs::remove(path + ".corrupt");
    }
}

TEST_F(StoreTest, UnwritableFolderKeepsValuesInMemory)
{
    fs::create_directories(dir + "/ro");
    // Read and execute let the folder be listed and entered, but no file can be created in it.
    fs::permissions(dir + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((dir + "/ro").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running as a user who can write anywhere";
    std::vector<std::string> lines;
    setLogSink([&](const std::string& l) { lines.push_back(l); });
    Store::getInstance()->setPath(dir + "/ro/store.json");
    Store::getInstance()->setStringForKey("name", "Ann");
    EXPECT_EQ(Store::getInstance()->getStringForKey("name"), "Ann");
    EXPECT_FALSE(Store::getInstance()->flush());
    EXPECT_FALSE(lines.empty());
    fs::permissions(dir + "/ro", fs::perms::owner_all);
}

TEST_F(StoreTest, OnlyTheChosenFileIsEverOpened)
{
    // A corrupt file at the default place stays untouched when a path is set first.
    const std::string fallback = dir + "/xdg/burrowrun/store.json";
    fs::create_directories(fs::path(fallback).parent_path());
    {
        std::ofstream out(fallback);
        out << "not json";
    }
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer getenv returned. After that, old serves
    // only to tell whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
    Store::getInstance()->setPath(path);
    Store::getInstance()->setStringForKey("name", "Ann");
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(read(fallback), "not json");
    EXPECT_FALSE(fs::exists(fallback + ".corrupt"));
}

TEST_F(StoreTest, OddValuesAndPathsNeverThrow)
{
    Store::getInstance()->setPath(path);
    Store::getInstance()->setStringForKey("name", "A\xFF\xFE"); // not UTF-8
    // Each invalid byte is written as its own U+FFFD, which is EF BF BD in UTF-8, so two bad bytes
    // give two of them.
    EXPECT_NE(read(path).find("A\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << read(path);
    {
        std::ofstream out(path);
        out << "{\"wins\": 1e30, \"losses\": -1e30}";
    }
    // The file was changed behind the store's back. Setting the same path again makes it read the
    // file anew.
    Store::getInstance()->setPath(path);
    // 1e30 is far outside int, and converting it directly would be undefined behaviour. The getter
    // clamps to the nearest limit instead.
    EXPECT_EQ(Store::getInstance()->getIntegerForKey("wins"), std::numeric_limits<int>::max());
    EXPECT_EQ(Store::getInstance()->getIntegerForKey("losses"), std::numeric_limits<int>::min());

    // A folder given as the store file is left where it is.
    fs::create_directories(dir + "/folder");
    Store::getInstance()->setPath(dir + "/folder");
    EXPECT_FALSE(Store::getInstance()->hasKey("name"));
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    EXPECT_FALSE(fs::exists(dir + "/folder.corrupt"));
}
