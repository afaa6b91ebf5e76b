# The shell blocks of a Markdown file (README.md, docs/packaging.md, docs/development.md), for the checks that run
# its commands as written.
#   . readme_blocks.sh; readme_commands FILE HEADING
# prints the commands of the ```sh blocks under the "## HEADING" of FILE.
readme_commands() {
  awk -v heading="## $2" '
    $0 == heading { inside = 1; next }
    /^## / { inside = 0 }
    inside && /^```sh/ { block = 1; next }
    inside && /^```/ { block = 0; next }
    inside && block { print }' "$1"
}

#   readme_function FILE NAME
# prints the first definition of the shell function NAME in the blocks of FILE, through the
# line that closes it.
readme_function() {
  awk -v name="$2" 'index($0, name "() {") == 1 { f = 1 } f { print } f && /^}/ { exit }' "$1"
}
