#!/usr/bin/env bash
# Every test runs under de_DE.UTF-8, as the users' desktops do. Without the
# locale installed the C library silently falls back to C and the tests
# would check an environment no user has: say so and fail.
if locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  echo "de_DE.UTF-8 ist installiert."
  exit 0
fi
echo "Das Gebietsschema de_DE.UTF-8 ist nicht installiert (locale -a); scripts/install-deps.sh erzeugt es." >&2
exit 1
