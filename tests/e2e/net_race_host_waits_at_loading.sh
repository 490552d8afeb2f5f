#!/usr/bin/env bash
# Two programs set up a network game through the screens on the real clock
# (support/net_through_screens.sh). The host presses no key on its loading
# picture and waits out its 20 s; the joiner, which joins meanwhile, passes
# its picture at once and waits on its start screen for the host, which goes
# on answering. The joiner starts only with the host, both race and see each
# other's car move, and both end well.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
. "$(dirname "$0")/support/net_through_screens.sh"
race_through_screens host
exit $fail
