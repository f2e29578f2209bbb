#include "engine/ui/ScriptDriver.h"

#include "engine/ui/Application.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/SceneDump.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace engine {

struct ScriptDriver::Command {
    enum class Kind {
        Tap,
        Drag,
        Down,
        Move,
        Up,
        Type,
        Key,
        Wait,
        WaitScene,
        PressOk,
        Screenshot,
        Dump,
        Background,
        Foreground,
        Quit
    };
    Kind kind;
    std::size_t line = 0;
    std::string source;
    float n[4] = {0, 0, 0, 0};
    int steps = 10;
    std::string text; // type text, key name, scene name, file
    float timeout = 10;
};

namespace {
bool number(const std::string& token, float& out)
{
    if (token.empty())
        return false;
    // strtod stops at the first character it can't use, so end must reach the token's end; this
    // refuses "12px".
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    // Only finite numbers: "wait inf" would never end, "tap nan 0" hits nothing.
    if (end != token.c_str() + token.size() || !std::isfinite(v) || std::fabs(v) > 1e9)
        return false;
    out = float(v);
    return true;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
} // namespace

ScriptDriver::ScriptDriver() = default;
ScriptDriver::~ScriptDriver() = default;

std::unique_ptr<ScriptDriver> ScriptDriver::fromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that can't be opened still yields a driver, already Failed, so callers check
        // status() instead of a null pointer.
        std::unique_ptr<ScriptDriver> d(new ScriptDriver());
        d->name_ = path;
        d->status_ = Status::Failed;
        d->error_ = "script " + path + ": cannot open the file";
        return d;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return fromText(buffer.str(), path);
}

std::unique_ptr<ScriptDriver> ScriptDriver::fromText(const std::string& text, const std::string& name)
{
    std::unique_ptr<ScriptDriver> d(new ScriptDriver());
    d->name_ = name;
    d->parse(text);
    return d;
}

// Commands read before a bad line stay in the list, but the Failed status keeps tick() from
// running them.
bool ScriptDriver::parse(const std::string& text)
{
    std::istringstream lines(text);
    std::string raw;
    std::size_t lineNo = 0;
    while (std::getline(lines, raw)) {
        ++lineNo;
        // A file with CRLF line ends leaves the '\r' here. It has to go from raw itself, because
        // rest() reads raw and would otherwise type it into the field.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string t; words >> t;)
            w.push_back(t);
        Command c{};
        c.line = lineNo;
        c.source = line;
        c.steps = 10;
        c.timeout = 10;
        const std::string& op = w[0];
        bool ok = true;
        // The count must match exactly: with count 2, "tap 10 20" passes and "tap 10 20 30" is
        // refused.
        auto coords = [&](std::size_t count) {
            if (w.size() != count + 1)
                return false;
            for (std::size_t i = 0; i < count; ++i)
                if (!number(w[i + 1], c.n[i]))
                    return false;
            return true;
        };
        // Everything after the command word and one separating space.
        // (from the raw line, so trailing spaces typed on purpose are kept).
        auto rest = [&]() {
            // Indentation is skipped to find the command word, then one separator is dropped: "
            // type  hi " yields " hi ", with the extra blanks kept.
            const auto start = raw.find_first_not_of(" \t");
            const auto pos = raw.find_first_of(" \t", start);
            return pos == std::string::npos ? std::string() : raw.substr(pos + 1);
        };
        using K = Command::Kind;
        if (op == "tap") {
            c.kind = K::Tap;
            ok = coords(2);
        } else if (op == "down" || op == "move" || op == "up") {
            c.kind = op == "down" ? K::Down : op == "move" ? K::Move : K::Up;
            ok = coords(2);
        } else if (op == "drag") {
            c.kind = K::Drag;
            if (w.size() == 6) {
                float s = 0;
                // The range is tested before the cast, as converting a float that doesn't fit an
                // int is undefined. The round trip through int refuses fractions such as 2.5.
                ok = number(w[5], s) && s >= 1 && s <= 100000 && float(int(s)) == s;
                c.steps = ok ? int(s) : 10;
                // With STEPS removed, coords(4) sees the same five words as in the short form.
                w.pop_back();
            }
            ok = ok && coords(4);
        } else if (op == "type") {
            // A bare "type" is accepted and inserts an empty string.
            c.kind = K::Type;
            c.text = rest();
        } else if (op == "key") {
            c.kind = K::Key;
            ok = w.size() == 2 && (w[1] == "enter" || w[1] == "backspace");
            if (ok)
                c.text = w[1];
        } else if (op == "wait") {
            c.kind = K::Wait;
            ok = w.size() == 2 && number(w[1], c.n[0]) && c.n[0] >= 0;
        } else if (op == "wait-scene") {
            c.kind = K::WaitScene;
            ok = w.size() == 2 || w.size() == 3;
            if (ok) {
                c.text = w[1];
                if (w.size() == 3)
                    ok = number(w[2], c.timeout) && c.timeout >= 0;
            }
        } else if (op == "press-ok") {
            c.kind = K::PressOk;
            ok = w.size() == 1 || (w.size() == 2 && number(w[1], c.timeout) && c.timeout >= 0);
        } else if (op == "dump") {
            c.kind = K::Dump;
            // Surrounding blanks are dropped but inner ones stay, so a file name may contain
            // spaces.
            c.text = trim(rest());
            ok = !c.text.empty();
        } else if (op == "screenshot") {
            c.kind = K::Screenshot;
            c.text = trim(rest());
            ok = !c.text.empty();
        } else if (op == "background" || op == "foreground" || op == "quit") {
            c.kind = op == "background" ? K::Background : op == "foreground" ? K::Foreground : K::Quit;
            ok = w.size() == 1;
        } else {
            ok = false;
        }
        if (!ok) {
            fail(c, "cannot read the line");
            return false;
        }
        commands_.push_back(std::move(c));
    }
    return true;
}

// Leaves pc_ alone, so after a failure in tick() currentLine() still gives the failing line.
void ScriptDriver::fail(const Command& c, const std::string& why)
{
    status_ = Status::Failed;
    error_ = "script " + name_ + " line " + std::to_string(c.line) + ": " + why + ": " + c.source;
}

std::size_t ScriptDriver::currentLine() const { return pc_ < commands_.size() ? commands_[pc_].line : 0; }

// Does nothing but return the status once the script has finished or failed.
ScriptDriver::Status ScriptDriver::tick(float dt)
{
    using K = Command::Kind;
    Director* d = Director::getInstance();
    while (status_ == Status::Running) {
        // Only noticed when the loop comes round again: a script ending in "tap" turns Finished
        // one tick after the touch is released, and an empty one on its first tick.
        if (pc_ >= commands_.size()) {
            status_ = Status::Finished;
            break;
        }
        const Command& c = commands_[pc_];
        // Every completed command except quit goes through here. Without the resets the next one
        // would begin halfway through its stages or with part of its timeout used up.
        auto next = [&] {
            ++pc_;
            stage_ = 0;
            waited_ = 0;
        };
        switch (c.kind) {
        case K::Tap:
            if (stage_ == 0) {
                d->touchDown(Vec2(c.n[0], c.n[1]));
                stage_ = 1;
            } else {
                d->touchUp(Vec2(c.n[0], c.n[1]));
                next();
            }
            return status_; // one frame after each touch event
        case K::Drag: {
            // Takes STEPS + 2 ticks. From x = 0 to 100 in 4 steps: down at 0, moves at 25, 50, 75
            // and 100, then up at 100.
            const Vec2 a(c.n[0], c.n[1]), b(c.n[2], c.n[3]);
            if (stage_ == 0) {
                d->touchDown(a);
            } else if (stage_ <= c.steps) {
                const float t = float(stage_) / float(c.steps);
                d->touchMove(Vec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t));
            } else {
                d->touchUp(b);
                next();
                return status_;
            }
            ++stage_;
            return status_;
        }
        case K::Down:
            d->touchDown(Vec2(c.n[0], c.n[1]));
            next();
            return status_;
        case K::Move:
            d->touchMove(Vec2(c.n[0], c.n[1]));
            next();
            return status_;
        case K::Up:
            d->touchUp(Vec2(c.n[0], c.n[1]));
            next();
            return status_;
        case K::Type:
            if (!d->insertText(c.text)) {
                fail(c, "no text field has the keyboard open");
                return status_;
            }
            next();
            break;
        case K::Key: {
            const bool ok = c.text == "enter" ? d->keyEnter() : d->keyBackspace();
            if (!ok) {
                fail(c, "no text field has the keyboard open");
                return status_;
            }
            next();
            break;
        }
        case K::Wait:
            // A zero wait takes no frame at all; the next command runs in this same tick.
            if (c.n[0] <= 0) {
                next();
                break;
            }
            // With dt 0.05, "wait 0.1" lasts two ticks. The return below applies to the final one
            // as well, so the following command starts a tick later.
            waited_ += dt;
            if (waited_ + 1e-6 >= c.n[0])
                next(); // the frame about to run is the last one of the wait
            return status_;
        case K::WaitScene:
            // Checked before the timeout, so a scene that appears on the last tick still counts,
            // and a timeout of 0 means a single look.
            if (d->getRunningSceneName() == c.text) {
                next();
                break;
            }
            // This tick's dt is added only after the test: with timeout 1 and dt 0.5 the scene is
            // looked for at 0, 0.5 and 1 before the command fails.
            if (waited_ >= c.timeout) {
                fail(c, "timed out after " + std::to_string(c.timeout) + " s; the running scene is '" +
                            d->getRunningSceneName() + "'");
                return status_;
            }
            waited_ += dt;
            return status_;
        case K::PressOk:
            // Returning after a press also means that two press-ok lines in a row never act in the
            // same tick.
            if (pressMessageBoxButton()) {
                next();
                return status_; // the box's step runs in this frame
            }
            if (waited_ >= c.timeout) {
                fail(c, "timed out after " + std::to_string(c.timeout) + " s; no message box is shown");
                return status_;
            }
            waited_ += dt;
            return status_;
        case K::Dump:
            if (!dumpSceneToFile(c.text)) {
                fail(c, "cannot write the scene dump");
                return status_;
            }
            next();
            break;
        case K::Screenshot:
            if (!d->saveScreenshot(c.text)) {
                fail(c, "cannot write the screenshot");
                return status_;
            }
            next();
            break;
        case K::Background:
        case K::Foreground: {
            // When no Application exists, the Director's animation is stopped or started directly
            // instead.
            Application* app = Application::getInstance();
            if (c.kind == K::Background) {
                if (app)
                    app->applicationDidEnterBackground();
                else
                    d->stopAnimation();
            } else {
                if (app)
                    app->applicationWillEnterForeground();
                else
                    d->startAnimation();
            }
            next();
            return status_;
        }
        // pc_ stays on this line and later commands are never run. The break leaves only the
        // switch; the changed status is what ends the loop.
        case K::Quit:
            quit_ = true;
            status_ = Status::Finished;
            break;
        }
    }
    return status_;
}

} // namespace engine
