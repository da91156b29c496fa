#!/usr/bin/python3
"""typeset_manpage.py PAGE DIR

Typesets a manual page written with the man macros (PAGE, compressed or not)
into DIR/typeset.pdf with a bookmark at each heading (.SH level 1, .SS level 2)
and writes DIR/topics.txt, the topics file of the same text for tavik-embed.
Each topic's title is its bookmark's title, taken from one place: the heading
as the text pass prints it, in the characters the book can store. DIR/page.1
is the page as typeset.
"""
import gzip
import re
import subprocess
import sys
import tempfile
import unicodedata

# Typographic characters the book's code page lacks, as their plain forms
# (those of tavik-embed, and a few that groff prints in headings).
# Latin letters that Unicode does not take apart into a letter and a mark.
LETTER = {"\u0141": "L", "\u0142": "l", "\u0131": "i", "\u0110": "D", "\u0111": "d", "\u0126": "H",
          "\u0127": "h", "\u0166": "T", "\u0167": "t"}

PLAIN = {
    "\u201c": '"', "\u201d": '"', "\u201e": '"', "\u201f": '"', "\u2033": '"',
    "\u2018": "'", "\u2019": "'", "\u201a": "'", "\u201b": "'", "\u2032": "'",
    "\u2010": "-", "\u2011": "-", "\u2012": "-", "\u2013": "-", "\u2014": "-", "\u2015": "-",
    "\u2212": "-", "\u27e8": "<", "\u27e9": ">", "\u2039": "<", "\u203a": ">",
    "\u2026": "...", "\u02c6": "^", "\u02dc": "~", "\u2022": "\u00b7", "\u2192": "->", "\u2190": "<-",
}
TITLE_MAX = 251  # the longest topic title tavik-embed writes
WORD_MAX = 254   # the longest word of text a book holds
MARK = "@@TAVIKHEADING%d@@"  # no hyphen: the UTF-8 pass may print it as another dash
FONT_MACROS = {"B": "B", "I": "I", "BI": "BI"}


def read_page(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    # The encoding groff -k would take: a byte-order mark, a coding tag in the
    # first two lines, else UTF-8 when the page is valid UTF-8, else Latin-1.
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8", "replace")
    for line in data.split(b"\n")[:2]:
        m = re.search(rb"-\*-.*coding:\s*([-\w]+)", line)
        if m:
            try:
                return data.decode(m.group(1).decode("ascii"), "replace")
            except LookupError:
                break
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def macro_args(text):
    """The arguments of a macro call, as troff splits them."""
    args, i, n = [], 0, len(text)
    while i < n:
        while i < n and text[i] in " \t":
            i += 1
        if i >= n:
            break
        arg = ""
        if text[i] == '"':
            i += 1
            while i < n:
                if text[i] == '"':
                    if i + 1 < n and text[i + 1] == '"':
                        arg += '"'
                        i += 2
                        continue
                    i += 1
                    break
                arg += text[i]
                i += 1
        else:
            while i < n and text[i] not in " \t":
                if text[i] == "\\" and i + 1 < n:
                    arg += text[i : i + 2]
                    i += 2
                    continue
                arg += text[i]
                i += 1
        args.append(arg)
    return args


HEADING = re.compile(r"^[.']\s*S([HS])(?:\s+(.*))?$")
TROFF_BRANCH = re.compile(r"^[.']\s*el\s+[.']\s*S([HS])(?:\s+(.*))?$")
NROFF_BRANCH = re.compile(r"^[.']\s*ie\s+n\s+[.']\s*S([HS])\b")
BLOCK = re.compile(r"^[.']\s*(de1?|am1?|ig)\b(.*)$")


def headings(lines):
    """The page's lines with each heading found: a list of lines and
    (level, text) items, text being an input line of the heading's words."""
    out, i, end = [], 0, None
    while i < len(lines):
        line = lines[i]
        if end is not None:  # inside a macro definition or an ignored block
            out.append(line)
            if re.match(r"^[.']\s*" + re.escape(end) + r"(\s|\\\"|$)", line):
                end = None
            i += 1
            continue
        block = BLOCK.match(line)
        if block:
            # .de NAME [END], .am NAME [END], .ig [END]; END defaults to "."
            args = [a for a in re.split(r"\s+", block.group(2).split('\\"')[0].strip()) if a]
            if block.group(1) != "ig":
                args = args[1:]
            end = args[0] if args else "."
            out.append(line)
            i += 1
            continue
        if re.match(r"^[.']\s*pdfbookmark\b", line):  # the page's own give way
            i += 1
            continue
        # pod2man: ".ie n .SH A" and ".el .SH B"; the typeset branch (B) in both passes.
        nroff = NROFF_BRANCH.match(line)
        if nroff and i + 1 < len(lines):
            troff = TROFF_BRANCH.match(lines[i + 1])
            if troff:
                out.append((1 if troff.group(1) == "H" else 2, " ".join(macro_args(troff.group(2) or ""))))
                i += 2
                continue
        m = HEADING.match(line)
        if not m:
            out.append(line)
            i += 1
            continue
        level = 1 if m.group(1) == "H" else 2
        if m.group(2) and m.group(2).strip() and not m.group(2).lstrip().startswith('\\"'):
            out.append((level, " ".join(macro_args(m.group(2)))))
            i += 1
            continue
        nxt = lines[i + 1] if i + 1 < len(lines) else ""
        font = re.match(r"^[.']\s*(B|I|BI)\s+(.*)$", nxt)
        if nxt and nxt[0] not in ".'":
            out.append((level, nxt))
            i += 2
        elif font:
            fonts = font.group(1)
            args = macro_args(font.group(2))
            out.append((level, "".join("\\f" + fonts[k % len(fonts)] + a for k, a in enumerate(args)) + "\\fR"))
            i += 2
        else:  # a bare heading request without words: left as it is
            out.append(line)
            i += 1
    return out


def variant(items, heading):
    """The page with each heading (level, text) written by heading(k, level, text)."""
    lines, k = [], 0
    for item in items:
        if isinstance(item, tuple):
            lines.extend(heading(k, *item))
            k += 1
        else:
            lines.append(item)
    return "\n".join(lines) + "\n"


def storable(text):
    """TEXT in the characters the book's code page holds."""
    out = []
    for ch in text:
        if ch in PLAIN:
            out.append(PLAIN[ch])
        elif ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0:
            continue
        elif ord(ch) <= 0xFF:
            out.append(ch)
        else:
            # A letter with a mark the code page lacks keeps its letter (Ž as Z;
            # the stroked and dotless ones, which have no parts, by the table).
            out.extend(c for c in unicodedata.normalize("NFKD", LETTER.get(ch, ch))
                       if 0x20 <= ord(c) <= 0xFF and not unicodedata.combining(c))
    return " ".join("".join(out).split())


def groff(args, page):
    """Starts groff on PAGE (a file); finish() gives its output."""
    return subprocess.Popen(["groff", "-K", "utf-8", "-t"] + args + [page],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(run):
    out, err = run.communicate()
    sys.stderr.write(err.decode("utf-8", "replace"))
    if run.returncode != 0:
        sys.exit("typeset_manpage.py: %s failed" % " ".join(run.args))
    return out


def cut(line):
    """A text line whose words longer than a book word holds are cut after
    their last , ; | / or ] within each 254 characters (after the 254th
    where none stands), as the page cuts them."""
    def one(word):
        parts = []
        while len(word) > WORD_MAX:
            p = max(word.rfind(c, 0, WORD_MAX) for c in ",;|/]") + 1
            if p <= 1:
                p = WORD_MAX
            parts.append(word[:p])
            word = word[p:]
        return " ".join(parts + [word])
    return re.sub(r"[^ ]+", lambda m: one(m.group(0)), line)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[0])
    page, out = sys.argv[1], sys.argv[2]
    items = headings(read_page(page).split("\n"))

    # The text pass, each heading's words after a mark: as one long page
    # without hyphenation on lines that break no word, without bold or
    # underlining; once in Latin-1 for the text, once in UTF-8 for the titles.
    marked = variant(items, lambda k, level, text: [".S" + "HS"[level - 1], "\\&" + MARK % k + text])
    text_args = ["-man", "-P-cbou", "-rcR=1", "-rHY=0", "-rLL=3000n"]
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".1") as f:
        f.write(marked)
        f.flush()
        # Letters Latin-1 lacks are left out of the text: -Wchar, no warning for each.
        latin1, utf8 = groff(text_args + ["-Tlatin1", "-Wchar"], f.name), groff(text_args + ["-Tutf8"], f.name)
        latin1 = finish(latin1).decode("latin-1").split("\n")
        utf8 = finish(utf8).decode("utf-8", "replace").split("\n")
    mark = re.compile(MARK.replace("%d", "([0-9]+)"))
    printed = {}
    for line in utf8:
        m = mark.search(line)
        if m:
            printed[int(m.group(1))] = line[m.end():]

    # Titles: the printed heading in the book's characters; one with no
    # letter or digit among them (a heading in another script) is called by
    # its topic's number, "Section 3" or "Section 3.1".
    titles, ids, n, s = {}, {}, 0, 0
    for k, item in enumerate(i for i in items if isinstance(i, tuple)):
        level = item[0] if n else 1
        n, s = (n + 1, 0) if level == 1 else (n, s + 1)
        ids[k] = str(n) if level == 1 else "%d.%d" % (n, s)
        title = storable(printed.get(k, ""))[:TITLE_MAX].strip()
        if not any(c.isalnum() for c in title):
            title = "Section " + ids[k]
        titles[k] = (level, title)

    # The PDF: each heading's request, then its bookmark, then its words, so
    # that the bookmark leads to the page and line that print the heading
    # (the request moves to a new page when too little room is left).
    def octal(title):
        return "".join(c if c.isascii() and c.isalnum() else "\\e%03o" % ord(c) for c in title)
    typeset = variant(items, lambda k, level, text: [
        ".S" + "HS"[level - 1], ".pdfbookmark %d %s" % (titles[k][0], octal(titles[k][1])), "\\&" + text])
    with open(out + "/page.1", "w", encoding="utf-8") as f:
        f.write(typeset)
    # Boxed tables without keeps: one longer than a page is otherwise left out.
    pdf_lines = typeset.split("\n")
    for i in range(1, len(pdf_lines)):
        if re.match(r"^\.TS", pdf_lines[i - 1]):
            options = re.search(r";\s*$", pdf_lines[i])
            pdf_lines[i] = ("nokeep " if options else "nokeep;\n") + pdf_lines[i]
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".1") as f:
        f.write("\n".join(pdf_lines))
        f.flush()
        pdf = finish(groff(["-mpdf", "-man", "-Tpdf"], f.name))
    with open(out + "/typeset.pdf", "wb") as f:
        f.write(pdf)

    # The topics file: the running head's first word is the document's
    # title; each heading opens its topic; every other line is text of the
    # topic (a line that begins with "@" gets a second one), except the
    # running foot (the last line) and a table's rules.
    lines = latin1[:-1] if latin1 and latin1[-1] == "" else latin1
    lines = lines[:-1]
    topics, named = [], False
    for line in lines:
        if not named:
            if line.split():
                topics.append(line.split()[0])
                named = True
            continue
        m = mark.search(line)
        if m:
            k = int(m.group(1))
            topics.append("\n@%s %s" % (ids[k], titles[k][1]))
        elif re.match(r"^ *[-+=|_][-+=|_ ]*$", line) or not topics[1:]:
            continue
        else:
            line = line.lstrip(" ")
            topics.append(cut("@" + line if line.startswith("@") else line))
    with open(out + "/topics.txt", "w", encoding="utf-8") as f:
        f.write("\n".join(topics) + "\n")


if __name__ == "__main__":
    main()
