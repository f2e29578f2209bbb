#!/usr/bin/env bash
# Load benchmark: starts the reference server on a free loopback port, loads it with
# burrow-load (BENCH_LOAD_CLIENTS clients, default 50, in rooms of five, moving for
# BENCH_LOAD_SECONDS seconds, default 10) and prints its report with the FIGURE lines
# load_clients, load_move_to_patch_p99_ms and load_bytes_per_client_s.
set -uo pipefail
BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="@CMAKE_SOURCE_DIR@"
CLIENTS="${BENCH_LOAD_CLIENTS:-50}"
SECONDS_="${BENCH_LOAD_SECONDS:-10}"
PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
LOG="$(mktemp /tmp/bench-load-server.XXXXXX)"

"$BIN/burrowrun-server" --bind 127.0.0.1 --port "$PORT" --match-seconds $((SECONDS_ + 60)) --address-limits off \
  --maps "$ROOT/maps" >"$LOG" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; wait $SERVER 2>/dev/null; rm -f "$LOG"' EXIT
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done

"$BIN/burrow-load" --endpoint "ws://127.0.0.1:$PORT" --clients "$CLIENTS" --seconds "$SECONDS_" \
  --server-pid "$SERVER" --figures
status=$?
if [ $status -ne 0 ]; then
  echo "bench-load: burrow-load failed (status $status); the server's log:" >&2
  tail -20 "$LOG" >&2
fi
exit $status
