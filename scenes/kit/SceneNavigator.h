// SceneNavigator: the scenes that the session and one scene folder open in another:
// the waiting room (scenes/match) from the menus and from a resumed seat, the home
// menu and the settings screen (scenes/menus) from the match.
//
// The session (MatchSession) and the scenes make these scenes through this table, so
// that neither scene folder, nor the kit under both, includes the other's scenes. The
// game's scenes fill it once at launch (gamescenes::install); a factory not filled in
// makes no scene, and the switch that wanted it is logged and skipped. Main thread only.
#pragma once

#include <functional>

namespace engine {
class Scene;
}

struct SceneNavigator {
    using Factory = std::function<engine::Scene*()>;
    Factory home;
    Factory waitingRoom;
    Factory settings;

    // The scene `factory` makes, null when it is not filled in.
    static engine::Scene* make(const Factory& factory) { return factory ? factory() : nullptr; }
};

// The program's one table.
inline SceneNavigator& sceneNavigator()
{
    static SceneNavigator table;
    return table;
}
