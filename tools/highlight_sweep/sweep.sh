#!/usr/bin/env bash
# sweep.sh: compares what two builds of the plug-in highlight on installed
# manual pages made by the README's recipe (README.md here).
#   sweep.sh pages DIR [N]         typeset the N largest man1 pages (default 1500) into DIR
#   sweep.sh targets DIR REFTREE   the words to search, read by REFTREE's viewer host
#   sweep.sh run DIR NAME TREE     search them with TREE's host and plug-in (TREE/build)
#   sweep.sh compare DIR OLD NEW   the targets whose result differs: LOST or GAINED
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
par=${SWEEP_JOBS:-4}
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")

# The recipe's commands as the README prints them, for one page.
recipe() {
  awk '/^    mkdir -p build\/manpage/{on=1} on{print} on && /tavik-embed/{exit}' "$root/README.md"
}

page() { # page MANFILE DIR
  local name out
  name=$(basename "$1" .gz)
  out=$2/pages/$name
  mkdir -p "$out"
  recipe | sed -e "s|testkit/pdf/example/tally.1|$1|" -e "s|build/manpage|$out|g" \
    -e "s|^ *build/testkit/pdf/tavik-embed|$root/build/testkit/pdf/tavik-embed|" |
    (cd "$root" && timeout 300 bash) >"$out/recipe.log" 2>&1 || rm -f "$out/page.pdf"
  rm -f "$out/typeset.pdf"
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
    dir=$2 n=${3:-1500}
    cmake --build "$root/build" -j "$par" --target tavik-embed >/dev/null
    mkdir -p "$dir"
    # Pages written with the man macros, not only sourcing another page.
    ls -S /usr/share/man/man1 | while read -r f; do
      p=/usr/share/man/man1/$f
      [[ -L $p ]] && continue
      head=$(zcat -f "$p" | head -c 400000)
      grep -q '^\.SH' <<<"$head" && ! grep -q '^\.Sh ' <<<"$head" && ! head -3 <<<"$head" | grep -q '^\.so ' && echo "$p"
    done | head -n "$n" >"$dir/manfiles.txt" || true
    export -f page recipe; export root
    xargs -P "$par" -I{} bash -c 'page "$@"' _ {} "$dir" <"$dir/manfiles.txt"
    ls "$dir"/pages/*/page.pdf | wc -l
    ;;
  targets)
    dir=$2 bin=$(sweep_bin "$3")
    mkdir -p "$dir/chunks"
    rm -f "$dir"/chunks/*
    ls "$dir"/pages/*/page.pdf >"$dir/chunks/pdfs"
    split -n "l/$par" "$dir/chunks/pdfs" "$dir/chunks/pdfs."
    rm "$dir/chunks/pdfs"
    for f in "$dir"/chunks/pdfs.*; do
      "${xvfb[@]}" "$bin" targets --chars "<>„‚‹›⟨⟩“‘«»$" $(cat "$f") >"$f.tsv" 2>/dev/null &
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
    sed -n '2,7p' "$0" >&2
    exit 2
    ;;
esac
