// ScriptDriver: runs a UI script, one command a line, against the Director.
//
// Used by Application::run for --script FILE (any program built on the engine), by
// tools, bots and tests. Coordinates are design units (x right, y up) and go to the
// touch dispatch unchanged. Commands:
//   tap X Y                     down, then up one frame later
//   drag X1 Y1 X2 Y2 [STEPS]    down at the start; STEPS moves (default 10) evenly spaced
//                               ending at the end point, one per frame; up at the end
//   down X Y | move X Y | up X Y
//   type TEXT                   the rest of the line, into the field whose keyboard is open
//   key enter|backspace
//   wait SECONDS                game time
//   wait-scene NAME [TIMEOUT]   until the running scene's class is NAME (default 10 s)
//   press-ok [TIMEOUT]          presses the button of the message box on top, once one is
//                               shown (waits up to TIMEOUT s, default 10)
//   screenshot FILE.png
//   dump FILE                   the running scene's node tree as JSON (see SceneDump)
//   background | foreground     the application's life-cycle steps
//   quit                        ends with status 0
//   # comment, blank lines
// The whole script is read first: a line that cannot be read fails at once. A failing
// command (unreadable line, wait-scene or press-ok timeout, type with no keyboard open, screenshot
// or dump that cannot be written) ends with status 1 and a message naming the line on stderr.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class ScriptDriver {
public:
    enum class Status { Running, Finished, Failed };

    // Parses a script; on a parse error the driver is Failed (see error()).
    static std::unique_ptr<ScriptDriver> fromFile(const std::string& path);
    static std::unique_ptr<ScriptDriver> fromText(const std::string& text, const std::string& name = "script");

    // Runs the commands due in this frame (before Director::mainLoop(dt)). Returns the
    // status after them.
    Status tick(float dt);
    Status status() const { return status_; }
    // 0 after quit or the end of the script, 1 after a failure.
    int exitCode() const { return status_ == Status::Failed ? 1 : 0; }
    // True when the script ended with quit (false when it ran out of lines).
    bool quitRequested() const { return quit_; }
    const std::string& error() const { return error_; }
    std::size_t currentLine() const;

    struct Command;
    ~ScriptDriver();

private:
    ScriptDriver();
    bool parse(const std::string& text);
    void fail(const Command& command, const std::string& why);
    std::string name_;
    std::vector<Command> commands_;
    std::size_t pc_ = 0;
    int stage_ = 0;     // progress inside a multi-frame command
    double waited_ = 0; // game time spent in the current wait
    Status status_ = Status::Running;
    bool quit_ = false;
    std::string error_;
};

} // namespace engine
