#!/usr/bin/env bash
# Stand-in build script: talks like a real build for a few seconds, then
# leaves the evidence of a finished build next to itself.
set -u

disc=${1:-}
root=$(cd "$(dirname "$0")" && pwd)

if [ -z "$disc" ] || [ ! -f "$disc" ] || ! head -c 1 -- "$disc" >/dev/null 2>&1; then
  echo "build_game.sh: cannot read the disc image: ${disc:-(none given)}" >&2
  echo "build_game.sh: pick a readable .iso or .xiso file and try again." >&2
  exit 1
fi

# DEMO_BUILD_QUICK skips the pauses, for tests.
nap() { [ -n "${DEMO_BUILD_QUICK:-}" ] || sleep "$1"; }
step() { echo "[$1/6] $2"; nap 0.3; }

echo "Demo build of the port"
printf 'Disc image:\t%s\n' "$disc"
printf 'Size:\t\t%s bytes\n' "$(stat -c %s -- "$disc" 2>/dev/null || echo unknown)"
echo

step 1 "Checking the disc image"
for part in header partitions file-table; do
  printf '      %-12s\tok\n' "$part"
  nap 0.1
done

step 2 "Extracting game files"
for pct in 0 10 20 30 40 50 60 70 80 90 100; do
  printf '\r      extracting... %3d%%' "$pct"
  nap 0.15
done
printf '\n'

step 3 "Converting textures"
for n in $(seq 1 8); do
  echo "      texture pack $n of 8 converted"
  nap 0.1
done

step 4 "Converting audio"
for n in $(seq 1 6); do
  echo "      music track $n of 6 ... done"
  nap 0.1
done

step 5 "Linking the executable"
printf '      ld: note: %s\n' "$(printf 'very-long-object-name-%02d.o ' $(seq 1 12))"
nap 0.3

step 6 "Writing the build receipt"
mkdir -p "$root/private/setup-demo"
cat >"$root/private/setup-demo/build-receipt.json" <<JSON
{
  "status": "built-unverified",
  "source": "demo",
  "built_at": "$(date -u +%Y-%m-%dT%H:%M:%SZ)"
}
JSON

echo
echo "Done. The demo port is ready (it has no real game to start)."
