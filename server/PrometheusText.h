// PrometheusText: writes metrics in the Prometheus text format: each metric's HELP
// and TYPE lines, then its samples (with labels written as they go between the
// braces). The one writer of GET /metrics: the loops' Metrics and cluster mode's
// own numbers go through it. Not thread-safe; one per answer.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

namespace server {

class PrometheusText {
public:
    // A metric with one sample and no labels.
    template <class V>
    PrometheusText& metric(std::string_view name, std::string_view type, std::string_view help, V value)
    {
        family(name, type, help);
        return sample(name, {}, value);
    }
    // The HELP and TYPE lines of a metric whose samples follow.
    PrometheusText& family(std::string_view name, std::string_view type, std::string_view help)
    {
        out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
        return *this;
    }
    // One sample; `labels` is empty or the braces with what is inside, {le="0.5"}.
    template <class V>
    PrometheusText& sample(std::string_view name, std::string_view labels, V value)
    {
        out_ << name << labels << ' ' << value << '\n';
        return *this;
    }

    std::string str() const { return out_.str(); }
    static constexpr const char* kContentType = "text/plain; version=0.0.4";

private:
    std::ostringstream out_;
};

} // namespace server
