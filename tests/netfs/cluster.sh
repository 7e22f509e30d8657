# A GlusterFS volume on this one host, mounted by three "machines": BBS machines A and B and the
# host game's machine C. Sourced by tests/netfs/run and bench/netfs; needs root, /dev/fuse,
# network namespaces and the glusterfs-server and glusterfs-client packages.
#
# Every run is a world of its own, so that several runs on one machine never meet:
#   - the server (glusterd and the brick process it starts) runs in a network namespace of its
#     own, so its port 24007 and the brick's port are its own; two glusterds in one network
#     namespace cannot both listen, the second gives up after two seconds;
#   - it also has a mount namespace of its own, with empty directories of this run over
#     /var/lib/glusterd, /var/log/glusterfs and /run: a second glusterd on the same working
#     directory would take the first one's identity and volumes. The brick is a tmpfs mounted
#     only there, so it goes when the namespace goes;
#   - each machine's client is a network namespace of its own, joined to the server's by a veth
#     pair on a bridge that lives inside the server's namespace. The host's own namespace gets
#     no interface, no address and no route, so no two runs can collide on a name or a subnet
#     there, and nothing of this traffic can leave the host.
# The FUSE clients run in the host's mount namespace (with `nsenter --net`), so their mounts are
# seen by every program here while their traffic leaves from their machine's address.
#
# cluster_up sets: CLUSTER_DIR (the run's scratch directory), MOUNT_A, MOUNT_B, MOUNT_C,
# CLUSTER_SERVER_PID (glusterd). cluster_down takes down whatever cluster_up got to; call it from
# an EXIT trap.

cluster_volume=qv

cluster_log() { printf '%s\n' "$*" >>"$CLUSTER_DIR/cluster.log"; }

# Runs a command, its output to the cluster's log; on failure the log's end goes to stderr.
cluster_run() {
  cluster_log "+ $*"
  if ! "$@" >>"$CLUSTER_DIR/cluster.log" 2>&1; then
    echo "cluster: failed: $*" >&2
    tail -n 20 "$CLUSTER_DIR/cluster.log" >&2
    return 1
  fi
}

# The gluster command line, inside the server's namespaces (it talks to glusterd's socket in
# the server's /run).
cluster_gluster() {
  nsenter -t "$CLUSTER_SERVER_PID" -m -n gluster --mode=script "$@"
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
cluster_wait() {
  local tenths=$1
  shift
  while ! "$@" >/dev/null 2>&1; do
    ((tenths-- > 0)) || return 1
    sleep 0.1
  done
}

# Why a cluster cannot be stood up here, or nothing when it can: first what no install can
# mend, then (with iproute2 and util-linux present) the namespaces.
cluster_missing_basics() {
  if [[ $(id -u) != 0 ]]; then
    echo "not root: network namespaces and FUSE mounts need root"
  elif [[ ! -c /dev/fuse ]]; then
    echo "no /dev/fuse: this kernel offers no FUSE"
  fi
}

cluster_missing_namespaces() {
  if ! command -v unshare >/dev/null || ! command -v nsenter >/dev/null; then
    echo "unshare and nsenter (util-linux) are missing"
    return
  fi
  local probe="quilby-probe-$$-$RANDOM"
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "network namespaces cannot be made here (ip netns add failed)"
    return
  fi
  ip netns del "$probe"
}

# A /24 under 10/8 that no route of the host's covers. The addresses live only inside this
# run's namespaces, so runs cannot collide on them; missing the host's routes keeps anything
# reading these logs from mistaking them for the host's networks.
cluster_pick_subnet() {
  local routes a b
  routes=$(ip -4 route show table all 2>/dev/null)
  for _ in $(seq 50); do
    a=$((RANDOM % 200 + 30))
    b=$((RANDOM % 250 + 1))
    if ! grep -q "^10\.$a\.\|[^0-9]10\.$a\.\|10\.0\.0\.0/8" <<<"$routes"; then
      echo "10.$a.$b"
      return
    fi
  done
  echo "10.$a.$b"
}

cluster_up() {
  CLUSTER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quilby-netfs.XXXXXXXX")
  chmod 755 "$CLUSTER_DIR"
  local id=${CLUSTER_DIR##*.}
  cluster_ns_server="quilby-$id-s"
  cluster_machines=(a b c)
  local net
  net=$(cluster_pick_subnet)
  cluster_address="$net.1"
  cluster_log "run $id, server $cluster_address"

  cluster_run ip netns add "$cluster_ns_server" || return 1
  cluster_namespaces=("$cluster_ns_server")
  cluster_run ip -n "$cluster_ns_server" link set lo up || return 1
  cluster_run ip -n "$cluster_ns_server" link add br0 type bridge || return 1
  cluster_run ip -n "$cluster_ns_server" addr add "$cluster_address/24" dev br0 || return 1
  cluster_run ip -n "$cluster_ns_server" link set br0 up || return 1
  local m n=2 ns
  for m in "${cluster_machines[@]}"; do
    ns="quilby-$id-$m"
    cluster_run ip netns add "$ns" || return 1
    cluster_namespaces+=("$ns")
    cluster_run ip -n "$cluster_ns_server" link add "v$m" type veth peer name eth0 netns "$ns" ||
      return 1
    cluster_run ip -n "$cluster_ns_server" link set "v$m" master br0 up || return 1
    cluster_run ip -n "$ns" link set lo up || return 1
    cluster_run ip -n "$ns" addr add "$net.$n/24" dev eth0 || return 1
    cluster_run ip -n "$ns" link set eth0 up || return 1
    n=$((n + 1))
  done

  local d="$CLUSTER_DIR"
  mkdir -p "$d/server/lib" "$d/server/log" "$d/server/run" "$d/brick" "$d/mnt-a" "$d/mnt-b" \
    "$d/mnt-c"
  # glusterd itself, in the server's network namespace and a mount namespace of its own.
  cluster_log "+ glusterd"
  setsid ip netns exec "$cluster_ns_server" unshare --mount --propagation private -- bash -c '
    set -e
    mount --bind "$1/server/lib" /var/lib/glusterd
    mount --bind "$1/server/log" /var/log/glusterfs
    mount --bind "$1/server/run" /run
    mount -t tmpfs -o size=256m quilby-brick "$1/brick"
    mkdir "$1/brick/'"$cluster_volume"'"
    exec glusterd --no-daemon --log-file="$1/glusterd.log"
  ' glusterd "$d" </dev/null >>"$d/cluster.log" 2>&1 &
  CLUSTER_SERVER_PID=$!
  if ! cluster_wait 200 cluster_gluster pool list; then
    echo "cluster: glusterd did not answer within 20 s" >&2
    tail -n 20 "$d/glusterd.log" >&2
    return 1
  fi
  cluster_run cluster_gluster volume create "$cluster_volume" \
    "$cluster_address:$d/brick/$cluster_volume" force || return 1
  # The coherent profile: without these, a read under the lock may come from a cache that
  # another mount's write has made stale.
  cluster_run cluster_gluster volume set "$cluster_volume" performance.quick-read off || return 1
  cluster_run cluster_gluster volume set "$cluster_volume" performance.open-behind off || return 1
  # A process whose call the client has taken to the server stays in that call, whatever ends
  # it, until the client answers: a server that stops answering holds the door for the client's
  # ping timeout, 42 s by default. Under the door's 10 s save bound, the door ends within it.
  cluster_run cluster_gluster volume set "$cluster_volume" network.ping-timeout 5 || return 1
  cluster_run cluster_gluster volume start "$cluster_volume" || return 1

  for m in "${cluster_machines[@]}"; do
    # Started directly: mount.glusterfs in this version cannot pass every option through.
    cluster_run nsenter --net="/run/netns/quilby-$id-$m" glusterfs \
      --volfile-server="$cluster_address" --volfile-id="/$cluster_volume" \
      --direct-io-mode=enable --log-file="$d/client-$m.log" --pid-file="$d/client-$m.pid" \
      "$d/mnt-$m" || return 1
    cluster_mounts+=("$d/mnt-$m")
    if ! cluster_wait 100 stat -f -c %T "$d/mnt-$m/."; then
      echo "cluster: mount $m did not come up" >&2
      tail -n 20 "$d/client-$m.log" >&2
      return 1
    fi
    [[ $(stat -f -c %T "$d/mnt-$m") == fuseblk || $(stat -f -c %T "$d/mnt-$m") == fuse ]] || {
      echo "cluster: $d/mnt-$m is not a FUSE mount" >&2
      return 1
    }
  done
  MOUNT_A="$d/mnt-a"
  MOUNT_B="$d/mnt-b"
  MOUNT_C="$d/mnt-c"
}

# The brick process's pid, from glusterd.
cluster_brick_pid() {
  cluster_gluster volume status "$cluster_volume" --xml 2>/dev/null |
    sed -n 's:.*<pid>\([0-9]*\)</pid>.*:\1:p' | head -n 1
}

# Ends the process with pid $1 if it is still there: TERM, then KILL after $2 tenths.
cluster_end() {
  local pid=$1 tenths=${2:-30}
  cluster_alive "$pid" || return 0
  kill -CONT "$pid" 2>/dev/null
  kill -TERM "$pid" 2>/dev/null
  cluster_wait "$tenths" eval "! cluster_alive $pid" || kill -KILL "$pid" 2>/dev/null
  cluster_wait 30 eval "! cluster_alive $pid"
}

# True while process $1 runs; a zombie has ended (the brick's parent may be slow to reap it).
cluster_alive() {
  local state
  state=$(sed -n 's/^[0-9]* (.*) \([A-Za-z]\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

cluster_down() {
  [[ -n ${CLUSTER_DIR:-} && -d $CLUSTER_DIR ]] || return 0
  local d="$CLUSTER_DIR" m pid ns server_pids=()
  # Every process in the server's network namespace is this run's: glusterd and the brick.
  if [[ -n ${cluster_ns_server:-} ]]; then
    read -r -a server_pids <<<"$(ip netns pids "$cluster_ns_server" 2>/dev/null | tr '\n' ' ')"
  fi
  # A brick left stopped by a test would hold every unmount.
  for pid in "${server_pids[@]}"; do kill -CONT "$pid" 2>/dev/null; done
  for m in "${cluster_mounts[@]}"; do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null
  done
  for m in a b c; do
    [[ -f $d/client-$m.pid ]] && cluster_end "$(cat "$d/client-$m.pid")"
  done
  if [[ -n ${CLUSTER_SERVER_PID:-} ]] && cluster_alive "$CLUSTER_SERVER_PID"; then
    cluster_gluster volume stop "$cluster_volume" >>"$d/cluster.log" 2>&1
    cluster_end "$CLUSTER_SERVER_PID"
  fi
  # Whatever glusterd started and left (the brick, when the volume would not stop); waiting
  # until each is gone, not only ended, so that no process of the run outlives it.
  for pid in "${server_pids[@]}"; do cluster_end "$pid" 10; done
  for ns in "${cluster_namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  cluster_namespaces=()
  cluster_mounts=()
  if [[ -n ${CLUSTER_KEEP:-} ]]; then
    echo "cluster: kept $d" >&2
  else
    rm -rf "$d"
  fi
  CLUSTER_DIR=
}
