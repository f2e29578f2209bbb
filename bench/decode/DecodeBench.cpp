// Decoding a full state (5 players, 50 mushrooms) and a patch that moves all
// 5 players, against the same contents as msgpack maps unpacked with msgpack-cxx
// and converted into a plain struct. Prints RATIO lines (our time / msgpack's)
// and the heap allocations of a patch decoded with no listeners set.
#include "bench/decode/AllocationCounter.h"
#include "schema/State.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kPlayers = 5;
constexpr int kMushrooms = 50;

// Adding 1000 keeps the number at four digits, so i = 2 gives "sEs1002xQ". Both message formats
// use these keys, which keeps their contents alike.
std::string playerKey(int i) { return "sEs" + std::to_string(1000 + i) + "xQ"; } // 9 characters
std::string mushroomKey(int i) { return "m" + std::to_string(i); }

// ---- schema messages
struct Writer {
    std::vector<unsigned char> b;
    void byte(int v) { b.push_back(static_cast<unsigned char>(v)); }
    void number(float v)
    {
        byte(0xCA);
        unsigned char raw[4];
        std::memcpy(raw, &v, 4);
        b.insert(b.end(), raw, raw + 4);
    }
    // The length shares a byte with the 0xA0 marker, so it must stay below 32. A 9-character key
    // gives 0xA9, but 32 characters would give 0xA0 again, the byte for an empty string.
    void string(const std::string& s)
    {
        byte(0xA0 | static_cast<int>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
};

// Writes a field index followed by its value. A collection is a count followed by its entries,
// each made of a key, indexed fields and a closing 0xC1. The indices follow the member order of
// PlainPlayer, PlainMushroom and PlainState, and the values must stay equal to those in
// msgpackFull, or the two decoders would be timed on different contents.
std::vector<unsigned char> schemaFull()
{
    Writer w;
    w.byte(0);
    w.byte(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        w.string(playerKey(i));
        w.byte(0), w.number(100.5f + i);
        w.byte(1), w.number(200.25f + i);
        w.byte(2), w.byte(i % 4);
        w.byte(3), w.string("Player" + std::to_string(i));
        w.byte(4), w.byte(0);
        w.byte(5), w.byte(0);
        w.byte(6), w.byte(i);
        w.byte(7), w.byte(0);
        w.byte(8), w.string(playerKey(i));
        w.byte(9), w.byte(1);
        w.byte(10), w.byte(0);
        w.byte(0xC1);
    }
    w.byte(1);
    w.byte(0xCC), w.byte(kMushrooms);
    for (int i = 0; i < kMushrooms; ++i) {
        w.string(mushroomKey(i));
        w.byte(0), w.number(10.5f * i);
        w.byte(1), w.number(20.5f * i);
        w.byte(2), w.byte(i % 2);
        w.byte(3), w.byte(0);
        w.byte(0xC1);
    }
    w.byte(2), w.number(30.5f);
    w.byte(3), w.number(5.5f);
    w.byte(4), w.byte(0);
    w.byte(5), w.byte(1);
    w.byte(6), w.byte(0);
    w.byte(7), w.byte(2);
    return w.b;
}

// Usable only on a state that has already decoded schemaFull, because players are named by
// position. Player 2 moves from (102.5, 202.25) to (103.75, 204.75). The message takes 2 + 5 * 14
// = 72 bytes.
std::vector<unsigned char> schemaPatch()
{
    Writer w;
    w.byte(0);
    w.byte(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        w.byte(i); // key by snapshot position
        w.byte(0), w.number(101.75f + i);
        w.byte(1), w.number(202.75f + i);
        w.byte(0xC1);
    }
    return w.b;
}

// ---- the msgpack anchor
struct PlainPlayer {
    // msgpackFull packs cha and idx as integers; as<float>() converts them on reading.
    float x = 0, y = 0, cha = 0;
    std::string name;
    bool isLionHelper = false, isWin = false;
    float idx = 0;
    bool disconnect = false;
    std::string sessionId;
    bool havePill = false, usingPill = false;
};
struct PlainMushroom {
    float x = 0, y = 0, type = 0;
    bool isEat = false;
};
// Members missing from a message keep their earlier values, which lets the same struct take a full
// state and then patches.
struct PlainState {
    std::map<std::string, PlainPlayer> players;
    std::map<std::string, PlainMushroom> mushrooms;
    float countdownTime = 0, lionCatchCountdownTime = 0;
    bool gameOver = false, startGame = false, isPrivate = false;
    int mapType = 0;
};

using Packer = msgpack::packer<msgpack::sbuffer>;

void packKey(Packer& p, const char* k)
{
    p.pack_str(static_cast<uint32_t>(std::strlen(k))), p.pack_str_body(k, static_cast<uint32_t>(std::strlen(k)));
}

// Each pack_map count is a promise about the pairs that follow, which the packer does not check.
// Adding a field means raising the 8, 11 or 4 as well; otherwise the reader would take the extra
// key for part of the enclosing map.
msgpack::sbuffer msgpackFull()
{
    msgpack::sbuffer buffer;
    Packer p(buffer);
    p.pack_map(8);
    packKey(p, "players");
    p.pack_map(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        p.pack(playerKey(i));
        p.pack_map(11);
        packKey(p, "x"), p.pack_float(100.5f + i);
        packKey(p, "y"), p.pack_float(200.25f + i);
        packKey(p, "cha"), p.pack(i % 4);
        packKey(p, "name"), p.pack("Player" + std::to_string(i));
        packKey(p, "isLionHelper"), p.pack(false);
        packKey(p, "isWin"), p.pack(false);
        packKey(p, "idx"), p.pack(i);
        packKey(p, "disconnect"), p.pack(false);
        packKey(p, "sessionId"), p.pack(playerKey(i));
        packKey(p, "havePill"), p.pack(true);
        packKey(p, "usingPill"), p.pack(false);
    }
    packKey(p, "mushrooms");
    p.pack_map(kMushrooms);
    for (int i = 0; i < kMushrooms; ++i) {
        p.pack(mushroomKey(i));
        p.pack_map(4);
        packKey(p, "x"), p.pack_float(10.5f * i);
        packKey(p, "y"), p.pack_float(20.5f * i);
        packKey(p, "type"), p.pack(i % 2);
        packKey(p, "isEat"), p.pack(false);
    }
    packKey(p, "countdownTime"), p.pack_float(30.5f);
    packKey(p, "lionCatchCountdownTime"), p.pack_float(5.5f);
    packKey(p, "gameOver"), p.pack(false);
    packKey(p, "startGame"), p.pack(true);
    packKey(p, "isPrivate"), p.pack(false);
    packKey(p, "mapType"), p.pack(2);
    return buffer;
}

// Carries the same moves as schemaPatch but spells out player keys and field names: 10 bytes of
// opening plus 5 * 25 for the players, 135 in all.
msgpack::sbuffer msgpackPatch()
{
    msgpack::sbuffer buffer;
    Packer p(buffer);
    p.pack_map(1);
    packKey(p, "players");
    p.pack_map(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        p.pack(playerKey(i));
        p.pack_map(2);
        packKey(p, "x"), p.pack_float(101.75f + i);
        packKey(p, "y"), p.pack_float(202.75f + i);
    }
    return buffer;
}

// The type is tested first because `via` is a union. The length is compared before the bytes, as
// msgpack strings have no terminating zero and a longer key could otherwise match by its
// beginning.
bool keyIs(const msgpack::object& k, const char* name)
{
    const std::size_t n = std::strlen(name);
    return k.type == msgpack::type::STR && k.via.str.size == n && std::memcmp(k.via.str.ptr, name, n) == 0;
}

void applyPlayer(PlainPlayer& pl, const msgpack::object& m)
{
    for (uint32_t i = 0; i < m.via.map.size; ++i) {
        const auto& kv = m.via.map.ptr[i];
        if (keyIs(kv.key, "x"))
            pl.x = kv.val.as<float>();
        else if (keyIs(kv.key, "y"))
            pl.y = kv.val.as<float>();
        else if (keyIs(kv.key, "cha"))
            pl.cha = kv.val.as<float>();
        else if (keyIs(kv.key, "name"))
            pl.name = kv.val.as<std::string>();
        else if (keyIs(kv.key, "isLionHelper"))
            pl.isLionHelper = kv.val.as<bool>();
        else if (keyIs(kv.key, "isWin"))
            pl.isWin = kv.val.as<bool>();
        else if (keyIs(kv.key, "idx"))
            pl.idx = kv.val.as<float>();
        else if (keyIs(kv.key, "disconnect"))
            pl.disconnect = kv.val.as<bool>();
        else if (keyIs(kv.key, "sessionId"))
            pl.sessionId = kv.val.as<std::string>();
        else if (keyIs(kv.key, "havePill"))
            pl.havePill = kv.val.as<bool>();
        else if (keyIs(kv.key, "usingPill"))
            pl.usingPill = kv.val.as<bool>();
    }
}

void applyMushroom(PlainMushroom& mu, const msgpack::object& m)
{
    for (uint32_t i = 0; i < m.via.map.size; ++i) {
        const auto& kv = m.via.map.ptr[i];
        if (keyIs(kv.key, "x"))
            mu.x = kv.val.as<float>();
        else if (keyIs(kv.key, "y"))
            mu.y = kv.val.as<float>();
        else if (keyIs(kv.key, "type"))
            mu.type = kv.val.as<float>();
        else if (keyIs(kv.key, "isEat"))
            mu.isEat = kv.val.as<bool>();
    }
}

// Unpacks with limits suited to network data and applies the maps to state.
void applyMsgpack(PlainState& s, const msgpack::sbuffer& buffer)
{
    msgpack::object_handle h = msgpack::unpack(buffer.data(), buffer.size(), nullptr, nullptr,
                                               msgpack::unpack_limit(1024, 1024, 1024, 1024, 1024, 32));
    const msgpack::object& root = h.get();
    for (uint32_t i = 0; i < root.via.map.size; ++i) {
        const auto& kv = root.via.map.ptr[i];
        if (keyIs(kv.key, "players")) {
            for (uint32_t j = 0; j < kv.val.via.map.size; ++j) {
                const auto& e = kv.val.via.map.ptr[j];
                applyPlayer(s.players[std::string(e.key.via.str.ptr, e.key.via.str.size)], e.val);
            }
        } else if (keyIs(kv.key, "mushrooms")) {
            for (uint32_t j = 0; j < kv.val.via.map.size; ++j) {
                const auto& e = kv.val.via.map.ptr[j];
                applyMushroom(s.mushrooms[std::string(e.key.via.str.ptr, e.key.via.str.size)], e.val);
            }
        } else if (keyIs(kv.key, "countdownTime"))
            s.countdownTime = kv.val.as<float>();
        else if (keyIs(kv.key, "lionCatchCountdownTime"))
            s.lionCatchCountdownTime = kv.val.as<float>();
        else if (keyIs(kv.key, "gameOver"))
            s.gameOver = kv.val.as<bool>();
        else if (keyIs(kv.key, "startGame"))
            s.startGame = kv.val.as<bool>();
        else if (keyIs(kv.key, "isPrivate"))
            s.isPrivate = kv.val.as<bool>();
        else if (keyIs(kv.key, "mapType"))
            s.mapType = kv.val.as<int>();
    }
}

// The four messages are built once, before main runs, so no benchmark pays for encoding.
const std::vector<unsigned char> kSchemaFull = schemaFull();
const std::vector<unsigned char> kSchemaPatch = schemaPatch();
const msgpack::sbuffer kMsgpackFull = msgpackFull();
const msgpack::sbuffer kMsgpackPatch = msgpackPatch();

// Passes no budget, unlike the WithinLimits benchmarks, which call State::decode directly.
void decode(State& s, const std::vector<unsigned char>& m) { s.decode(m.data(), static_cast<int>(m.size()), nullptr); }

// Creating and destroying the State falls inside the timed loop. BM_MsgpackFull does the same with
// PlainState, so the ratio compares like with like.
void BM_DecodeFull(benchmark::State& st)
{
    for (auto _ : st) {
        State s;
        decode(s, kSchemaFull);
        // Makes the result count as used, so that the optimiser cannot drop the work that produced
        // it.
        benchmark::DoNotOptimize(s.players->items.size());
    }
}
BENCHMARK(BM_DecodeFull);

void BM_MsgpackFull(benchmark::State& st)
{
    for (auto _ : st) {
        PlainState s;
        applyMsgpack(s, kMsgpackFull);
        benchmark::DoNotOptimize(s.players.size());
    }
}
BENCHMARK(BM_MsgpackFull);

void BM_DecodePatch(benchmark::State& st)
{
    State s;
    // The full state is decoded outside the timed loop and supplies the positions the patch refers
    // to. Each iteration applies the same bytes, so from the second one on the coordinates equal
    // those already held.
    decode(s, kSchemaFull);
    for (auto _ : st) {
        decode(s, kSchemaPatch);
        benchmark::DoNotOptimize(s.players->items.begin()->second->x);
    }
}
BENCHMARK(BM_DecodePatch);

// The same decodes as the room makes them: within the state's decode budget.
void BM_DecodeFullWithinLimits(benchmark::State& st)
{
    for (auto _ : st) {
        State s;
        // A new budget goes with each new State here, whereas the patch benchmark below keeps one
        // budget beside its state for all decodes.
        netsync::schema::DecodeBudget budget;
        s.decode(kSchemaFull.data(), static_cast<int>(kSchemaFull.size()), nullptr, &budget);
        benchmark::DoNotOptimize(s.players->items.size());
    }
}
BENCHMARK(BM_DecodeFullWithinLimits);

void BM_DecodePatchWithinLimits(benchmark::State& st)
{
    State s;
    netsync::schema::DecodeBudget budget;
    s.decode(kSchemaFull.data(), static_cast<int>(kSchemaFull.size()), nullptr, &budget);
    for (auto _ : st) {
        s.decode(kSchemaPatch.data(), static_cast<int>(kSchemaPatch.size()), nullptr, &budget);
        benchmark::DoNotOptimize(s.players->items.begin()->second->x);
    }
}
BENCHMARK(BM_DecodePatchWithinLimits);

void BM_MsgpackPatch(benchmark::State& st)
{
    PlainState s;
    // Fills the players first, so that the loop updates existing map entries, as BM_DecodePatch
    // does.
    applyMsgpack(s, kMsgpackFull);
    for (auto _ : st) {
        applyMsgpack(s, kMsgpackPatch);
        benchmark::DoNotOptimize(s.players.begin()->second.x);
    }
}
BENCHMARK(BM_MsgpackPatch);

// Keeps each benchmark's time per iteration for the ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    // Without colour codes, so that the lines after the table start clean.
    Collector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> nanos;
    // Keeps plain iteration runs and leaves out aggregates such as means. When a benchmark is
    // repeated, the last run replaces the earlier ones. The call to the base class still prints
    // the usual table.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nanos[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

// Averages over 1000 patches, so 500 allocations in total would give 0.5. The first patch is left
// out so that one-time allocations do not count. The counter covers the whole program, so nothing
// else should be allocating meanwhile.
double patchAllocations()
{
    State s;
    decode(s, kSchemaFull);
    decode(s, kSchemaPatch); // first patch outside the count
    constexpr int kRounds = 1000;
    const long before = allocationCount();
    for (int i = 0; i < kRounds; ++i)
        decode(s, kSchemaPatch);
    return static_cast<double>(allocationCount() - before) / kRounds;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    // Prints nothing unless both benchmarks have a time, as when a filter on the command line
    // skipped one. The names must match the registered functions exactly. 200 ns against 400 ns
    // prints 0.500, so below 1 means our decoder is faster.
    auto ratio = [&](const char* name, const char* ours, const char* anchor) {
        auto a = collector.nanos.find(ours);
        auto b = collector.nanos.find(anchor);
        if (a != collector.nanos.end() && b != collector.nanos.end() && b->second > 0)
            std::printf("RATIO %s %.3f\n", name, a->second / b->second);
    };
    ratio("decode_patch_vs_msgpack", "BM_DecodePatch", "BM_MsgpackPatch");
    ratio("decode_full_vs_msgpack", "BM_DecodeFull", "BM_MsgpackFull");
    // Measured apart from the benchmarks, so this figure appears whichever of them ran.
    std::printf("FIGURE decode_patch_allocations %g count\n", patchAllocations());
    return 0;
}
