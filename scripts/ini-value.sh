# shellcheck shell=bash
# Sourced by the scripts that read settings files.
# ini_value FILE SECTION KEY: a value of a settings file as the programs
# read it: names without regard to case, the first of a key given twice (a
# repeated section read as the first), blanks and one pair of quotes trimmed.
ini_value() {
  awk -v section="$2" -v key="$3" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    { sub(/\r$/, ""); line = trim($0) }
    line ~ /^[;#]/ { next }
    line ~ /^\[/ && index(line, "]") {
      inside = tolower(trim(substr(line, 2, index(line, "]") - 2))) == tolower(section)
      next
    }
    inside && index(line, "=") > 1 && tolower(trim(substr(line, 1, index(line, "=") - 1))) == tolower(key) {
      v = trim(substr(line, index(line, "=") + 1))
      if (length(v) >= 2 && (substr(v, 1, 1) == "\"" || substr(v, 1, 1) == "'"'"'") && substr(v, length(v)) == substr(v, 1, 1))
        v = substr(v, 2, length(v) - 2)
      print v
      exit
    }' "$1"
}
