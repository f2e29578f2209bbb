#include "scenes/menus/RoomEntry.h"

#include "app/ConfigUtil.h"
#include "app/SceneKit.h"
#include "engine/core/Log.h"
#include "net/Room.h"
#include "scenes/match/GameRoom.h"
#include "schema/State.h"

#include <iostream>
#include <map>

namespace roomentry {

void enterWaitingRoom(Room<State>* room, const std::string& playerName)
{
    if (!room)
        return;
    ConfigUtil::setRoom(room);
    room->send(std::map<std::string, std::string>{{"name", playerName}});
    scenekit::replaceFade(0.5f, GameRoom::createScene(), "waiting room");
}

void leaveLateRoom(Room<State>* room)
{
    if (!room)
        return;
    ConfigUtil::keepRoom(room);
    engine::log("room %s joined after its screen was left; leaving it", room->roomId.c_str());
    room->leave();
}

void reportJoinError(const std::string& error)
{
    std::cout << "JOIN ERROR! " << error << std::endl;
}

} // namespace roomentry
