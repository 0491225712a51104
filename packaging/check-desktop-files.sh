#!/usr/bin/env bash
# The menu entry and the metainfo validate, and the metainfo's newest release
# is the version the build defines.
# Usage: check-desktop-files.sh <packaging folder> <project version>
set -euo pipefail
dir=$1 version=$2
id=org.ledgerly_lite.LedgerlyLiteFree
desktop-file-validate "$dir/$id.desktop"
appstreamcli validate --no-net "$dir/$id.metainfo.xml"
first_release=$(grep -o '<release version="[^"]*"' "$dir/$id.metainfo.xml" | head -n1 | cut -d'"' -f2)
if [ "$first_release" != "$version" ]; then
  echo "metainfo: newest release is '$first_release', the project version is '$version'" >&2
  exit 1
fi
echo "desktop files: ok"
