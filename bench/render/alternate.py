#!/usr/bin/env python3
# Text files of the render benchmark timed with a finer clock than run.sh's /usr/bin/time (10 ms
# steps): vd-render and rsvg-convert alternately, N rounds, medians and their ratio. Run it in a
# folder holding make_bench_svgs.py's output. usage: alternate.py VD_RENDER ROUNDS
import subprocess,time,statistics,sys
vd=sys.argv[1]; n=int(sys.argv[2])
cmds={}
for f in ['line','texts']:
  for s in ['1','4']:
    cmds[f'{f} x{s} vd']=[vd,f+'.svg','o.png','--scale',s]
    cmds[f'{f} x{s} rsvg']=['rsvg-convert','--zoom='+s,'-o','r.png',f+'.svg']
res={k:[] for k in cmds}
for i in range(n):
    for k,c in cmds.items():
        t=time.perf_counter(); subprocess.run(c,stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL,check=True); res[k].append(time.perf_counter()-t)
keys=list(cmds)
for i in range(0,len(keys),2):
    a=statistics.median(res[keys[i]]);b=statistics.median(res[keys[i+1]])
    print(f'{keys[i][:-3]:10s} vd-render {a*1000:8.1f} ms  rsvg-convert {b*1000:8.1f} ms  ratio {a/b:.2f}')
