// `burrowctl decode` run as a program: its event lines, its JSON line and its
// exit status for good, failing and malformed input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

// Runs burrowctl decode through a shell pipe and compares its standard output and exit status with
// exact expected text. Each test passes hex messages or a file path to the helper, which hands
// back an Outcome. The expected final line is put together from shared constants that mirror one
// full-state message, so changing its bytes means changing those constants too. Standard error is
// thrown away, so usage texts can be checked only through the exit status and an empty output.
struct Outcome {
    std::string out;
    int status = -1;
};

// BURROW_BIN_DIR, or the folder of this test program (they are the same).
std::string binDir()
{
    if (const char* dir = std::getenv("BURROW_BIN_DIR"))
        return dir;
    // The error_code overload does not throw; if the link cannot be read, the path comes out
    // empty.
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// Runs burrowctl decode with the given (shell-safe) arguments.
Outcome decode(const std::string& args)
{
    const std::string command = binDir() + "/burrowctl decode " + args + " 2>/dev/null";
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int raw = pclose(pipe);
    // A child that did not exit normally gives -1, which matches none of the statuses the tests
    // expect.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Field index 02 (countdownTime) is 0A = 10. Field 00 (players) has 01 change: key A2 70 31 =
// "p1", then x (00) as CA and the little-endian float 0000C03F = 1.5, name (03) "Bob", isWin (05)
// 01, and C1 ends the player. Field 05 (startGame) is 01.
const std::string kFull = "020A0001A2703100CA0000C03F03A3426F620501C10501";
// Members that kFull does not carry, such as y and sessionId, appear with their zero, false or
// empty defaults.
const std::string kPlayerJson = R"({"x":1.5,"y":0,"cha":0,"name":"Bob","isLionHelper":false,"isWin":true,"idx":0,)"
                                R"("disconnect":false,"sessionId":"","havePill":false,"usingPill":false})";

// The mushrooms map is fixed as empty, so tests that add mushrooms spell out their own line.
std::string stateLine(const std::string& players, const std::string& rest)
{
    return "state {\"players\":{" + players + "},\"mushrooms\":{}," + rest + "}\n";
}

const std::string kRest = R"("countdownTime":10,"lionCatchCountdownTime":0,"gameOver":false,"startGame":true,)"
                          R"("isPrivate":false,"mapType":0)";

} // namespace

TEST(DecodeCommand, FullState)
{
    Outcome r = decode("--hex " + kFull);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "players onAdd p1\n"
                     "state onChange countdownTime,players,startGame\n" +
                         stateLine("\"p1\":" + kPlayerJson, kRest));
}

TEST(DecodeCommand, FullStateFromAFileThenPatches)
{
    const std::string path = testing::TempDir() + "/burrowctl-full.bin";
    {
        // The inner block closes the stream, which flushes the bytes before burrowctl opens the
        // file.
        std::ofstream f(path, std::ios::binary);
        const unsigned char full[] = {0x02, 0x0A, 0x00, 0x01, 0xA2, 0x70, 0x31, 0x00, 0xCA, 0x00, 0x00, 0xC0,
                                      0x3F, 0x03, 0xA3, 0x42, 0x6F, 0x62, 0x05, 0x01, 0xC1, 0x05, 0x01};
        f.write(reinterpret_cast<const char*>(full), sizeof full);
    }
    // Patches name the player by index 00 instead of its key. The first sets x to CA 00000040 =
    // 2.0 and closes with C1; the second has C0 in place of the fields, which removes the player.
    Outcome r = decode(path + " --hex 00010000CA00000040C1 --hex 000100C0");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "players onAdd p1\n"
                     "state onChange countdownTime,players,startGame\n"
                     "player p1 onChange x\n"
                     "players onChange p1\n"
                     "state onChange players\n"
                     "player p1 onRemove\n"
                     "players onRemove p1\n"
                     "state onChange players\n" +
                         stateLine("", kRest));
    std::remove(path.c_str());
}

TEST(DecodeCommand, ErrorStopsTheMessages)
{
    // The second message fails after writing countdownTime; the third is not applied.
    Outcome r = decode("--hex " + kFull + " --hex 020509 --hex 0214");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "players onAdd p1\n"
              "state onChange countdownTime,players,startGame\n"
              "error: unknown field index 9 for State at offset 2\n" +
                  stateLine("\"p1\":" + kPlayerJson, R"("countdownTime":5,"lionCatchCountdownTime":0,"gameOver":false,)"
                                                     R"("startGame":true,"isPrivate":false,"mapType":0)"));
}

TEST(DecodeCommand, MushroomsAndEmptyChangeLists)
{
    // The messages add m1 with x 5 and y 3, touch it without any field, set isEat (03), and
    // finally carry no bytes at all. The second and the last still call onChange, with an empty
    // list, so their lines end right after the label.
    Outcome r = decode("--hex 0101A26D3100050103C1 --hex 010100C1 --hex 0101000301C1 --hex \"\"");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "mushrooms onAdd m1\n"
                     "state onChange mushrooms\n"
                     "mushroom m1 onChange\n"
                     "mushrooms onChange m1\n"
                     "state onChange mushrooms\n"
                     "mushroom m1 onChange isEat\n"
                     "mushrooms onChange m1\n"
                     "state onChange mushrooms\n"
                     "state onChange\n"
                     "state {\"players\":{},\"mushrooms\":{\"m1\":{\"x\":5,\"y\":3,\"type\":0,\"isEat\":true}},"
                     "\"countdownTime\":0,\"lionCatchCountdownTime\":0,\"gameOver\":false,\"startGame\":false,"
                     "\"isPrivate\":false,\"mapType\":0}\n");
}

TEST(DecodeCommand, JsonNumbersAndStrings)
{
    // countdownTime inf, lionCatchCountdownTime NaN, mapType 2.75, a player with
    // x 0.1, y -inf, cha 1e20 and the name " \ FF newline.
    Outcome r = decode("--hex 02CA0000807F03CA0000C07F07CA00003040"
                       "0001A17100CACDCCCC3D01CA000080FF02CAEC78AD6003A4225CFF0AC1");
    EXPECT_EQ(r.status, 0);
    const std::string expected =
        "state {\"players\":{\"q\":{\"x\":0.1,\"y\":\"-inf\",\"cha\":1e+20,\"name\":\"\\\"\\\\\xEF\xBF\xBD\\n\","
        "\"isLionHelper\":false,\"isWin\":false,\"idx\":0,\"disconnect\":false,\"sessionId\":\"\","
        "\"havePill\":false,\"usingPill\":false}},\"mushrooms\":{},\"countdownTime\":\"inf\","
        "\"lionCatchCountdownTime\":\"nan\",\"gameOver\":false,\"startGame\":false,\"isPrivate\":false,"
        "\"mapType\":2}\n";
    ASSERT_GE(r.out.size(), expected.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
}

TEST(DecodeCommand, BadArgumentsAreUsageErrors)
{
    // In order: an odd digit count, a letter that is no hex digit, a missing value, a file that
    // does not exist, an unknown option, and a directory name in place of a file.
    for (const char* args : {"--hex 123", "--hex 12G4", "--hex", "/nonexistent/burrow-message", "--bogus", "tests"}) {
        Outcome r = decode(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST(DecodeCommand, TruncatedMessage)
{
    Outcome r = decode("--hex 02CA0000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("error: truncated number: 5 bytes needed, 3 left at offset 1\n"), std::string::npos) << r.out;
}
