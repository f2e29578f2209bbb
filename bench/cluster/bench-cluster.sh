#!/usr/bin/env bash
# Cluster benchmark: how many moving clients a cluster holds through haproxy before
# the move-to-patch p99 passes 60 ms, with 1 node and with k nodes. Each run starts
# redis-server, the nodes and haproxy on free loopback ports, each node pinned to a
# core of its own, haproxy (one thread) and Redis to another, and burrow-load
# processes (up to 500 clients each) to the remaining cores; the clients grow step by
# step until the p99 passes the limit or the load cores are all in use.
#
# Prints FIGURE cluster_clients_1, FIGURE cluster_clients_K, RATIO
# cluster_scale_K_vs_1 (goal: at least 0.8 x K) and FIGURE proxy_cpu_per_1000_clients
# (haproxy's CPU, percent of one core per 1000 clients). With too few cores it says so
# and prints what it could measure.
#
# BENCH_CLUSTER_K (default: what the cores allow, at most 3), BENCH_CLUSTER_SECONDS
# (moving time per step, default 5), BENCH_CLUSTER_STEP (clients added per step,
# default 250), BENCH_CLUSTER_MAX (most clients tried, default: 500 per load core).
set -uo pipefail
BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="@CMAKE_SOURCE_DIR@"
LIMIT_MS=60
SECS="${BENCH_CLUSTER_SECONDS:-5}"
STEP="${BENCH_CLUSTER_STEP:-250}"
CORES=$(nproc)
WORK="$(mktemp -d /tmp/bench-cluster.XXXXXX)"
JOIN_SECS=6 # how long 500 clients take to join; grows to what is measured
PIDS=()  # everything started here; nodes get SIGINT (SIGTERM would make them drain)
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

# Cores: nodes on 0..k-1, haproxy and Redis on k, load on the rest.
MAX_K=$(( (CORES - 2) / 2 ))
[ "$MAX_K" -gt 3 ] && MAX_K=3
K="${BENCH_CLUSTER_K:-$MAX_K}"
if [ "$CORES" -lt 4 ] || [ "$K" -lt 2 ]; then
  echo "bench-cluster: only $CORES cores: a fair comparison needs a core per node, one for haproxy and Redis,"
  echo "bench-cluster: and as many for the load; measuring 1 node only (no cluster_scale ratio)."
  K=1
fi

# start_cluster K: redis, K pinned nodes, haproxy; sets PROXY_PORT and HAPROXY_WORKER.
start_cluster() {
  local k="$1" i port nodes=() rport
  rport=$(free_port)
  taskset -c "$k" redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --dir "$WORK" \
    --daemonize no --loglevel warning >"$WORK/redis.log" 2>&1 &
  PIDS+=($!)
  wait_port "$rport" || { echo "bench-cluster: redis-server did not start"; return 1; }
  head -c 32 /dev/urandom | base64 >"$WORK/secret"
  for i in $(seq 1 "$k"); do
    port=$(free_port)
    taskset -c $((i - 1)) "$BIN/burrowrun-server" --port "$port" --process-id "node$i" --redis "127.0.0.1:$rport" \
      --cluster-secret-file "$WORK/secret" --trusted-proxy 127.0.0.1 --address-limits off --match-seconds 600 \
      --maps "$ROOT/maps" \
      >"$WORK/node$i.log" 2>&1 &
    NODES+=($!)
    wait_port "$port" || { echo "bench-cluster: node$i did not start"; return 1; }
    nodes+=(--node "node$i=127.0.0.1:$port")
  done
  PROXY_PORT=$(free_port)
  "$BIN/burrow-haproxy-config" --dir "$WORK" --bind "127.0.0.1:$PROXY_PORT" --threads 1 "${nodes[@]}" >/dev/null
  taskset -c "$k" haproxy -W -db -f "$WORK/haproxy.cfg" >"$WORK/haproxy.log" 2>&1 &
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

# run_step CLIENTS FIRST_LOAD_CORE: burrow-load processes of at most 500 clients each,
# one per core; sets STEP_P99 (worst of the processes), STEP_OK and STEP_PROXY_CPU.
# Each process fills its own rooms of five one by one, so the next one starts only
# once the previous one's clients are all in (two joining at once would fill each
# other's rooms); the earlier ones move for longer so that all move together.
run_step() {
  local clients="$1" core="$2" left="$1" n pids=() i=0 t0 t1 ticks0 ticks1 procs base joined=0 waited
  procs=$(( (clients + 499) / 500 ))
  base=$(cluster_clients)
  while [ "$left" -gt 0 ]; do
    n=$(( left > 500 ? 500 : left ))
    taskset -c "$core" "$BIN/burrow-load" --endpoint "ws://127.0.0.1:$PROXY_PORT" --clients "$n" \
      --seconds $(( SECS + JOIN_SECS * (procs - 1 - i) )) --server-pid "$HAPROXY_WORKER" >"$WORK/load$i.txt" 2>&1 &
    pids+=($!)
    left=$(( left - n )); core=$(( core + 1 )); i=$(( i + 1 )); joined=$(( joined + n ))
    # Wait for this process's clients (and learn how long 500 joins take).
    local s0=$SECONDS
    for ((waited = 0; waited < 300; waited++)); do
      [ "$(cluster_clients)" -ge $(( base + joined )) ] && break
      sleep 0.2
    done
    [ $(( (SECONDS - s0 + 2) * 500 / n )) -gt "$JOIN_SECS" ] && JOIN_SECS=$(( (SECONDS - s0 + 2) * 500 / n ))
  done
  # haproxy's CPU while every client moves: after the last joins, before the end.
  sleep 1
  ticks0=$(cpu_ticks "$HAPROXY_WORKER")
  t0=$(date +%s.%N)
  sleep $(( SECS > 3 ? SECS - 3 : 1 ))
  ticks1=$(cpu_ticks "$HAPROXY_WORKER")
  t1=$(date +%s.%N)
  STEP_OK=1
  for pid in "${pids[@]}"; do wait "$pid" || STEP_OK=0; done
  STEP_P99=$(cat "$WORK"/load*.txt | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p' | sort -g | tail -1)
  STEP_P99="${STEP_P99:-999}"
  STEP_PROXY_CPU=$(python3 -c "print(100.0 * ($ticks1 - $ticks0) / $(getconf CLK_TCK) / ($t1 - $t0))")
  rm -f "$WORK"/load*.txt
}

# measure K: the largest step that stays under the limit; sets BEST and BEST_PROXY_CPU.
measure() {
  local k="$1" clients loadCores maxClients
  loadCores=$(( CORES - k - 1 ))
  maxClients=$(( loadCores * 500 ))
  [ -n "${BENCH_CLUSTER_MAX:-}" ] && [ "$BENCH_CLUSTER_MAX" -lt "$maxClients" ] && maxClients=$BENCH_CLUSTER_MAX
  start_cluster "$k" || exit 1
  BEST=0; BEST_PROXY_CPU=0; CAPPED=1
  for ((clients = STEP; clients <= maxClients; clients += STEP)); do
    run_step "$clients" $((k + 1))
    printf 'bench-cluster: %d node(s), %5d clients: p99 %6.1f ms%s, haproxy %.1f %% of a core\n' \
      "$k" "$clients" "$STEP_P99" "$([ "$STEP_OK" = 1 ] || echo ' (some clients failed)')" "$STEP_PROXY_CPU"
    if [ "$STEP_OK" != 1 ] || python3 -c "import sys; sys.exit(0 if $STEP_P99 > $LIMIT_MS else 1)"; then
      CAPPED=0
      break
    fi
    BEST=$clients; BEST_PROXY_CPU=$STEP_PROXY_CPU
  done
  if [ "$CAPPED" = 1 ]; then
    echo "bench-cluster: the load ran out at $BEST clients ($loadCores load cores, at most $maxClients clients)" \
         "before the p99 passed ${LIMIT_MS} ms; the figure for $k node(s) is a lower bound"
  fi
  cleanup
}

echo "bench-cluster: $CORES cores; nodes pinned to cores 0..k-1, haproxy and Redis to core k, load on the rest"
measure 1
ONE=$BEST
echo "FIGURE cluster_clients_1 $ONE clients"
if [ "$K" -ge 2 ]; then
  measure "$K"
  echo "FIGURE cluster_clients_$K $BEST clients"
  python3 -c "print('RATIO cluster_scale_${K}_vs_1 %.2f (goal >= %.1f)' % (($BEST / $ONE) if $ONE else 0, 0.8 * $K))"
fi
python3 -c "print('FIGURE proxy_cpu_per_1000_clients %.1f percent' % ((1000.0 * $BEST_PROXY_CPU / $BEST) if $BEST else 0))"
