#include "engine/ui/Ads.h"

#include "engine/ui/LocalAds.h"

namespace engine {

namespace {

struct Installed {
    LocalAds local;
    AdsProvider* provider = &local;
    AdsListener* listener = nullptr;
};

Installed& installed()
{
    static Installed i;
    return i;
}

AdsProvider& provider() { return *installed().provider; }

} // namespace

void Ads::setProvider(AdsProvider* p)
{
    Installed& i = installed();
    i.provider->reset();
    i.provider = p ? p : &i.local;
}

void Ads::init() { provider().init(); }

void Ads::initMediation() { provider().initMediation(); }

void Ads::cache(const std::string& placement) { provider().cache(placement); }

void Ads::show(const std::string& placement) { provider().show(placement); }

void Ads::dismiss() { provider().dismiss(); }

void Ads::setListener(AdsListener* listener) { installed().listener = listener; }

AdsListener* Ads::getListener() { return installed().listener; }

bool Ads::isBannerShown() { return provider().isBannerShown(); }

Rect Ads::bannerArea() { return provider().bannerArea(); }

std::string Ads::bannerPlacement() { return provider().bannerPlacement(); }

void Ads::reset()
{
    installed().listener = nullptr; // no events while tearing down
    provider().reset();
}

} // namespace engine
