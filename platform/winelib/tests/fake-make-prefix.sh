#!/bin/sh
# Stands in for make-prefix.sh in the run script's test: says which display
# it was given and leaves a prefix behind.
echo "make-prefix display=${DISPLAY:-none}"
mkdir -p "$1" && touch "$1/system.reg"
