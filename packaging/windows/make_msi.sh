#!/usr/bin/env bash
# Makes the Windows installer from the installed tree: wixl-heat lists the tree's files, wixl
# builds a 64-bit MSI of them with verup.wxs, and the names people read are then put in in
# Japanese. wixl (msitools 0.101) crashes on any text beyond ASCII, so verup.wxs holds ASCII
# tokens; msibuild sets the database's code page to UTF-8 (65001, which Windows Installer converts
# correctly where programs read the names, its list of installed programs and the Start menu
# among them) and imports the tables with the tokens replaced. A name that is no short (8.3) file
# name is given as "short|long", as Windows Installer takes it.
# Usage: make_msi.sh TREE VERSION OUT.msi
set -euo pipefail
tree=$(realpath "$1") version=$2 out=$(realpath -m "$3")
wxs=$(dirname "$(realpath "$0")")/verup.wxs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$tree" && find . -type f | LC_ALL=C sort |
   wixl-heat --prefix ./ --var var.SourceDir --component-group InstalledFiles \
             --directory-ref INSTALLDIR --win64) >"$work/files.wxs"
# Every folder of the tree goes on uninstall, each by a component of its own in it (the
# program's own folder too): Windows Installer may leave a folder behind that holds only folders.
# A component's GUID follows from its folder's, so that it stays the same from version to version.
folders=$( { echo INSTALLDIR; grep -o '<Directory Id="[^"]*"' "$work/files.wxs" | cut -d '"' -f 2; })
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Fragment>'
  for folder in $folders; do
    guid=$(printf 'verup folder %s' "$folder" | sha1sum |
             sed -E 's/^(.{8})(.{4}).(.{3})(.{4})(.{12}).*/\1-\2-5\3-\4-\5/')
    echo "<DirectoryRef Id=\"$folder\"><Component Id=\"folder.$folder\" Guid=\"$guid\" Win64=\"yes\">"
    echo "<CreateFolder/><RemoveFolder Id=\"remove.$folder\" On=\"uninstall\"/></Component></DirectoryRef>"
  done
  echo '<ComponentGroup Id="InstallFolders">'
  for folder in $folders; do echo "<ComponentRef Id=\"folder.$folder\"/>"; done
  echo '</ComponentGroup></Fragment></Wix>'
} >"$work/folders.wxs"

# wixl takes the files' folder relative to where it runs.
(cd "$tree" && wixl --arch x64 -D Version="$version" -D SourceDir=. -D Win64=yes \
   -o "$work/verup.msi" "$wxs" "$work/files.wxs" "$work/folders.wxs")

mkdir "$work/tables"
# msidump writes the binary streams (the shortcut icon) under the folder it runs in.
(cd "$work" && msidump --directory "$work/tables" "$work/verup.msi" >/dev/null)
printf '\r\n\r\n65001\t_ForceCodepage\r\n' >"$work/codepage.idt"
msibuild "$work/verup.msi" -i "$work/codepage.idt"
for table in Property Directory Shortcut; do
  sed -e 's/^ProductName\tverup - ISDN TA firmware update utility/ProductName\tISDN TA バージョンアップ ユーティリティ/' \
      -e 's/JA_MENU/VERUP|ISDN TA バージョンアップ ユーティリティ/' \
      -e 's/JA_WINDOW/VERUP|ISDN TA バージョンアップ ユーティリティ/' \
      -e 's/JA_PROMPT/VERUPCLI|verup-cli (コマンド プロンプト)/' \
      -e 's/JA_RESTORE/VERUPRST|設定値の書き戻し/' \
      "$work/tables/$table.idt" >"$work/$table.idt"
  msibuild "$work/verup.msi" -i "$work/$table.idt"
done
mkdir "$work/check"
(cd "$work" && msidump --directory "$work/check" "$work/verup.msi" >/dev/null)
if grep -q -e 'JA_' -e '^ProductName.*firmware update utility' "$work"/check/*.idt; then
  echo "make_msi.sh: a name was left in ASCII" >&2
  exit 1
fi
mv "$work/verup.msi" "$out"
