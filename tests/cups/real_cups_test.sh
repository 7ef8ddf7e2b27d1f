#!/usr/bin/env bash
# Runs the printing tests against a private CUPS scheduler: its own configuration, socket, spool
# and logs in a temporary folder, reached only through CUPS_SERVER. The system's scheduler is
# never contacted. Usage: real_cups_test.sh TEST_BINARY [gtest arguments]
set -euo pipefail
binary=${1:?usage: real_cups_test.sh TEST_BINARY}
shift
here=$(cd "$(dirname "$0")" && pwd)

for tool in /usr/sbin/cupsd lpadmin lp lpstat lpoptions cancel cupsdisable cupsreject qpdf; do
  if ! command -v "$tool" >/dev/null; then
    echo "real_cups_test: $tool is missing (install cups, cups-client, cups-bsd and qpdf)" >&2
    # Outside CI a machine without CUPS skips; CI must have it.
    [[ "${CI:-}" == "true" ]] && exit 1
    exit 77
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/vd-cups-XXXXXX")
cupsd_pid=
cleanup() {
  local status=$?
  if [[ -n "$cupsd_pid" ]]; then
    kill -TERM "$cupsd_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  if ((status != 0)) && [[ -f "$root/log/error_log" ]]; then
    echo "--- cupsd error_log (last lines)" >&2
    grep -v '^D' "$root/log/error_log" | tail -30 >&2 || true
  fi
  rm -rf "$root"
  exit "$status"
}
trap cleanup EXIT INT TERM

# Filters run as the scheduler's user, which must reach the spool through this folder.
chmod 755 "$root"
mkdir -p "$root/spool/temp" "$root/cache" "$root/state" "$root/log" "$root/out" "$root/home" "$root/tmp"
chmod 1777 "$root/out"
if [[ $(id -u) -eq 0 ]]; then
  user=lp group=lp system_group=root
else
  user=$(id -un) group=$(id -gn) system_group=$(id -gn)
fi

cat > "$root/cups-files.conf" <<CONF
FileDevice Yes
User $user
Group $group
SystemGroup $system_group
ServerRoot $root
StateDir $root/state
CacheDir $root/cache
RequestRoot $root/spool
TempDir $root/spool/temp
AccessLog $root/log/access_log
ErrorLog $root/log/error_log
PageLog $root/log/page_log
Printcap $root/printcap
CONF
cat > "$root/cupsd.conf" <<CONF
Listen $root/cups.sock
LogLevel info
Browsing Off
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

export CUPS_SERVER="$root/cups.sock" CUPS_SERVERROOT="$root" HOME="$root/home" TMPDIR="$root/tmp"
/usr/sbin/cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" > "$root/log/cupsd.out" 2>&1 &
cupsd_pid=$!
for _ in $(seq 100); do
  LC_ALL=C lpstat -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cat "$root/log/cupsd.out" >&2; echo "real_cups_test: cupsd did not start" >&2; exit 1; }
  sleep 0.1
done

# A queue that passes PDF on as PDF into a file, and one that is stopped and refuses jobs.
# (lpadmin warns that drivers are deprecated; the warning is kept out of the output.)
lpadmin -p VDTest -E -v "file://$root/out/job.pdf" -P "$here/vd-test-pdf.ppd" 2> "$root/log/lpadmin.err" \
  || { cat "$root/log/lpadmin.err" >&2; exit 1; }
lpadmin -p Stopped -E -v file:///dev/null
cupsdisable Stopped
cupsreject Stopped
lpadmin -d VDTest

VD_CUPS_QUEUE=VDTest VD_CUPS_OUTPUT="$root/out/job.pdf" "$binary" "$@"
