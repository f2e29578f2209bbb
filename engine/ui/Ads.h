// Ads: the advertising plugin and its listener, served by a small local provider.
//
// Used at launch (init, initMediation) and by the home menu, the game scene and the
// game-over screen (cache, show, setListener). Placements come from ads.json in the
// asset root: {"placements": [{"name", "text", "loadSeconds", "showSeconds"}]}; a missing
// or unreadable file gives "home" and "gameover" with defaults (1 s load, 3 s show).
//
// cache(name): the placement "loads" for loadSeconds of frame time, then the listener
// (the one set at that moment) gets onAdReceived(name); an unknown name gets
// onAdFailedToReceive. show(name) of a loaded placement draws a labelled banner at the
// bottom of the visible area over the running scene for showSeconds (onAdPresentScreen
// then onAdDismissScreen); a placement still loading is shown when it has loaded; one
// never cached gets onAdFailedToPresent. Timers run on the Director's scheduler.
// Main thread only.
#pragma once

#include "engine/ui/Types.h"

#include <string>
#include <vector>

namespace engine {

class AdsListener {
public:
    virtual ~AdsListener() = default;
    virtual void onAdReceived(const std::string& placement) { (void)placement; }
    virtual void onAdFailedToReceive(const std::string& placement, const std::string& error)
    {
        (void)placement;
        (void)error;
    }
    virtual void onAdPresentScreen(const std::string& placement) { (void)placement; }
    virtual void onAdDismissScreen(const std::string& placement) { (void)placement; }
    virtual void onAdWillDismissScreen(const std::string& placement) { (void)placement; }
    virtual void onAdLeaveApplication(const std::string& placement) { (void)placement; }
    virtual void onAdReward(const std::string& placement, const std::string& currency, double amount)
    {
        (void)placement;
        (void)currency;
        (void)amount;
    }
    virtual void onAdFailedToPresent(const std::string& placement) { (void)placement; }
};

class Ads {
public:
    static void init();
    static void initMediation();
    static void cache(const std::string& placement);
    static void show(const std::string& placement);
    // Takes a banner on screen down now (onAdWillDismissScreen, onAdDismissScreen):
    // for a screen whose foot the banner must not hide.
    static void dismiss();
    // The listener gets every later event; null clears it.
    static void setListener(AdsListener* listener);
    static void removeListener() { setListener(nullptr); }
    static AdsListener* getListener();

    // For tests: the calls made, e.g. "init", "cache home", "show gameover", and whether
    // a banner is on screen now.
    static const std::vector<std::string>& history();
    static bool isBannerShown();
    // Where the banner on screen covers the scene (design units; empty when none).
    static Rect bannerArea();
    static std::string bannerPlacement();
    // Drops the provider's state (tests; Director::destroyInstance calls it).
    static void reset();
};

} // namespace engine
