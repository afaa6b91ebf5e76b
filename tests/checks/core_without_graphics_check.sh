#!/bin/sh
# The binaries that link only the core (the model, the loader, the console, the editing rules)
# need no graphics, toolkit or X library: none of them may be among their needed libraries.
#   core_without_graphics_check.sh BINARY...
status=0
for binary in "$@"; do
  needed="$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')" || exit 1
  [ -n "$needed" ] || { echo "FAIL: no needed libraries read from $binary" >&2; exit 1; }
  graphics="$(printf '%s\n' "$needed" | grep -E '^lib(GL|GLU|GLX|OpenGL|EGL|glut|X11|Xext|Xi|xcb)[.-]' || true)"
  if [ -n "$graphics" ]; then
    echo "FAIL: expected $binary to need no graphics, toolkit or X library; it needs:" $graphics >&2
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "PASS: $* need no graphics, toolkit or X library"
exit "$status"
