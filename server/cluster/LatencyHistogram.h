// LatencyHistogram: durations counted into fixed buckets and written out as a
// Prometheus histogram (cumulative buckets, _sum and _count), for the cluster's
// matchmaking latency and the time its requests to other nodes take.
//
// Used by the cluster node, on its loop only (not locked).
#pragma once

#include "server/PrometheusText.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace server::cluster {

class LatencyHistogram {
public:
    // Upper bounds in seconds; from a local answer (well under a millisecond) to a
    // forward that waited out its deadline and was asked again.
    static constexpr std::array<double, 11> kBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                    0.05,   0.1,   0.25,   0.5,   1.0};

    void observe(std::chrono::steady_clock::duration d)
    {
        const double s = std::chrono::duration<double>(d).count();
        std::size_t i = 0;
        while (i < kBounds.size() && s > kBounds[i])
            ++i;
        ++counts_[i];
        sum_ += s;
    }

    void write(PrometheusText& o, const std::string& name, const char* help) const
    {
        o.family(name, "histogram", help);
        const std::string bucket = name + "_bucket";
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kBounds.size(); ++i) {
            cumulative += counts_[i];
            std::ostringstream le;
            le << "{le=\"" << kBounds[i] << "\"}";
            o.sample(bucket, le.str(), cumulative);
        }
        cumulative += counts_[kBounds.size()];
        o.sample(bucket, "{le=\"+Inf\"}", cumulative);
        o.sample(name + "_sum", {}, sum_);
        o.sample(name + "_count", {}, cumulative);
    }

private:
    std::array<std::uint64_t, kBounds.size() + 1> counts_{};
    double sum_ = 0;
};

} // namespace server::cluster
