#include "scenes/GameScenes.h"

#include "engine/core/Log.h"
#include "engine/ui/Action.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/MatchSession.h"
#include "scenes/kit/SceneNavigator.h"
#include "scenes/match/GameRoom.h"
#include "scenes/menus/Home.h"
#include "scenes/menus/JoinGame.h"
#include "scenes/menus/Setting.h"

namespace gamescenes {

void install()
{
    SceneNavigator& navigator = sceneNavigator();
    navigator.home = [] { return static_cast<engine::Scene*>(Home::createScene()); };
    navigator.waitingRoom = [] { return static_cast<engine::Scene*>(GameRoom::createScene()); };
    navigator.settings = [] { return static_cast<engine::Scene*>(Setting::createScene()); };
}

void runFirstScene(engine::Director& director)
{
    // A reloaded page whose tab had a seat in a match: back to it from the home menu
    // (the link it was opened with, if any, led to that room).
    if (matchsession::hasRememberedSeat()) {
        if (auto* home = Home::createScene()) {
            director.runWithScene(home);
            matchsession::resumeSeat();
            return;
        }
    }
    if (!ConfigUtil::startRoomId.empty() || !ConfigUtil::startNotice.empty()) {
        // A friend's link: straight to the join screen with the room id filled in (the
        // home menu's join button would make the client the same way), or with a
        // notice when the link's id cannot be one.
        ConfigUtil::newClient();
        if (auto* join = JoinGame::createScene()) {
            if (join->roomIdField)
                join->roomIdField->setString(ConfigUtil::startRoomId);
            director.runWithScene(join);
            if (!ConfigUtil::startNotice.empty())
                join->runAction(engine::CallFunc::create([] { engine::messageBox(ConfigUtil::startNotice, ""); }));
            return;
        }
        engine::log("could not create the join screen");
    }
    if (auto* home = Home::createScene())
        director.runWithScene(home);
    else
        engine::log("could not create the home menu");
}

} // namespace gamescenes
