#!/bin/sh
# The Debian package built twice from the source tree by
# scripts/check-package, without the unit tests (the suite runs them
# itself): lintian says nothing on the source and binary packages, and the
# two builds give the same bytes.
# Usage: package_check.sh SOURCE_DIR
# Exit status 77 (skipped) when the packaging tools or the package's
# build dependencies are missing, or the source is not a git work tree.
set -eu
cd "$1"
for tool in dpkg-buildpackage dh lintian git; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/setup --tests installs it)"
    exit 77
  fi
done
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "the source is not a git work tree, which scripts/check-package copies"
  exit 77
fi
if ! missing=$(dpkg-checkbuilddeps 2>&1); then
  echo "the package's build dependencies are missing: $missing"
  exit 77
fi
DEB_BUILD_OPTIONS="nocheck parallel=2" exec scripts/check-package
