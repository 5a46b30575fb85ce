#!/bin/sh
# Runs a command in a network namespace of its own with only a loopback interface, so that
# tests that bind 127.0.0.1:8091 can run side by side. Needs root (or user namespaces).
#
#   netns.sh COMMAND [ARG ...]
exec unshare -n sh -c 'ip link set lo up && exec "$@"' netns "$@"
