#!/usr/bin/env python3
"""Writes the built-in catalogue (data/catalogue.yaml) from the public CC0
cartridge lists for MSX1, MSX2, SG-1000 and Mark III.

    python3 tools/make_catalogue.py [--msx1 F] [--msx2 F] [--sg1000 F]
                                    [--sms F] [--output F]

The output depends on nothing but the input lists and the constants below:
the same lists give a byte-identical file.
"""

import argparse
import hashlib
import os
import re
import sys
import unicodedata
import xml.etree.ElementTree as ET
from collections import Counter

# Raise the version whenever the output changes for the same input lists;
# the date is the day this version was made.
DATASET_VERSION = "1.0"
DATASET_DATE = "2026-12-15"

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LISTS_DIR = os.path.join(REPO, "..", "shared", "data", "rom-lists")

KEYS = (
    "English title", "Original title", "Longname", "sha1", "Name", "Genre",
    "Language", "Country", "Type", "Rom mapper", "Machine", "RAM", "VRAM",
    "Data saving", "Control", "Sound", "Player number", "Signature",
    "Publisher", "Developer", "Release", "Original Dump", "Remark",
)
# Written only when the list names a mapper.
OPTIONAL_KEYS = {"Rom mapper"}


class Machine:
    def __init__(self, name, folder_long, folder_short, name_ext, regions=None):
        self.name = name
        self.folder_long = folder_long
        self.folder_short = folder_short
        self.name_ext = name_ext          # of `Name`; `Longname` takes it lower-cased
        self.regions = regions            # origins taken from the list, None for all


MACHINES = {
    "msx1": Machine("MSX1", "MSX1 Cartridges", "MSX1", ".ROM"),
    "msx2": Machine("MSX2", "MSX2 Cartridges", "MSX2", ".ROM"),
    "sg1000": Machine("SG-1000", "SG-1000 Cartridges", "SG1000", ".SG"),
    # The Master System list also holds the western releases; only the
    # Japanese (Mark III) and Korean cartridges belong here.
    "sms": Machine("Mark III", "Mark III Cartridges", "MarkIII", ".SMS", {"Japan", "Korea"}),
}
MACHINE_ORDER = ("msx1", "msx2", "sg1000", "sms")

# Region words of the lists' descriptions: country, folder code, language.
REGIONS = {
    "jpn": ("Japan", "JP", "Japanese"),
    "japan": ("Japan", "JP", "Japanese"),
    "kor": ("Korea", "KR", "Korean"),
    "euro": ("Europe", "EU", "English"),
    "arab": ("Arab countries", "AR", "Arabic"),
    "spa": ("Spain", "ES", "Spanish"),
    "ned": ("Netherlands", "NL", "Dutch"),
    "bra": ("Brazil", "BR", "Portuguese"),
    "usa": ("USA", "US", "English"),
    "aus": ("Australia", "AU", "English"),
    "world": ("World", "WW", "English"),
    "tw": ("Taiwan", "TW", "Chinese"),
    "taiwan": ("Taiwan", "TW", "Chinese"),
    "hk": ("Hong Kong", "HK", "Chinese"),
}
ORIGIN_ORDER = ("Japan", "Korea", "Taiwan", "Hong Kong", "Europe", "Netherlands", "Spain",
                "Arab countries", "Brazil", "USA", "Australia", "World", "Unknown")
ORIGIN_CODES = {country: code for country, code, _ in REGIONS.values()}
ORIGIN_CODES["Unknown"] = "XX"

# Words in a description's parentheses that mark a variant rather than
# belong to the title.
VARIANT_WORD = re.compile(
    r"(alt( \d+)?|v ?\.? ?\d[\d.]*( alt)?|.*prototype.*|demo|hacked|hack|bad( \d+)?|older|"
    r"cracked|pirate|sample|mycard|omv)\??", re.IGNORECASE)

MAPPERS = {
    "ascii8": "ASCII8", "ascii8_sram": "ASCII8 with SRAM", "ascii16": "ASCII16",
    "ascii16_sram": "ASCII16 with SRAM", "konami": "Konami", "konami_scc": "KonamiSCC",
    "rtype": "R-Type", "gamemaster2": "Game Master 2", "cross_blaim": "Cross Blaim",
    "korean_80in1": "Korean 80-in-1", "korean_90in1": "Korean 90-in-1",
    "korean_126in1": "Korean 126-in-1", "majutsushi": "Majutsushi",
    "superloderunner": "Super Lode Runner", "msxwrite": "MSX-Write",
    "codemasters": "Codemasters", "korean": "Korean", "korean_nb": "Korean (no bank switching)",
    "zemina": "Zemina", "hicom": "HiCom", "4pak": "4 PAK All Action", "janggun": "Janggun",
    "nemesis": "Nemesis", "seojin": "Seojin", "dahjee_typea": "Dahjee type A",
    "dahjee_typeb": "Dahjee type B", "othello": "Othello Multivision",
    "terebi": "Terebi Oekaki", "cardcatcher": "Card Catcher", "castle": "The Castle",
    "level3": "SC-3000 BASIC Level III",
}

MAX_LONGNAME = 120
WINDOWS_DEVICES = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{n}" for d in ("COM", "LPT") for n in range(1, 10)}
ROMAN = {"II": "2", "III": "3", "IV": "4", "VI": "6", "VII": "7", "VIII": "8", "IX": "9"}
MINOR_WORDS = {"the", "a", "an", "of", "no", "to", "and", "de", "el", "la", "in", "on"}


class Cartridge:
    """One file entry in the making."""

    def __init__(self, machine, software):
        self.machine = machine
        self.software = software
        self.values = {}
        self.origin = "Unknown"
        self.marks = []
        self.title = ""


# ---------------------------------------------------------------------------
# Reading the lists


def image_roms(software):
    """The <rom> elements that hold data of their own; a `reload` element
    only mirrors the one before it in the address space."""
    return [rom for rom in software.iter("rom")
            if rom.get("loadflag") not in ("reload", "continue", "fill", "ignore")]


def rom_size(rom):
    return int(rom.get("size"), 0)


def split_description(description):
    """Splits "Title (Euro) ~ Other title (Jpn) (Alt)" into its first
    title, its region words in order, and its variant words in order."""
    title = None
    regions, variants = [], []
    for segment in description.split(" ~ "):
        text = segment.strip()
        groups = []
        while True:
            match = re.search(r"\s*\(([^()]*)\)$", text)
            if not match:
                break
            words = [w.strip() for w in match.group(1).split(",") if w.strip()]
            is_tag = any(w.rstrip("?").lower() in REGIONS for w in words) or (
                words and all(VARIANT_WORD.fullmatch(w) for w in words))
            if not is_tag:
                break
            groups.insert(0, words)
            text = text[:match.start()]
        if title is None:
            title = text.strip()
        for words in groups:
            for word in words:
                region = REGIONS.get(word.rstrip("?").lower())
                if region:
                    if region not in regions:
                        regions.append(region)
                elif word not in variants:
                    variants.append(word)
    return title, regions, variants


def variant_mark(word):
    """The Longname mark of one variant word: "Alt 2" gives "a2"."""
    unsure = word.endswith("?")
    word = word.rstrip("?").strip()
    lower = word.lower()
    match = re.fullmatch(r"alt(?: (\d+))?", lower)
    if match:
        mark = "a" + (match.group(1) or "")
    elif re.fullmatch(r"bad(?: (\d+))?", lower):
        mark = "b" + lower[4:]
    elif lower in ("hacked", "hack"):
        mark = "hack"
    else:
        mark = word
    return mark + " unverified" if unsure else mark


def info(software, name):
    for element in software.findall("info"):
        if element.get("name") == name:
            return element.get("value", "")
    return ""


def feature(software, name):
    for element in software.iter("feature"):
        if element.get("name") == name:
            return element.get("value", "")
    return ""


def size_text(size):
    if size % 1024 == 0:
        return f"{size // 1024}kB Rom"
    return f"{size} bytes Rom"


def read_list(key, path, stats):
    machine = MACHINES[key]
    root = ET.parse(path).getroot()
    cartridges = []
    for software in root.findall("software"):
        description = software.findtext("description", "").strip()
        title, regions, variants = split_description(description)
        countries = [country for country, _, _ in regions]
        if machine.regions is not None and not machine.regions.intersection(countries):
            continue
        roms = image_roms(software)
        if len(roms) > 1:
            stats["multi"][machine.name] += 1
            continue
        if not roms or not roms[0].get("sha1") or roms[0].get("status") == "nodump":
            stats["undumped"][machine.name] += 1
            continue
        rom = roms[0]

        cart = Cartridge(machine, software)
        cart.title = title
        if "Japan" in countries:
            cart.origin = "Japan"
        elif countries:
            cart.origin = countries[0]
        if machine.regions is not None:
            cart.origin = "Japan" if "Japan" in countries else "Korea"
        codes = [code for _, code, _ in regions]
        if codes:
            cart.marks.append("-".join(codes))
        # Some lists put the publisher among the variant words to tell two
        # editions apart; the Longname shows it in parentheses anyway.
        publisher_word = (software.findtext("publisher") or "").strip().rstrip("?").lower()
        cart.marks += [variant_mark(w) for w in variants if w.rstrip("?").lower() != publisher_word]
        if rom.get("status") == "baddump" and not any(re.fullmatch(r"b\d*", m) for m in cart.marks):
            cart.marks.append("b")

        publisher = (software.findtext("publisher") or "").strip()
        if publisher == "<unknown>":
            publisher = ""
        publisher = publisher.strip("<>")
        if publisher == "pirate":
            publisher = "Pirate"
        cart.publisher = publisher

        remarks = []
        if rom.get("status") == "baddump":
            remarks.append("Known bad dump.")
        usage = info(software, "usage")
        # Notes about one emulator's drivers mean nothing to a collector.
        if usage and "driver" not in usage:
            remarks.append(usage.rstrip(".") + ".")
        serial = info(software, "serial")
        if serial:
            remarks.append(f"Serial {serial}.")

        languages = []
        for _, _, language in regions:
            if language not in languages:
                languages.append(language)
        v = cart.values
        v["English title"] = title
        v["Original title"] = info(software, "alt_title")
        v["sha1"] = rom.get("sha1").lower()
        v["Language"] = " / ".join(languages)
        v["Country"] = " / ".join(countries)
        v["Type"] = size_text(rom_size(rom))
        slot = feature(software, "slot")
        if slot:
            v["Rom mapper"] = MAPPERS.get(slot, slot)
        v["Machine"] = machine.name
        v["Publisher"] = publisher
        v["Release"] = (software.findtext("year") or "").strip()
        v["Remark"] = " ".join(remarks)
        cart.description = description
        cartridges.append(cart)
    return cartridges


# ---------------------------------------------------------------------------
# File names


def fold_to_ascii(text):
    decomposed = unicodedata.normalize("NFKD", text)
    return "".join(c for c in decomposed if ord(c) < 128)


def clean_for_file_name(text):
    """Makes text safe inside a file name on Windows and POSIX."""
    text = text.replace(" - ", " ").replace(": ", " ")
    text = re.sub(r"[\\/|]", "-", text)
    text = text.replace("*", "-").replace('"', "'").replace("<", "(").replace(">", ")")
    text = text.replace(":", "-").replace("?", "")
    text = "".join(" " if unicodedata.category(c)[0] == "C" else c for c in text)
    text = re.sub(r"\s+", " ", text)
    return text.strip().rstrip(".").strip()


def long_name(cart, alt=0):
    ext = cart.machine.name_ext.lower()
    marks = list(cart.marks)
    if alt:
        marks.append("a" if alt == 1 else f"a{alt}")
    tail = "".join(f" [{clean_for_file_name(m)}]" for m in marks)
    publisher = clean_for_file_name(cart.publisher)
    if publisher:
        tail += f" ({publisher})"
    tail += ext
    title = clean_for_file_name(cart.title) or cart.software.get("name")
    room = MAX_LONGNAME - len(tail)
    if len(title) > room:
        cut = title[:room + 1].rfind(" ")
        title = title[:cut if cut > room // 2 else room].rstrip(" .")
    return title + tail


def main_title(title):
    """The title without its subtitle: "Pitfall II - Lost Caverns" gives
    "Pitfall II"."""
    title = re.split(r" - |: | / | ~ ", title, maxsplit=1)[0]
    return re.sub(r"\s*\([^()]*\)", "", title) or title


def short_base(cart):
    """A readable base of at most 8 letters and digits from the title."""
    text = fold_to_ascii(main_title(cart.title)).replace("'", "")
    text = re.sub(r"(?<=[A-Za-z])\.(?=[A-Za-z]\.)", "", text)
    words = re.findall(r"[A-Za-z0-9]+", text)
    words = [ROMAN.get(w, w) for w in words]
    if len(words) > 1 and words[0].lower() == "the":
        words = words[1:]
    words = [w[0].upper() + w[1:] for w in words]
    if not words:
        return re.sub(r"[^A-Za-z0-9]", "", cart.software.get("name"))[:8] or "Rom"
    if len("".join(words)) <= 8:
        return "".join(words)
    if len(words) > 1:
        words = [words[0]] + [w for w in words[1:] if w.lower() not in MINOR_WORDS]

    def minimum(word):
        return len(word) if word.isdigit() else 1

    # Keep the numbers, which tell sequels apart, and drop the last words
    # until each remaining word has room for at least its initial.
    while len(words) > 1 and sum(map(minimum, words)) > 8:
        drop = max(i for i in range(1, len(words)) if not words[i].isdigit() or i == len(words) - 1)
        if words[drop].isdigit() and any(not w.isdigit() for w in words[1:drop]):
            drop = max(i for i in range(1, drop) if not words[i].isdigit())
        del words[drop]
    taken = [minimum(w) for w in words]
    if sum(taken) > 8:
        return words[0][:8]
    # Share the remaining room out one letter at a time, first word first.
    while sum(taken) < 8:
        grown = False
        for i, word in enumerate(words):
            if sum(taken) < 8 and taken[i] < len(word):
                taken[i] += 1
                grown = True
        if not grown:
            break
    return "".join(w[:n] for w, n in zip(words, taken))


def short_name_candidates(base):
    """The base, then variants ending in a letter (A to Z), then in a
    number. A trailing number stays whole, so that the second dump of
    "Nemesis2" becomes "Nemesi2A", not a name that reads like another
    sequel."""
    yield base
    match = re.fullmatch(r"(.*?)(\d*)", base)
    stem, digits = match.group(1), match.group(2)
    for letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        yield stem[:8 - len(digits) - 1] + digits + letter
    number = 1
    while True:
        suffix = str(number)
        yield base[:8 - len(suffix)] + suffix
        number += 1


def unique_short_name(base, ext, used):
    for candidate in short_name_candidates(base):
        if candidate.upper() not in WINDOWS_DEVICES and (candidate + ext).lower() not in used:
            used.add((candidate + ext).lower())
            return candidate + ext


def assign_names(cartridges):
    used_long = set()
    for cart in cartridges:
        alt = 0
        name = long_name(cart)
        while name.lower() in used_long:
            alt += 1
            name = long_name(cart, alt)
        used_long.add(name.lower())
        cart.values["Longname"] = name
    used_short = set()
    for cart in cartridges:
        cart.values["Name"] = unique_short_name(short_base(cart), cart.machine.name_ext, used_short)


# ---------------------------------------------------------------------------
# Writing YAML


def _printable(c):
    code = ord(c)
    return (0x20 <= code <= 0x7E or 0xA0 <= code <= 0xD7FF or 0xE000 <= code <= 0xFFFD
            or code >= 0x10000) and code != 0xFEFF


def quoted(text):
    """A double-quoted YAML scalar: it loads as text whatever the words."""
    out = []
    for c in text:
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif _printable(c):
            out.append(c)
        elif ord(c) <= 0xFF:
            out.append(f"\\x{ord(c):02x}")
        elif ord(c) <= 0xFFFF:
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(f"\\U{ord(c):08x}")
    return '"' + "".join(out) + '"'


def value_line(indent, key, value):
    if value == "":
        return f"{indent}{key}: \n"
    return f"{indent}{key}: {quoted(value)}\n"


def wrap(text, width=76):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    if line:
        lines.append(line)
    return lines


def comment_entry(paragraphs):
    """A folded block scalar; paragraphs become lines of their own once
    folded."""
    out = ["- comment: >\n"]
    for i, paragraph in enumerate(paragraphs):
        if i:
            out.append("\n")
        out += [f"    {line}\n" for line in wrap(paragraph)]
    out.append("\n")
    return "".join(out)


def banner(title, char="="):
    rule = "# " + char * 74 + "\n"
    return f"{rule}# {title}\n{rule}\n"


def sources_digest(paths):
    digest = hashlib.sha1()
    for path in paths:
        with open(path, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:12]


def cartridge_count(count):
    return f"{count} cartridge" if count == 1 else f"{count} cartridges"


def render(groups, stats, digest, list_names):
    count_by_machine = Counter(c.machine.name for carts in groups.values() for c in carts)
    total = sum(count_by_machine.values())
    out = ["\n\n\n---\n"]
    out.append(banner("About this catalogue"))
    out.append(comment_entry([
        f"Shelvix built-in catalogue, data set {DATASET_VERSION} of {DATASET_DATE}"
        f" (source lists {digest})."]))
    out.append(comment_entry([
        "Each file entry names one cartridge image by the SHA-1 of its whole content.",
        "Name is a short name: at most eight letters and digits taken from the title,"
        " then .ROM for MSX, .SG for SG-1000 or .SMS for Mark III. Where two titles"
        " would give the same short name, the later one ends in a letter instead.",
        "Longname is the title, then marks in square brackets, then the publisher in"
        " parentheses and a lower-case extension. The first mark gives the regions of"
        " release ([JP] Japan, [KR] Korea, [EU] Europe, [AR] Arab countries, [TW]"
        " Taiwan, [ES] Spain, [NL] Netherlands, [BR] Brazil, [US] USA; several are"
        " joined by a dash, as in [EU-JP]). Further marks: [a], [a2] and so on for"
        " alternative dumps, [b] for a known bad dump, [v1.1] and the like for"
        " versions, and words such as [Prototype] or [hack]; 'unverified' after a"
        " mark means the source list is not sure of it.",
        "The folders group the images by machine and by origin, the first region of"
        " release, Japan whenever it is one of them.",
    ]))
    out.append(comment_entry([
        "Sources: the cartridge software lists " + ", ".join(list_names) + ", released"
        " under the CC0 1.0 Universal public domain dedication. The titles, years,"
        " publishers, mappers and digests are theirs.",
        "Many thanks to the people who dumped these cartridges and who collected,"
        " checked and published their descriptions and digests.",
    ]))
    per_machine = ", ".join(
        f"{MACHINES[k].name} {count_by_machine[MACHINES[k].name]}" for k in MACHINE_ORDER)
    left_out = ", ".join(f"{MACHINES[k].name} {stats['multi'][MACHINES[k].name]}" for k in MACHINE_ORDER)
    out.append(comment_entry([
        f"{total} file entries: {per_machine}.",
        f"Left out, being made of several chips with no single image to digest:"
        f" {cartridge_count(sum(stats['multi'].values()))} ({left_out}).",
        f"Left out, having no dump: {cartridge_count(sum(stats['undumped'].values()))}."
        f" Left out as copies of an image listed earlier: {cartridge_count(stats['copies'])}.",
    ]))

    machine = None
    for (machine_key, origin), carts in groups.items():
        m = MACHINES[machine_key]
        if machine != machine_key:
            machine = machine_key
            out.append(banner(f"{m.name} cartridges"))
        out.append(banner(f"{m.name}: {origin}", "-"))
        out.append(f"- Folder longname: {quoted(f'~/{m.folder_long}/{origin}')}\n")
        out.append(f"  Folder name: {quoted(f'~/{m.folder_short}/{ORIGIN_CODES[origin]}')}\n")
        out.append("\n  Files:\n")
        for cart in carts:
            first = True
            for key in KEYS:
                if key in OPTIONAL_KEYS and key not in cart.values:
                    continue
                indent = "  - " if first else "    "
                out.append(value_line(indent, key, cart.values.get(key, "")))
                first = False
            out.append("\n")
    out.append("...\n\n")
    return "".join(out)


def build(paths):
    """The catalogue text from the list files, keyed like MACHINES."""
    stats = {"multi": Counter(), "undumped": Counter(), "copies": 0}
    cartridges = []
    for key in MACHINE_ORDER:
        cartridges += read_list(key, paths[key], stats)

    # The same image sometimes appears twice (a Korean cartridge sold for
    # MSX and Mark III alike, a game on card and on cartridge): one entry
    # per digest, the first, so that every digest names one file.
    kept, by_sha1 = [], {}
    for cart in cartridges:
        first = by_sha1.get(cart.values["sha1"])
        if first:
            stats["copies"] += 1
            note = f"Same image as {cart.description} for {cart.machine.name}."
            first.values["Remark"] = (first.values["Remark"] + " " + note).strip()
            continue
        by_sha1[cart.values["sha1"]] = cart
        kept.append(cart)

    def sort_key(cart):
        return (MACHINE_ORDER.index(next(k for k, m in MACHINES.items() if m is cart.machine)),
                ORIGIN_ORDER.index(cart.origin), cart.title.casefold(), cart.title,
                len(cart.marks), cart.marks, cart.publisher, cart.values["sha1"])

    kept.sort(key=sort_key)
    assign_names(kept)
    groups = {}
    for cart in kept:
        key = next(k for k, m in MACHINES.items() if m is cart.machine)
        groups.setdefault((key, cart.origin), []).append(cart)
    digest = sources_digest(paths[k] for k in MACHINE_ORDER)
    list_names = [os.path.basename(paths[k]) for k in MACHINE_ORDER]
    return render(groups, stats, digest, list_names)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--msx1", default=os.path.join(LISTS_DIR, "msx1_cart.xml"))
    parser.add_argument("--msx2", default=os.path.join(LISTS_DIR, "msx2_cart.xml"))
    parser.add_argument("--sg1000", default=os.path.join(LISTS_DIR, "sg1000.xml"))
    parser.add_argument("--sms", default=os.path.join(LISTS_DIR, "sms.xml"))
    parser.add_argument("--output", default=os.path.join(REPO, "data", "catalogue.yaml"))
    options = parser.parse_args(argv)
    text = build({"msx1": options.msx1, "msx2": options.msx2,
                  "sg1000": options.sg1000, "sms": options.sms})
    with open(options.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
