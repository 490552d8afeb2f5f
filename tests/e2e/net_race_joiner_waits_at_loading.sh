#!/usr/bin/env bash
# Two programs set up a network game through the screens on the real clock
# (support/net_through_screens.sh). The host passes its loading picture at
# once and waits on its start screen; the joiner presses no key on its
# loading picture and waits out its 20 s, answering the host meanwhile. The
# host's start is refused until the joiner waits on its start screen too;
# both race and see each other's car move, and both end well.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
. "$(dirname "$0")/support/net_through_screens.sh"
race_through_screens join
exit $fail
