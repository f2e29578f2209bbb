// NetworkMotion: the game on a phone's network, for bench-engine. The reference server
// runs as a child process; the game (headless, paced at 60 frames a second) reaches it
// through the netem proxy in this process at a 150 ms round trip. Measured:
// - the time from a drag to the first frame that draws the own animal elsewhere;
// - on the maze, while steering, how far each move acknowledgement moves the own
//   animal's prediction (its correction);
// - with ±30 ms of jitter and 2 % of the chunks stalled 300 ms, the largest one-frame
//   step of another animal;
// - 3 s network drops mid-match: how many of them the match survives.
// Main thread; the server is stopped at the end.
#pragma once

#include <string>
#include <vector>

namespace motionbench {

struct NetworkFigures {
    std::string problem; // why a figure is missing
    bool ownMeasured = false, othersMeasured = false, blipMeasured = false;
    double dragToDrawnMs = 0; // median
    double correctionP99 = 0; // design units
    long corrections = 0;
    int mazeMatches = 0, matches = 0;
    double othersStepMax = 0; // design units
    long othersFrames = 0;
    int blips = 0, rejoined = 0;
    int blipsRedone = 0;                  // tries started again because the match had ended before the drop
    std::vector<std::string> failedTries; // what the game logged during each failed drop
};

// blipsOnly: only the drops are measured. serverLog: a file the server's output is
// appended to (none when empty).
NetworkFigures measureNetwork(const std::string& serverBinary, const std::string& mapsDir, const std::string& assetsDir,
                              bool blipsOnly = false, const std::string& serverLog = {});

} // namespace motionbench
