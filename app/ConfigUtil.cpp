#include "app/ConfigUtil.h"

#include "app/MatchSession.h"

#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "net/Client.h"
#include "net/Room.h"
#include "schema/State.h"

#include <algorithm>
#include <vector>

engine::Size ConfigUtil::visibleSize;
engine::Vec2 ConfigUtil::origin;
float ConfigUtil::centerX = 0;
float ConfigUtil::centerY = 0;
const char* ConfigUtil::font1 = nullptr;
engine::Color4B ConfigUtil::color1_4B{0, 0, 0, 0};
engine::Color3B ConfigUtil::color1_3B{0, 0, 0};
int ConfigUtil::howToPlayPage = 0;
bool ConfigUtil::isWin = false;
Client* ConfigUtil::client = nullptr;
Room<State>* ConfigUtil::room = nullptr;
std::string ConfigUtil::pageUrl;
std::string ConfigUtil::startRoomId;
std::string ConfigUtil::startNotice;
std::string ConfigUtil::endpoint = ConfigUtil::defaultEndpoint;

namespace {

// An image path handed out for the rest of the frame.
class PathText : public engine::Ref {
public:
    explicit PathText(std::string text) : text(std::move(text)) {}
    std::string text;
};

// Every client and room the session globals ever pointed to. They are never freed
// while the program runs (a replaced room may still get frames, a replaced client may
// still have a request in flight); releaseSession frees them at the end.
std::vector<Client*>& keptClients()
{
    static std::vector<Client*> clients;
    return clients;
}

std::vector<Room<State>*>& keptRooms()
{
    static std::vector<Room<State>*> rooms;
    return rooms;
}

} // namespace

void ConfigUtil::init()
{
    auto* director = engine::Director::getInstance();
    visibleSize = director->getVisibleSize();
    origin = director->getVisibleOrigin();

    centerX = 720;
    centerY = 1136;
    font1 = "fonts/GochiHand-Regular.ttf";

    color1_4B = engine::Color4B(82, 71, 48, 255);
    color1_3B = engine::Color3B(82, 71, 48);

    // Message boxes in the game's look.
    engine::MessageBoxStyle box;
    box.font = font1;
    box.fontSize = 64;
    box.textColor = color1_3B;
    box.plateImage = getImagePath("panel-message.png");
    box.buttonImage = getImagePath("btn-ok.png");
    engine::setMessageBoxStyle(box);

    engine::log("VisibleSize Width %f", visibleSize.width);
    engine::log("VisibleSize Height %f", visibleSize.height);
    engine::log("origin x %f", origin.x);
    engine::log("origin y %f", origin.y);
}

const char* ConfigUtil::getImagePath(const char* name)
{
    auto* path = new PathText(std::string("images/") + (name ? name : ""));
    path->autorelease();
    return path->text.c_str();
}

Client* ConfigUtil::newClient()
{
    auto* fresh = new Client(endpoint);
    keptClients().push_back(fresh);
    client = fresh;
    return fresh;
}

void ConfigUtil::setRoom(Room<State>* next)
{
    keepRoom(next);
    room = next;
}

void ConfigUtil::keepRoom(Room<State>* kept)
{
    auto& rooms = keptRooms();
    if (kept && std::find(rooms.begin(), rooms.end(), kept) == rooms.end())
        rooms.push_back(kept);
}

void ConfigUtil::releaseSession()
{
    for (auto* r : keptRooms())
        delete r;
    keptRooms().clear();
    for (auto* c : keptClients())
        c->release();
    keptClients().clear();
    matchsession::reset();
    client = nullptr;
    room = nullptr;
    isWin = false;
    howToPlayPage = 0;
}
