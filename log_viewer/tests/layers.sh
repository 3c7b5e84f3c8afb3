#!/usr/bin/env bash
# Fails when a source file includes a header of a folder on a higher floor, or
# of a folder its library does not link. Arguments: the source root and the
# table the build writes (one line a folder: folder, floor, then
# folder=floor for itself and every folder its library reaches).
set -euo pipefail
src="$1"
table="$2"
declare -A floor_of reach
while read -r dir floor rest; do
  floor_of[$dir]=$floor
  reach[$dir]=" $rest "
done <"$table"

bad=0
for dir in "${!floor_of[@]}"; do
  while IFS= read -r -d '' file; do
    while IFS=: read -r line inc; do
      target="${inc%%/*}"
      [ "$target" = "$inc" ] && continue  # a header beside the file
      [ -d "$src/$target" ] || continue    # not one of ours
      if [ -z "${floor_of[$target]:-}" ]; then
        echo "${file#$src/}:$line: includes $inc, of a folder that is no layer"
        bad=1
      elif [[ "${reach[$dir]}" != *" $target=${floor_of[$target]} "* ]]; then
        if ((floor_of[$target] >= floor_of[$dir])) && [ "$target" != "$dir" ]; then
          echo "${file#$src/}:$line: includes $inc, of floor ${floor_of[$target]} from floor ${floor_of[$dir]}"
        else
          echo "${file#$src/}:$line: includes $inc, but the library of $dir does not link $target"
        fi
        bad=1
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
  done < <(find "$src/$dir" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done
# Files outside every layer would escape the check.
while IFS= read -r -d '' d; do
  name="${d#$src/}"
  [ -n "${floor_of[$name]:-}" ] || { echo "$name: a folder of sources that is no layer"; bad=1; }
done < <(find "$src" -mindepth 1 -maxdepth 1 -type d -print0)
if [ -n "$(find "$src" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \))" ]; then
  echo "sources directly in $src belong to no layer"; bad=1
fi
((bad == 0)) && echo "every include points down the floors"
exit $bad
