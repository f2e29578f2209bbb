// ClusterFunctions: the Redis function library "burrow" through which every node
// changes the cluster's soft state: node leases, room owners and the public waiting
// rooms with their free-seat hints. Each function runs atomically inside Redis, so a
// pick of a joinable room and the change of its hint are one step.
//
// Keys (all rebuilt by the nodes after a Redis restart; nothing is persisted):
//   burrow:nodes              zset  processId -> lease end (ms, Redis clock)
//   burrow:node:ID            hash  address, pid, rooms, clients, state, since,
//                                   instance, proof (NodeAuth), renewed (ms)
//   burrow:node-rooms:ID      set   room ids owned by the node
//   burrow:room:ROOM          hash  owner, private, created
//   burrow:joinable           zset  roomId -> created (ms): oldest first
//   burrow:free               hash  roomId -> free-seat hint
//
// Loaded by the cluster node at every connect (FUNCTION LOAD REPLACE). Pure data.
#pragma once

#include <string>

namespace server::cluster {

// The library's source, for FUNCTION LOAD REPLACE.
const std::string& clusterFunctionsSource();

// Lease length: a node not renewed for this long is forgotten by the next sweep.
inline constexpr int kLeaseMillis = 6000;

} // namespace server::cluster
