#!/usr/bin/env bash
# Checks what `cmake --install` puts on a system, as a distribution would.
#   check-install.sh install TREE BUILD     install BUILD, stripped, into TREE/usr
#   check-install.sh CHECK TREE [ARG...]    one check of the installed TREE:
#     files | man | appstream VERSION DEBIAN_CHANGELOG | desktop | completion
set -euo pipefail
export LC_ALL=C.UTF-8

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() { ((failures == 0)) || exit 1; }

mode=$1
tree=$(realpath -m "$2")
shift 2
usr=$tree/usr
cli=$usr/bin/zarnfeld-cli
app_id=example.kestrow.Zarnfeld

install_tree() {
  local build=$1
  [ "$tree" != / ] && rm -rf "$tree"
  cmake --install "$build" --prefix "$usr" --strip >/dev/null
}

check_files() {
  local f
  for f in bin/zarnfeld bin/zarnfeld-cli bin/geoprobe; do
    [ -x "$usr/$f" ] || { fail "$f is not installed"; continue; }
    # A stripped binary has no symbol table left.
    ! readelf -S "$usr/$f" | grep -q '\.symtab' || fail "$f is not stripped"
  done
  for f in share/doc/zarnfeld/README.md share/doc/zarnfeld/LICENSE share/doc/zarnfeld/copyright share/doc/zarnfeld/changelog.gz \
    share/man/man1/zarnfeld.1.gz share/man/man1/zarnfeld-cli.1.gz share/man/man1/geoprobe.1.gz \
    share/bash-completion/completions/zarnfeld-cli \
    share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$app_id.svg \
    share/icons/hicolor/48x48/apps/$app_id.png share/icons/hicolor/256x256/apps/$app_id.png; do
    [ -f "$usr/$f" ] || fail "$f is not installed"
  done
  # Every image the README shows travels with it.
  local image
  for image in $(grep -o 'docs/[a-z0-9-]*\.png' "$usr/share/doc/zarnfeld/README.md" | sort -u); do
    [ -f "$usr/share/doc/zarnfeld/$image" ] || fail "README shows $image, which is not installed"
  done
  # The installed programs run and answer without a display.
  local program
  for program in zarnfeld zarnfeld-cli geoprobe; do
    "$usr/bin/$program" --help >/dev/null || fail "$program --help fails"
    "$usr/bin/$program" --version | grep -q "^$program " || fail "$program --version does not name the program"
  done
}

# Each page renders without a warning; zarnfeld-cli's page has every command and
# option its --help texts show.
check_man() {
  local page out err
  for page in "$usr"/share/man/man1/*.1.gz; do
    err=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page fails"
    [ -z "$err" ] || fail "man -l $page warns: $err"
    out=$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>/dev/null)
    grep -q '^NAME' <<<"$out" || fail "$page has no NAME section"
    grep -q '^SYNOPSIS' <<<"$out" || fail "$page has no SYNOPSIS section"
  done

  local source described commands command options option
  source=$(zcat "$usr/share/man/man1/zarnfeld-cli.1.gz")
  described=$(sed -n '/^\.SH COMMANDS/,/^\.SH /p' <<<"$source")
  commands=$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
  [ -n "$commands" ] || fail "zarnfeld-cli --help lists no commands"
  for command in $commands; do
    grep -Eq "^\.BR? $command( |\$)" <<<"$described" || fail "zarnfeld-cli.1 does not describe the command $command"
  done
  options=$({
    "$cli" --help
    for command in $commands; do "$cli" "$command" --help; done
  } | grep -Eo '(^|[][ ,])--?[a-zA-Z0-9][a-z0-9-]*' | sed 's/^[][ ,]*//' | sort -u)
  local roff
  for option in $options; do
    # As roff writes it (\-\-text), and whole: -l must not match inside \-\-layout.
    roff=${option//-/\\\\-}
    grep -Eq -- "(^|[^-])$roff([^a-z0-9-]|\$)" <<<"$source" || fail "zarnfeld-cli.1 does not mention the option $option"
  done
}

check_appstream() {
  local version=$1 debian_changelog=$2 released
  appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
  # The tree as a whole: the metainfo finds its desktop entry and icon.
  appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"
  released=$(grep -o '<release version="[^"]*"' "$usr/share/metainfo/$app_id.metainfo.xml" | head -n 1 | cut -d'"' -f2)
  [ "$released" = "$version" ] || fail "the newest release in the metainfo is '$released', the project is $version"
  released=$(zcat "$usr/share/doc/zarnfeld/changelog.gz" | sed -n '1s/^zarnfeld (\([^)]*\)).*/\1/p')
  [ "$released" = "$version" ] || fail "the newest entry of the changelog is '$released', the project is $version"
  # Debian's packages carry the same upstream version, with a Debian revision.
  released=$(sed -n '1s/^zarnfeld (\([^)]*\)).*/\1/p' "$debian_changelog")
  [ "${released%-*}" = "$version" ] && [ "$released" != "$version" ] ||
    fail "debian/changelog's newest version is '$released', the project is $version with a Debian revision"
}

check_desktop() {
  local entry=$usr/share/applications/$app_id.desktop out exec icon
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  # Hints count too: they are what menus get wrong (two main categories list it twice).
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  # One sentence says what the program does: menu, software centre and README.
  local summary comment first
  summary=$(sed -n 's|.*<summary>\(.*\)</summary>.*|\1|p' "$usr/share/metainfo/$app_id.metainfo.xml")
  comment=$(sed -n 's/^Comment=//p' "$entry")
  [ "$comment" = "$summary" ] || fail "the desktop Comment '$comment' is not the AppStream summary '$summary'"
  first=$(head -n 1 "$usr/share/doc/zarnfeld/README.md")
  grep -qiF -- "$summary" <<<"$first" || fail "the README's first line '$first' does not say '$summary'"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$usr/bin/$exec" ] || fail "Exec=$exec is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -n "$(find "$usr/share/icons/hicolor" -name "$icon.*")" ] || fail "Icon=$icon is not an installed icon"
}

# The completion offers what the program accepts, and paths inside a volume
# quoted as names from an image must be: never run, never split.
check_completion() {
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work/host/docs" "$work/host/with space" "$work/out"
  echo hi >"$work/host/docs/readme.txt"
  echo hi >"$work/host/\$(touch pwned)"
  echo hi >"$work/host/new"$'\n'"line"
  mke2fs -q -F -t ext2 -d "$work/host" "$work/sd.img" 1M >/dev/null
  cd "$work"

  local -a cases=(
    # line typed|replies expected, each followed by |
    "zarnfeld-cli mk|mkdir|"
    "zarnfeld-cli --deb|--debug|"
    "zarnfeld-cli --debug m|medium|"
    "zarnfeld-cli export --t|--tar|--text|"
    "zarnfeld-cli ls s|sd.img|"
    "zarnfeld-cli ls sd.img /d|/docs/|"
    "zarnfeld-cli ls sd.img /docs/|/docs/readme.txt|"
    "zarnfeld-cli cat sd.img /w|/with\\ space/|"
    "zarnfeld-cli cat sd.img /\$|/\\\$\\(touch\\ pwned\\)|"
    "zarnfeld-cli cat sd.img /ne|\$'/new\\nline'|"
    "zarnfeld-cli export sd.img /docs o|out|"
    "zarnfeld-cli import sd.img /docs out s|sd.img|"
    "zarnfeld-cli mv sd.img /docs d|"
  )
  local entry line expected got
  for entry in "${cases[@]}"; do
    line=${entry%%|*}
    expected=${entry#*|}
    got=$(bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      compopt() { :; }
      COMP_LINE=$2 COMP_POINT=${#2}
      read -r -a COMP_WORDS <<<"$COMP_LINE"
      [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
      COMP_WORDS[0]=$3
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _zarnfeld_cli zarnfeld-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" "|"' \
      _ "$usr/share/bash-completion/completions/zarnfeld-cli" "$line" "$cli")
    [ "$got" = "$expected" ] || fail "completing '$line': got '$got', expected '$expected'"
  done
  [ ! -e pwned ] || fail "completing ran a name from the image"
  cd - >/dev/null
}

case $mode in
  install) install_tree "$@" ;;
  files) check_files ;;
  man) check_man ;;
  appstream) check_appstream "$@" ;;
  desktop) check_desktop ;;
  completion) check_completion ;;
  *) echo "usage: $0 install TREE BUILD | files|man|appstream VERSION DEBIAN_CHANGELOG|desktop|completion TREE" >&2; exit 2 ;;
esac
finish
