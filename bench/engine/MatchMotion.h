// MatchMotion: how an animal moves on screen in a real match, for bench-engine.
//
// Starts the reference server (the built burrowrun-server) on a free loopback port,
// then plays a few short matches through the real game scenes in a headless
// 720 x 1280 session paced at 60 frames a second of wall time: each match is
// created, started with bots, and the own animal is steered away from its spawn by one
// drag. Measured: the time from that drag to the first frame in which the own animal
// is drawn elsewhere, and, while it walks on, the largest move between two frames in
// window pixels (also the largest jump of the reported positions, for comparison).
// Main thread; the server is a child process, stopped at the end.
#pragma once

#include <string>

namespace motionbench {

struct Figures {
    bool measured = false;
    std::string problem;          // why not, when not measured
    double dragToDrawnMoveMs = 0; // median over the matches
    double dragToDrawnMoveMinMs = 0;
    double dragToDrawnMoveMaxMs = 0;
    double drawnStepMaxPx = 0;
    double reportedStepMaxPx = 0;
    int matches = 0;
    long frames = 0; // frames of walking measured
};

Figures measure(const std::string& serverBinary, const std::string& mapsDir, const std::string& assetsDir);

} // namespace motionbench
