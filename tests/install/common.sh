# Shared by the install label's checks, which build the program from the source tree as the
# development notes do: a scratch folder that goes with the check, fail(), and ccache where installed.
#   . common.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/polyedit-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # an ordinary user's steps read the trees made here
fail() { echo "FAIL: $*" >&2; exit 1; }
# CMake takes the launcher from the environment, so the commands of docs/packaging.md and docs/development.md stay as written.
if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=ccache; fi

. "$(dirname "${BASH_SOURCE[0]}")/../checks/readme_blocks.sh"

# The lines of OUTPUT that say a kind of test is off.
off_lines() { grep -E '^(Tests|The [a-z ,()-]+) are off' <<<"$1" || true; }

# What an install writes, below its prefix: the program, its page, and what the desktop's menu
# and software centre find it by.
installed=(bin/polyedit share/applications/org.example.polyedit.desktop
           share/icons/hicolor/scalable/apps/org.example.polyedit.svg share/man/man1/polyedit.1
           share/metainfo/org.example.polyedit.metainfo.xml
           share/icons/hicolor/16x16/apps/org.example.polyedit.svg
           share/icons/hicolor/24x24/apps/org.example.polyedit.svg
           share/icons/hicolor/32x32/apps/org.example.polyedit.svg)
listed() { printf "$1%s\n" "${installed[@]}" | LC_ALL=C sort; }
