# Two Release programs for the benchmarks that measure them from outside (bench/footprint,
# bench/live_pointer): each on an Xvfb of its own with its own QUOLLA_HOME, XDG_RUNTIME_DIR,
# XDG_CACHE_HOME and session bus, paired with each other on loopback, discovery off. Sourced by
# bash; the caller sets `program` (the program's path) and `work` (a fresh folder, removed on exit
# unless KEEP is set).

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${KEEP:-}" ]] || rm -rf "$work"
  echo "$work"
}
trap cleanup EXIT

support=$(dirname "${BASH_SOURCE[0]}")
x11_helper="$support/x11.py"  # the X11 requests the benchmarks make
x11() { python3 "$x11_helper" "$@"; }

screen=${screen:-1280x800}  # each display's screen, width x height

start_xvfb() {  # sets `display`
  local out="$work/display-$RANDOM"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 ${screen}x24 3>"$out" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$out" ]] && break; sleep 0.1; done
  display=":$(head -n1 "$out")"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

declare -A disp home port pid bus id

# Makes both computers, each with its settings (discovery off, its own port, the log level given)
# and its identity, and makes each trust the other ("Alpha" is a, "Beta" is b).
prepare_computers() {  # log level
  local c p
  for c in a b; do
    start_xvfb
    disp[$c]=$display
    home[$c]="$work/$c/home"
    mkdir -p "${home[$c]}" "$work/$c/run"
    chmod 700 "$work/$c/run"
    port[$c]=$(free_port)
    # A session bus of its own, for the tray and notifications.
    DISPLAY=$display XDG_RUNTIME_DIR="$work/$c/run" dbus-daemon --session --nofork --nopidfile \
      --print-address=3 3>"$work/$c/bus" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -s "$work/$c/bus" ]] && break; sleep 0.1; done
    bus[$c]=$(head -n1 "$work/$c/bus")
    cat >"${home[$c]}/settings.json" <<EOF
{"general": {"onboarded": true}, "network": {"port": ${port[$c]}, "discovery": false},
 "advanced": {"logLevel": "$1"}}
EOF
  done

  # A first start makes each identity; then each trusts the other.
  for c in a b; do
    run_program $c --minimized &
    p=$!
    for _ in $(seq 100); do [[ -s "${home[$c]}/identity.json" ]] && break; sleep 0.1; done
    kill -TERM $p
    wait $p || true
  done
  local ids
  ids=$(python3 - "${home[a]}" "${home[b]}" "${port[a]}" "${port[b]}" <<'EOF'
import base64, hashlib, json, sys, time
homes, ports = sys.argv[1:3], sys.argv[3:5]
keys = [json.load(open(f"{h}/identity.json"))["public"] for h in homes]
ids = [hashlib.sha256(b"quolla-device-id" + base64.b64decode(k)).hexdigest()[:16] for k in keys]
for me, other, name in ((0, 1, "Beta"), (1, 0, "Alpha")):
    peer = {"id": ids[other], "name": name, "os": "linux", "publicKey": keys[other],
            "lastAddress": f"127.0.0.1:{ports[other]}", "enabled": True,
            "pairedAt": int(time.time() * 1000)}
    json.dump({"peers": {ids[other]: peer}}, open(f"{homes[me]}/peers.json", "w"))
print(*ids)
EOF
  )
  read -r 'id[a]' 'id[b]' <<<"$ids"
}

# Both computers' arrangement: b's screen to the right of a's, its top aligned.
place_side_by_side() {
  local c
  for c in a b; do
    cat >"${home[$c]}/layout.json" <<EOF
{"rev": 1, "author": "${id[a]}", "positions": {"${id[a]}": {"x": 0, "y": 0}, "${id[b]}": {"x": ${screen%x*}, "y": 0}}}
EOF
  done
}

run_program() {  # computer, arguments...; replaces the shell it runs in
  local c=$1
  shift
  exec env DISPLAY=${disp[$c]} XDG_RUNTIME_DIR="$work/$c/run" XDG_CACHE_HOME="$work/$c/cache" \
    QUOLLA_HOME=${home[$c]} NO_COLOR=1 DBUS_SESSION_BUS_ADDRESS=${bus[$c]} NO_AT_BRIDGE=1 \
    "$program" "$@" >>"$work/$c/out.txt" 2>&1
}

start_programs() {  # arguments for both programs...; waits until the two are connected
  local c
  for c in a b; do
    run_program $c "$@" &
    pid[$c]=$!
    pids+=(${pid[$c]})
  done
  for _ in $(seq 300); do connected && return; sleep 0.1; done
  echo "$0: the two programs did not connect" >&2
  exit 1
}

# openbox on both displays, with its default configuration: without a tray host (none is on the
# private buses) a window put away is minimized, which takes a window manager to take it off screen.
start_window_managers() {
  local c
  for c in a b; do
    DISPLAY=${disp[$c]} openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
  done
  sleep 1
}

stop_programs() {
  local c
  for c in a b; do kill -TERM ${pid[$c]}; done
  for c in a b; do wait ${pid[$c]} || true; done
}

connected() {  # an established loopback connection to either program's port
  ss -Htn state established "( sport = :${port[a]} or sport = :${port[b]} )" | grep -q .
}

log_has() {  # computer, text: the program's log holds the text
  grep -q -- "$2" "${home[$1]}/logs/"* 2>/dev/null
}

# The program and every process under it (the web view's processes, their sandbox helpers).
tree() {
  local all=("$1") i=0
  while ((i < ${#all[@]})); do
    for child in $(cat /proc/"${all[$i]}"/task/*/children 2>/dev/null); do all+=("$child"); done
    i=$((i + 1))
  done
  echo "${all[@]}"
}

# RSS and PSS in MB, threads, processor ticks: summed over a tree.
snapshot() {
  local rss=0 pss=0 threads=0 ticks=0
  for p in $(tree "$1"); do
    [[ -r /proc/$p/smaps_rollup ]] || continue
    rss=$((rss + $(awk '/^Rss:/ {print $2}' /proc/$p/smaps_rollup)))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup)))
    threads=$((threads + $(awk '/^Threads:/ {print $2}' /proc/$p/status)))
    ticks=$((ticks + $(awk '{print $14 + $15}' /proc/$p/stat)))
  done
  echo "$rss $pss $threads $ticks"
}

# Per thread of a tree: "process/thread name time-on-processor-ns switches process-name", one a
# line, keyed by pid/tid (see thread_times.py).
thread_times() { python3 "$support/thread_times.py" $(tree "$1"); }

# The threads that ran between two thread_times, busiest first (the first `most` of them when
# given): share of a core and wake-ups (context switches) per second.
thread_report() {  # before-file after-file seconds [most]
  awk -v s="$3" 'NR == FNR {ns[$1] = $3; sw[$1] = $4; next}
    ($1 in ns) && ($3 > ns[$1] || $4 > sw[$1]) {
      printf "      %-26s %-8s %6.3f %% of a core, %6.1f switches/s\n", $2, $1, ($3 - ns[$1]) / s / 1e7, ($4 - sw[$1]) / s
    }' "$1" "$2" | sort -k3,3 -rn | awk -v most="${4:-0}" 'most == 0 || NR <= most'
}

# The processes of a tree between two thread_times, in the tree's order: share of a core each,
# and the whole tree's.
process_report() {  # before-file after-file seconds
  awk -v s="$3" 'NR == FNR {ns[$1] = $3; next}
    ($1 in ns) {split($1, id, "/"); if (!(id[1] in name)) {order[++n] = id[1]; name[id[1]] = $5}
      took[id[1]] += $3 - ns[$1]; all += $3 - ns[$1]}
    END {printf "%.1f %% of a core:", all / s / 1e7
      for (i = 1; i <= n; i++) printf " %s %.1f %%%s", name[order[i]], took[order[i]] / s / 1e7, i < n ? "," : ""
      print ""}' "$1" "$2"
}

# The program's window, as the window manager's close button closes it (it goes to the tray).
close_window() {  # computer
  local window
  window=$(DISPLAY=${disp[$1]} xdotool search --onlyvisible --name '^Quolla$' | head -n1)
  DISPLAY=${disp[$1]} x11 close "$window" || DISPLAY=${disp[$1]} xdotool windowunmap "$window"
}
