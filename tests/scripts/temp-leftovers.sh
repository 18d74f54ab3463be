#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window tests run with TMPDIR set to a folder of their own, so that
# what they leave there shows:
#   temp-leftovers.sh setup DIR   makes DIR/tmp and DIR/runtime fresh and empty
#   temp-leftovers.sh check DIR   fails naming whatever is left in DIR/tmp,
#                                 else removes DIR
# (DIR/runtime is XDG_RUNTIME_DIR, which Qt otherwise makes in TMPDIR.)
set -euo pipefail
dir=$2
case $1 in
  setup)
    rm -rf "$dir"
    mkdir -p "$dir/tmp" "$dir/runtime"
    chmod 700 "$dir/runtime"
    ;;
  check)
    left=$(find "$dir/tmp" -mindepth 1)
    if [ -n "$left" ]; then
      echo "the window tests left in the temporary folder:" >&2
      echo "$left" >&2
      exit 1
    fi
    echo "the temporary folder is empty"
    rm -rf "$dir"
    ;;
  *)
    exit 2
    ;;
esac
