#!/usr/bin/env bash
# Rules of the code that the compiler cannot check.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
failed=0

# QCoro's signal awaiter resumes a wait that has already ended when its signal
# comes twice in one turn, and never resumes when the sender goes first:
# signal waits go through mavuSignalOrGone / mavuSignalWithin.
if hits=$(find "$root/app" -name '*.cpp' -o -name '*.h' | sort |
  xargs perl -0ne 'while (/qCoro\(([^;()]|\([^()]*\))*?,\s*&\w+(::\w+)+/g) {
      my $line = 1 + (substr($_, 0, pos($_)) =~ tr/\n//); print "$ARGV:$line\n" }') && [ -n "$hits" ]; then
  echo "Signal waits through QCoro's own awaiter (use mavuSignalOrGone or mavuSignalWithin):"
  echo "$hits"
  failed=1
fi

# Screens see typed records and state, never the service's raw answers or the
# client: answers are read once, in the area's operations. The session's own
# state is the root that holds the client.
if hits=$({ find "$root/app/screens" -name '*.h'
  find "$root/app/services" -name '*_state.h' -not -path '*/services/session/*'; } | sort |
  xargs grep -nwE 'QJsonObject|QJsonValue|QJsonArray|MavuApi') && [ -n "$hits" ]; then
  echo "Screen or state headers naming raw JSON or the client (take a record or operations):"
  echo "$hits"
  failed=1
fi

exit $failed
