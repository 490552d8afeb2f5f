# take_port_range: sets port_base to the first of 8 ports (the transport's
# range) that no other test on this machine uses while this script and the
# programs it starts run. Every test takes its range from one pool, by a lock
# on the range's file that this shell and its children hold; the C++ tests
# take theirs the same way (tests/support/test_ports.h): keep the two in step.
# Ports 20000 to 32767: below the kernel's ephemeral ports.
take_port_range() {
  local dir="${TMPDIR:-/tmp}/roadmangler-test-ports" ranges=$(((32768 - 20000) / 8)) i slot
  mkdir -p "$dir"
  for ((i = 0; i < ranges; i++)); do
    slot=$((($$ + i) % ranges))
    exec {test_port_lock}>> "$dir/$slot" || continue
    if flock -n "$test_port_lock"; then
      port_base=$((20000 + slot * 8))
      return 0
    fi
    exec {test_port_lock}>&-
  done
  echo "no free test port range in $dir"
  return 1
}
