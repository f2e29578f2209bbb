#!/usr/bin/env bash
# Cluster benchmark: how many moving clients a cluster holds through haproxy before
# the move-to-patch p99 passes 60 ms, with 1 node and with k nodes. Each run starts
# redis-server, the nodes (one event loop each) and haproxy on loopback ports; every
# part is pinned to cores of its own: node i on core i-1, haproxy's threads one per
# core after them (two per node), Redis on the next core, and the load processes on
# the rest. The
# same haproxy (same threads and cores) serves both runs, so only the node count
# differs. The clients grow step by step until the p99 passes the limit, a client
# fails, or the load cores are all in use; the step after the first bad one is
# halved once, so the figures are good to half a step.
#
# Prints the layout, one line per step (p99, the CPU of the nodes, haproxy and the
# busiest load process), then FIGURE cluster_clients_1, FIGURE cluster_clients_K,
# RATIO cluster_scale_K_vs_1 (goal: at least 0.8 x K) and FIGURE
# proxy_cpu_per_1000_clients (haproxy's CPU, percent of one core per 1000 moving
# clients, at the k-node run's best step). With too few cores it says so and
# prints what it could measure.
#
# When root, the run happens in a private network namespace (its own loopback, no
# receive packet steering, nobody else's traffic); BURROW_BENCH_NO_NETNS=1 keeps
# the host's loopback.
#
# Knobs: BENCH_CLUSTER_K (nodes of the second run; default: what the cores allow, at
# most 3), BENCH_CLUSTER_PROXY_THREADS (default: two per node of the second run),
# BENCH_CLUSTER_SECONDS (moving time per step, default 5), BENCH_CLUSTER_STEP
# (clients added per step, default 1000), BENCH_CLUSTER_MAX (most clients tried;
# default: what the load cores can drive).
set -uo pipefail
BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="@CMAKE_SOURCE_DIR@"

# A private network namespace: loopback up, /sys remounted so that its loopback
# (not the host's) is the one seen there.
if [ "$(id -u)" = 0 ] && [ -z "${BURROW_BENCH_NO_NETNS:-}" ] && [ -z "${BENCH_CLUSTER_IN_NETNS:-}" ]; then
  if BENCH_CLUSTER_IN_NETNS=1 unshare --net --mount -- bash -c \
       'mount -t sysfs sysfs /sys && ip link set lo up && exec "$0" "$@"' "${BASH_SOURCE[0]}" "$@"; then
    exit 0
  fi
  echo "bench-cluster: no private network namespace could be made; on the host's loopback"
fi

LIMIT_MS=60
SECS="${BENCH_CLUSTER_SECONDS:-5}"
STEP="${BENCH_CLUSTER_STEP:-1000}"
CORES=$(nproc)
WORK="$(mktemp -d /tmp/bench-cluster.XXXXXX)"
PER_LOAD=500 # clients per load process
LOADS_PER_CORE=3 # a load process of 500 moving clients uses about a fifth of a core
JOIN_SECS=6  # how long PER_LOAD clients take to join; grows to what is measured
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
percent() { python3 -c "print('%.0f' % (100.0 * ($2 - $1) / $(getconf CLK_TCK) / $3))"; }

# Layout: K nodes on cores 0..K-1, H haproxy threads on the next H cores, Redis on
# the next one, load on the rest. A node holds about 4000 moving clients on its
# core, and haproxy spends about a third of a core per 1000, so each node gets two
# haproxy threads; k is the most nodes (up to 3) whose clients the load cores can
# then still drive.
PER_NODE=4000
MAX_K=3
while [ "$MAX_K" -gt 1 ] &&
      [ $(( (CORES - 3 * MAX_K - 1) * PER_LOAD * LOADS_PER_CORE )) -lt $(( MAX_K * PER_NODE * 11 / 10 )) ]; do
  MAX_K=$(( MAX_K - 1 ))
done
K="${BENCH_CLUSTER_K:-$MAX_K}"
H="${BENCH_CLUSTER_PROXY_THREADS:-$(( 2 * K ))}"
LOAD_CORES=$(( CORES - K - H - 1 ))
if [ "$K" -lt 2 ] || [ "$LOAD_CORES" -lt 2 ]; then
  echo "bench-cluster: only $CORES cores: a fair comparison needs a core per node, two per node for haproxy,"
  echo "bench-cluster: one for Redis and enough for the load; measuring 1 node only (no cluster_scale ratio)."
  K=1
  H=$(( CORES >= 6 ? 2 : 1 ))
  LOAD_CORES=$(( CORES - 2 - H ))
  if [ "$LOAD_CORES" -lt 1 ]; then
    echo "bench-cluster: and not even that: $CORES cores cannot hold a node, haproxy, Redis and the load apart"
    echo "FIGURE cluster_clients_1 0 clients"
    exit 0
  fi
fi
PROXY_CPUS="$K-$(( K + H - 1 ))"
REDIS_CPU=$(( K + H ))
LOAD_FIRST=$(( K + H + 1 ))
MAX_CLIENTS=$(( LOAD_CORES * PER_LOAD * LOADS_PER_CORE ))
[ -n "${BENCH_CLUSTER_MAX:-}" ] && [ "$BENCH_CLUSTER_MAX" -lt "$MAX_CLIENTS" ] && MAX_CLIENTS=$BENCH_CLUSTER_MAX

# start_cluster N: redis, N pinned nodes, haproxy; sets PROXY_PORT and HAPROXY_WORKER.
start_cluster() {
  local k="$1" i port nodes=() rport
  rport=$(free_port)
  taskset -c "$REDIS_CPU" redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --dir "$WORK" \
    --daemonize no --loglevel warning >"$WORK/redis.log" 2>&1 &
  PIDS+=($!)
  wait_port "$rport" || { echo "bench-cluster: redis-server did not start"; return 1; }
  head -c 32 /dev/urandom | base64 >"$WORK/secret"
  for i in $(seq 1 "$k"); do
    port=$(free_port)
    taskset -c $((i - 1)) "$BIN/burrowrun-server" --port "$port" --threads 1 --process-id "node$i" \
      --redis "127.0.0.1:$rport" --cluster-secret-file "$WORK/secret" --trusted-proxy 127.0.0.1 \
      --address-limits off --match-seconds 600 --maps "$ROOT/maps" \
      >"$WORK/node$i.log" 2>&1 &
    NODES+=($!)
    wait_port "$port" || { echo "bench-cluster: node$i did not start"; return 1; }
    nodes+=(--node "node$i=127.0.0.1:$port")
  done
  PROXY_PORT=$(free_port)
  "$BIN/burrow-haproxy-config" --dir "$WORK" --bind "127.0.0.1:$PROXY_PORT" --threads "$H" --cpus "$PROXY_CPUS" \
    "${nodes[@]}" >/dev/null || return 1
  taskset -c "$PROXY_CPUS" haproxy -W -db -f "$WORK/haproxy.cfg" >"$WORK/haproxy.log" 2>&1 &
  local master=$!
  PIDS+=($master)
  wait_port "$PROXY_PORT" || { echo "bench-cluster: haproxy did not start"; return 1; }
  HAPROXY_WORKER=$(pgrep -P "$master" | head -1)
  sleep 1.5 # the nodes' leases, and haproxy's first health checks
}

# The players in rooms across the cluster, from /cluster.
cluster_clients() {
  python3 - "$PROXY_PORT" <<'PY' 2>/dev/null || echo 0
import json, sys, urllib.request
with urllib.request.urlopen("http://127.0.0.1:%s/cluster" % sys.argv[1], timeout=2) as r:
    print(sum(n["clients"] for n in json.load(r)["nodes"]))
PY
}

# run_step CLIENTS: load processes of at most PER_LOAD clients each, spread over the
# load cores; sets STEP_P99 (worst of the processes), STEP_OK, STEP_PROXY_CPU and
# STEP_CPUS (a line of who used how much CPU). Each process fills its own rooms of
# five one by one, so the next one starts only once the previous one's clients are
# all in (two joining at once would fill each other's rooms); the earlier ones move
# for longer so that all move together.
run_step() {
  local clients="$1" core=$LOAD_FIRST left="$1" n pids=() i=0 t0 t1 procs base joined=0 waited pid
  local proxy0 proxy1 nodes0=() nodes1=() loads0=() loads1=() s0 window
  procs=$(( (clients + PER_LOAD - 1) / PER_LOAD ))
  # The previous step's players gone from /cluster first (it lags by a lease renewal).
  for ((waited = 0; waited < 100; waited++)); do
    base=$(cluster_clients)
    [ "$base" -eq 0 ] && break
    sleep 0.2
  done
  while [ "$left" -gt 0 ]; do
    n=$(( left > PER_LOAD ? PER_LOAD : left ))
    taskset -c "$core" "$BIN/burrow-load" --endpoint "ws://127.0.0.1:$PROXY_PORT" --clients "$n" \
      --seconds $(( SECS + JOIN_SECS * (procs - 1 - i) )) --server-pid "$HAPROXY_WORKER" >"$WORK/load$i.txt" 2>&1 &
    pids+=($!)
    left=$(( left - n )); i=$(( i + 1 )); joined=$(( joined + n ))
    core=$(( LOAD_FIRST + i % LOAD_CORES ))
    # Wait for this process's clients (and learn how long PER_LOAD joins take).
    s0=$SECONDS
    for ((waited = 0; waited < 300; waited++)); do
      [ "$(cluster_clients)" -ge $(( base + joined )) ] && break
      kill -0 "${pids[-1]}" 2>/dev/null || break
      sleep 0.2
    done
    [ $(( (SECONDS - s0 + 2) * PER_LOAD / n )) -gt "$JOIN_SECS" ] && JOIN_SECS=$(( (SECONDS - s0 + 2) * PER_LOAD / n ))
  done
  # CPU while every client moves: after the last joins, before the end.
  sleep 1
  window=$(( SECS > 3 ? SECS - 3 : 1 ))
  proxy0=$(cpu_ticks "$HAPROXY_WORKER")
  for pid in "${NODES[@]}"; do nodes0+=("$(cpu_ticks "$pid")"); done
  for pid in "${pids[@]}"; do loads0+=("$(cpu_ticks "$pid")"); done
  t0=$(date +%s.%N)
  sleep "$window"
  proxy1=$(cpu_ticks "$HAPROXY_WORKER")
  for pid in "${NODES[@]}"; do nodes1+=("$(cpu_ticks "$pid")"); done
  for pid in "${pids[@]}"; do loads1+=("$(cpu_ticks "$pid")"); done
  t1=$(date +%s.%N)
  local secs
  secs=$(python3 -c "print($t1 - $t0)")
  STEP_PROXY_CPU=$(python3 -c "print(100.0 * ($proxy1 - $proxy0) / $(getconf CLK_TCK) / $secs)")
  STEP_CPUS="nodes"
  for i in "${!NODES[@]}"; do STEP_CPUS+=" $(percent "${nodes0[$i]}" "${nodes1[$i]}" "$secs")"; done
  local busiest=0 p
  for i in "${!pids[@]}"; do
    p=$(percent "${loads0[$i]}" "${loads1[$i]}" "$secs")
    [ "$p" -gt "$busiest" ] && busiest=$p
  done
  STEP_CPUS+=" %, haproxy $(printf '%.0f' "$STEP_PROXY_CPU") %, busiest load process $busiest %"
  STEP_OK=1
  for pid in "${pids[@]}"; do wait "$pid" || STEP_OK=0; done
  STEP_P99=$(cat "$WORK"/load*.txt | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' | sort -g | tail -1)
  STEP_P99="${STEP_P99:-999}"
  STEP_PROBLEM=$(cat "$WORK"/load*.txt | grep -m1 -v '^\(burrow-load\|clients\|move\|patches\|bytes\|server\|FIGURE\)')
  rm -f "$WORK"/load*.txt
}

# try N CLIENTS: one step; true when it stays under the limit (then BEST grows).
try() {
  local k="$1" clients="$2"
  run_step "$clients"
  printf 'bench-cluster: %d node(s), %5d clients: p99 %6.1f ms%s; CPU: %s\n' \
    "$k" "$clients" "$STEP_P99" "$([ "$STEP_OK" = 1 ] || echo ' (some clients failed)')" "$STEP_CPUS"
  [ "$STEP_OK" = 1 ] || echo "bench-cluster:   first problem: ${STEP_PROBLEM:-a load process failed}"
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
  if [ "$capped" = 1 ]; then
    echo "bench-cluster: the load ran out at $BEST clients ($LOAD_CORES load cores, at most $MAX_CLIENTS clients)" \
         "before the p99 passed ${LIMIT_MS} ms; the figure for $k node(s) is a lower bound"
  fi
  cleanup
}

RPS=$(cat /sys/class/net/lo/queues/rx-0/rps_cpus 2>/dev/null || echo unknown)
echo "bench-cluster: $CORES cores; nodes on cores 0-$(( K - 1 )) (one event loop each), haproxy $H thread(s)" \
     "on cores $PROXY_CPUS, Redis on core $REDIS_CPU, load on cores $LOAD_FIRST-$(( CORES - 1 ))" \
     "(up to $LOADS_PER_CORE processes of $PER_LOAD clients per core, at most $MAX_CLIENTS clients)"
if [ -n "${BENCH_CLUSTER_IN_NETNS:-}" ]; then
  echo "bench-cluster: private network namespace (loopback receive packet steering: $RPS)"
else
  echo "bench-cluster: host loopback (receive packet steering: $RPS)"
fi
case "$RPS" in
  *[1-9a-f]*) echo "bench-cluster: receive packet steering is on: every loopback packet costs an interrupt on" \
                   "another core, which the proxy's CPU figure then includes" ;;
esac
measure 1
ONE=$BEST
echo "FIGURE cluster_clients_1 $ONE clients"
if [ "$K" -ge 2 ]; then
  measure "$K"
  echo "FIGURE cluster_clients_$K $BEST clients"
  python3 -c "print('RATIO cluster_scale_${K}_vs_1 %.2f (goal >= %.1f)' % (($BEST / $ONE) if $ONE else 0, 0.8 * $K))"
fi
python3 -c "print('FIGURE proxy_cpu_per_1000_clients %.1f percent' % ((1000.0 * $BEST_PROXY_CPU / $BEST) if $BEST else 0))"
