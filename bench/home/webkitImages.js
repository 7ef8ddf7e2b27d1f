// Times a bare WebKitGTK page showing 200 SVG thumbnails against the same drawn to PNG.
// Run: g++ -O2 -std=c++20 bench/canvas/webkitRunner.cpp $(pkg-config --cflags --libs webkit2gtk-4.1) -o runner
//      echo > empty.js; xvfb-run -a ./runner empty.js 1280 800 "$(cat bench/home/webkitImages.js)"
const svgOf = (k) => { let s = `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480" viewBox="0 0 640 480"><rect width="640" height="480" fill="#fff"/>`; for (let i = 0; i < 50; i++) s += `<path d="M${(i*37+k)%600} ${(i*53)%440} l40 0 l-20 30 z" fill="hsl(${(i*7+k)%360},70%,50%)" stroke="#333"/><text x="${(i*29)%600}" y="${(i*31)%460}" font-size="12">文字${i}</text>`; return s + '</svg>'; };
const svgs = Array.from({length: 200}, (_, k) => 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svgOf(k)));
async function show(urls) { const box = document.createElement('div'); box.style.cssText='display:grid;grid-template-columns:repeat(auto-fill,minmax(200px,1fr))'; document.body.append(box); const t0 = performance.now(); await Promise.all(urls.map(u => new Promise(r => { const i = new Image(); i.style.width='200px'; i.onload = i.onerror = r; i.src = u; box.append(i); }))); await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0))); const t = performance.now() - t0; box.remove(); return t; }
const pngs = [];
const t0 = performance.now();
for (const u of svgs) { const i = new Image(); i.src = u; await i.decode(); const c = document.createElement('canvas'); c.width = 640; c.height = 480; c.getContext('2d').drawImage(i, 0, 0); pngs.push(c.toDataURL('image/png')); }
const rasterMs = performance.now() - t0;
const res = [];
for (let r = 0; r < 3; r++) { res.push('svg ' + (await show(svgs.map(u => u + '#' + r))).toFixed(0)); res.push('png ' + (await show(pngs.map(u => u + '#' + r))).toFixed(0)); }
return res.join(' ') + ' raster ' + rasterMs.toFixed(0) + ' pngKB ' + (pngs.reduce((a, p) => a + p.length, 0) / 200 / 1024).toFixed(1) + ' svgKB ' + (svgs.reduce((a, p) => a + p.length, 0) / 200 / 1024).toFixed(1);
