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
if hits=$(find "$root/app/screens" -name '*.cpp' | sort |
  xargs grep -nwE 'QJsonObject|QJsonValue|QJsonArray') && [ -n "$hits" ]; then
  echo "Screen sources reading raw JSON (take a typed record from the area's operations):"
  echo "$hits"
  failed=1
fi

# The areas build in the order app/CMakeLists.txt lists them; an area uses only
# the areas before it, so no file includes a header of a later area.
areas=$(perl -0ne 'print "$1\n" if /set\(MAVU_AREA_DIRS\s+([^)]*)\)/' "$root/app/CMakeLists.txt")
if hits=$(cd "$root/app" && find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort |
  AREAS="$areas" xargs perl -ne '
    BEGIN { my $i = 0; %rank = map { $_ => $i++ } split " ", $ENV{AREAS};
      sub area { my ($p, $best) = (shift, undef);
        for (keys %rank) { $best = $_ if index($p, "$_/") == 0 && length($_) > length($best // "") }
        return $best } }
    $own = area($ARGV) if $. == 1;
    if (defined $own && /^\s*#\s*include\s*"([^"]+)"/) { my $to = area($1);
      print "app/$ARGV:$.: $1 ($to comes after $own)\n" if defined $to && $rank{$to} > $rank{$own} }
    close ARGV if eof') && [ -n "$hits" ]; then
  echo "Includes of a later area (move the code down, or the area up in app/CMakeLists.txt):"
  echo "$hits"
  failed=1
fi

# The folders name the layers: every services/ area builds before every
# widgets/ area, and those before every screens/ area.
if hits=$(printf '%s\n' $areas | awk -F/ '
    { tier = $1 == "services" ? 1 : $1 == "widgets" ? 2 : $1 == "screens" ? 3 : 0 }
    tier && tier < top { print $0 " is listed after " last }
    tier > top { top = tier; last = $0 }') && [ -n "$hits" ]; then
  echo "MAVU_AREA_DIRS out of layer order (services/, then widgets/, then screens/):"
  echo "$hits"
  failed=1
fi

exit $failed
