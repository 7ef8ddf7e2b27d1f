#!/bin/sh
# Builds the pages of the memory bench's page floors from the built interface page: each is shown
# by the bare window that exchanges one message (bare.cpp built with BARE_MESSAGE and BARE_FOLDER),
# so none has any code of the program behind it.
#   static:  the built page's style sheet and static home frame, and the one message;
#   vanilla: then the home's markup at rest (pageFloor/homeAtRest.html) put in by a plain script;
#   react:   then the same markup rendered element by element by React (pageFloor/react.jsx).
# homeAtRest.html is the program's #root at rest with no documents (its token and folders
# replaced); take it again when the home changes.
# Usage: bench/memory/pageFloor.sh BUILT_INDEX_HTML OUT_DIR   (needs python3 and the interface's npm packages)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
built=$1
out=$2
mkdir -p "$out/static" "$out/vanilla" "$out/react-src"
python3 - "$built" "$here/pageFloor/homeAtRest.html" "$out" <<'PY'
import json, re, sys
built, markup_file, out = sys.argv[1:]
page = open(built, encoding="utf-8").read()
style = re.search(r"<style>.*?</style>", page, re.S)
body = re.search(r"<body>.*</body>", page, re.S)
if not style or not body:
    sys.exit("pageFloor.sh: the built page has no style sheet or body")
markup = open(markup_file, encoding="utf-8").read()
head = '<!doctype html><html lang="ja" data-app="draw" data-theme="dark"><head><meta charset="UTF-8"><title>Vantrel Draw</title>' + style.group(0) + "</head>"
frame = re.sub(r"<script.*?</script>", "", body.group(0), flags=re.S)
def page_with(script):
    return head + frame.replace("</body>", script + "</body>") + "</html>"
message = "webkit.messageHandlers.bare.postMessage(JSON.stringify({ hello: 1 }))"
vanilla = (
    "<script>const markup = " + json.dumps(markup, ensure_ascii=False) + ";" + message + ".then(() => {"
    "const parsed = new DOMParser().parseFromString('<body>' + markup + '</body>', 'text/html');"
    "document.getElementById('root').replaceChildren(...[...parsed.body.childNodes].map((n) => document.importNode(n, true)));"
    "});</script>"
)
open(f"{out}/static/index.html", "w", encoding="utf-8").write(page_with("<script>" + message + ";</script>"))
open(f"{out}/vanilla/index.html", "w", encoding="utf-8").write(page_with(vanilla))
open(f"{out}/react-src/index.html", "w", encoding="utf-8").write(page_with('<script type="module" src="/react.jsx"></script>'))
PY
cp "$here/pageFloor/react.jsx" "$here/pageFloor/homeAtRest.html" "$out/react-src/"
(cd "$root/ui" && VD_PAGE_FLOOR_ROOT="$out/react-src" VD_PAGE_FLOOR_OUT="$out/react" npx vite build --config "$here/pageFloor/vite.config.mjs" >/dev/null)
