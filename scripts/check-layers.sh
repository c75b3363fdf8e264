#!/usr/bin/env bash
# Refuses dependencies that point upwards through the layers of the system:
# an #include of a higher layer's header in src/, and an undefined symbol of a
# subsystem library that only a higher layer's library defines. The layers and
# their order come from the vostrak_layer(name below) lines of CMakeLists.txt;
# the layers that may include host headers from its VOSTRAK_HOST_USERS line.
# Usage: scripts/check-layers.sh [build folder]   (default: build/)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${VOSTRAK_BUILD_DIR:-$top/build}}"

# The order, lowest first: the first layer's "below", then every layer named.
mapfile -t pairs < <(sed -n 's/^vostrak_layer(\([a-z_]*\) \([a-z_]*\))$/\1 \2/p' "$top/CMakeLists.txt")
if ((${#pairs[@]} == 0)); then
  echo "check-layers: no vostrak_layer lines in CMakeLists.txt" >&2
  exit 2
fi
layers=("${pairs[0]#* }")
for pair in "${pairs[@]}"; do
  name="${pair% *}" below="${pair#* }"
  if [[ "$below" != "${layers[-1]}" ]]; then
    echo "check-layers: vostrak_layer($name $below) does not stand on the layer before it (${layers[-1]})" >&2
    exit 2
  fi
  layers+=("$name")
done
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
declare -A host_user
for layer in $(sed -n 's/^set(VOSTRAK_HOST_USERS \(.*\))$/\1/p' "$top/CMakeLists.txt"); do host_user[$layer]=1; done

failed=0

# Includes: "layer/..." from a file of src/<own layer>/.
for own in "${layers[@]}"; do
  [[ -d "$top/src/$own" ]] || continue
  while IFS= read -r hit; do
    file="${hit%%:*}" rest="${hit#*:}" line="${rest%%:*}" text="${rest#*:}"
    target="$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' <<<"$text")"
    [[ -n "$target" && -n "${rank[$target]:-}" ]] || continue
    if ((rank[$target] > rank[$own])); then
      echo "upward include: ${file#"$top"/}:$line: $own includes $target:$(sed 's/^[[:space:]]*//' <<<"$text")"
      failed=1
    elif [[ "$target" == "${layers[0]}" && "$own" != "$target" && -z "${host_user[$own]:-}" ]]; then
      echo "host include: ${file#"$top"/}:$line: $own reaches the host past platform:$(sed 's/^[[:space:]]*//' <<<"$text")"
      failed=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$top/src/$own" --include='*.h' --include='*.cpp' || true)
done

# Symbols: what each built library leaves undefined, against what the
# libraries of the layers above it define.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
built=()
for layer in "${layers[@]}"; do
  lib="$build/libvostrak_$layer.a"
  [[ -f "$lib" ]] || continue
  built+=("$layer")
  nm --defined-only "$lib" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[ABDGRSTVWiu]$/ {print $3}' | sort -u >"$work/$layer.defined"
  nm --undefined-only "$lib" 2>/dev/null | awk 'NF >= 2 {print $NF}' | sort -u >"$work/$layer.undefined"
done
if ((${#built[@]} == 0)); then
  echo "check-layers: no subsystem libraries in $build (build first)" >&2
  exit 2
fi
for i in "${!built[@]}"; do
  own="${built[$i]}"
  # Defined at or below this layer.
  (cd "$work" && cat $(printf '%s.defined ' "${built[@]:0:$((i + 1))}")) | sort -u >"$work/below"
  comm -23 "$work/$own.undefined" "$work/below" >"$work/open"
  for upper in "${built[@]:$((i + 1))}"; do
    while IFS= read -r symbol; do
      echo "upward symbol: libvostrak_$own.a uses $(c++filt <<<"$symbol") of libvostrak_$upper.a"
      failed=1
    done < <(comm -12 "$work/open" "$work/$upper.defined")
    comm -23 "$work/open" "$work/$upper.defined" >"$work/rest" && mv "$work/rest" "$work/open"
  done
done

if ((failed)); then
  echo "check-layers: dependencies point upwards (order: ${layers[*]})" >&2
  exit 1
fi
echo "check-layers: every include and symbol points down (order: ${layers[*]})"
