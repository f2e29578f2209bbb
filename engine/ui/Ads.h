// Ads: the advertising plugin and its listener.
//
// Used at launch (init, initMediation) and by the home menu, the game scene and the
// game-over screen (cache, show, setListener). The calls go to the installed provider
// (AdsProvider): LocalAds (engine/ui/LocalAds.h, banners from the game's own assets)
// unless another was installed with setProvider. The provider tells the listener set
// at that moment what happened. Main thread only.
#pragma once

#include "engine/ui/Types.h"

#include <string>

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

// What serves the ads: the placements, their loading and the banner.
class AdsProvider {
public:
    virtual ~AdsProvider() = default;
    virtual void init() = 0;
    virtual void initMediation() = 0;
    virtual void cache(const std::string& placement) = 0;
    virtual void show(const std::string& placement) = 0;
    virtual void dismiss() = 0;
    virtual bool isBannerShown() const = 0;
    virtual Rect bannerArea() const = 0;
    virtual std::string bannerPlacement() const = 0;
    // Forgets every placement and timer and takes a banner down.
    virtual void reset() = 0;
};

class Ads {
public:
    // Installs `provider` (not owned; null: the local provider) after resetting the one
    // installed before.
    static void setProvider(AdsProvider* provider);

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

    // Whether a banner is on screen now.
    static bool isBannerShown();
    // Where the banner on screen covers the scene (design units; empty when none).
    static Rect bannerArea();
    static std::string bannerPlacement();
    // Clears the listener and resets the provider (Director::destroyInstance calls it).
    static void reset();
};

} // namespace engine
