#!/usr/bin/env bash
# Two computers on one network, as two network namespaces joined by a virtual
# cable: each has its own loopback and one address on the network 10.77.N.0/24.
# One program hosts ("-host") on the first, the other joins the first game it
# finds ("-join") on the second: the joiner can find the host only through
# the network's broadcast address. Both race and each sees the other's car
# move, as net_host_and_join does on one machine. Making namespaces needs the
# network administrator's right; without it the test is skipped (exit 77).
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"

tag=$$
na="rm${tag}h" nb="rm${tag}j"
net=$((tag % 200 + 20))
cleanup_lan() {
  ip netns del "$na" 2> /dev/null
  ip netns del "$nb" 2> /dev/null
}
if ! ip netns add "$na" 2> /dev/null; then
  echo "cannot make network namespaces here (needs CAP_NET_ADMIN): skipped"
  exit 77
fi
ip netns add "$nb" && ip link add "v${tag}h" type veth peer name "v${tag}j" &&
  ip link set "v${tag}h" netns "$na" && ip link set "v${tag}j" netns "$nb" &&
  ip -n "$na" addr add "10.77.$net.1/24" broadcast + dev "v${tag}h" &&
  ip -n "$nb" addr add "10.77.$net.2/24" broadcast + dev "v${tag}j" &&
  ip -n "$na" link set lo up && ip -n "$nb" link set lo up &&
  ip -n "$na" link set "v${tag}h" up && ip -n "$nb" link set "v${tag}j" up || {
  cleanup_lan
  echo "could not set up the two namespaces"
  exit 1
}

network_pair "$prog"
trap 'cleanup_lan; rm -rf "$tmp"' EXIT
pulsed_drive "$tmp/drive.txt"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000 ROADMANGLER_INPUT_SCRIPT="$tmp/drive.txt" ROADMANGLER_NO_WAITS=1
limit=300
(cd "$tmp/host" && exec ip netns exec "$na" timeout -k 10 --foreground $((limit + 60)) ./roadmangler2 -host > out 2>&1) &
host=$!
# The joiner asks every 3 s: a host that is not up yet is found at the next ask.
(cd "$tmp/join" && exec ip netns exec "$nb" timeout -k 10 --foreground $((limit + 60)) ./roadmangler2 -join > out 2>&1) &
join=$!

race_pair "$limit"
# Each program names itself by its machine's address on the network, not by
# loopback, so that the other machine can reach it (0a4d is 10.77).
grep -q "local address 00000000:0a4d$(printf '%02x' $net)01" "$tmp/host/out" ||
  { echo "the host is not at its network address"; fail=1; }
grep -q "local address 00000000:0a4d$(printf '%02x' $net)02" "$tmp/join/out" ||
  { echo "the joiner is not at its network address"; fail=1; }
exit $fail
