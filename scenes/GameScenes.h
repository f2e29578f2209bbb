// GameScenes: the game's scenes as the program starts them. install() fills the scene
// navigator (the waiting room, the home menu, the settings screen) that the session and
// the scenes of one folder use to open those of another; runFirstScene() puts the
// first scene on the director.
//
// The one part of scenes/ the application includes. Main thread only.
#pragma once

namespace engine {
class Director;
}

namespace gamescenes {

// Fills sceneNavigator() with the game's scenes. Calling it again changes nothing.
void install();

// The first scene: a tab with a remembered seat (a reloaded page) goes back to its
// match from the home menu; a friend's link (ConfigUtil::startRoomId, or startNotice
// for a link whose id cannot be one) opens the join screen with the id filled in or the
// notice shown; otherwise the home menu. A scene that cannot be made is logged.
void runFirstScene(engine::Director& director);

} // namespace gamescenes
