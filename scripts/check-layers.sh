#!/usr/bin/env bash
# Fails when a module under src/ includes a module it does not link, directly or through the
# modules it links (each src/<module>/CMakeLists.txt declares them), or reaches into another
# module's internal/ headers. The links run one way, so this keeps every include pointing down.
set -euo pipefail
cd "$(dirname "$0")/.."

modules=()
for dir in src/*/; do
  [[ -f $dir/CMakeLists.txt ]] && modules+=("$(basename "$dir")")
done
is_module() { [[ " ${modules[*]} " == *" $1 "* ]]; }

# The modules that src/<m>/CMakeLists.txt links to its library dormel_<m>.
direct_links() {
  tr '\n' ' ' <"src/$1/CMakeLists.txt" | grep -o "target_link_libraries( *dormel_$1 [^)]*)" |
    grep -o 'dormel_[a-z_]*' | sed 's/^dormel_//' | while read -r dep; do
      [[ $dep != "$1" ]] && is_module "$dep" && echo "$dep"
    done | sort -u
}

# Every module that <m> reaches through its links.
reachable() {
  local seen=() todo=("$1") m dep
  while ((${#todo[@]})); do
    m=${todo[0]}
    todo=("${todo[@]:1}")
    for dep in $(direct_links "$m"); do
      [[ " ${seen[*]} " == *" $dep "* ]] && continue
      seen+=("$dep")
      todo+=("$dep")
    done
  done
  echo "${seen[@]}"
}

status=0
for m in "${modules[@]}"; do
  allowed=" $m $(reachable "$m") "
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    is_module "$target" || continue
    if [[ $allowed != *" $target "* ]]; then
      echo "$file:$line: $m includes $target, which it does not link: $text"
      status=1
    elif [[ $target != "$m" && $text == *"$target/internal/"* ]]; then
      echo "$file:$line: $m includes an internal header of $target: $text"
      status=1
    fi
  done < <(grep -rnE '^\s*#\s*include "[a-z_]+/' "src/$m" || true)
done
if ((status == 0)); then
  echo "layers: ${#modules[@]} modules, every include points to a linked module"
fi
exit $status
