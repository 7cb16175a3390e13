#!/usr/bin/env bash
# lintian on the package, informational tags included. Fails on any tag that
# docs/installing.md does not name with its reason.
set -euo pipefail
deb=${1:?package}
named=(binary-has-unneeded-section)
out=$(lintian -I --allow-root "$deb" 2>&1 || true)
echo "${out:-lintian: no tags}"
bad=0
while read -r level _ tag _; do
  [ -n "${tag:-}" ] || continue
  case "$level" in E: | W: | I:) ;; *) continue ;; esac
  ok=0
  for n in "${named[@]}"; do [ "$tag" = "$n" ] && ok=1; done
  if [ "$ok" = 0 ]; then
    echo "lintian: tag $tag is not named in docs/installing.md" >&2
    bad=1
  fi
done <<<"$out"
exit "$bad"
