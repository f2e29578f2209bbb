// The native initialisation entry: the first thing the platform glue calls when the
// game's code is loaded (the desktop main calls it before anything else).
//
// Creates the one GameApplication and keeps it in the library-wide owning pointer
// (replacing, and deleting, one made earlier). Runs on the loading thread, before the
// engine's main loop exists.
#pragma once

class GameApplication;

// Creates the application object; returns it (owned by the library).
GameApplication* burrowrunNativeInit();
// The application object made by the last burrowrunNativeInit(), or null.
GameApplication* burrowrunApplication();
// Deletes the application object (the library being unloaded; tests).
void burrowrunNativeShutdown();
