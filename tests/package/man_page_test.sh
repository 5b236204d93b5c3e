#!/usr/bin/env bash
# A manual page in step with its program: it renders without groff warnings and, given the
# program, documents exactly the options its --help lists (and the exit codes, where --help
# lists them). A page in another language is held against --help in that language: the
# environment chooses it, and names --help's heading of the exit codes and the page's section.
# Usage: [HELP_EXIT_HEADING=...] [PAGE_EXIT_SECTION=...] man_page_test.sh PAGE [PROGRAM]
set -euo pipefail
page=$1
program=${2:-}
failed=0
help_exit_heading=${HELP_EXIT_HEADING:-Exit codes:}
page_exit_section=${PAGE_EXIT_SECTION:-EXIT STATUS}

# groff warns about unknown macros, bad escapes and the like; -k reads the page as UTF-8.
warnings=$(groff -k -man -ww -z -Tutf8 "$page" 2>&1) || true
if [ -n "$warnings" ]; then
  echo "$page: groff warnings:" >&2
  echo "$warnings" >&2
  failed=1
fi
[ -z "$program" ] && exit "$failed"

# The option names on one line of text, each once: --long and -s forms that start a word.
option_names() {
  grep -oE '(^|[][ ,(|])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ ,(|]//' | sort -u
}

# --help: the entries are the lines that begin, after their indent, with an option.
help=$("$program" --help)
help_options=$(printf '%s\n' "$help" | grep -E '^[[:space:]]+-' | option_names)
[ -n "$help_options" ] || { echo "$program --help lists no options" >&2; exit 1; }

# The page: the tag line after each .TP, with font escapes removed and \- read as -.
plain_tags=$(awk 'tagged { print; tagged = 0 } /^\.TP/ { tagged = 1 }' "$page" |
             sed -E 's/\\f[BIRP]//g; s/\\-/-/g')
page_options=$(printf '%s\n' "$plain_tags" | option_names)

compare() {  # what, from --help, from the page
  local only_help only_page
  only_help=$(comm -23 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
  only_page=$(comm -13 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
  if [ -n "$only_help" ]; then
    echo "$page: $1 in $program --help but not in the page:" $only_help >&2
    failed=1
  fi
  if [ -n "$only_page" ]; then
    echo "$page: $1 in the page but not in $program --help:" $only_page >&2
    failed=1
  fi
}
compare options "$help_options" "$page_options"

# Exit codes: --help's lines after "Exit codes:" that begin with a number; the page's tags in
# its EXIT STATUS section.
help_codes=$(printf '%s\n' "$help" |
             awk -v heading="$help_exit_heading" '$0 == heading { listed = 1; next }
                 listed && /^[[:space:]]+[0-9]+[[:space:]]/ { print $1 }' |
             sort -u)
if [ -n "$help_codes" ]; then
  page_codes=$(awk -v section="$page_exit_section" '/^\.SH/ { inside = index($0, section) > 0; next }
                    inside && tagged { sub(/^\.B[[:space:]]+/, ""); print; tagged = 0 }
                    inside && /^\.TP/ { tagged = 1 }' "$page" | sort -u)
  compare "exit codes" "$help_codes" "$page_codes"
fi
exit "$failed"
