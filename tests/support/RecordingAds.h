// RecordingAds: the local ad provider with every call the game makes to the ad plugin
// recorded, in order: "init", "initMediation", "cache NAME", "show NAME", "dismiss".
// Installed behind engine::Ads for the object's life; Ads::reset() (the end of a
// headless session) empties the record. Main thread only.
#pragma once

#include "engine/ui/LocalAds.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

class RecordingAds : public engine::LocalAds {
public:
    RecordingAds() { engine::Ads::setProvider(this); }
    ~RecordingAds() override { engine::Ads::setProvider(nullptr); }

    const std::vector<std::string>& calls() const { return calls_; }
    int count(const std::string& call) const
    {
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
    }

    void init() override
    {
        record("init");
        LocalAds::init();
    }
    void initMediation() override
    {
        record("initMediation");
        LocalAds::initMediation();
    }
    void cache(const std::string& placement) override
    {
        record("cache " + placement);
        LocalAds::cache(placement);
    }
    void show(const std::string& placement) override
    {
        record("show " + placement);
        LocalAds::show(placement);
    }
    void dismiss() override
    {
        record("dismiss");
        LocalAds::dismiss();
    }
    void reset() override
    {
        calls_.clear();
        LocalAds::reset();
    }

private:
    void record(std::string call) { calls_.push_back(std::move(call)); }
    std::vector<std::string> calls_;
};

} // namespace testsupport
