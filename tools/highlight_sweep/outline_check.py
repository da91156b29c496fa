#!/usr/bin/env python3
"""outline_check.py PDF TOPICS [PDF TOPICS ...]
outline_check.py --dirs DIR...   (each DIR holding page.pdf and topics.txt)

Compares a PDF's outline with the topics file embedded in it, as the plug-in
compares them: each topic's title, turned into the bookmark titles'
encoding, is looked up among the bookmarks at its place in the outline
(exactly, with the apostrophe and dash retries, then by the pattern in
which quotes and dashes match any character); the host reads bookmark
titles in PDFDocEncoding, a character it lacks as "?". It also tells
whether each bookmark's page prints its title on the first line at or
below the bookmark's place.

Prints one line per fault, tab-separated: the PDF, "TITLE" (a topic the
plug-in finds no bookmark for, or one another topic's title led to: topic
id, topic title, the bookmark found or "(none)"), "PAGE" (a bookmark whose
page does not print its title: title, page from 1, the line at its place)
or "PLACE" (one whose page prints its title, but not on the first line at
or below the bookmark's place), then a line per PDF: "SUMMARY pdf topics
bookmarks title-faults page-faults place-faults"
(place-faults counting the page faults too).
"""
import json
import re
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET

# PDFDocEncoding codes 0x18-0x1F and 0x80-0xA0 that differ from Latin-1.
PDFDOC_SPECIAL = {
    0x02D8: 0x18, 0x02C7: 0x19, 0x02C6: 0x1A, 0x02D9: 0x1B, 0x02DD: 0x1C, 0x02DB: 0x1D, 0x02DA: 0x1E,
    0x02DC: 0x1F, 0x2022: 0x80, 0x2020: 0x81, 0x2021: 0x82, 0x2026: 0x83, 0x2014: 0x84, 0x2013: 0x85,
    0x0192: 0x86, 0x2044: 0x87, 0x2039: 0x88, 0x203A: 0x89, 0x2212: 0x8A, 0x2030: 0x8B, 0x201E: 0x8C,
    0x201C: 0x8D, 0x201D: 0x8E, 0x2018: 0x8F, 0x2019: 0x90, 0x201A: 0x91, 0x2122: 0x92, 0xFB01: 0x93,
    0xFB02: 0x94, 0x0141: 0x95, 0x0152: 0x96, 0x0160: 0x97, 0x0178: 0x98, 0x017D: 0x99, 0x0131: 0x9A,
    0x0142: 0x9B, 0x0153: 0x9C, 0x0161: 0x9D, 0x017E: 0x9E, 0x20AC: 0xA0,
}


def host_title(title):
    """A bookmark title as the host gives it: PDFDocEncoding, '?' for what it lacks."""
    out = bytearray()
    for ch in title:
        c = ord(ch)
        if c in PDFDOC_SPECIAL:
            out.append(PDFDOC_SPECIAL[c])
        elif (c < 0x18 or 0x20 <= c < 0x7F or 0xA1 <= c <= 0xFF) and c != 0xAD:
            out.append(c)
        else:
            out.append(ord("?"))
    return bytes(out)


# tavik-embed stores these as their plain forms; the rest of Latin-1 as is.
EMBED_PLAIN = {"\u201c": '"', "\u201d": '"', "\u2018": "'", "\u2019": "'", "\u2010": "-", "\u2013": "-",
               "\u2014": "-", "\u2212": "-", "\u27e8": "<", "\u27e9": ">"}
# The code page 850 table of the plug-in, in Latin-1 terms: "-" as an em
# dash, characters without a counterpart as 0x80, three numbers moved.
TABLE = {ord("-"): 0x84, 0xC6: 0x80, 0xBD: 0x80, 0xBC: 0x80, 0xBE: 0x80, 0xA4: 0x80, 0xA6: 0x80,
         0xB4: 0x80, 0xA8: 0x80, 0xA0: 0x80, 0x7F: 0x80, 0xB8: 0xC6, 0xB3: 0xB2, 0xB2: 0xB3}


def book_title(title):
    """The topic's title as the book stores it (Latin-1 code points), or None."""
    text = "".join(EMBED_PLAIN.get(c, c) for c in title)
    return text if all(ord(c) <= 0xFF for c in text) else None


def translated(title):
    out, quotes, apos = bytearray(), 0, 0
    for ch in title:
        if ch == '"':
            quotes += 1
            out.append(0x8D if quotes % 2 else 0x8E)
        elif ch == "'":
            apos += 1
            out.append(0x8F if apos % 2 else 0x90)
        else:
            out.append(TABLE.get(ord(ch), ord(ch)))
    return out


def child_by_title(title, children):
    """The plug-in's exact look-up with its retries: the index or None."""
    t = translated(title)
    names = [host_title(c["title"]) for c in children]
    look = lambda: next((i for i, n in enumerate(names) if n == bytes(t)), None)
    a = title.count("'")
    if a % 2:
        if a == 1:
            t = bytearray(b if b != 0x8F else 0x90 for b in t)
        else:
            first = t.index(0x8F)
            j = t.find(0x90, first)
            if j >= 0:
                t[j] = 0x27
            for k in range(first, len(t)):
                if t[k] == 0x8F and k > first:
                    t[k] = 0x90
    found = look()
    if found is None and a == 1:
        t = bytearray(0x27 if b == 0x90 else b for b in t)
        found = look()
    if found is None:
        t = bytearray(0x2D if b == 0x84 else b for b in t)
        found = look()
    if found is None:
        t = bytearray(0x85 if b == 0x2D else b for b in t)
        found = look()
    return found


def best_fit(title, children):
    pattern = bytes(0x80 if c in "\"'-" else TABLE.get(ord(c), ord(c)) for c in title).strip(b" ")
    for i, c in enumerate(children):
        name = host_title(c["title"]).strip(b" ")
        if len(name) == len(pattern) and all(p == 0x80 or p == n for p, n in zip(pattern, name)):
            return i
    return None


def locate(topic_id, titles, outline, order=()):
    """The bookmark the plug-in finds for a topic id, or None. Sibling topics
    of one title take the bookmarks of that title in turn: the k-th topic of
    a title under one parent, in the book's order, the k-th bookmark."""
    parts = topic_id.split(".")
    level, node = outline, None
    for k in range(len(parts)):
        prefix = ".".join(parts[: k + 1])
        title = titles.get(prefix)
        if title is None:
            continue
        i = child_by_title(title, level)
        if i is None:
            i = best_fit(title, level)
        if i is None:
            return None
        parent = prefix.rpartition(".")[0]
        earlier = sum(1 for t in order[: order.index(prefix)] if t.rpartition(".")[0] == parent and titles.get(t) == title
                      and t.count(".") == prefix.count(".")) if prefix in order else 0
        name = level[i]["title"]
        for j in range(i + 1, len(level)):
            if earlier == 0:
                break
            if level[j]["title"] == name:
                i, earlier = j, earlier - 1
        node = level[i]
        level = node.get("kids", [])
    return node


def topics_of(path):
    titles, order = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^@([^@ \n]\S*) (.*)$", line.rstrip("\n"))
            if m:
                titles[m.group(1)] = book_title(m.group(2))
                order.append(m.group(1))
    return titles, order


# The stroked and dotless letters, which the recipe titles by their letter.
LETTERS = str.maketrans("\u0141\u0142\u0131\u0110\u0111\u0126\u0127\u0166\u0167", "LliDdHhTt")


def words(text):
    text = unicodedata.normalize("NFKD", text.translate(LETTERS))
    return "".join(c for c in text if c.isalnum() and not unicodedata.combining(c)).lower()


def fits(want, have):
    """Whether a line that prints HAVE shows the heading titled WANT (letters
    run together): the one begins with the other, the line leaving out at
    most one letter in five that the PDF's fonts lack (the Czech Ř)."""
    if want.startswith(have) or have.startswith(want):
        return True
    kept = 0
    for c in want:
        if kept < len(have) and have[kept] == c:
            kept += 1
    return kept * 5 >= len(want) * 4


def page_lines(pdf):
    """Per page (from 1): its height and its lines as (top, text), top down."""
    xml = subprocess.run(["pdftotext", "-bbox", pdf, "-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    xml = re.sub(r"<head>.*?</head>", "", xml, flags=re.S)
    pages = []
    for page in ET.fromstring(xml).iter("{http://www.w3.org/1999/xhtml}page"):
        rows = {}
        for w in page:
            top = round(float(w.get("yMax")))  # baseline-ish: words of one line share it
            rows.setdefault(top, []).append((float(w.get("xMin")), float(w.get("yMin")), w.text or ""))
        lines = sorted((min(y for _, y, _ in ws), " ".join(t for _, _, t in sorted(ws))) for ws in rows.values())
        pages.append((float(page.get("height")), lines))
    return pages


def check(pdf, topics):
    out = json.loads(subprocess.run(["qpdf", "--json", "--json-key=outlines", pdf], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL).stdout or b'{"outlines": []}')
    outline = out.get("outlines", [])
    flat = []
    walk = lambda items: [(flat.append(i), walk(i.get("kids", []))) for i in items]
    walk(outline)
    titles, order = topics_of(topics)
    title_faults = page_faults = place_faults = 0
    claimed = set()
    for tid in order:
        # A topic the plug-in finds no bookmark for, or one an earlier
        # topic's title already leads to.
        found = locate(tid, titles, outline, order) if titles[tid] is not None else None
        if found is None or id(found) in claimed:
            title_faults += 1
            print("TITLE\t%s\t%s\t%s\t%s" % (pdf, tid, titles[tid], found["title"] if found else "(none)"))
        else:
            claimed.add(id(found))
    pages = page_lines(pdf) if flat else []
    for b in flat:
        page, dest = b.get("destpageposfrom1"), b.get("dest")
        want = words(b["title"])
        if not want or re.fullmatch(r"Section [0-9.]+", b["title"]):
            continue
        line = ""
        if page and 0 < page <= len(pages) and isinstance(dest, list) and len(dest) >= 3:
            height, lines = pages[page - 1]
            top = dest[2] if dest[1] == "/FitH" else dest[3] if len(dest) > 3 else None
            if isinstance(top, (int, float)):
                below = [t for y, t in lines if y >= height - top - 1]
                line = below[0] if below else ""
        have = words(line)
        if not have or not fits(want, have):
            place_faults += 1
            printed = page and 0 < page <= len(pages) and want in words(" ".join(t for _, t in pages[page - 1][1]))
            page_faults += 0 if printed else 1
            print("%s\t%s\t%s\t%s\t%s" % ("PLACE" if printed else "PAGE", pdf, b["title"], page, line))
    print("SUMMARY\t%s\t%d\t%d\t%d\t%d\t%d" % (pdf, len(order), len(flat), title_faults, page_faults, place_faults))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--dirs"]:
        pairs = [(d + "/page.pdf", d + "/topics.txt") for d in args[1:]]
    elif args and len(args) % 2 == 0:
        pairs = list(zip(args[::2], args[1::2]))
    else:
        sys.exit(__doc__.strip().splitlines()[0])
    for pdf, topics in pairs:
        try:
            check(pdf, topics)
        except Exception as e:  # one unreadable PDF does not end the run
            print("ERROR\t%s\t%s" % (pdf, e))


if __name__ == "__main__":
    main()
