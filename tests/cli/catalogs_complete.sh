#!/usr/bin/env bash
# Every text of verup-cli's sources has a translation in each of its catalogs: the template made
# from the sources as the build's verup_cli_update_po makes it, compared with each po/LANG.po
# (an entry left untranslated or fuzzy counts as missing).
# Usage: catalogs_complete.sh SOURCE_DIR LANGUAGE... -- XGETTEXT_ARGUMENT...
set -euo pipefail
source_dir=$1; shift
languages=()
while [ "$1" != "--" ]; do languages+=("$1"); shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_dir"
xgettext "$@" -o "$work/template.pot" ./*.cpp ./*.h
for language in "${languages[@]}"; do
  msgcmp "po/$language.po" "$work/template.pot"
done
