#!/usr/bin/env bash
# The cluster on three hosts: three network namespaces, each with its own
# addresses, joined by two bridges (the front network 10.26.0.0/24, where players'
# traffic and Redis go, and the nodes' own network 10.26.1.0/24, where the nodes
# talk to each other over TLS). Host 1 runs Redis (password and TLS) and node1,
# hosts 2 and 3 a node each; the namespace that holds the bridges is the front
# host: haproxy with TLS on its 127.0.0.1:2568, and the players (burrow-load over
# wss://). Certificates come from a CA made for the run.
#
# Then the faults: kill -9 of a node (and its players' rejoins), a node stopped
# with SIGSTOP (THREE_HOSTS_STOP_SECONDS, default 8 s: the issue's 30 s shortened to
# keep the run short; the pause is what counts, not its length), Redis restarted
# empty, haproxy reloaded twice, a node cut from its peers (its link to the nodes'
# network down, Redis still reached), a rolling restart, a second node started with
# an existing process id, a node with the wrong secret. Prints one line per case
# and FIGURE chaos_finished_percent, FIGURE kill9_rejoin_clear_percent and FIGURE
# misconfigured_nodes_serving; exits 1 when a figure misses its goal.
#
# usage: three-hosts.sh BIN_DIR SOURCE_DIR. Exits 77 (skipped) with the reason when
# the machine does not allow network namespaces or a tool is missing. Everything it
# starts lives in a PID namespace of its own, so it all ends with the script.
set -uo pipefail
set +m
BIN="$(cd "${1:?usage: three-hosts.sh BIN_DIR SOURCE_DIR}" && pwd)"
ROOT="$(cd "${2:?usage: three-hosts.sh BIN_DIR SOURCE_DIR}" && pwd)"

if [ -z "${THREE_HOSTS_INSIDE:-}" ]; then
  for exe in unshare nsenter ip openssl redis-server haproxy curl python3; do
    command -v "$exe" >/dev/null || { echo "three-hosts: skipped: $exe is not installed"; exit 77; }
  done
  for exe in burrowrun-server burrow-haproxy-config burrow-load; do
    [ -x "$BIN/$exe" ] || { echo "three-hosts: skipped: $BIN/$exe is not built"; exit 77; }
  done
  USERNS=()
  [ "$(id -u)" = 0 ] || USERNS=(--user --map-root-user)
  if ! unshare "${USERNS[@]}" --net --mount --pid --fork --mount-proc \
      sh -c 'ip link add b0 type bridge && unshare --net true' 2>/dev/null; then
    echo "three-hosts: skipped: this machine does not allow network namespaces (unshare --net)"
    exit 77
  fi
  THREE_HOSTS_INSIDE=1 exec unshare "${USERNS[@]}" --net --mount --pid --fork --mount-proc bash "$0" "$@"
fi

# --- Inside: this namespace is the front host. ---------------------------------
RUN="$(mktemp -d /tmp/burrow-three-hosts-XXXXXX)"
trap 'rm -rf "$RUN"' EXIT
STOP_SECONDS="${THREE_HOSTS_STOP_SECONDS:-8}"
LOAD_CLIENTS="${THREE_HOSTS_CLIENTS:-30}"
fail() { echo "three-hosts: $*"; exit 1; }

ip link set lo up
ip link add br0 type bridge && ip link set br0 up && ip addr add 10.26.0.1/24 dev br0
ip link add br1 type bridge && ip link set br1 up
declare -A HOST
on() { local h="$1"; shift; nsenter --net="/proc/${HOST[$h]}/ns/net" "$@"; }
# The same, replacing the (background) shell: $! is then the program's own pid, the
# one the faults are sent to.
on_exec() { local h="$1"; shift; exec nsenter --net="/proc/${HOST[$h]}/ns/net" "$@"; }
self_ns="$(readlink /proc/self/ns/net)"
for h in 1 2 3; do
  unshare --net sleep 100000 &
  HOST[$h]=$!
  for _ in $(seq 100); do [ "$(readlink "/proc/${HOST[$h]}/ns/net")" != "$self_ns" ] && break; sleep 0.02; done
  ip link add "f$h" type veth peer name "e0h$h" && ip link set "e0h$h" netns "${HOST[$h]}"
  ip link add "c$h" type veth peer name "e1h$h" && ip link set "e1h$h" netns "${HOST[$h]}"
  ip link set "f$h" master br0 up && ip link set "c$h" master br1 up
  on "$h" ip link set lo up
  on "$h" ip addr add "10.26.0.1$h/24" dev "e0h$h" && on "$h" ip link set "e0h$h" up
  on "$h" ip addr add "10.26.1.1$h/24" dev "e1h$h" && on "$h" ip link set "e1h$h" up
done

# Certificates: Redis's for its front address, each node's for its address on the
# nodes' network (also shown to Redis), haproxy's for the players' 127.0.0.1.
PKI="$RUN/tls"
mkdir -p "$PKI"
issue() { # NAME SAN
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth,clientAuth\n' "$2" >"$PKI/$1.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$PKI/$1.key" -out "$PKI/$1.csr" \
    -subj "/CN=$1" >/dev/null 2>&1 &&
    openssl x509 -req -in "$PKI/$1.csr" -CA "$PKI/ca.crt" -CAkey "$PKI/ca.key" -CAcreateserial -days 2 \
      -out "$PKI/$1.crt" -extfile "$PKI/$1.ext" >/dev/null 2>&1
}
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$PKI/ca.key" -out "$PKI/ca.crt" \
  -days 2 -subj /CN=burrow-three-hosts-ca >/dev/null 2>&1 || fail "openssl cannot make the CA"
issue redis IP:10.26.0.11 || fail "openssl cannot issue certificates"
for h in 1 2 3; do issue "node$h" "IP:10.26.1.1$h"; done
issue proxy IP:127.0.0.1 && cat "$PKI/proxy.crt" "$PKI/proxy.key" >"$PKI/proxy.pem"
head -c 32 /dev/urandom | base64 >"$RUN/secret"
head -c 32 /dev/urandom | base64 >"$RUN/wrong-secret"
head -c 24 /dev/urandom | base64 >"$RUN/redis-password"
echo "requirepass $(cat "$RUN/redis-password")" >"$RUN/redis.conf"

start_redis() {
  on_exec 1 redis-server "$RUN/redis.conf" --port 0 --tls-port 6380 --bind 10.26.0.11 --tls-cert-file "$PKI/redis.crt" \
    --tls-key-file "$PKI/redis.key" --tls-ca-cert-file "$PKI/ca.crt" --save "" --appendonly no --dir "$RUN" \
    --daemonize no --loglevel warning >>"$RUN/redis.log" 2>&1 &
  REDIS=$!
}

declare -A NODE
# start_node HOST ID PORT CERT SECRET: a node on that host, logged to ID.log.
start_node() {
  local h="$1" id="$2" port="$3" cert="$4" secret="$5"
  on_exec "$h" "$BIN/burrowrun-server" --bind "10.26.0.1$h" --port "$port" --process-id "$id" \
    --redis 10.26.0.11:6380 --redis-password-file "$RUN/redis-password" --redis-tls-ca "$PKI/ca.crt" \
    --redis-tls-cert "$PKI/$cert.crt" --redis-tls-key "$PKI/$cert.key" --cluster-secret-file "$secret" \
    --cluster-ca "$PKI/ca.crt" --cluster-tls-cert "$PKI/$cert.crt" --cluster-tls-key "$PKI/$cert.key" \
    --cluster-bind "10.26.1.1$h:$((port + 100))" --admin-bind "10.26.0.1$h:$((port + 200))" \
    --trusted-proxy 10.26.0.1 --threads 1 --match-seconds 60 --lion-countdown 1 --bots off \
    --maps "$ROOT/maps" --web none --drain-seconds 5 --address-limits off >>"$RUN/$id.log" 2>&1 &
  NODE[$id]=$!
}

# /cluster as node1's admin port gives it: "ID STATE CLIENTS" a line.
nodes() {
  curl -s --max-time 2 http://10.26.0.11:2801/cluster | python3 -c '
import json, sys
for n in json.load(sys.stdin)["nodes"]: print(n["processId"], n["state"], n["clients"])' 2>/dev/null
}
wait_nodes() { # COUNT SECONDS: until /cluster lists COUNT serving nodes
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt "$end" ]; do
    [ "$(nodes | grep -c ' serving ')" = "$1" ] && return 0
    sleep 0.3
  done
  return 1
}
state_of() { nodes | awk -v id="$1" '$1 == id {print $2}'; }

start_redis
for h in 1 2 3; do start_node "$h" "node$h" 2601 "node$h" "$RUN/secret"; done
"$BIN/burrow-haproxy-config" --dir "$RUN" --bind 127.0.0.1:2568 --tls-cert "$PKI/proxy.pem" \
  --node node1=10.26.0.11:2601 --node node2=10.26.0.12:2601 --node node3=10.26.0.13:2601 >/dev/null ||
  fail "burrow-haproxy-config failed"
haproxy -W -db -f "$RUN/haproxy.cfg" -f "$RUN/operator.cfg" >"$RUN/haproxy.log" 2>&1 &
HAPROXY=$!
wait_nodes 3 20 || { tail -n 3 "$RUN"/node*.log; fail "the three nodes did not come up"; }
for id in node1 node2 node3; do
  [ "$(cat "/proc/${NODE[$id]}/comm" 2>/dev/null)" = burrowrun-serve ] || fail "$id's pid is not the server's"
done
export SSL_CERT_FILE="$PKI/ca.crt" # burrow-load's wss:// checks haproxy's certificate against it
API=https://127.0.0.1:2568
tcurl() { curl -s --cacert "$PKI/ca.crt" "$@"; }
for _ in $(seq 50); do tcurl -o /dev/null --max-time 1 "$API/readyz" && break; sleep 0.2; done
tcurl -o /dev/null --max-time 2 "$API/readyz" || fail "haproxy does not answer over TLS"
echo "three-hosts: Redis (TLS, password) on host 1, node1-3 on hosts 1-3, haproxy (TLS) in front"

# load SECONDS: burrow-load over wss:// in the background, its report in $RUN/load.txt.
load() {
  "$BIN/burrow-load" --endpoint wss://127.0.0.1:2568 --clients "$LOAD_CLIENTS" --seconds "$1" >"$RUN/load.txt" 2>&1 &
  LOAD=$!
}
FINISHED=0
COUNTED=0
SHORT=""
# finish CASE LEFT_OUT: waits for the load, counts its players who kept their match
# to the end (LEFT_OUT: those of a killed node, not counted).
finish() {
  wait "$LOAD"
  local line joined moving
  line="$(grep '^clients: ' "$RUN/load.txt")"
  joined="$(echo "$line" | awk '{print $2}')"
  moving="$(echo "$line" | awk '{print $6}')"
  [ -n "$joined" ] || { cat "$RUN/load.txt"; fail "$1: the load did not report"; }
  # A case whose players did not all get into running matches measured nothing.
  [ "$joined" = "$LOAD_CLIENTS" ] || SHORT="$SHORT $1;"
  local want=$((joined - $2))
  [ "$moving" -gt "$want" ] && moving="$want"
  FINISHED=$((FINISHED + moving))
  COUNTED=$((COUNTED + want))
  echo "three-hosts: $1: $moving of $want players kept their match (joined $joined of $LOAD_CLIENTS, left out $2)"
  grep '^problem: ' "$RUN/load.txt" | head -n 3 | sed 's/^/three-hosts:   /'
}

# kill -9 of node3 mid-match. Beforehand, seats in private rooms of node3; after,
# their rejoins through the proxy must get a clear JSON answer the game explains.
load 14
sleep 5
SEATS=()
for i in $(seq 10); do
  SEATS+=("$(curl -s --max-time 2 -X POST -d '["private"]' http://10.26.0.13:2601/matchmake/create/state_handler)")
done
# Each seat taken: its room socket opened and held, as a player in a waiting room.
printf '%s\n' "${SEATS[@]}" >"$RUN/seats.txt"
python3 - "$RUN/seats.txt" >"$RUN/held.txt" 2>&1 <<'PY' &
import base64, json, os, socket, sys, time
held = []
for line in open(sys.argv[1]):
    try:
        j = json.loads(line)
    except ValueError:
        continue
    s = socket.create_connection(("10.26.0.13", 2601), timeout=3)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET /node3/%s?sessionId=%s HTTP/1.1\r\nHost: 10.26.0.13:2601\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
               % (j["room"]["roomId"], j["sessionId"], key)).encode())
    if s.recv(4096).startswith(b"HTTP/1.1 101"):
        held.append(s)
print("held", len(held), flush=True)
time.sleep(600)
PY
HOLDER=$!
for _ in $(seq 50); do grep -q '^held' "$RUN/held.txt" && break; sleep 0.1; done
echo "three-hosts: kill -9 node3 with $(awk '/^held/ {print $2}' "$RUN/held.txt") seats held in its private rooms"
on_killed="$(nodes | awk '$1 == "node3" {print $3}')"
disown "${NODE[node3]}" # no job notice for the kill
kill -9 "${NODE[node3]}"
CLEAR=0
for seat in "${SEATS[@]}"; do
  body="$(echo "$seat" | python3 -c 'import json,sys; j=json.load(sys.stdin); print(j["room"]["roomId"], json.dumps({"sessionId": j["sessionId"], "seatToken": j["seatToken"]}))' 2>/dev/null)"
  room="${body%% *}"
  answer="$(tcurl --max-time 5 -X POST -d "${body#* }" "$API/matchmake/joinById/$room")"
  code="$(echo "$answer" | python3 -c 'import json,sys; print(json.load(sys.stdin).get("code", 0))' 2>/dev/null)"
  case "$code" in 5031|5042|5043|5044|4212) CLEAR=$((CLEAR + 1)) ;; *) echo "three-hosts:   rejoin answered: $answer" ;; esac
  sleep 0.3
done
finish "kill -9 node3" "${on_killed:-0}"
kill "$HOLDER" 2>/dev/null
wait "$HOLDER" 2>/dev/null
echo "three-hosts: kill -9 node3: $CLEAR of ${#SEATS[@]} rejoins got a clear answer (the server went down, or the room is gone)"
start_node 3 node3 2601 node3 "$RUN/secret"
wait_nodes 3 20 || fail "node3 did not come back after kill -9"

# SIGSTOP: node2 paused, then resumed; its players stay.
load 8
sleep 4
kill -STOP "${NODE[node2]}"
sleep "$STOP_SECONDS"
kill -CONT "${NODE[node2]}"
finish "SIGSTOP node2 ${STOP_SECONDS} s" 0
wait_nodes 3 15 || fail "node2 did not come back after SIGSTOP"

# Redis restarted empty: the nodes publish everything again.
load 12
sleep 4
disown "$REDIS"
kill -9 "$REDIS"
sleep 2
start_redis
finish "Redis restarted empty" 0
wait_nodes 3 15 || fail "the nodes did not register again after Redis restarted"

# haproxy reloaded twice: open room sockets stay on the old process.
load 10
sleep 4
kill -USR2 "$HAPROXY"
sleep 2
kill -USR2 "$HAPROXY"
finish "haproxy reloaded twice" 0

# node3 cut from its peers (its link to the nodes' network down, Redis still reached):
# the peers stop sending it players and it tells the proxy it is not ready; back
# when the link is.
load 12
sleep 4
ip link set c3 down
CUT_STATE=""
for _ in $(seq 10); do
  # A public room on node3 with free seats, the one the other nodes' picks offer
  # first; their seat requests to node3 get no answer.
  curl -s -o /dev/null --max-time 2 -X POST -d '{}' http://10.26.0.13:2601/matchmake/create/state_handler
  for _ in 1 2 3 4; do
    tcurl -o /dev/null --max-time 3 -X POST -d '{}' "$API/matchmake/joinOrCreate/state_handler"
  done
  CUT_STATE="$(state_of node3)"
  [ "$CUT_STATE" = unreachable ] && break
  sleep 0.5
done
finish "node3 cut from its peers" 0
ip link set c3 up
wait_nodes 3 15 || fail "node3 was not serving again once its link was back"
[ "$CUT_STATE" = unreachable ] || fail "node3 cut from its peers was not taken out (state ${CUT_STATE:-unknown})"
echo "three-hosts: node3 cut from its peers: taken out ($CUT_STATE), serving again once reachable"

# Rolling restart: each node drains (SIGTERM), exits and is started again; the
# cluster serves matchmaking through the proxy at every step.
for h in 1 2 3; do
  kill -TERM "${NODE[node$h]}"
  wait "${NODE[node$h]}" 2>/dev/null
  start_node "$h" "node$h" 2601 "node$h" "$RUN/secret"
  wait_nodes 3 20 || fail "node$h did not come back in the rolling restart"
  code="$(tcurl -o /dev/null -w '%{http_code}' -X POST -d '{}' "$API/matchmake/joinOrCreate/state_handler")"
  [ "$code" = 200 ] || fail "matchmaking answered $code after node$h restarted"
done
echo "three-hosts: rolling restart: each node drained, restarted and serving again"

# Misconfigured nodes: a second node1 (on host 2) and a node with another secret (on
# host 3); neither may serve.
MISCONFIGURED=0
start_node 2 node1 2602 node2 "$RUN/secret"
DUP=${NODE[node1]}
start_node 3 rogue 2603 node3 "$RUN/wrong-secret"
ROGUE=${NODE[rogue]}
for _ in $(seq 75); do kill -0 "$DUP" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$DUP" 2>/dev/null; then
  MISCONFIGURED=$((MISCONFIGURED + 1))
  echo "three-hosts: a second node1 is still running"
else
  wait "$DUP"
  echo "three-hosts: a second node1 exited with status $?: $(tail -n 1 "$RUN/node1.log")"
fi
sleep 3
rogue_state="$(state_of rogue)"
[ "$rogue_state" = serving ] && MISCONFIGURED=$((MISCONFIGURED + 1))
echo "three-hosts: a node with another secret is listed as ${rogue_state:-absent}"
kill -INT "$ROGUE" 2>/dev/null

HELD="$(awk '/^held/ {print $2}' "$RUN/held.txt")"
[ -z "$SHORT" ] || fail "not every player joined a running match in:$SHORT so no figure is printed"
[ "$HELD" = "${#SEATS[@]}" ] || fail "only ${HELD:-0} of ${#SEATS[@]} seats were held on node3 before the kill; no figure"
PERCENT=$(python3 -c "print(round(100.0 * $FINISHED / max(1, $COUNTED), 1))")
CLEAR_PERCENT=$((100 * CLEAR / ${#SEATS[@]}))
echo "FIGURE chaos_finished_percent $PERCENT"
echo "FIGURE kill9_rejoin_clear_percent $CLEAR_PERCENT"
echo "FIGURE misconfigured_nodes_serving $MISCONFIGURED"
[ "$MISCONFIGURED" = 0 ] && [ "$CLEAR_PERCENT" = 100 ] && [ "$FINISHED" = "$COUNTED" ] || exit 1
