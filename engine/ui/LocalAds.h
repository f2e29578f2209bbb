// LocalAds: the ad provider the game runs with, served from the game's own assets.
//
// Placements come from ads.json in the asset root: {"placements": [{"name", "text",
// "loadSeconds", "showSeconds"}]}; a missing or unreadable file gives "home" and
// "gameover" with defaults (1 s load, 3 s show). cache(name): the placement "loads" for
// loadSeconds of frame time, then the listener (the one set at that moment) gets
// onAdReceived(name); an unknown name gets onAdFailedToReceive. show(name) of a loaded
// placement draws a labelled banner at the bottom of the visible area over the running
// scene for showSeconds (onAdPresentScreen then onAdDismissScreen); a placement still
// loading is shown when it has loaded; one never cached gets onAdFailedToPresent.
// Events go out on a later frame, never inside the caller's own call; timers run on the
// Director's scheduler.
//
// Installed behind the Ads facade by default. Main thread only.
#pragma once

#include "engine/ui/Ads.h"
#include "engine/ui/Scheduler.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace engine {

class Node;

class LocalAds : public AdsProvider {
public:
    LocalAds() = default;
    ~LocalAds() override = default;
    LocalAds(const LocalAds&) = delete;
    LocalAds& operator=(const LocalAds&) = delete;

    void init() override;
    void initMediation() override;
    void cache(const std::string& placement) override;
    void show(const std::string& placement) override;
    void dismiss() override;
    bool isBannerShown() const override { return banner_ != nullptr; }
    Rect bannerArea() const override;
    std::string bannerPlacement() const override { return bannerName_; }
    void reset() override;

private:
    struct Placement {
        std::string text;
        float loadSeconds = 1.0f;
        float showSeconds = 3.0f;
        enum class State { Idle, Loading, Loaded } state = State::Idle;
        bool showWhenLoaded = false;
    };
    void loadPlacements();
    void later(float delay, std::function<void()> fn);
    void hideBanner();
    void showBanner(const std::string& name, const Placement& placement);

    bool loaded_ = false;
    std::map<std::string, Placement> placements_;
    Node* banner_ = nullptr; // retained while shown
    std::string bannerName_;
    Scheduler::Id bannerTimer_ = 0;
    std::vector<Scheduler::Id> timers_;
};

} // namespace engine
