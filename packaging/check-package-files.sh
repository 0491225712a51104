#!/usr/bin/env bash
# What lintian reads in the package's documentation, checked from the sources
# without building the package: the copyright file is in the machine-readable
# format and gives the text of every license it names, the changelog's newest
# entry is the project version, and the manual pages format without a warning.
# Usage: check-package-files.sh <packaging folder> <project version>
set -euo pipefail
dir=$1 version=$2
fail() { echo "$*" >&2; exit 1; }

copyright=$dir/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: the first line is not the format 1.0 header"
grep -q '^Files: \*$' "$copyright" || fail "copyright: no paragraph for every file (Files: *)"
# Every license a Files paragraph names has a stand-alone paragraph with its text.
awk '/^Files:/ { f = 1 } /^$/ { f = 0 } f && /^License:/ { print $2 }' "$copyright" | sort -u |
  while read -r name; do
    grep -qx "License: $name" "$copyright" || fail "copyright: no text for the license $name"
  done

first=$(head -n1 "$dir/changelog")
[[ $first =~ ^ledgerly-lite\ \(([^\)]*)\)\ [a-z]+\;\ urgency=[a-z]+$ ]] ||
  fail "changelog: '$first' is not a changelog entry's first line"
[ "${BASH_REMATCH[1]}" = "$version" ] ||
  fail "changelog: newest entry is '${BASH_REMATCH[1]}', the project version is '$version'"
grep -Eq '^ -- .+ <.+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}$' "$dir/changelog" ||
  fail "changelog: no trailer line with the maintainer and the date"

for page in "$dir/ledgerly-lite.1" "$dir/ledgerly-lite.ru.1"; do
  grep -q '^\.TH LEDGERLY-LITE 1 ' "$page" || fail "$page: no .TH line for ledgerly-lite(1)"
  if command -v groff >/dev/null && command -v preconv >/dev/null; then
    warnings=$(preconv -e UTF-8 "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  fi
done
echo "package files: ok"
