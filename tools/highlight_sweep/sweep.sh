#!/usr/bin/env bash
# sweep.sh: compares what two builds of the plug-in highlight on installed
# manual pages made by the README's recipe (README.md here).
#   sweep.sh pages DIR [N] [SECTIONS] [TREE]
#                                  typeset the N largest pages (default 1500, or all) of the
#                                  man SECTIONS (default 1; "1 8" for both) into DIR with TREE's
#                                  recipe and tavik-embed (default this tree); lists the pages
#                                  the recipe refuses, with the first line of the reason;
#                                  SWEEP_MANFILES=LIST typesets the pages LIST names instead
#   sweep.sh targets DIR REFTREE   the words to search, read by REFTREE's viewer host
#   sweep.sh run DIR NAME TREE     search them with TREE's host and plug-in (TREE/build)
#   sweep.sh compare DIR OLD NEW   the targets whose result differs: LOST or GAINED
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
par=${SWEEP_JOBS:-4}
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

# The recipe's commands as TREE's README prints them, for one page.
recipe() { # recipe TREE
  awk '/^    mkdir -p build\/manpage/{on=1} on{print} on && /tavik-embed/{exit}' "$1/README.md"
}

page() { # page MANFILE DIR TREE: DIR/pages/NAME/page.pdf, or a line in DIR/failed/NAME
  local name out status
  # A localised page's name carries its language: de.kill.1 beside kill.1.
  name=$(basename "$1" .gz)
  [[ $1 =~ /man/([^/]+)/man[^/]*/[^/]*$ ]] && name=${BASH_REMATCH[1]}.$name
  out=$2/pages/$name
  mkdir -p "$out"
  rm -f "$out/page.pdf" "$2/failed/$name"
  status=0
  recipe "$3" | sed -e "s|testkit/pdf/example/tally.1|$1|" -e "s|build/manpage|$out|g" \
    -e "s|^ *build/testkit/pdf/tavik-embed|$3/build/testkit/pdf/tavik-embed|" |
    (cd "$3" && timeout 300 bash) >"$out/recipe.log" 2>&1 || status=$?
  rm -f "$out/typeset.pdf"
  [[ -s $out/page.pdf ]] && return
  rm -f "$out/page.pdf"
  # The reason: tavik-embed's message, else the log's last line (groff's
  # warnings come before it).
  local why
  if ((status == 124)); then why="timed out after 300 s"
  else why=$(grep -m1 '^tavik-embed:' "$out/recipe.log" || tail -n1 "$out/recipe.log"); fi
  printf '%s\t%s\n' "$name" "${why:-no PDF, exit $status}" >"$2/failed/$name"
}

sweep_bin() { # sweep_bin TREE: the sweep built against TREE's viewer host
  local tree out
  tree=$(cd "$1" && pwd)
  out=$tree/build/highlight_sweep
  cmake -S "$here" -B "$out" -DTAVIK_TREE="$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$out" -j "$par" --target sweep >/dev/null
  echo "$out/sweep"
}

case ${1:-} in
  pages)
    dir=$2 n=${3:-1500} sections=${4:-1} tree=$(cd "${5:-$root}" && pwd)
    [[ $n == all ]] && n=1000000
    # Another tree's tavik-embed is used as built there; this tree's is brought up to date.
    [[ $tree != "$root" && -x $tree/build/testkit/pdf/tavik-embed ]] ||
      cmake --build "$tree/build" -j "$par" --target tavik-embed >/dev/null
    mkdir -p "$dir/failed"
    # Pages written with the man macros, not only sourcing another page,
    # largest first (or those SWEEP_MANFILES lists, one path a line).
    if [[ -n ${SWEEP_MANFILES:-} ]]; then
      head -n "$n" "$SWEEP_MANFILES" >"$dir/manfiles.txt"
    else
      python3 - "$n" $sections <<'PY' >"$dir/manfiles.txt"
import gzip, os, sys
found = []
for s in sys.argv[2:]:
    d = f"/usr/share/man/man{s}"
    for f in os.listdir(d):
        p = os.path.join(d, f)
        if os.path.islink(p) or not os.path.isfile(p):
            continue
        with open(p, "rb") as fh:
            text = fh.read()
        try:
            text = gzip.decompress(text) if text[:2] == b"\x1f\x8b" else text
        except (OSError, EOFError):
            continue
        lines = text[:400000].split(b"\n")
        if (any(l.startswith(b".SH") for l in lines) and not any(l.startswith(b".Sh ") for l in lines)
                and not any(l.startswith(b".so ") for l in lines[:3])):
            found.append((-os.path.getsize(p), p))
for _, p in sorted(found)[:int(sys.argv[1])]:
    print(p)
PY
    fi
    export -f page recipe
    xargs -P "$par" -I{} bash -c 'page "$@"' _ {} "$dir" "$tree" <"$dir/manfiles.txt"
    cat "$dir"/failed/* 2>/dev/null | sort >"$dir/failed.tsv" || true
    echo "$(wc -l <"$dir/manfiles.txt") pages, $(ls "$dir"/pages/*/page.pdf 2>/dev/null | wc -l) PDFs, $(wc -l <"$dir/failed.tsv") refused:"
    cat "$dir/failed.tsv"
    ;;
  targets)
    dir=$2 bin=$(sweep_bin "$3")
    mkdir -p "$dir/chunks"
    rm -f "$dir"/chunks/*
    ls "$dir"/pages/*/page.pdf >"$dir/chunks/pdfs"
    split -n "l/$par" "$dir/chunks/pdfs" "$dir/chunks/pdfs."
    rm "$dir/chunks/pdfs"
    for f in "$dir"/chunks/pdfs.*; do
      "${xvfb[@]}" "$bin" targets --chars "<>„‚‹›⟨⟩“‘«»$" --inner $(cat "$f") >"$f.tsv" 2>/dev/null &
    done
    wait
    cat "$dir"/chunks/pdfs.*.tsv >"$dir/targets.tsv"
    rm -f "$dir"/chunks/*
    # Chunks of 20 whole documents for the runs: the viewer host keeps what
    # it read of every document it opened until it ends.
    awk -F'\t' -v d="$dir/chunks" '{ if (!($1 in c)) { c[$1] = int(k / 20); k++ } print > (d "/c" c[$1] ".tsv") }' "$dir/targets.tsv"
    wc -l <"$dir/targets.tsv"
    ;;
  run)
    dir=$2 name=$3 tree=$(cd "$4" && pwd)
    bin=$(sweep_bin "$tree")
    mkdir -p "$dir/results/$name"
    one() { # one CHUNK OUT BIN PLUGINS
      xvfb-run -a -s "-screen 0 1280x1024x24" "$3" run "$4" "$1" >"$2/$(basename "$1")" 2>/dev/null
    }
    export -f one
    ls "$dir"/chunks/c*.tsv | xargs -P "$par" -I{} bash -c 'one "$@"' _ {} "$dir/results/$name" "$bin" "$tree/build/plug_ins"
    ;;
  compare)
    dir=$2
    key() { awk -F'\t' -v OFS='\t' '{ print $1 "|" $2 "|" $3 "|" $4 "|" $6, $5, $7 }' "$dir"/results/"$1"/c*.tsv | sort -u -t $'\t' -k1,1; }
    join -t $'\t' <(key "$3") <(key "$4" | cut -f1,3) |
      awk -F'\t' '$3 != $4 { print ($3 == "HIT" ? "LOST" : "GAINED") "\t" $1 "\t" $2 }' | tr '|' '\t'
    ;;
  *)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
