#include "server/cluster/NodeMode.h"

#include "server/cluster/ClusterNode.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace server::cluster {

namespace {

class NodeMode final : public ClusterMode {
public:
    NodeMode(boost::asio::io_context& io, ClusterOptions options, NodeRooms& rooms)
        : node_(io, std::move(options), rooms)
    {
    }

    void start() override { node_.start(); }
    void stop() override { node_.stop(); }
    bool draining() const override { return node_.draining(); }
    void drain(std::function<void()> onDrained) override { node_.drain(std::move(onDrained)); }
    void describeHealth(HealthReport& report) const override { node_.describeHealth(report); }
    void writeMetrics(PrometheusText& out) const override { node_.writeMetrics(out); }

    void handle(HttpRequest request, Done done) override
    {
        ClusterRequest c{std::move(request.method),     std::move(request.target),
                         std::move(request.body),       request.header(kClusterHeader),
                         request.header(kClientHeader), std::move(request.clientAddress)};
        node_.handle(std::move(c), std::move(done));
    }

private:
    ClusterNode node_;
};

// The shared secret, one line of at least 16 characters (trailing white space dropped).
std::string readSecret(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        throw ServerError("cannot read the cluster secret file \"" + file + "\"");
    std::string secret = text.str();
    while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back())))
        secret.pop_back();
    if (secret.size() < 16)
        throw ServerError("the cluster secret in \"" + file +
                          "\" is shorter than 16 characters; put a long random text in it");
    if (secret.find_first_of("\r\n") != std::string::npos)
        throw ServerError("the cluster secret in \"" + file + "\" must be one line");
    return secret;
}

} // namespace

ClusterModeMaker clusterMode()
{
    return [](const ClusterModeSetup& setup) -> std::unique_ptr<ClusterMode> {
        const ServerOptions& options = setup.options;
        ClusterOptions c;
        c.redis = options.redis;
        c.redisPasswordFile = options.redisPasswordFile;
        c.drainDeadline = std::chrono::seconds(options.drainSeconds);
        c.redisTls = {options.redisTlsCa, options.redisTlsCert, options.redisTlsKey};
        c.nodeTls = {options.clusterCa, options.clusterTlsCert, options.clusterTlsKey};
        c.nodeListen = options.clusterBind;
        c.adminListen = options.adminBind;
        // With the cluster's certificates the peers are told the node port's address.
        c.advertise = !options.advertise.empty() || c.nodeTls.enabled() ? options.advertise
                                                                        : "127.0.0.1:" + std::to_string(setup.port);
        c.secret = readSecret(options.clusterSecretFile);
        c.onFatal = setup.onFatal;
        return std::make_unique<NodeMode>(setup.io, std::move(c), setup.rooms);
    };
}

} // namespace server::cluster
