#include "engine/ui/Ads.h"

#include "engine/core/Log.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/RenderContext.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

namespace engine {

namespace {

struct Placement {
    std::string text;
    float loadSeconds = 1.0f;
    float showSeconds = 3.0f;
    enum class State { Idle, Loading, Loaded } state = State::Idle;
    bool showWhenLoaded = false;
};

// The banner: a dark strip across the bottom of the visible area with the ad's text.
class Banner : public Node {
public:
    static Banner* make(const std::string& text)
    {
        auto* banner = new Banner();
        const Size visible = Director::getInstance()->getVisibleSize();
        const Vec2 origin = Director::getInstance()->getVisibleOrigin();
        banner->setAnchorPoint(Vec2(0, 0));
        banner->setContentSize(Size(visible.width, 200));
        banner->setPosition(origin.x, origin.y);
        const std::string font = Assets::exists("fonts/GochiHand-Regular.ttf")
                                     ? "fonts/GochiHand-Regular.ttf"
                                     : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        Label* ad = Label::createWithTTF("AD", font, 40);
        ad->setColor(Color3B(255, 214, 90));
        ad->setPosition(60, 160);
        banner->addChild(ad);
        Label* label = Label::createWithTTF(text, font, 64);
        label->setPosition(visible.width / 2, 90);
        banner->addChild(label);
        banner->autorelease();
        return banner;
    }
    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override
    {
        const Size s = getContentSize();
        context.fillRect(world, Rect(0, 0, s.width, s.height), Color4B(24, 32, 48, static_cast<std::uint8_t>(230u * opacity / 255)));
        context.fillRect(world, Rect(0, s.height - 6, s.width, 6), Color4B(255, 214, 90, opacity));
    }
};

struct Provider {
    bool loaded = false;
    std::map<std::string, Placement> placements;
    std::vector<std::string> history;
    AdsListener* listener = nullptr;
    Banner* banner = nullptr; // retained while shown
    std::string bannerName;
    Scheduler::Id bannerTimer = 0;
    std::vector<Scheduler::Id> timers;
};

Provider& provider()
{
    static Provider p;
    return p;
}

void loadPlacements()
{
    Provider& p = provider();
    if (p.loaded)
        return;
    p.loaded = true;
    p.placements.clear();
    std::ifstream in(Assets::resolve("ads.json"));
    if (in) {
        nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.contains("placements") && doc["placements"].is_array()) {
            for (const auto& entry : doc["placements"]) {
                if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
                    continue;
                Placement placement;
                placement.text = "BurrowRun";
                if (entry.contains("text") && entry["text"].is_string())
                    placement.text = entry["text"].get<std::string>();
                if (entry.contains("loadSeconds") && entry["loadSeconds"].is_number())
                    placement.loadSeconds = entry["loadSeconds"].get<float>();
                if (entry.contains("showSeconds") && entry["showSeconds"].is_number())
                    placement.showSeconds = entry["showSeconds"].get<float>();
                p.placements[entry["name"].get<std::string>()] = placement;
            }
        } else {
            log("Ads: ads.json is not readable; using the default placements");
        }
    }
    if (p.placements.empty()) {
        p.placements["home"] = Placement{"BurrowRun: chase your friends!", 1.0f, 3.0f};
        p.placements["gameover"] = Placement{"Play again with new friends!", 1.0f, 3.0f};
    }
}

// Events go out on a later frame, never inside the caller's own call.
void later(float delay, std::function<void()> fn)
{
    provider().timers.push_back(Director::getInstance()->getScheduler()->scheduleOnce(std::move(fn), delay));
}

void hideBanner()
{
    Provider& p = provider();
    if (!p.banner)
        return;
    Banner* banner = p.banner;
    const std::string name = p.bannerName;
    p.banner = nullptr;
    p.bannerName.clear();
    if (p.bannerTimer)
        Director::getInstance()->getScheduler()->unschedule(p.bannerTimer);
    p.bannerTimer = 0;
    if (p.listener)
        p.listener->onAdWillDismissScreen(name);
    Director::getInstance()->removeOverlay(banner);
    banner->release();
    if (p.listener)
        p.listener->onAdDismissScreen(name);
}

void showBanner(const std::string& name, const Placement& placement)
{
    Provider& p = provider();
    if (p.banner)
        hideBanner();
    p.banner = Banner::make(placement.text);
    p.banner->retain();
    p.bannerName = name;
    Director::getInstance()->addOverlay(p.banner);
    if (p.listener)
        p.listener->onAdPresentScreen(name);
    p.bannerTimer = Director::getInstance()->getScheduler()->scheduleOnce([] { hideBanner(); }, placement.showSeconds);
}

} // namespace

void Ads::init()
{
    provider().history.push_back("init");
    loadPlacements();
    log("Ads: local provider ready with %zu placements", provider().placements.size());
}

void Ads::initMediation()
{
    provider().history.push_back("initMediation");
    log("Ads: mediation ready (local provider)");
}

void Ads::cache(const std::string& name)
{
    Provider& p = provider();
    p.history.push_back("cache " + name);
    loadPlacements();
    auto it = p.placements.find(name);
    if (it == p.placements.end()) {
        later(0, [name] {
            if (AdsListener* l = provider().listener)
                l->onAdFailedToReceive(name, "no placement named " + name);
        });
        return;
    }
    if (it->second.state == Placement::State::Loading)
        return;
    it->second.state = Placement::State::Loading;
    later(it->second.loadSeconds, [name] {
        Provider& pr = provider();
        auto found = pr.placements.find(name);
        if (found == pr.placements.end())
            return;
        found->second.state = Placement::State::Loaded;
        const bool show = found->second.showWhenLoaded;
        found->second.showWhenLoaded = false;
        if (pr.listener)
            pr.listener->onAdReceived(name);
        if (show) {
            auto again = pr.placements.find(name);
            if (again != pr.placements.end())
                showBanner(name, again->second);
        }
    });
}

void Ads::show(const std::string& name)
{
    Provider& p = provider();
    p.history.push_back("show " + name);
    loadPlacements();
    auto it = p.placements.find(name);
    if (it == p.placements.end() || it->second.state == Placement::State::Idle) {
        later(0, [name] {
            if (AdsListener* l = provider().listener)
                l->onAdFailedToPresent(name);
        });
        return;
    }
    if (it->second.state == Placement::State::Loading) {
        it->second.showWhenLoaded = true;
        return;
    }
    showBanner(name, it->second);
}

void Ads::setListener(AdsListener* listener) { provider().listener = listener; }

AdsListener* Ads::getListener() { return provider().listener; }

const std::vector<std::string>& Ads::history() { return provider().history; }

Rect Ads::bannerArea()
{
    const Provider& p = provider();
    return p.banner ? p.banner->getBoundingBox() : Rect();
}

void Ads::dismiss()
{
    provider().history.push_back("dismiss");
    hideBanner();
}

bool Ads::isBannerShown() { return provider().banner != nullptr; }

std::string Ads::bannerPlacement() { return provider().bannerName; }

void Ads::reset()
{
    Provider& p = provider();
    p.listener = nullptr; // no events while tearing down
    hideBanner();
    for (Scheduler::Id id : p.timers)
        Director::getInstance()->getScheduler()->unschedule(id);
    p.timers.clear();
    p.history.clear();
    p.placements.clear();
    p.loaded = false;
}

} // namespace engine
