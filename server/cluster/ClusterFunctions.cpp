#include "server/cluster/ClusterFunctions.h"

namespace server::cluster {

const std::string& clusterFunctionsSource()
{
    static const std::string source = R"LUA(#!lua name=burrow

local NODES = 'burrow:nodes'
local JOINABLE = 'burrow:joinable'
local FREE = 'burrow:free'
local function node_key(p) return 'burrow:node:' .. p end
local function rooms_key(p) return 'burrow:node-rooms:' .. p end
local function room_key(r) return 'burrow:room:' .. r end
-- reporter id -> until when (ms) it reports that it cannot reach the node
local function reports_key(p) return 'burrow:unreachable:' .. p end

local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end

local function unlist(id)
  redis.call('ZREM', JOINABLE, id)
  redis.call('HDEL', FREE, id)
end

local function forget_room(id)
  redis.call('DEL', room_key(id))
  unlist(id)
end

local function forget_node(p)
  for _, id in ipairs(redis.call('SMEMBERS', rooms_key(p))) do
    if redis.call('HGET', room_key(id), 'owner') == p then forget_room(id) end
  end
  redis.call('DEL', rooms_key(p), node_key(p), reports_key(p))
  redis.call('ZREM', NODES, p)
end

local function live(p, now)
  local lease = redis.call('ZSCORE', NODES, p)
  return lease and tonumber(lease) >= now
end

-- True when most of the other live nodes, and at least two of them, report that
-- they cannot reach node p: it is out of matchmaking until they reach it again.
-- (With one other node there is no telling which of the two is cut off.)
local function cut_off(p, now)
  local others = redis.call('ZCOUNT', NODES, now, '+inf')
  if live(p, now) then others = others - 1 end
  if others < 2 then return false end
  local reporters = 0
  local h = redis.call('HGETALL', reports_key(p))
  for i = 1, #h, 2 do
    if h[i] ~= p and tonumber(h[i + 1]) >= now and live(h[i], now) then reporters = reporters + 1 end
  end
  return reporters * 2 > others
end

-- True when the node's entry is the one instance `inst` registered: a second
-- process started with the same id never renews, publishes or leaves for it.
local function owns(p, inst)
  return redis.call('HGET', node_key(p), 'instance') == inst
end

local function not_owner(p)
  return redis.error_reply('NOTOWNER process id ' .. p .. ' is registered by another instance')
end

-- Forgets every node whose lease has run out, with its rooms.
local function sweep(now)
  for _, p in ipairs(redis.call('ZRANGEBYSCORE', NODES, '-inf', '(' .. now)) do forget_node(p) end
end

-- Sets a room's owner and its place among the joinable rooms. Returns 0 when the
-- id belongs to another live node.
local function publish(p, id, priv, free, now)
  local owner = redis.call('HGET', room_key(id), 'owner')
  if owner and owner ~= p then
    if live(owner, now) then return 0 end
    forget_room(id)
    owner = false
  end
  if not owner then
    redis.call('HSET', room_key(id), 'owner', p, 'private', priv, 'created', now)
    redis.call('SADD', rooms_key(p), id)
  end
  if priv == '0' and free > 0 then
    redis.call('ZADD', JOINABLE, 'NX', redis.call('HGET', room_key(id), 'created'), id)
    redis.call('HSET', FREE, id, free)
  else
    unlist(id)
  end
  return 1
end

-- node_lease(ID, ttl_ms, address, pid, rooms, clients, state, instance, proof):
-- renews the lease of this instance and its figures. Returns {1, cut} when the
-- lease was new (first start, lost, or Redis was restarted), so the node must
-- publish all its rooms again; {0, cut} when it was renewed (cut: 1 while its peers
-- report they cannot reach it); {2, pid, address, renewed} when another live
-- instance holds the id (renewed: its last renewal, ms).
local function node_lease(keys, args)
  local p, ttl, inst = args[1], tonumber(args[2]), args[8]
  local now = now_ms()
  sweep(now)
  local held = redis.call('ZSCORE', NODES, p)
  if held and not owns(p, inst) then
    local h = redis.call('HMGET', node_key(p), 'pid', 'address', 'renewed')
    return {2, h[1] or '', h[2] or '', h[3] or ''}
  end
  redis.call('ZADD', NODES, now + ttl, p)
  redis.call('HSET', node_key(p), 'address', args[3], 'pid', args[4], 'rooms', args[5],
             'clients', args[6], 'state', args[7], 'instance', inst, 'proof', args[9],
             'renewed', now)
  if not held then redis.call('HSET', node_key(p), 'since', now) end
  return {held and 0 or 1, cut_off(p, now) and 1 or 0}
end

-- node_report(ID, instance, peer, ttl_ms, 1|0): this node cannot reach the peer
-- (for the next ttl_ms, renewed while it lasts), or reaches it again.
local function node_report(keys, args)
  if not owns(args[1], args[2]) then return not_owner(args[1]) end
  local key, ttl = reports_key(args[3]), tonumber(args[4])
  if args[5] == '1' then
    redis.call('HSET', key, args[1], now_ms() + ttl)
    redis.call('PEXPIRE', key, ttl * 4)
  else
    redis.call('HDEL', key, args[1])
  end
  return 1
end

-- node_leave(ID, instance): the instance goes away cleanly, with its rooms.
local function node_leave(keys, args)
  if not owns(args[1], args[2]) then return 0 end
  forget_node(args[1])
  return 1
end

-- node_rooms(ID, instance, [room, private 0|1, free]...): the node's complete room
-- list; rooms it no longer has are forgotten. Returns the ids refused (owned
-- elsewhere).
local function node_rooms(keys, args)
  local p = args[1]
  if not owns(p, args[2]) then return not_owner(p) end
  local now = now_ms()
  local keep = {}
  local refused = {}
  for i = 3, #args, 3 do
    keep[args[i]] = true
    if publish(p, args[i], args[i + 1], tonumber(args[i + 2]), now) == 0 then
      table.insert(refused, args[i])
    end
  end
  for _, id in ipairs(redis.call('SMEMBERS', rooms_key(p))) do
    if not keep[id] then
      if redis.call('HGET', room_key(id), 'owner') == p then forget_room(id) end
      redis.call('SREM', rooms_key(p), id)
    end
  end
  return refused
end

-- room_publish(ID, instance, room, private 0|1, free): one room created or
-- changed; 1 done, 0 when the id belongs to another live node.
local function room_publish(keys, args)
  if not owns(args[1], args[2]) then return not_owner(args[1]) end
  return publish(args[1], args[3], args[4], tonumber(args[5]), now_ms())
end

-- room_remove(ID, instance, room): the room has closed.
local function room_remove(keys, args)
  if not owns(args[1], args[2]) then return not_owner(args[1]) end
  if redis.call('HGET', room_key(args[3]), 'owner') == args[1] then forget_room(args[3]) end
  redis.call('SREM', rooms_key(args[1]), args[3])
  return 1
end

-- The identity a node registered with: address, instance, proof. The caller
-- checks the proof before it sends the node anything.
local function identity(p)
  local h = redis.call('HMGET', node_key(p), 'address', 'instance', 'proof')
  return h[1] or '', h[2] or '', h[3] or ''
end

-- room_pick(skip...): the oldest public waiting room with a free seat on a live
-- node that is not draining, not cut off from its peers and not among the ids to
-- skip (nodes whose proof the caller refused, or that it cannot reach), as
-- {room, owner, address, instance, proof}; its hint drops by
-- one (and the room leaves the list at zero). nil when there is none. Stale
-- entries are cleaned on the way.
local function room_pick(keys, args)
  local now = now_ms()
  local skip = {}
  for _, p in ipairs(args) do skip[p] = true end
  local cut = {}
  for _, id in ipairs(redis.call('ZRANGE', JOINABLE, 0, 63)) do
    local owner = redis.call('HGET', room_key(id), 'owner')
    if owner and cut[owner] == nil then cut[owner] = cut_off(owner, now) end
    if not owner or not live(owner, now) then
      unlist(id)
    elseif not skip[owner] and not cut[owner] and redis.call('HGET', node_key(owner), 'state') == 'serving' then
      local free = tonumber(redis.call('HGET', FREE, id) or '0')
      if free > 0 then
        free = redis.call('HINCRBY', FREE, id, -1)
        if free <= 0 then unlist(id) end
        local address, inst, proof = identity(owner)
        return {id, owner, address, inst, proof}
      end
      unlist(id)
    end
  end
  return false
end

-- room_owner(room): {owner, address, instance, proof} when a live node owns the
-- room, else nil.
local function room_owner(keys, args)
  local owner = redis.call('HGET', room_key(args[1]), 'owner')
  if not owner or not live(owner, now_ms()) then return false end
  local address, inst, proof = identity(owner)
  return {owner, address, inst, proof}
end

-- cluster_view(): {{ID, address, pid, rooms, clients, state, instance, proof, since,
-- cut}...} for the live nodes (cut: '1' when cut off from its peers), then
-- {{room, owner, free}...} for the joinable rooms of the others, oldest first.
local function cluster_view(keys, args)
  local now = now_ms()
  local nodes = {}
  local cut = {}
  for _, p in ipairs(redis.call('ZRANGEBYSCORE', NODES, now, '+inf')) do
    local h = redis.call('HMGET', node_key(p), 'address', 'pid', 'rooms', 'clients', 'state', 'instance', 'proof',
                         'since')
    cut[p] = cut_off(p, now)
    table.insert(nodes, {p, h[1] or '', h[2] or '', h[3] or '0', h[4] or '0', h[5] or '', h[6] or '', h[7] or '',
                         h[8] or '0', cut[p] and '1' or '0'})
  end
  local rooms = {}
  for _, id in ipairs(redis.call('ZRANGE', JOINABLE, 0, 255)) do
    local owner = redis.call('HGET', room_key(id), 'owner')
    if owner and live(owner, now) and not cut[owner] then
      table.insert(rooms, {id, owner, redis.call('HGET', FREE, id) or '0'})
    end
  end
  return {nodes, rooms}
end

redis.register_function('burrow_node_lease', node_lease)
redis.register_function('burrow_node_leave', node_leave)
redis.register_function('burrow_node_rooms', node_rooms)
redis.register_function('burrow_room_publish', room_publish)
redis.register_function('burrow_room_remove', room_remove)
redis.register_function('burrow_room_pick', room_pick)
redis.register_function('burrow_node_report', node_report)
redis.register_function{function_name='burrow_room_owner', callback=room_owner, flags={'no-writes'}}
redis.register_function{function_name='burrow_cluster_view', callback=cluster_view, flags={'no-writes'}}
)LUA";
    return source;
}

} // namespace server::cluster
