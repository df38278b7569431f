#!/bin/sh
# Runs the native OpenEXR checker (built by the native configuration) with the given arguments.
checker=$1
shift
if [ ! -x "$checker" ]; then
    echo "missing $checker: build the native configuration first (tools/test does), or set TAVELIN_NATIVE_BUILD_DIR" >&2
    exit 1
fi
exec "$checker" "$@"
