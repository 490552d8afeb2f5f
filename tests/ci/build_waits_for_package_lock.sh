#!/usr/bin/env bash
# build.sh's installer waits while another program holds the package
# manager's lock, saying so, and gives up with the error once its time is up.
set -euo pipefail
build_sh="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
# A package manager whose lock is held for the first $LOCKED calls.
cat > "$tmp/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
n=$(cat "$CALLS" 2>/dev/null || echo 0)
echo $((n + 1)) > "$CALLS"
echo "apt-get $*" >> "$LOG"
if [ "$n" -lt "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
FAKE
# Every package is installed but the one the test asks for.
printf '#!/usr/bin/env bash\n[ "${@: -1}" = rm-missing-package ] || printf "install ok installed"\n' > "$tmp/bin/dpkg-query"
printf '#!/usr/bin/env bash\nexec "$@"\n' > "$tmp/bin/sudo"
chmod +x "$tmp/bin/"*
export PATH="$tmp/bin:$PATH" CALLS="$tmp/calls" LOG="$tmp/log" RM_PACKAGE_LOCK_PAUSE=0
. "$build_sh"

fail=0
# Held for three calls: the update waits twice, the install once, then both run.
export LOCKED=3
if ! install_missing rm-missing-package 2> "$tmp/err"; then echo "the install failed while waiting:"; cat "$tmp/err"; fail=1; fi
if [ "$(grep -c "holds the package manager's lock" "$tmp/err")" -ne 3 ]; then
  echo "expected three waiting messages:"; cat "$tmp/err"; fail=1
fi
if [ "$(tail -n 1 "$tmp/log")" != "apt-get install -y -qq rm-missing-package" ]; then
  echo "the package was not installed after the wait:"; cat "$tmp/log"; fail=1
fi

# Held for longer than the wait allows: the lock's error, a non-zero exit.
rm -f "$tmp/calls" "$tmp/log"
export LOCKED=1000 RM_PACKAGE_LOCK_WAIT=0
if install_missing rm-missing-package 2> "$tmp/err"; then echo "a held lock passed as an install"; fail=1; fi
grep -q "Could not get lock" "$tmp/err" || { echo "the lock's error was not shown:"; cat "$tmp/err"; fail=1; }
grep -q "Gave up waiting" "$tmp/err" || { echo "no word of giving up:"; cat "$tmp/err"; fail=1; }

# Another failure is not waited on.
rm -f "$tmp/calls" "$tmp/log"
printf '#!/usr/bin/env bash\necho "E: Unable to locate package" >&2\nexit 100\n' > "$tmp/bin/apt-get"
unset RM_PACKAGE_LOCK_WAIT
if install_missing rm-missing-package 2> "$tmp/err"; then echo "a failed install passed"; fail=1; fi
grep -q "holds the package manager's lock" "$tmp/err" && { echo "waited on an error that is no lock"; fail=1; }
exit $fail
