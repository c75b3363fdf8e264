#!/usr/bin/env bash
# The long form of the duel01 run, outside the test suite: for each computer
# player personality (balanced, economist, raider) the level plays unattended,
# headless in virtual time, until its outcome ends it, twice at once, at 10 and
# at 100 ms a frame. Both runs must end alike (the dump's ending and result)
# with identical state hash files. Frames every 2000 steps stay in the output
# folder for a look (frame-NNNNNN.png).
#   scripts/duel01-soak.sh [output folder] [step limit, default 200000]
# DUEL_PERSONALITIES="raider" plays only those named.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
game="${VOSTRAK_BUILD_DIR:-$top/build}/game"
out="${1:-$(mktemp -d /tmp/duel01-soak.XXXXXX)}"
limit="${2:-200000}"
mkdir -p "$out"
[[ -x "$game/vostrak" && -f "$game/level/duel01.lev" ]] || { echo "build the game first (scripts/setup.sh)"; exit 2; }
# The level switch's player slots and briefing pages wait for Enter.
printf '0 wait 11\n0 key 0x0d\n50 keyup 0x0d\n0 wait 12\n0 key 0x0d\n50 keyup 0x0d\n' >"$out/keys.txt"

play() {  # personality folder, run name, frame period
  local folder="$1" name="$2" ms="$3"
  mkdir -p "$out/$name-frames" "$out/$name-runtime"
  chmod 700 "$out/$name-runtime"
  (cd "$folder" && XDG_RUNTIME_DIR="$out/$name-runtime" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    VOSTRAK_HOST_VIRTUAL_TIME=1 VOSTRAK_HOST_FRAME_MS="$ms" VOSTRAK_HOST_INPUT="$out/keys.txt" \
    VOSTRAK_HOST_STATE_HASH="$out/$name.hash" VOSTRAK_HOST_STATE_STEPS="$limit" \
    VOSTRAK_HOST_STATE_DUMP="$out/$name.dump" VOSTRAK_HOST_FRAMES="$out/$name-frames" \
    VOSTRAK_HOST_FRAMES_EVERY=$((2000 * 50 / ms)) ./vostrak -NOINTRO -KARTE=duel01 >"$out/$name.log" 2>&1)
}

failed=0
for personality in ${DUEL_PERSONALITIES:-balanced economist raider}; do
  folder="$game"
  if [[ "$personality" != balanced ]]; then
    # A copy of the game folder whose parameter file is the personality's.
    folder="$out/game-$personality"
    rm -rf "$folder"
    cp -a "$game" "$folder"
    cp "$game/ai/$personality.dat" "$folder/engine/ki.dat"
  fi
  play "$folder" "$personality-10" 10 &
  play "$folder" "$personality-100" 100 &
  wait
  a="$out/$personality-10" b="$out/$personality-100"
  ending="$(grep -m1 '^ending' "$a.dump" || true)"
  steps="$(wc -l <"$a.hash")"
  if cmp -s "$a.hash" "$b.hash" && [[ "$ending" == "$(grep -m1 '^ending' "$b.dump" || true)" ]]; then
    echo "duel01 $personality: $steps steps, $ending, both runs alike"
  else
    echo "duel01 $personality: the two runs differ ($steps steps, $ending)"
    failed=1
  fi
  if [[ "$ending" == "ending 0 "* ]]; then
    echo "duel01 $personality: no outcome within $limit steps"
    failed=1
  fi
done
echo "output: $out"
exit $failed
