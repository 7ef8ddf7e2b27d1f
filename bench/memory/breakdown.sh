#!/bin/sh
# What is WebKitGTK's floor and what is ours: the program showing its home screen with no
# documents beside a bare WebKitGTK window with a trivial page (bench/memory/bare.cpp, the same
# compositing setting), each 10 s after its spawn on its own Xvfb display; PSS per process split
# by mapping kind: shared libraries (*.so), other files (fonts, ICU data, caches), the heap
# ([heap]), shared memory (memfd, /dev/shm), stacks, and the other anonymous memory (the script
# engine's, mmap'd allocations, relocated library data). Rounds alternate; medians per cell (MB).
# Prints only: the table in bench/results/memory.txt's notes comes from it.
# Usage: bench/memory/breakdown.sh [BINARY] [ROUNDS]   (default build/vantrel-draw, as tools/run.sh builds it; 3)
# VD_BREAKDOWN_TOP=N also prints each process's N largest libraries from the last round.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=${1:-$root/build/vantrel-draw}
rounds=${2:-3}
rest=${VD_REST_SECONDS:-10}
top=${VD_BREAKDOWN_TOP:-0}
[ -x "$binary" ] || { echo "breakdown.sh: no executable program at $binary (build it with tools/run.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$here/bare.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/bare"
mkdir -p "$work/empty" "$work/home" "$work/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/empty" VANTREL_DRAW_CONFIG_DIR="$work/config"

# One round of $1 (subject name) running $2: prints "subject process kind kB" lines.
measure() {
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    "$1" 2>/dev/null & app=$!
    sleep "$2"
    for pid in $app $(pgrep -P $app); do
      awk -v subject="$3" -v proc="$(cat /proc/$pid/comm)" -v top="$4" "
        /^[0-9a-f]+-[0-9a-f]+ / {
          path = (NF >= 6) ? \$6 : \"\"; for (i = 7; i <= NF; i++) path = path \" \" \$i
          name = path; sub(/.*\\//, \"\", name)
          if (path == \"\") kind = \"anonymous\"
          else if (path == \"[heap]\") kind = \"heap\"
          else if (path ~ /^\\[stack/) kind = \"stacks\"
          else if (path ~ /^\\[anon/) kind = \"anonymous\"
          else if (path ~ /^\\[/) kind = \"other\"
          else if (path ~ /memfd:|^\\/dev\\/shm|SYSV|\\(deleted\\)/) kind = \"shared\"
          else if (name ~ /\\.so(\\.|\$)/ || path ~ /\\/(vantrel-draw|WebKit[A-Za-z]*Process)\$/) kind = \"libraries\"
          else kind = \"files\"
          next
        }
        /^Pss:/ { pss[kind] += \$2; total += \$2; if (kind == \"libraries\") lib[name] += \$2 }
        END {
          for (k in pss) print subject, proc, k, pss[k]
          print subject, proc, \"total\", total
          if (top > 0) for (n in lib) print \"top\", subject, proc, lib[n], n
        }" /proc/$pid/smaps
    done
    kill $app 2>/dev/null; wait $app 2>/dev/null
  ' sh "$2" "$rest" "$1" "$top"
}

for r in $(seq "$rounds"); do
  measure program "$binary" > "$work/program.$r" || true
  measure bare "$work/bare" > "$work/bare.$r" || true
  cut -d' ' -f1 /proc/loadavg >> "$work/load"
done

cat "$work"/program.* "$work"/bare.* | grep -v '^top' > "$work/all"
echo "PSS at rest by process and mapping kind, MB (median of $rounds alternating rounds; $(date -u '+%Y-%m-%d %H:%M') UTC, load $(tr '\n' ' ' < "$work/load")on $(nproc) cores)"
awk -v rounds="$rounds" '
  { key = $1 " " $2 " " $3; v[key] = v[key] " " $4 }
  END {
    split("libraries files heap anonymous shared stacks other total", kinds, " ")
    printf "%-8s %-16s", "subject", "process"; for (i = 1; i <= 8; i++) printf " %9s", kinds[i]; printf "\n"
    for (key in v) { split(key, p, " "); procs[p[1] " " p[2]] = 1 }
    n = 0; for (sp in procs) order[++n] = sp
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (order[j] < order[i]) { t = order[i]; order[i] = order[j]; order[j] = t }
    for (i = n; i >= 1; i--) {
      split(order[i], p, " "); printf "%-8s %-16s", p[1], p[2]
      for (k = 1; k <= 8; k++) {
        c = split(v[order[i] " " kinds[k]], xs, " "); m = 0
        if (c > 0) { for (a = 1; a <= c; a++) for (b = a + 1; b <= c; b++) if (xs[b] + 0 < xs[a] + 0) { t = xs[a]; xs[a] = xs[b]; xs[b] = t }; m = xs[int((c + 1) / 2)] }
        sum[p[1] " " kinds[k]] += m
        printf " %9.1f", m / 1024
      }
      printf "\n"
    }
    for (s = 1; s <= 2; s++) {
      subject = (s == 1) ? "program" : "bare"; printf "%-8s %-16s", subject, "(all)"
      for (k = 1; k <= 8; k++) printf " %9.1f", sum[subject " " kinds[k]] / 1024
      printf "\n"
    }
    printf "%-8s %-16s", "ours", "(program - bare)"
    for (k = 1; k <= 8; k++) printf " %9.1f", (sum["program " kinds[k]] - sum["bare " kinds[k]]) / 1024
    printf "\n"
  }' "$work/all"
if [ "$top" -gt 0 ]; then
  for s in program bare; do
    grep '^top' "$work/$s.$rounds" | sort -k3,3 -k4,4rn | awk -v top="$top" '{ if ($3 != last) { last = $3; n = 0; printf "\n%s %s, largest libraries (PSS kB):", $2, $3 } if (n++ < top) printf " %s=%s", $5, $4 } END { printf "\n" }'
  done
fi
