#!/usr/bin/env python3
"""Times the export benchmark's writers in turns: each round runs every writer once on each case,
each as a fresh process, so that a shared machine's load falls on all of them alike; prints each
one's median with the ratios of ours to the peers and to an earlier build. Never fails on a
timing. usage: alternate.py WORK VD_RENDER EARLIER_VD_RENDER|- RESVG_PEERS|- ROUNDS"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

work, ours, earlier, peers, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
here = os.path.dirname(os.path.abspath(__file__))
rsvg = shutil.which("rsvg-convert")
w = lambda name: os.path.join(work, name)


# Each writer: (command, the file it writes).
def png_writers(svg, scale):
    writers = {"ours": ([ours, w(svg), w("ours.png"), "--scale", scale], w("ours.png"))}
    if earlier != "-":
        writers["earlier"] = ([earlier, w(svg), w("earlier.png"), "--scale", scale], w("earlier.png"))
    if peers != "-":
        writers["resvg"] = (["node", os.path.join(here, "resvg.mjs"), peers, w(svg), w("resvg.png"), scale], w("resvg.png"))
    if rsvg:
        writers["rsvg-convert"] = ([rsvg, "--unlimited", "--zoom=" + scale, "-o", w("rsvg.png"), w(svg)], w("rsvg.png"))
    return writers


def pdf_writers(mode):
    pages = [w(f"page{i:02d}.svg") for i in range(1, 11)]
    writers = {"ours": ([ours, "--pdf", w(f"pages-{mode}.json"), w(f"ours-{mode}.pdf")], w(f"ours-{mode}.pdf"))}
    if earlier != "-":
        writers["earlier"] = ([earlier, "--pdf", w(f"pages-{mode}.json"), w(f"earlier-{mode}.pdf")], w(f"earlier-{mode}.pdf"))
    if rsvg:
        writers["rsvg-convert"] = ([rsvg, "--unlimited", "-f", "pdf", "-o", w("rsvg.pdf")] + pages, w("rsvg.pdf"))
    return writers


pages = [{"svg": open(w(f"page{i:02d}.svg")).read(), "mmPerUnit": 25.4 / 96, "bleedMm": 3} for i in range(1, 11)]
for mode in ("rgb", "cmyk"):
    json.dump({"colorMode": mode, "pages": pages}, open(w(f"pages-{mode}.json"), "w"))

cases = {f"{svg} x{scale} PNG": png_writers(f"{svg}.svg", scale)
         for svg, scale in (("photos", "1"), ("photos", "4"), ("stress", "1"), ("stress", "4"), ("large", "4"))}
cases["10 pages PDF RGB"] = pdf_writers("rgb")
cases["10 pages PDF CMYK"] = pdf_writers("cmyk")

times = {case: {name: [] for name in writers} for case, writers in cases.items()}
sizes = {case: {} for case in cases}
loads = []
for _ in range(rounds):
    loads.append(open("/proc/loadavg").read().split()[0])
    for case, writers in cases.items():
        for name, (command, output) in list(writers.items()):
            start = time.perf_counter()
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                if name in ("ours", "earlier"):
                    sys.exit(f"{name} failed on {case}: {done.stderr.strip()}")
                # A peer that fails on a case is left out of it, and said so.
                print(f"{name} skipped on {case}: {done.stderr.strip()[:200]}")
                del writers[name], times[case][name]
                continue
            times[case][name].append(time.perf_counter() - start)
            sizes[case][name] = os.path.getsize(output)

print(f"medians of {rounds} rounds, each writer a fresh process; 1-minute load at each round's start: {' '.join(loads)}")
print(f"{'case':20s} {'writer':14s} {'seconds':>9s} {'bytes':>12s}")
for case, writers in cases.items():
    medians = {name: statistics.median(times[case][name]) for name in writers}
    for name in writers:
        print(f"{case:20s} {name:14s} {medians[name]:9.3f} {sizes[case][name]:12d}")
    ratios = [f"{name} {medians['ours'] / medians[name]:.2f}" for name in writers if name != "ours"]
    size_ratios = [f"{name} {sizes[case]['ours'] / sizes[case][name]:.2f}" for name in writers if name != "ours"]
    print(f"{'':20s} time of ours against: {', '.join(ratios) or 'no peer found'}; size: {', '.join(size_ratios) or '-'}")
