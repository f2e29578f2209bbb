// The room directory of every loop as cluster mode sees it (NodeRooms): reads of
// the directory under the group's lock, and seat requests run on the owning loop.
// Made by the Server when it runs in cluster mode; called on the first loop.
#include "server/ServerLoop.h"

#include <algorithm>

namespace server {

namespace {

class GroupRooms final : public NodeRooms {
public:
    GroupRooms(Server::Group& group, Server::Impl& home) : group_(group), home_(home) {}

    const std::string& processId() const override { return home_.matchmaker.processId(); }

    std::vector<RoomInfo> all() override
    {
        std::vector<RoomInfo> out;
        std::lock_guard<std::mutex> lock(group_.mutex);
        group_.changed.clear();
        out.reserve(group_.owners.size());
        for (const auto& [id, e] : group_.owners)
            if (e.ready)
                out.push_back(info(id, e));
        return out;
    }

    std::vector<RoomInfo> changes() override
    {
        std::vector<RoomInfo> out;
        std::lock_guard<std::mutex> lock(group_.mutex);
        out.reserve(group_.changed.size());
        for (const std::string& id : group_.changed) {
            auto it = group_.owners.find(id);
            if (it != group_.owners.end() && it->second.ready)
                out.push_back(info(id, it->second));
            else
                out.push_back(RoomInfo{id, false});
        }
        group_.changed.clear();
        return out;
    }

    std::optional<RoomInfo> find(const std::string& roomId) override
    {
        std::lock_guard<std::mutex> lock(group_.mutex);
        auto it = group_.owners.find(roomId);
        if (it == group_.owners.end() || !it->second.ready)
            return std::nullopt;
        return info(roomId, it->second);
    }

    Totals totals() override
    {
        Totals t;
        t.loops = static_cast<int>(group_.loops.size());
        std::lock_guard<std::mutex> lock(group_.mutex);
        for (const auto& [id, e] : group_.owners)
            if (e.ready) {
                ++t.rooms;
                t.clients += static_cast<std::size_t>(e.clients);
            }
        return t;
    }

    void handle(std::string method, std::string target, std::string body, std::string client, Done done) override
    {
        home_.dispatch(std::move(method), std::move(target), std::move(body), std::move(client), std::move(done));
    }

    // The owner loop grants the seat; an unknown room is "not found" from the first loop.
    void reserve(std::string roomId, std::string client, Done done) override
    {
        const int owner = group_.ownerOf(roomId);
        home_.answerOn(
            *group_.loops[static_cast<std::size_t>(std::max(owner, 0))],
            [roomId = std::move(roomId), client = std::move(client)](Server::Impl& l) {
                return l.matchmaker.reserveIn(roomId, client, l.now());
            },
            std::move(done));
    }

private:
    static RoomInfo info(const std::string& id, const Server::Group::RoomEntry& e)
    {
        return {id, true, e.isPrivate, e.free, e.clients};
    }

    Server::Group& group_;
    Server::Impl& home_;
};

} // namespace

std::unique_ptr<NodeRooms> groupRooms(Server::Group& group, Server::Impl& home)
{
    return std::make_unique<GroupRooms>(group, home);
}

} // namespace server
