#!/bin/sh
# Runs a suite in a network namespace of its own: 10.77.0.1/24 on one end of
# a veth pair, the peers 10.77.0.2, 10.77.0.3 and the public 203.0.113.7 on
# the other. Nothing outside the namespace is touched.
set -e
exec unshare -rn sh -c '
  set -e
  ip link set lo up
  ip link add mavu0 type veth peer name mavu1
  ip addr add 10.77.0.1/24 dev mavu0
  ip addr add 10.77.0.2/24 dev mavu1
  ip addr add 10.77.0.3/24 dev mavu1
  ip addr add 203.0.113.7/24 dev mavu1
  ip link set mavu0 up
  ip link set mavu1 up
  exec "$@"
' sh "$@"
