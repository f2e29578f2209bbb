// Room client latency: a 5-player move patch goes from "frame received" (the network
// thread finished reading the payload frame) to the room's stateChangeListener, over
// loopback against the scripted peer. Prints the p50 and p99 of that interval.
#include "engine/core/Log.h"
#include "net/Client.h"
#include "schema/State.h"

#include "tests/support/ScriptedPeer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using testsupport::Bytes;
using testsupport::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

void putFloat(Bytes& b, float v)
{
    std::uint32_t bits;
    // Copies the bits with memcpy, since reading a float through an integer pointer would break
    // the aliasing rules.
    std::memcpy(&bits, &v, 4);
    b.push_back(0xca);
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(bits >> s));
}

// Players p1..p5 at x = 0.
Bytes snapshot()
{
    Bytes b{0x00, 0x05};
    for (int i = 1; i <= 5; ++i) {
        // An entry is its two-character key behind a length byte (0xa0 | 2), then field index 0
        // with its value, then 0xc1 to close it.
        b.insert(b.end(), {0xa2, 'p', static_cast<std::uint8_t>('0' + i), 0x00});
        putFloat(b, 0);
        b.push_back(0xc1);
    }
    return b;
}

// Every player moves: x and y of the five entries, keys by snapshot position.
Bytes movePatch(float step)
{
    Bytes b{0x00, 0x05};
    for (std::uint8_t i = 0; i < 5; ++i) {
        // Here i stands for a key: 0 is p1, the first entry of snapshot(), so a patch makes sense
        // only after that snapshot was decoded.
        b.insert(b.end(), {i, 0x00});
        // With step 3, the entry at position 2 gets x = 5 and y = 8. A new step changes every
        // coordinate.
        putFloat(b, step + i);
        b.push_back(0x01);
        putFloat(b, step * 2 + i);
        b.push_back(0xc1);
    }
    return b;
}

struct Setup {
    ScriptedPeer peer;
    Client* client = nullptr;
    Room<State>* room = nullptr;
    std::chrono::steady_clock::time_point received;
    bool fired = false;
    std::vector<double> samplesUs;

    Setup()
    {
        engine::setLogSink([](const std::string&) {});
        peer.setWaitPump([] { engine::MainQueue::instance().runPending(); });
        client = new Client(peer.endpoint());
        client->joinOrCreate<State>("state_handler", nlohmann::json(),
                                    [this](std::string, Room<State>* r) { room = r; });
        peer.answerHttp(200, R"({"room":{"roomId":"r1","processId":"p1"},"sessionId":"s1"})");
        if (!peer.waitWsClient())
            throw std::runtime_error("no room socket");
        peer.sendJoined();
        engine::MainQueue::instance().runUntil([&] { return room != nullptr; }, 10s);
        if (!room)
            throw std::runtime_error("not joined");
        auto inner = room->connection->messageHandler;
        room->connection->messageHandler = [this, inner](const engine::WebSocket::Frame& f) {
            received = f.receivedAt;
            inner(f);
        };
        room->stateChangeListener = [this](State*) {
            samplesUs.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - received).count());
            fired = true;
        };
        roundTrip(snapshot(), true);
        samplesUs.clear();
    }

    ~Setup()
    {
        delete room;
        client->release();
        engine::setLogSink(nullptr);
    }

    // Clears `fired` before sending, so an earlier message cannot end the wait. After 10 s without
    // a listener call it returns without a new sample.
    void roundTrip(const Bytes& payload, bool full)
    {
        fired = false;
        if (full)
            peer.sendState(payload);
        else
            peer.sendPatch(payload);
        engine::MainQueue::instance().runUntil([&] { return fired; }, 10s);
    }
};

Setup* gSetup = nullptr;

// The library's own timing covers building and sending the patch too; the printed percentiles come
// from samplesUs instead.
void BM_PatchToListener(benchmark::State& state)
{
    float step = 1;
    for (auto _ : state) {
        gSetup->roundTrip(movePatch(step), false);
        step += 1;
    }
}
BENCHMARK(BM_PatchToListener)->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Takes the nearest rank in a sorted copy, leaving the caller's samples in order. For 3000
// samples, p = 0.99 gives 2969.01 + 0.5, cut to index 2969. No samples give 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Setup setup;
    // Must be set before the benchmarks run, since BM_PatchToListener reaches the room through it.
    gSetup = &setup;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("FIGURE patch_to_listener_p50_us %.1f us\n", percentile(setup.samplesUs, 0.50));
    std::printf("FIGURE patch_to_listener_p99_us %.1f us\n", percentile(setup.samplesUs, 0.99));
    gSetup = nullptr;
    return 0;
}
