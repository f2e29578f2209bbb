// The page helpers that SDL's browser audio calls but does not declare: emscripten links
// a helper only when something depends on it, so this stub depends on both and is
// linked in by name (app/CMakeLists.txt).
mergeInto(LibraryManager.library, {
  burrow_audio_deps__deps: ['$autoResumeAudioContext', '$dynCall'],
  burrow_audio_deps: function() {},
});
