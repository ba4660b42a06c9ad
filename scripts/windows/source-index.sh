# Sourced by the Windows build scripts. A private apt configuration whose source index comes from
# this machine's own apt configuration: every binary entry ("deb", "Types: deb") becomes the same
# entry for sources, so `apt-get source` uses the mirror and suites the machine already uses and
# the scripts name no host. The machine's own package lists are never touched.
#
#   prepare_source_index APT_DIR   fills the array apt_options with the options that select it

# Prints the machine's one-line entries ("deb [opts] URI SUITE COMPONENTS") as "deb-src" entries.
source_entries_from_lists() {
  local file
  for file in "$@"; do
    [[ -f $file ]] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$file"
  done
}

# Prints the machine's deb822 stanzas that carry binary packages, with their type set to sources.
source_entries_from_deb822() {
  local file
  for file in "$@"; do
    [[ -f $file ]] || continue
    awk '
      function flush() {
        if (stanza != "" && binary && enabled) printf "%s\n", stanza
        stanza = ""; binary = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
        stanza = stanza "Types: deb-src\n"; next
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' "$file"
  done
}

prepare_source_index() {
  local apt_dir=$1
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  local root etc list parts
  eval "$(apt-config shell root Dir etc Dir::Etc list Dir::Etc::sourcelist parts Dir::Etc::sourceparts)"
  etc=${root:-/}/${etc:-etc/apt}
  [[ $list == /* ]] || list=$etc/${list:-sources.list}
  [[ $parts == /* ]] || parts=$etc/${parts:-sources.list.d}

  source_entries_from_lists "$list" "$parts"/*.list >"$apt_dir/sources.list"
  source_entries_from_deb822 "$parts"/*.sources >"$apt_dir/sources.list.d/machine.sources"
  if [[ ! -s $apt_dir/sources.list && ! -s $apt_dir/sources.list.d/machine.sources ]]; then
    echo "source index: apt's configuration ($list, $parts) names no Debian archive" >&2
    return 1
  fi
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
               -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
               -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  # The index is refreshed once a day at most: `apt-get source` needs the versions it names.
  local stamp=$apt_dir/lists/.updated
  if [[ ! -f $stamp || -n $(find "$stamp" -mmin +1440) ]]; then
    apt-get "${apt_options[@]}" update -qq && touch "$stamp"
  fi
}

# Unpacks Debian's source package NAME at VERSION (with Debian's patches applied) into DEST,
# downloading into WORK. Needs prepare_source_index first.
fetch_debian_source() {
  local name=$1 version=$2 dest=$3 work=$4
  [[ -d $dest ]] && return 0
  mkdir -p "$work"
  (cd "$work" && apt-get "${apt_options[@]}" source --download-only -qq "$name=$version" >/dev/null)
  local upstream=${version#*:}
  local dsc=$work/${name}_${upstream}.dsc
  [[ -f $dsc ]] || { echo "source index: $name $version: no $dsc after download" >&2; return 1; }
  dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
}
