#include "engine/ui/LocalAds.h"

#include "engine/core/Log.h"
#include "engine/ui/Assets.h"
#include "engine/ui/Director.h"
#include "engine/ui/Label.h"
#include "engine/ui/RenderContext.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace engine {

namespace {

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
        context.fillRect(world, Rect(0, 0, s.width, s.height),
                         Color4B(24, 32, 48, static_cast<std::uint8_t>(230u * opacity / 255)));
        context.fillRect(world, Rect(0, s.height - 6, s.width, 6), Color4B(255, 214, 90, opacity));
    }
};

} // namespace

void LocalAds::loadPlacements()
{
    if (loaded_)
        return;
    loaded_ = true;
    placements_.clear();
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
                placements_[entry["name"].get<std::string>()] = placement;
            }
        } else {
            log("Ads: ads.json is not readable; using the default placements");
        }
    }
    if (placements_.empty()) {
        placements_["home"] = Placement{"BurrowRun: chase your friends!", 1.0f, 3.0f};
        placements_["gameover"] = Placement{"Play again with new friends!", 1.0f, 3.0f};
    }
}

// Events go out on a later frame, never inside the caller's own call.
void LocalAds::later(float delay, std::function<void()> fn)
{
    timers_.push_back(Director::getInstance()->getScheduler()->scheduleOnce(std::move(fn), delay));
}

void LocalAds::hideBanner()
{
    if (!banner_)
        return;
    Node* banner = banner_;
    const std::string name = bannerName_;
    banner_ = nullptr;
    bannerName_.clear();
    if (bannerTimer_)
        Director::getInstance()->getScheduler()->unschedule(bannerTimer_);
    bannerTimer_ = 0;
    if (AdsListener* l = Ads::getListener())
        l->onAdWillDismissScreen(name);
    Director::getInstance()->removeOverlay(banner);
    banner->release();
    if (AdsListener* l = Ads::getListener())
        l->onAdDismissScreen(name);
}

void LocalAds::showBanner(const std::string& name, const Placement& placement)
{
    if (banner_)
        hideBanner();
    banner_ = Banner::make(placement.text);
    banner_->retain();
    bannerName_ = name;
    Director::getInstance()->addOverlay(banner_);
    if (AdsListener* l = Ads::getListener())
        l->onAdPresentScreen(name);
    bannerTimer_ =
        Director::getInstance()->getScheduler()->scheduleOnce([this] { hideBanner(); }, placement.showSeconds);
}

void LocalAds::init()
{
    loadPlacements();
    log("Ads: local provider ready with %zu placements", placements_.size());
}

void LocalAds::initMediation() { log("Ads: mediation ready (local provider)"); }

void LocalAds::cache(const std::string& name)
{
    loadPlacements();
    auto it = placements_.find(name);
    if (it == placements_.end()) {
        later(0, [name] {
            if (AdsListener* l = Ads::getListener())
                l->onAdFailedToReceive(name, "no placement named " + name);
        });
        return;
    }
    if (it->second.state == Placement::State::Loading)
        return;
    it->second.state = Placement::State::Loading;
    later(it->second.loadSeconds, [this, name] {
        auto found = placements_.find(name);
        if (found == placements_.end())
            return;
        found->second.state = Placement::State::Loaded;
        const bool show = found->second.showWhenLoaded;
        found->second.showWhenLoaded = false;
        if (AdsListener* l = Ads::getListener())
            l->onAdReceived(name);
        if (show) {
            auto again = placements_.find(name);
            if (again != placements_.end())
                showBanner(name, again->second);
        }
    });
}

void LocalAds::show(const std::string& name)
{
    loadPlacements();
    auto it = placements_.find(name);
    if (it == placements_.end() || it->second.state == Placement::State::Idle) {
        later(0, [name] {
            if (AdsListener* l = Ads::getListener())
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

void LocalAds::dismiss() { hideBanner(); }

Rect LocalAds::bannerArea() const { return banner_ ? banner_->getBoundingBox() : Rect(); }

void LocalAds::reset()
{
    hideBanner();
    for (Scheduler::Id id : timers_)
        Director::getInstance()->getScheduler()->unschedule(id);
    timers_.clear();
    placements_.clear();
    loaded_ = false;
}

} // namespace engine
