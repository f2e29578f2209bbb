#!/usr/bin/env bash
# Cluster benchmark: how many clients in running matches a cluster holds through
# haproxy before the move-to-patch p99 passes 60 ms, with 1 node and with k nodes.
# The clients play whole matches as the server benchmark's do (burrow-loadgen: a
# short lion countdown, catches, matches ending, everyone playing again), and a step
# counts only when its load played: every room in a match, at least 19.5 patches
# per player a second, no message ignored by any node (their /metrics); a run whose
# nodes ignored messages prints no figure and fails. Each run starts
# redis-server, the nodes (one event loop each) and haproxy on loopback ports, every
# part pinned to cores of its own, numbered among the CPUs this script may use
# (`taskset -c 11-14` keeps it on those): node i on the i-th, haproxy's threads one
# per CPU after them, Redis on the next, and one burrow-loadgen process per
# remaining CPU. The same haproxy (same threads, same cores) serves both runs, so only the
# node count differs. The clients grow step by step until the p99 passes the limit,
# a client fails, or the load cores are all in use; the step after the last good one
# is then tried at half its size, so the figures are good to half a step.
#
# Prints the layout, one line per step (p99, and the CPU of the nodes, haproxy and
# the busiest load process), then FIGURE cluster_clients_1, FIGURE
# cluster_clients_K, RATIO cluster_scale_K_vs_1 (goal: at least 0.8 x K) and FIGURE
# proxy_cpu_per_1000_clients (haproxy's CPU, percent of one core per 1000 moving
# clients, at the k-node run's best step). With too few cores it says so and prints
# what it could measure.
#
# When root, the run happens in a private network namespace (its own loopback,
# without receive packet steering, and nobody else's traffic);
# BURROW_BENCH_NO_NETNS=1 keeps the host's loopback.
#
# Knobs: BENCH_CLUSTER_K (nodes of the second run; default: what the cores allow, at
# most 3), BENCH_CLUSTER_PROXY_THREADS (default: what the cores allow, two to three
# per node), BENCH_CLUSTER_SECONDS (each step's hold, default 30; the best step of each
# node count is held once more for BENCH_CLUSTER_FINAL_SECONDS, default 120),
# BENCH_CLUSTER_MATCH_SECONDS (match length, default 60),
# BENCH_CLUSTER_STEP (clients added per step, default 1000), BENCH_CLUSTER_MAX (most
# clients tried; default: what the load cores can drive), BENCH_CLUSTER_MOVE_MS
# (each client's move interval, default 250), BENCH_CLUSTER_OPERATOR_CFG (a file of
# haproxy lines read after the generated configuration, as operator.cfg is).
set -uo pipefail
BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="@CMAKE_SOURCE_DIR@"

# A private network namespace: loopback up, /sys remounted so that its loopback
# (not the host's) is the one seen there.
if [ "$(id -u)" = 0 ] && [ -z "${BURROW_BENCH_NO_NETNS:-}" ] && [ -z "${BENCH_CLUSTER_IN_NETNS:-}" ]; then
  if unshare --net --mount -- bash -c 'mount -t sysfs sysfs /sys && ip link set lo up' 2>/dev/null; then
    BENCH_CLUSTER_IN_NETNS=1 exec unshare --net --mount -- bash -c \
      'mount -t sysfs sysfs /sys && ip link set lo up && exec "$0" "$@"' "${BASH_SOURCE[0]}" "$@"
  fi
  echo "bench-cluster: no private network namespace could be made; on the host's loopback"
fi

LIMIT_MS=60
# Every client holds two descriptors in haproxy; root may raise the hard limit.
[ "$(id -u)" = 0 ] && ulimit -Hn 1048576 2>/dev/null
ulimit -n "$(ulimit -Hn)" 2>/dev/null
SECS="${BENCH_CLUSTER_SECONDS:-30}"
FINAL_SECS="${BENCH_CLUSTER_FINAL_SECONDS:-120}"
MATCH_SECS="${BENCH_CLUSTER_MATCH_SECONDS:-60}"
MIN_PATCH_RATE=19.5
# The CPUs this script may use; cpu N is the N-th of them.
read -r -a ALLOWED <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
cpu() { echo "${ALLOWED[$1]}"; }
cpus() { local i out=""; for ((i = $1; i <= $2; i++)); do out+="${out:+,}$(cpu "$i")"; done; echo "$out"; }
STEP="${BENCH_CLUSTER_STEP:-1000}"
CORES=$(nproc)
WORK="$(mktemp -d /tmp/bench-cluster.XXXXXX)"
MOVE_MS="${BENCH_CLUSTER_MOVE_MS:-250}" # each client's move interval (as in the server benchmark)
WARMUP=5       # seconds every client moves before the window
PER_LOAD_CORE=4000 # moving clients one burrow-loadgen process drives on its core (at about 60 %)
PIDS=()      # everything started here; nodes get SIGINT (SIGTERM would make them drain)
NODES=()

cleanup() {
  local pid
  for pid in "${NODES[@]}"; do kill -INT "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${NODES[@]}" "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  PIDS=()
  NODES=()
}
trap 'cleanup; rm -rf "$WORK"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }
wait_port() { for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.1; done; return 1; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
proxy_ticks() { local p t=0; for p in "${HAPROXY_WORKERS[@]}"; do t=$(( t + $(cpu_ticks "$p") )); done; echo "$t"; }
percent() { python3 -c "print('%.0f' % (100.0 * ($2 - $1) / $(getconf CLK_TCK) / $3))"; }

# Layout: K nodes on cores 0..K-1, H haproxy threads on the next H cores, Redis on
# the next one, load on the rest. A node holds 5000 to 6000 moving clients on its
# core and haproxy spends about a quarter of a core per 1000, so a fair k-node run
# needs the load cores for k x 5000 clients (and a margin) and at least two haproxy
# cores per node; k is the most nodes (up to 3) for which the cores allow that.
# haproxy gets up to three cores per node, the load the rest.
PER_NODE=5000
load_cores_for() { echo $(( ($1 * PER_NODE * 6 / 5 + PER_LOAD_CORE - 1) / PER_LOAD_CORE )); }
MAX_K=3
while [ "$MAX_K" -gt 1 ] && [ $(( CORES - MAX_K - 1 - $(load_cores_for "$MAX_K") )) -lt $(( 2 * MAX_K )) ]; do
  MAX_K=$(( MAX_K - 1 ))
done
K="${BENCH_CLUSTER_K:-$MAX_K}"
H=$(( CORES - K - 1 - $(load_cores_for "$K") ))
[ "$H" -gt $(( 3 * K )) ] && H=$(( 3 * K ))
H="${BENCH_CLUSTER_PROXY_THREADS:-$H}"
LOAD_CORES=$(( CORES - K - H - 1 ))
if [ "$K" -lt 2 ] || [ "$H" -lt 1 ] || [ "$LOAD_CORES" -lt 1 ]; then
  echo "bench-cluster: only $CORES cores: a fair comparison needs a core per node, two per node for haproxy,"
  echo "bench-cluster: one for Redis and enough for the load; measuring 1 node only (no cluster_scale ratio)."
  K=1
  H=$(( CORES >= 7 ? 2 : 1 ))
  [ -n "${BENCH_CLUSTER_PROXY_THREADS:-}" ] && H=$BENCH_CLUSTER_PROXY_THREADS
  LOAD_CORES=$(( CORES - 2 - H ))
  if [ "$LOAD_CORES" -lt 1 ]; then
    echo "bench-cluster: and not even that: $CORES cores cannot hold a node, haproxy, Redis and the load apart"
    echo "FIGURE cluster_clients_1 0 clients"
    exit 0
  fi
fi
PROXY_CPUS="$(cpus "$K" $(( K + H - 1 )))"
REDIS_CPU=$(cpu $(( K + H )))
LOAD_FIRST=$(( K + H + 1 ))
MAX_CLIENTS=$(( LOAD_CORES * PER_LOAD_CORE ))
[ -n "${BENCH_CLUSTER_MAX:-}" ] && [ "$BENCH_CLUSTER_MAX" -lt "$MAX_CLIENTS" ] && MAX_CLIENTS=$BENCH_CLUSTER_MAX
# haproxy holds two descriptors per client. When the descriptor limit (which this
# script may not be allowed to raise) is below what the most clients tried need,
# several haproxy processes of H/P threads each listen on the same port (the kernel
# spreads the connections over them), every one with the same nodes and map.
FD_LIMIT=$(ulimit -n)
PROXY_PROCS=1
while [ $(( (FD_LIMIT - 1000) * PROXY_PROCS )) -lt $(( MAX_CLIENTS * 2 )) ] && [ $(( PROXY_PROCS * 2 )) -le "$H" ]; do
  PROXY_PROCS=$(( PROXY_PROCS + 1 ))
done
PROXY_THREADS=$(( H / PROXY_PROCS ))
H=$(( PROXY_THREADS * PROXY_PROCS ))
PROXY_CPUS="$(cpus "$K" $(( K + H - 1 )))"

# start_cluster N: redis, N pinned nodes, haproxy; sets PROXY_PORT and HAPROXY_WORKERS.
start_cluster() {
  local k="$1" i port nodes=() rport
  NODE_PORTS=()
  rport=$(free_port)
  taskset -c "$REDIS_CPU" redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --dir "$WORK" \
    --daemonize no --loglevel warning >"$WORK/redis.log" 2>&1 &
  PIDS+=($!)
  wait_port "$rport" || { echo "bench-cluster: redis-server did not start"; return 1; }
  head -c 32 /dev/urandom | base64 >"$WORK/secret"
  for i in $(seq 1 "$k"); do
    port=$(free_port)
    taskset -c "$(cpu $((i - 1)))" "$BIN/burrowrun-server" --port "$port" --threads 1 --process-id "node$i" \
      --redis "127.0.0.1:$rport" --cluster-secret-file "$WORK/secret" --trusted-proxy 127.0.0.1 \
      --address-limits off --match-seconds "$MATCH_SECS" --lion-countdown 2 --bots off --maps "$ROOT/maps" \
      >"$WORK/node$i.log" 2>&1 &
    NODES+=($!)
    wait_port "$port" || { echo "bench-cluster: node$i did not start"; return 1; }
    nodes+=(--node "node$i=127.0.0.1:$port")
    NODE_PORTS+=("$port")
  done
  PROXY_PORT=$(free_port)
  local p cpus masters=()
  HAPROXY_WORKERS=()
  for ((p = 0; p < PROXY_PROCS; p++)); do
    cpus="$(cpus $(( K + p * PROXY_THREADS )) $(( K + (p + 1) * PROXY_THREADS - 1 )))"
    "$BIN/burrow-haproxy-config" --dir "$WORK/haproxy$p" --bind "127.0.0.1:$PROXY_PORT" --threads "$PROXY_THREADS" \
      --cpus "$cpus" "${nodes[@]}" >/dev/null || return 1
    # As an operator runs it: the generated file, then the operator's own lines (a
    # file of BENCH_CLUSTER_OPERATOR_CFG instead of the empty one, to measure haproxy
    # settings side by side).
    [ -n "${BENCH_CLUSTER_OPERATOR_CFG:-}" ] && cp "$BENCH_CLUSTER_OPERATOR_CFG" "$WORK/haproxy$p/operator.cfg"
    taskset -c "$cpus" haproxy -W -db -f "$WORK/haproxy$p/haproxy.cfg" -f "$WORK/haproxy$p/operator.cfg" \
      >"$WORK/haproxy$p.log" 2>&1 &
    masters+=($!)
    PIDS+=($!)
  done
  wait_port "$PROXY_PORT" || { echo "bench-cluster: haproxy did not start"; return 1; }
  sleep 0.5
  for p in "${masters[@]}"; do HAPROXY_WORKERS+=("$(pgrep -P "$p" | head -1)"); done
  sleep 1.5 # the nodes' leases, and haproxy's first health checks
}

# The players in rooms across the cluster, from /cluster.
# Messages the nodes ignored so far, all nodes together (-1: a node did not say).
ignored_messages() {
  python3 - "${NODE_PORTS[@]}" <<'PY' 2>/dev/null || echo -1
import sys, urllib.request
total = 0
for port in sys.argv[1:]:
    with urllib.request.urlopen("http://127.0.0.1:%s/metrics" % port, timeout=5) as r:
        v = [l.split()[1] for l in r.read().decode().splitlines() if l.startswith("burrow_ignored_messages_total ")]
    total += int(float(v[0])) if v else 0
print(total)
PY
}

cluster_clients() { # from the first node (the proxy keeps /cluster from the players)
  python3 - "${NODE_PORTS[0]}" <<'PY' 2>/dev/null || echo 0
import json, sys, urllib.request
with urllib.request.urlopen("http://127.0.0.1:%s/cluster" % sys.argv[1], timeout=2) as r:
    print(sum(n["clients"] for n in json.load(r)["nodes"]))
PY
}

# run_step CLIENTS: one burrow-loadgen process per load core (whole rooms of five,
# as even as they go), all joined before any moves, then moving together; sets
# STEP_P99 (over every move of every process), STEP_OK, STEP_PROBLEM,
# STEP_PROXY_CPU and STEP_CPUS (a line of who used how much CPU).
run_step() {
  local clients="$1" secs_held="${2:-$SECS}" procs rooms k c offset=0 pids=() fds=() fd waited ready pid i
  local proxy0 proxy1 nodes0=() nodes1=() loads0=() loads1=() t0 t1 secs busiest=0 p
  rm -f "$WORK"/load* "$WORK"/go*
  # The previous step's players gone from /cluster first (it lags by a lease renewal).
  for ((waited = 0; waited < 100; waited++)); do
    [ "$(cluster_clients)" -eq 0 ] && break
    sleep 0.2
  done
  rooms=$(( (clients + 4) / 5 ))
  procs=$(( rooms < LOAD_CORES ? rooms : LOAD_CORES ))
  for ((k = 0; k < procs; k++)); do
    c=$(( (rooms / procs + (k < rooms % procs ? 1 : 0)) * 5 ))
    [ $(( offset + c )) -gt "$clients" ] && c=$(( clients - offset ))
    mkfifo "$WORK/go$k"
    "$BIN/burrow-loadgen" --endpoint "ws://127.0.0.1:$PROXY_PORT" --clients "$c" --source-offset "$offset" \
      --cpu "$(cpu $(( LOAD_FIRST + k )))" --move-ms "$MOVE_MS" --warmup "$WARMUP" --seconds "$secs_held" \
      --stagger "$MATCH_SECS" --no-metrics \
      --latencies "$WORK/latencies$k" --sync <"$WORK/go$k" >"$WORK/load$k.txt" 2>&1 &
    pids+=($!)
    exec {fd}>"$WORK/go$k"
    fds+=("$fd")
    offset=$(( offset + c ))
  done
  # Every process says READY once its players are in (or it gave up).
  for ((waited = 0; waited < 1200; waited++)); do
    ready=$(cat "$WORK"/load*.txt 2>/dev/null | grep -c '^READY')
    [ "$ready" -ge "$procs" ] && break
    sleep 0.1
  done
  for fd in "${fds[@]}"; do echo go >&"$fd"; done
  # Moves begin 0.6 s after the go; the CPU window is the measuring window.
  sleep "$(python3 -c "print(0.6 + $WARMUP)")"
  proxy0=$(proxy_ticks)
  for pid in "${NODES[@]}"; do nodes0+=("$(cpu_ticks "$pid")"); done
  for pid in "${pids[@]}"; do loads0+=("$(cpu_ticks "$pid")"); done
  t0=$(date +%s.%N)
  sleep "$(python3 -c "print(max(1, $secs_held - 0.5))")"
  proxy1=$(proxy_ticks)
  for pid in "${NODES[@]}"; do nodes1+=("$(cpu_ticks "$pid")"); done
  for pid in "${pids[@]}"; do loads1+=("$(cpu_ticks "$pid")"); done
  t1=$(date +%s.%N)
  STEP_OK=1
  for pid in "${pids[@]}"; do wait "$pid" || STEP_OK=0; done
  for fd in "${fds[@]}"; do exec {fd}>&-; done
  secs=$(python3 -c "print($t1 - $t0)")
  STEP_PROXY_CPU=$(python3 -c "print(100.0 * ($proxy1 - $proxy0) / $(getconf CLK_TCK) / $secs)")
  STEP_CPUS="nodes"
  for i in "${!NODES[@]}"; do STEP_CPUS+=" $(percent "${nodes0[$i]}" "${nodes1[$i]}" "$secs")"; done
  for i in "${!pids[@]}"; do
    p=$(percent "${loads0[$i]}" "${loads1[$i]}" "$secs")
    [ "$p" -gt "$busiest" ] && busiest=$p
  done
  STEP_CPUS+=" %, haproxy $(printf '%.0f' "$STEP_PROXY_CPU") % ($H threads), busiest of $procs load processes $busiest %"
  STEP_P99=$(cat "$WORK"/latencies* 2>/dev/null | python3 -c '
import sys
v = sorted(float(x) for x in sys.stdin if x.strip())
print("%.1f" % v[min(len(v) - 1, int(len(v) * 0.99))] if v else 999)')
  STEP_PROBLEM=$(cat "$WORK"/load*.txt | sed -n 's/^burrow-loadgen: first failure: //p' | head -1)
  STEP_JOINED=$(cat "$WORK"/load*.txt | sed -n 's/^burrow-loadgen: clients [0-9]* joined \([0-9]*\).*/\1/p' |
                awk '{s += $1} END {print s + 0}')
  [ "$STEP_JOINED" -lt "$clients" ] && STEP_OK=0
  # Whether the load played: its matches ran, the patches came, nothing was ignored.
  read -r STEP_RATE STEP_IDLE STEP_MATCHES <<<"$(cat "$WORK"/load*.txt | python3 -c '
import re, sys
p = i = m = c = s = 0
for line in sys.stdin:
    g = re.search(r"clients (\d+) .* seconds ([\d.]+) patches (\d+) matches_started (\d+) .* idle (\d+)", line)
    if g:
        c += int(g[1]); s = max(s, float(g[2])); p += int(g[3]); m += int(g[4]); i += int(g[5])
print("%.2f %d %d" % (p / c / s if c and s else 0, i, m))')"
  STEP_IGNORED=$(ignored_messages)
  [ "$STEP_IGNORED" != 0 ] && LOAD_BROKEN="the nodes ignored messages of the load ($STEP_IGNORED)"
  STEP_PLAYED=1
  if [ "$STEP_IDLE" != 0 ] || [ "$STEP_IGNORED" != 0 ] ||
     python3 -c "import sys; sys.exit(0 if $STEP_RATE < $MIN_PATCH_RATE else 1)"; then
    STEP_PLAYED=0
    STEP_OK=0
  fi
}

# try N CLIENTS: one step; true when it stays under the limit (then BEST grows).
try() {
  local k="$1" clients="$2"
  run_step "$clients" "${3:-$SECS}"
  printf 'bench-cluster: %d node(s), %5d clients: p99 %6.1f ms%s; CPU: %s\n' \
    "$k" "$clients" "$STEP_P99" "$([ "$STEP_OK" = 1 ] || echo ' (some clients failed)')" "$STEP_CPUS"
  [ "$STEP_OK" = 1 ] ||
    echo "bench-cluster:   $STEP_JOINED of $clients joined; first failure: ${STEP_PROBLEM:-a load process failed}"
  echo "bench-cluster:   $STEP_RATE patches per player a second, $STEP_MATCHES matches started, $STEP_IDLE players" \
       "in rooms without a match, $STEP_IGNORED messages ignored$([ "$STEP_PLAYED" = 1 ] || echo ': the load did not play')"
  if [ "$STEP_OK" != 1 ] || python3 -c "import sys; sys.exit(0 if $STEP_P99 > $LIMIT_MS else 1)"; then
    return 1
  fi
  if [ "$clients" -gt "$BEST" ]; then BEST=$clients; BEST_PROXY_CPU=$STEP_PROXY_CPU; fi
  return 0
}

# measure N: the largest step that stays under the limit; sets BEST and BEST_PROXY_CPU.
measure() {
  local k="$1" clients capped=1 half=$(( STEP / 2 ))
  start_cluster "$k" || exit 1
  BEST=0; BEST_PROXY_CPU=0
  for ((clients = STEP; clients <= MAX_CLIENTS; clients += STEP)); do
    if ! try "$k" "$clients"; then
      capped=0
      [ "$half" -ge 5 ] && [ $(( clients - half )) -gt "$BEST" ] && try "$k" $(( clients - half ))
      break
    fi
  done
  # The final hold: the best step held longer; one that does not hold steps down.
  local best=$BEST tries
  BEST=0
  for ((tries = 0; tries < 3 && best > 0; tries++, best -= half)); do
    echo "bench-cluster: final hold: $best clients for $FINAL_SECS s"
    try "$k" "$best" "$FINAL_SECS" && break
  done
  if [ "$capped" = 1 ]; then
    echo "bench-cluster: the load ran out at $BEST clients ($LOAD_CORES load cores, at most $MAX_CLIENTS clients)" \
         "before the p99 passed ${LIMIT_MS} ms; the figure for $k node(s) is a lower bound"
  fi
  cleanup
}

RPS=$(cat /sys/class/net/lo/queues/rx-0/rps_cpus 2>/dev/null || echo unknown)
echo "bench-cluster: $CORES cores; nodes on cores $(cpus 0 $(( K - 1 ))) (one event loop each), haproxy $H thread(s)" \
     "$([ "$PROXY_PROCS" -gt 1 ] && echo "in $PROXY_PROCS processes on one port (descriptor limit $FD_LIMIT)")" \
     "on cores $PROXY_CPUS, Redis on core $REDIS_CPU, load on cores $(cpus "$LOAD_FIRST" $(( CORES - 1 )))" \
     "(one burrow-loadgen process per core, at most $MAX_CLIENTS clients moving every $MOVE_MS ms)"
if [ -n "${BENCH_CLUSTER_IN_NETNS:-}" ]; then
  echo "bench-cluster: private network namespace (loopback receive packet steering: $RPS)"
else
  echo "bench-cluster: host loopback (receive packet steering: $RPS)"
fi
case "$RPS" in
  *[1-9a-f]*) echo "bench-cluster: receive packet steering is on: every loopback packet costs an interrupt on" \
                   "another core, which the proxy's CPU figure then includes" ;;
esac
echo "bench-cluster: matches of $MATCH_SECS s, lion countdown 2 s; each step held $SECS s after a $WARMUP s" \
     "warm-up, the best step $FINAL_SECS s"
LOAD_BROKEN=""
measure 1
ONE=$BEST
if [ -n "$LOAD_BROKEN" ] || [ "$ONE" = 0 ]; then
  echo "bench-cluster: no figures: ${LOAD_BROKEN:-no step held with every room in a running match}"
  exit 1
fi
echo "FIGURE cluster_clients_1 $ONE clients"
if [ "$K" -ge 2 ]; then
  measure "$K"
  if [ -n "$LOAD_BROKEN" ]; then echo "bench-cluster: no figures: $LOAD_BROKEN"; exit 1; fi
  echo "FIGURE cluster_clients_$K $BEST clients"
  python3 -c "print('RATIO cluster_scale_${K}_vs_1 %.2f (goal >= %.1f)' % (($BEST / $ONE) if $ONE else 0, 0.8 * $K))"
fi
python3 -c "print('FIGURE proxy_cpu_per_1000_clients %.1f percent' % ((1000.0 * $BEST_PROXY_CPU / $BEST) if $BEST else 0))"
