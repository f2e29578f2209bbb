#include "scenes/kit/ConfigUtil.h"

#include "scenes/kit/MatchSession.h"

#include "engine/core/Log.h"
#include "engine/core/MainQueue.h"
#include "engine/core/Ref.h"
#include "engine/ui/Director.h"
#include "engine/ui/MessageBox.h"
#include "engine/ui/View.h"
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
bool ConfigUtil::showStats = false;
std::string ConfigUtil::endpoint = ConfigUtil::defaultEndpoint;

namespace {

// An image path handed out for the rest of the frame.
class PathText : public engine::Ref {
public:
    explicit PathText(std::string text) : text(std::move(text)) {}
    std::string text;
};

// The clients and rooms handed to ConfigUtil and not freed yet (see releaseUnused).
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

// Frees each kept room that is not the current one and whose socket has closed (a
// replaced room still open may get frames, its close among them), and each kept client
// that is not the current one: releasing ConfigUtil's reference leaves a request in
// flight its own. Runs from the main queue, never inside a room's or a client's own
// callback; not while a rejoin runs (its answer is matched against the room it
// rejoins).
void releaseUnused()
{
    if (matchsession::rejoinPending())
        return;
    auto& rooms = keptRooms();
    for (auto it = rooms.begin(); it != rooms.end();) {
        Room<State>* r = *it;
        const bool closed = !r->connection || r->connection->getReadyState() == engine::WebSocket::ReadyState::CLOSED;
        if (r == ConfigUtil::room || !closed) {
            ++it;
            continue;
        }
        matchsession::forget(r);
        delete r;
        it = rooms.erase(it);
    }
    auto& clients = keptClients();
    for (auto it = clients.begin(); it != clients.end();) {
        if (*it == ConfigUtil::client) {
            ++it;
            continue;
        }
        (*it)->release();
        it = clients.erase(it);
    }
}

void releaseUnusedSoon()
{
    engine::MainQueue::instance().post([] { releaseUnused(); });
}

} // namespace

void ConfigUtil::applyDesignResolution(engine::View* view)
{
    if (view)
        view->setDesignResolutionSize(1440, 2272, engine::ResolutionPolicy::Contain);
}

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
    releaseUnusedSoon();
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
    releaseUnusedSoon();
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

std::string ConfigUtil::joinPageUrl()
{
    if (!pageUrl.empty())
        return pageUrl;
    // ws://host:port/... -> http://host:port/, wss -> https.
    std::string url = endpoint;
    if (url.rfind("wss://", 0) == 0)
        url = "https://" + url.substr(6);
    else if (url.rfind("ws://", 0) == 0)
        url = "http://" + url.substr(5);
    const std::size_t scheme = url.find("://");
    const std::size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path != std::string::npos)
        url.resize(path);
    return url + "/";
}
