#!/usr/bin/env bash
# fixtures.sh: typesets small groff documents that are not manual pages,
# each with its running head or foot of one shape, into DIR/pages/NAME/page.pdf
# as `sweep.sh pages` leaves installed pages, so that `sweep.sh targets`, `run`
# and `compare` read DIR unchanged (README.md here).
#   fixtures.sh DIR         typeset and embed the documents
#   fixtures.sh edges DIR   after `sweep.sh targets DIR ...`: add the targets
#                           that sweep.sh leaves out on these documents
# TAVIK_TREE names the tree whose build/testkit/pdf/tavik-embed embeds the
# books, and whose README.md gives the recipe for the one manual page among
# them (default: this tree).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { sed -n '2,11p' "$0" >&2; exit 2; }

# sweep.sh takes a page's top and bottom lines for its running head and foot
# and searches the words next to them. Most of these documents have no foot,
# some no head: their true first and last words of text, and a word broken
# at the page's end searched whole, are added here as targets "top" and
# "bottom", a word broken at a line's end searched whole as "broken", and
# every word with « », or a $ before a name, as "chars2" (the quotation marks
# sweep.sh looks for are others). Boxes are those of
# pdftotext, in the viewer host's page space (origin at the foot).
edges() { # edges DIR
  local dir=$1 pdf name shape
  [[ -s $dir/targets.tsv ]] || { echo "fixtures.sh: run sweep.sh targets on $dir first" >&2; exit 1; }
  # Drop what an earlier call added.
  awk -F'\t' '$4 != "top" && $4 != "bottom" && $4 != "chars2"' "$dir/targets.tsv" >"$dir/targets.tsv.new"
  for pdf in "$dir"/pages/*/page.pdf; do
    name=$(basename "$(dirname "$pdf")")
    shape=$(cat "$dir/pages/$name/shape" 2>/dev/null || echo "all all")
    pdftotext -bbox "$pdf" - | awk -v pdf="$pdf" -v shape="$shape" "$edges_awk"
  done >>"$dir/targets.tsv.new"
  mv "$dir/targets.tsv.new" "$dir/targets.tsv"
  # Chunks as sweep.sh cuts them.
  rm -f "$dir"/chunks/c*.tsv
  awk -F'\t' -v d="$dir/chunks" '{ if (!($1 in c)) { c[$1] = int(k / 20); k++ } print > (d "/c" c[$1] ".tsv") }' "$dir/targets.tsv"
  wc -l <"$dir/targets.tsv"
}
edges_awk='
function unhtml(t) {
  gsub(/&lt;/, "<", t); gsub(/&gt;/, ">", t); gsub(/&quot;/, "\"", t); gsub(/&apos;/, "\047", t); gsub(/&amp;/, "\\&", t)
  return t
}
function attr(line, a,   m) {
  m = line; sub(".*" a "=\"", "", m); sub(/".*/, "", m); return m + 0
}
# What a user types for a page word: without the marks around it, and with
# its leading marks kept (»Zombie«, $NAME), as the sweep'"'"'s queries are
# made: none with an operator, a typographic quote or no letter.
function usable(q) {
  return q != "" && q !~ /[&|!,()*?"\047]|„|“|”|‚|‘|’/ && q ~ /[A-Za-z0-9]/
}
function queries(w,   core, kept, n) {
  core = w
  while (sub(/^(«|»|„|“|”|‚|‘|’|"|\047|\(|\[|\{|<|\$)/, "", core)) ;
  while (sub(/(«|»|„|“|”|‚|‘|’|"|\047|\)|\]|\}|>|,|\.|;|:|!|\?|-)$/, "", core)) ;
  kept = w
  while (sub(/(,|\.|;|:|!|\?)$/, "", kept)) ;
  n = 0
  if (usable(core)) q[++n] = core
  if (kept != core && usable(kept)) q[++n] = kept
  return n
}
function emit(p, i, why,   n, k) {
  n = queries(T[p, i])
  for (k = 1; k <= n; ++k) out(p, i, why, q[k])
}
function out(p, i, why, query) {
  printf "%s\t%d\t%g %g %g %g\t%s\t%s\t%s\n", pdf, p, L[p, i], H - B[p, i], R[p, i], H - Tp[p, i], why, T[p, i], query
}
BEGIN { split(shape, sh, " "); P = -1 }
/<page / { H = attr($0, "height"); ++P; N[P] = 0 }
/<word / {
  i = ++N[P]; L[P, i] = attr($0, "xMin"); Tp[P, i] = attr($0, "yMin"); R[P, i] = attr($0, "xMax"); B[P, i] = attr($0, "yMax")
  t = $0; sub(/^[^>]*>/, "", t); sub(/<\/word>.*/, "", t); T[P, i] = unhtml(t)
}
END {
  for (p = 0; p <= P; ++p) {
    # Words in reading order: by line (feet within half a line), then left to right.
    n = N[p]
    for (i = 1; i <= n; ++i) o[i] = i
    for (i = 2; i <= n; ++i) {
      x = o[i]
      for (j = i - 1; j >= 1 && before(p, x, o[j]); --j) o[j + 1] = o[j]
      o[j + 1] = x
    }
    lo = 1; hi = n
    # The running head ("all", "from2" on pages after the first, "none") and foot.
    if (n && (sh[1] == "all" || (sh[1] == "from2" && p > 0))) while (lo <= n && same(p, o[lo], o[1])) ++lo
    if (n && sh[2] == "all") while (hi >= 1 && same(p, o[hi], o[n])) --hi
    first[p] = lo <= hi ? o[lo] : 0; last[p] = lo <= hi ? o[hi] : 0
    for (k = lo; k <= hi; ++k) {
      if (T[p, o[k]] ~ /«|»|\$[A-Za-z_{]/) emit(p, o[k], "chars2")
      # A word broken at the end of a line, searched whole on both lines.
      if (k < hi && T[p, o[k]] ~ /[A-Za-z]-$/ && !same(p, o[k], o[k + 1])) whole(p, o[k], p, o[k + 1], "broken")
    }
  }
  for (p = 0; p <= P; ++p) {
    if (first[p]) emit(p, first[p], "top")
    if (last[p]) emit(p, last[p], "bottom")
    # A word broken at the page'"'"'s end, searched whole on both pages.
    if (last[p] && p < P && first[p + 1] && T[p, last[p]] ~ /[A-Za-z]-$/) {
      whole(p, last[p], p + 1, first[p + 1], "bottom")
    }
  }
}
function whole(p, i, p2, i2, why,   a, b, w1, w2) {
  a = T[p, i]; b = T[p2, i2]; sub(/[,.;:!?]+$/, "", b)
  w1 = a b; w2 = substr(a, 1, length(a) - 1) b
  if (!usable(w1)) return
  out(p, i, why, w1); out(p, i, why, w2)
  out(p2, i2, why == "bottom" ? "top" : why, w1); out(p2, i2, why == "bottom" ? "top" : why, w2)
}
function same(p, a, b,   h) {
  h = (B[p, b] - Tp[p, b]) / 2
  return B[p, a] - B[p, b] < h && B[p, b] - B[p, a] < h
}
function before(p, a, b) {
  if (!same(p, a, b)) return B[p, a] < B[p, b]
  return L[p, a] < L[p, b]
}'

case ${1:-} in
  edges) [[ $# -eq 2 ]] || usage; edges "$2"; exit 0 ;;
  '' | -*) usage ;;
esac
[[ $# -eq 1 ]] || usage
tree=$(cd "${TAVIK_TREE:-$here/../..}" && pwd)
embed=$tree/build/testkit/pdf/tavik-embed
[[ -x $embed ]] || { echo "fixtures.sh: $embed is not built" >&2; exit 1; }
dir=$1
mkdir -p "$dir/pages"

# A page-by-page document in no-fill mode: each page holds exactly as many
# lines as fit between its head and foot traps (53 of 12 points), so that
# every page is full and its last line stands at the same height. Writes
# NAME.tr (troff) and NAME.txt (topics file of the same text). A line ending
# in "-" that a word continues on the next line (on the same page or the
# next) is joined back in the topics file, as a filled text breaks a word.
#   HEAD: dash "- N -" centred; pageleft "Page N" at the left; pagecentre
#         "Page N" centred; numleft the number alone at the left; title an
#         unnumbered title line; title12 and title24 an unnumbered title
#         line one and two lines (12 and 24 points) above the text; dash2
#         "- N -" from page 2 on; romandash "- N -" in roman numerals (i,
#         ii, ...); none.
#   FOOT: none; dash "- N -" centred; num the number alone, centred;
#         romandash "- N -" in roman capitals (I, II, ...).
#   ENDS: song (every page ends "... we sing a self-" / "contained tune, la
#         la."), brace, fi, done (a code block closed by that line), differ
#         (last lines that differ, words broken across pages), quotes
#         (quotation marks and shell variables at the page ends and tops),
#         keeper (every page closes, after a gap, with the paragraph "Signed
#         by the keeper").
#   TOPS: none, or exercise or day: from page 2 on, each page opens with
#         the paragraph "Exercise N" or "Day N".
nfdoc() { # nfdoc OUTDIR NAME TITLE HEAD FOOT ENDS TOPS
  awk -v out="$1" -v name="$2" -v title="$3" -v head="$4" -v foot="$5" -v ends="$6" -v tops="${7:-none}" '
  BEGIN {
    nv = split("river mill lantern harbour meadow copper orchard pebble ledger " \
      "willow granite thimble compass saddle barley ferry quarry cobbler " \
      "tundra walnut beacon cellar pigeon kettle hammock juniper marble " \
      "nectar oyster parsley quiver rafter spindle trellis umber velvet " \
      "wicker yarrow zither anchor bramble candle dapple ember fennel " \
      "gravel hazel indigo jasper kestrel lumber mallow nutmeg otter " \
      "pewter quince russet sorrel tallow", v, " ")
    L = 53; P = 3
    tr = out "/page.tr"; tp = out "/topics.txt"
    print ".\\\" " name ": a fixture of the highlight sweep" > tr
    print ".pl 11i\n.po 1i\n.ll 6.5i\n.ps 10\n.vs 12p\n.hy 0" > tr
    print ".de hd" > tr
    # The head line ends 84 points down the page, under its last line the
    # text starts: a head one line up is set 72 points down, two lines up 60.
    if (head == "title12") { print "\x27sp 72p\n.tl \x27Pondbook\x27\x27Draft\x27\n.." > tr }
    else if (head == "title24") { print "\x27sp 60p\n.tl \x27Pondbook\x27\x27Draft\x27\n\x27sp 12p\n.." > tr }
    else {
    print "\x27sp 0.5i" > tr
    if (head == "dash" || head == "romandash") print ".tl \x27\x27- % -\x27\x27" > tr
    else if (head == "dash2") print ".ie \\\\n%>1 .tl \x27\x27- % -\x27\x27\n.el \x27sp 1v" > tr
    else if (head == "pageleft") print ".tl \x27Page %\x27\x27\x27" > tr
    else if (head == "pagecentre") print ".tl \x27\x27Page %\x27\x27" > tr
    else if (head == "numleft") print ".tl \x27%\x27\x27\x27" > tr
    else if (head == "title") print ".tl \x27" title "\x27\x27Field notes\x27" > tr
    else print "\x27sp 1v" > tr
    print "\x27sp 0.5i\n.." > tr
    }
    print ".de fo" > tr
    if (foot == "dash" || foot == "romandash") print "\x27sp 0.5i\n.tl \x27\x27- % -\x27\x27" > tr
    else if (foot == "num") print "\x27sp 0.5i\n.tl \x27\x27%\x27\x27" > tr
    print "\x27bp\n.." > tr
    print ".wh 0 hd\n.wh -1i fo\n.nf" > tr
    if (head == "romandash") print ".af % i" > tr
    else if (foot == "romandash") print ".af % I" > tr
    print title > tp
    # Where the sections open: page, line, level, id, title.
    ns = 0
    sec(1, 1, 1, "1", "Overview")
    sec(2, 18, 1, "2", "Working notes")
    sec(2, 36, 2, "2.1", "Fine points")
    if (ends == "differ" || ends == "quotes") sec(3, 20, 1, "3", "Closing words")
    else sec(3, 1, 1, "3", "Closing words")
    n = 0
    for (p = 1; p <= P; ++p) {
      for (k = 1; k <= L; ++k) {
        ++n
        # The last page is shorter, so that no page of a head alone follows it.
        if (p == P && k >= 30 && k < 40) continue
        if ((p, k) in secAt) { heading(secAt[p, k]); continue }
        if (tops != "none" && p > 1 && k == 1) { alone((tops == "exercise" ? "Exercise " : "Day ") p); continue }
        if (ends == "keeper" && k >= L - 1) { if (k == L) alone("Signed by the keeper"); else line(""); continue }
        line(body(p, k))
      }
    }
    flush()
  }
  function sec(p, k, lvl, id, t) { ++ns; secAt[p, k] = ns; sLvl[ns] = lvl; sId[ns] = id; sT[ns] = t }
  function heading(s) {
    flush()
    print ".pdfbookmark " sLvl[s] " " sT[s] > tr
    print "\\fB" sT[s] "\\fP" > tr
    printf "\n@%s %s\n", sId[s], sT[s] > tp
  }
  # A line of the page, and the same text for the topics file.
  function line(t,   j) {
    j = (t ~ /-@$/)
    sub(/@$/, "", t)
    print t > tr
    if (t == "") { flush(); print "" > tp; return }
    para = para (para == "" || joined ? "" : " ") t
    joined = j
  }
  function flush() { if (para != "") print para > tp; para = ""; joined = 0 }
  # A line that is a paragraph of its own.
  function alone(t) { flush(); print t > tr; print t > tp }
  function words(p, k, m,   s, j) {
    s = ""
    for (j = 0; j < m; ++j) s = s (j ? " " : "") v[(p * 17 + k * 7 + j * 11 + (k * j) % 5) % nv + 1]
    return s
  }
  function body(p, k,   m) {
    m = 6 + (p + k) % 5
    # Under a line that opens the page, the text goes on a line lower.
    if (tops != "none" && p > 1 && k == 2) k = 1
    if (ends == "song" && k == L - 1) return "and round the fire at night we sing a self-@"
    if (ends == "song" && k == L) return "contained tune, la la."
    if (ends == "brace" && k >= L - 3)
      return k == L - 3 ? "    if (level > limit)" : k == L - 2 ? "        level = limit;" : \
             k == L - 1 ? "    count++;" : "}"
    if (ends == "brace" && k == L - 4) return "while (next_" v[(p * 3) % nv + 1] "(&level)) {"
    if (ends == "fi" && k >= L - 2)
      return k == L - 2 ? "if [ -z \"$NAME\" ]; then" : k == L - 1 ? "    NAME=" v[(p * 5) % nv + 1] : "fi"
    if (ends == "done" && k >= L - 2)
      return k == L - 2 ? "for f in $FILES; do" : k == L - 1 ? "    wc -l \"$f\" >>" v[(p * 5) % nv + 1] ".log" : "done"
    if (ends == "differ") {
      if (p == 1 && k == L) return words(p, k, 4) " with a self-@"
      if (p == 2 && k == 1) return "contained " words(p, k, 5)
      if (p == 2 && k == L) return words(p, k, 5) " the docu-@"
      if (p == 3 && k == 1) return "mentation is well-kept " words(p, k, 4)
      if (k == L) return words(p, k, 3) " at last."
      if (k == L - 3) return words(p, k, 3) " configu-@"
      if (k == L - 2) return "ration of " words(p, k, 4)
      if (k == L - 1) return words(p, k, 5) " " p "."
    }
    if (ends == "quotes") {
      if (p == 1 && k == L) return words(p, k, 4) " und »Zombie«"
      if (p == 2 && k == 1) return "«Bonjour» " words(p, k, 5)
      if (p == 2 && k == L) return words(p, k, 4) " set $SYSTEMD_PAGER,"
      if (p == 3 && k == 1) return "„Wert“ " words(p, k, 4) " $NAME"
      if (k == 10) return "the „0“-Wert and the «" words(p, k, 1) "» mark"
      if (k == 11) return "read ${HOME}/" words(p, k, 1) " and $PATH then ‚" words(p, k, 1) "‘"
      if (k == 12) return "»" words(p, k, 2) "« and “" words(p, k + 1, 2) "” and “$LANG”"
    }
    if (k % 9 == 0) return ""
    return words(p, k, m)
  }'
}

# A document of filled paragraphs with the -ms macros: headings numbered,
# the page number as a running head from page 2 on, words hyphenated at
# line ends and at page ends.
msdoc() { # msdoc OUTDIR
  awk -v out="$1" '
  BEGIN {
    nv = split("the harbour keeps its lanterns lit through winter while the " \
      "ferrymen count barrels of salted herring and mend their nets; " \
      "nobody remembers when the lighthouse keeper last climbed down, " \
      "but the children insist that his telescope follows every " \
      "unregistered schooner, «smuggler» or not, past the breakwater " \
      "and the „Hafenmeister“ writes $HARBOUR_LOG entries by candlelight " \
      "with extraordinarily conscientious, self-contained, well-kept " \
      "handwriting", v, " ")
    tr = out "/page.tr"; tp = out "/topics.txt"
    print ".\\\" ms-paper: a fixture of the highlight sweep" > tr
    print ".TL\nHarbour records\n.AU\nA. Keeper" > tr
    print "Harbour records" > tp
    t[1] = "Lanterns"; t[2] = "Herring and nets"; t[3] = "The telescope"; t[4] = "Log entries"
    for (s = 1; s <= 4; ++s) {
      print ".pdfbookmark 1 " t[s] "\n.NH\n" t[s] "\n.PP" > tr
      printf "\n@%d %s\n", s, t[s] > tp
      for (q = 1; q <= 5; ++q) {
        if (q > 1) { print ".PP" > tr; print "" > tp }
        para = ""
        for (j = 0; j < 90; ++j) para = para (j ? " " : "") v[(s * 31 + q * 13 + j * 7) % nv + 1]
        # One word a line in the source: the text wraps as troff fills it.
        n = split(para, w, " ")
        for (i = 1; i <= n; ++i) print w[i] (i == n ? "." : "") > tr
        print para "." > tp
      }
    }
  }'
}

# A manual page of several pages, for reference, made by the README's
# recipe as sweep.sh makes the installed ones.
mandoc() { # mandoc OUTDIR
  local out=$1 i
  {
    printf '.TH HARBOUR 1 2024 "fixtures" "User Commands"\n.SH NAME\nharbour \\- keep the harbour records\n'
    printf '.SH SYNOPSIS\n.B harbour\n[\\fIOPTION\\fR]... [\\fIFILE\\fR]...\n.SH DESCRIPTION\n'
    for i in $(seq 1 14); do
      printf 'The harbour keeps its lanterns lit through winter while the ferrymen count barrels\n'
      printf 'of salted herring (paragraph %d) and mend their nets with self-contained, well-kept\n' "$i"
      printf 'knots; nobody remembers when the keeper last climbed down from the tower.\n.PP\n'
    done
    printf '.SH OPTIONS\n'
    for i in $(seq 1 12); do
      printf '.TP\n.BR \\-\\-option%d " " \\fIVALUE\\fR\nSets knot number %d of the net to \\fIVALUE\\fR; see also $HARBOUR_LOG.\n' "$i" "$i"
    done
    printf '.SS "Options for ferrymen"\nThe ferrymen read their own options from \\(lqferry.conf\\(rq.\n'
    printf '.SH EXAMPLES\n.nf\n'
    for i in $(seq 1 20); do
      printf 'for f in $FILES; do\n    harbour \\-\\-option%d "$f"\ndone\n' "$i"
    done
    printf '.fi\n.SH SEE ALSO\n.BR lighthouse (1)\n'
  } >"$out/harbour.1"
  byrecipe "$out/harbour.1" "$out"
}

# OUTDIR/page.pdf from the manual page MANFILE by the README's recipe.
byrecipe() { # byrecipe MANFILE OUTDIR
  awk '/^    mkdir -p build\/manpage/{on=1} on{print} on && /tavik-embed/{exit}' "$tree/README.md" |
    sed -e "s|testkit/pdf/example/tally.1|$1|" -e "s|build/manpage|$2|g" \
      -e "s|^ *build/testkit/pdf/tavik-embed|$embed|" |
    (cd "$tree" && timeout 300 bash) >"$2/recipe.log" 2>&1 || rm -f "$2/page.pdf"
  rm -f "$2/typeset.pdf"
}

# A manual page of several pages made by the README's recipe whose words
# stand inside pieces of page words: between braces, brackets and quotes
# ("${POND_DIR}/bin", "[--help]", "(null)-terminated", “none”-value) and
# around the ~ and ^ that groff prints as small tilde and circumflex
# (HEAD~5, HEAD^2, ~/pondnotes/), also at page ends and tops.
piecesdoc() { # piecesdoc OUTDIR
  local out=$1 i
  {
    printf '.TH POND 1 2024 "fixtures" "User Commands"\n.SH NAME\npond \\- keep notes in a pond\n'
    printf '.SH SYNOPSIS\n.B pond\n[\\-\\-help] [\\-\\-version] [\\fB\\-\\-depth\\fR=\\fIN\\fR] [\\fIFILE\\fR]...\n'
    printf '.SH DESCRIPTION\n'
    for i in $(seq 1 40); do
      printf 'Notes of round %d live in ${POND_DIR}/bin and under ~/pondnotes/ by default; then "${SHELL}"\n' "$i"
      printf 'runs on a (null)\\-terminated list with the \\(lqnone\\(rq\\-value of [\\-\\-depth] and {braces}.\n'
      printf 'Go back with HEAD~%d or HEAD^2 and x^y, or keep ~/.pondrc as it is.\n.PP\n' "$i"
    done
    printf '.SH SEE ALSO\n.BR lake (1)\n'
  } >"$out/pond.1"
  byrecipe "$out/pond.1" "$out"
}

# NAME TITLE HEAD FOOT ENDS [TOPS], for nfdoc.
docs=(
  "dash-song|Songs of the dash head|dash|none|song"
  "dash-differ|Notes under a dash head|dash|none|differ"
  "pageleft-song|Songs of the left page number|pageleft|none|song"
  "pageleft-fi|Scripts under a left page number|pageleft|none|fi"
  "pagecentre-brace|Code under a centred page number|pagecentre|none|brace"
  "pagecentre-differ|Notes under a centred page number|pagecentre|none|differ"
  "numleft-song|Songs of the bare number|numleft|none|song"
  "numleft-differ|Notes under a bare number|numleft|none|differ"
  "footnum-brace|Code over a numbered foot|title|dash|brace"
  "none-done|Scripts without head or foot|none|none|done"
  "none-differ|Notes without head or foot|none|none|differ"
  "head2-fi|Scripts headed from page two|dash2|none|fi"
  "quotes|Quotation marks and variables|pageleft|none|quotes"
  "exercise-differ|Exercises one a page|none|dash|differ|exercise"
  "day-differ|Days one a page|none|none|differ|day"
  "pageleft-keeper|Pages signed by the keeper|pageleft|none|keeper"
  "title12-differ|Notes a line under their head|title12|num|differ"
  "title24-differ|Notes two lines under their head|title24|num|differ"
  "head2-differ|Notes headed from page two|dash2|none|differ"
  "romanhead-differ|Notes under a roman head|romandash|none|differ"
  "romanfoot-differ|Notes over a roman foot|title|romandash|differ"
)
for d in "${docs[@]}"; do
  IFS='|' read -r name title head foot ends tops <<<"$d"
  out=$dir/pages/$name
  mkdir -p "$out"
  nfdoc "$out" "$name" "$title" "$head" "$foot" "$ends" "${tops:-none}"
  # The lines that open and close each page are text: "Exercise N", "Day N"
  # and "Signed by the keeper" are no head or foot.
  case $head in none) h=none ;; dash2) h=from2 ;; *) h=all ;; esac
  [[ $foot == none ]] && f=none || f=all
  echo "$h $f" >"$out/shape"
done
mkdir -p "$dir/pages/ms-paper" "$dir/pages/man-harbour"
msdoc "$dir/pages/ms-paper"
echo "from2 none" >"$dir/pages/ms-paper/shape"
echo "all all" >"$dir/pages/man-harbour/shape"
for name in "${docs[@]%%|*}" ms-paper; do
  out=$dir/pages/$name
  macros=()
  [[ $name == ms-paper ]] && macros=(-ms)
  {
    groff -k -mpdf "${macros[@]}" -Tpdf "$out/page.tr" >"$out/typeset.pdf" &&
      "$embed" --topics "$out/typeset.pdf" "$out/topics.txt" "$out/page.pdf"
  } >"$out/recipe.log" 2>&1 || rm -f "$out/page.pdf"
  rm -f "$out/typeset.pdf"
done
mandoc "$dir/pages/man-harbour"
mkdir -p "$dir/pages/man-pieces"
echo "all all" >"$dir/pages/man-pieces/shape"
piecesdoc "$dir/pages/man-pieces"
ls "$dir"/pages/*/page.pdf | wc -l
