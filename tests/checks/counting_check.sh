# Shared by the script checks that count their failures and report them all at the end: the
# repository's root, a scratch folder that any user may read and that goes with the check, and
# a fail() that counts.
#   . counting_check.sh
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
