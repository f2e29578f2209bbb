// WebLoop: the engine's main loop in the browser.
//
// A page cannot block in a loop of its own: Application::run hands the frame to the
// browser (emscripten_set_main_loop, one frame per display refresh) and never
// returns: the browser unwinds the stack and the page goes on running the frames. The page's visibility is the
// application's life cycle: a hidden tab is the background, a shown one the foreground
// (so the rejoin path runs as on a phone). Main thread only (the page's one thread).
#pragma once

namespace engine {

class Application;

// Before the view is made: settings the page's input needs.
void prepareWebPage();

// Starts the browser's frame loop for app (after launching has finished).
void runWebLoop(Application& app);

} // namespace engine
