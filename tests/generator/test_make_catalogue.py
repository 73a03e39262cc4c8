"""Runs tools/make_catalogue.py on the small lists in lists/ and checks the
catalogue it writes: layout, typing, the choice of cartridges and the
rules for Name and Longname."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPT = os.path.join(REPO, "tools", "make_catalogue.py")
LISTS = os.path.join(HERE, "lists")
SHARED_LISTS = os.path.join(REPO, "..", "shared", "data", "rom-lists")

try:
    import yaml
except ImportError:
    yaml = None

# Importing the generator must leave no cache behind in tools/.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(SCRIPT))
import make_catalogue  # noqa: E402

KEYS = make_catalogue.KEYS
EXTENSIONS = {"MSX1": ".ROM", "MSX2": ".ROM", "SG-1000": ".SG", "Mark III": ".SMS"}
WINDOWS_DEVICES = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{n}" for d in ("COM", "LPT") for n in range(1, 10)}


def generate(lists_dir, output):
    subprocess.run(
        [sys.executable, SCRIPT,
         "--msx1", os.path.join(lists_dir, "msx1_cart.xml"),
         "--msx2", os.path.join(lists_dir, "msx2_cart.xml"),
         "--sg1000", os.path.join(lists_dir, "sg1000.xml"),
         "--sms", os.path.join(lists_dir, "sms.xml"),
         "--output", output],
        check=True)
    with open(output, "rb") as f:
        return f.read()


ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t", "0": "\0", "/": "/"}


def unquote(text):
    """Decodes a double-quoted YAML scalar, refusing anything that is not
    one whole quoted scalar."""
    assert text.startswith('"') and text.endswith('"') and len(text) >= 2, text
    body, out, i = text[1:-1], [], 0
    while i < len(body):
        c = body[i]
        if c == '"':
            raise AssertionError(f"unescaped quote in {text}")
        if c != "\\":
            out.append(c)
            i += 1
            continue
        kind = body[i + 1]
        width = {"x": 2, "u": 4, "U": 8}.get(kind)
        if width:
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        else:
            out.append(ESCAPES[kind])
            i += 2
    return "".join(out)


def read_catalogue(text):
    """Reads the catalogue line by line, checking the layout on the way.
    Returns the comment texts, the folders as (longname, name) and the
    file entries as dicts of key to value (None for an empty value)."""
    lines = text.split("\n")
    assert text.startswith("\n\n\n---\n"), "three empty lines, then ---"
    assert text.endswith("\n...\n\n"), "... and an empty line at the end"
    i = 4
    comments, folders, entries = [], [], []
    end = len(lines) - 3
    assert lines[end] == "..."

    def value_of(line, indent, key):
        prefix = f"{indent}{key}: "
        assert line.startswith(prefix), f"expected {prefix!r}: {line!r}"
        raw = line[len(prefix):]
        return None if raw == "" else unquote(raw)

    while i < end:
        line = lines[i]
        if line == "" or line.startswith("#"):
            i += 1
        elif line == "- comment: >":
            assert not folders, "comment entries come first"
            i += 1
            body = []
            while i < end and (lines[i].startswith("    ") or lines[i] == ""):
                if lines[i] == "" and (i + 1 >= end or not lines[i + 1].startswith("    ")):
                    break
                assert lines[i] == "" or not lines[i][4:].startswith(" "), "text indented by four"
                body.append(lines[i][4:])
                i += 1
            comments.append("\n".join(body))
        elif line.startswith("- Folder longname: "):
            longname = value_of(line, "- ", "Folder longname")
            name = value_of(lines[i + 1], "  ", "Folder name")
            assert lines[i + 2] == "" and lines[i + 3] == "  Files:", "empty line, then Files: alone"
            folders.append((longname, name))
            i += 4
            while i < end and lines[i].startswith("  - "):
                entry, keys = {}, []
                first = True
                while lines[i] != "":
                    indent = "  - " if first else "    "
                    assert lines[i].startswith(indent), f"entry line out of place: {lines[i]!r}"
                    key = lines[i][len(indent):].split(":", 1)[0]
                    entry[key] = value_of(lines[i], indent, key)
                    keys.append(key)
                    first = False
                    i += 1
                expected = [k for k in KEYS if k != "Rom mapper" or k in entry]
                assert keys == expected, f"keys out of order in {entry.get('Longname')}: {keys}"
                entry["_folder"] = longname
                entries.append(entry)
                i += 1  # the empty line after each entry
        else:
            raise AssertionError(f"unexpected line {i + 1}: {line!r}")
    return comments, folders, entries


class FixtureCatalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.raw = generate(LISTS, os.path.join(cls.tmp.name, "first.yaml"))
        cls.text = cls.raw.decode("utf-8")
        cls.comments, cls.folders, cls.entries = read_catalogue(cls.text)
        cls.by_sha1 = {e["sha1"]: e for e in cls.entries}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def entry(self, longname):
        found = [e for e in self.entries if e["Longname"] == longname]
        self.assertEqual(len(found), 1, longname)
        return found[0]

    def test_rerun_is_byte_identical(self):
        again = generate(LISTS, os.path.join(self.tmp.name, "second.yaml"))
        self.assertEqual(self.raw, again)

    def test_comment_entries_give_title_and_counts(self):
        self.assertRegex(self.comments[0], r"^Shelvix built-in catalogue, data set \S+ of \d{4}-\d{2}-\d{2}")
        text = "\n".join(self.comments)
        self.assertIn("CC0", text)
        flat = " ".join(text.split())
        self.assertIn("27 file entries: MSX1 21, MSX2 2, SG-1000 1, Mark III 3.", flat)
        # The Master System's multi-chip cartridge is European, so not counted.
        self.assertIn("several chips with no single image to digest: 2 cartridges"
                      " (MSX1 2, MSX2 0, SG-1000 0, Mark III 0)", flat)
        self.assertIn("having no dump: 1 cartridge.", flat)

    def test_folders_grouped_by_machine_then_origin(self):
        self.assertEqual(self.folders, [
            ("~/MSX1 Cartridges/Japan", "~/MSX1/JP"),
            ("~/MSX1 Cartridges/Korea", "~/MSX1/KR"),
            ("~/MSX2 Cartridges/Japan", "~/MSX2/JP"),
            ("~/SG-1000 Cartridges/Taiwan", "~/SG1000/TW"),
            ("~/Mark III Cartridges/Japan", "~/MarkIII/JP"),
            ("~/Mark III Cartridges/Korea", "~/MarkIII/KR"),
        ])
        for entry in self.entries:
            self.assertTrue(entry["_folder"].startswith(f"~/{entry['Machine']} Cartridges/"))

    def test_choice_of_cartridges(self):
        sha1s = [e["sha1"] for e in self.entries]
        self.assertEqual(len(sha1s), len(set(sha1s)), "one entry per image")
        for sha1 in sha1s:
            self.assertRegex(sha1, r"^[0-9a-f]{40}$")
        cases = [
            ("100000000000000000000000000000000000000a", True, "upper-case digest in the list"),
            ("1000000000000000000000000000000000000006", True, "one chip mirrored by reload entries"),
            ("1000000000000000000000000000000000000016", False, "first of two chips"),
            ("1000000000000000000000000000000000000017", False, "second of two chips"),
            ("1000000000000000000000000000000000000018", False, "program chip beside an undumped one"),
            ("4000000000000000000000000000000000000002", True, "Master System, also Japanese and Korean"),
            ("4000000000000000000000000000000000000003", False, "Master System, western only"),
            ("4000000000000000000000000000000000000004", False, "western multi-chip prototype"),
        ]
        for sha1, wanted, why in cases:
            with self.subTest(why):
                self.assertEqual(sha1 in self.by_sha1, wanted)
        # The image on both the MSX1 and the Master System list stays once,
        # as the MSX1 cartridge.
        cyborg = self.by_sha1["1000000000000000000000000000000000000019"]
        self.assertEqual(cyborg["Machine"], "MSX1")
        self.assertIn("Mark III", cyborg["Remark"])

    def test_values_survive_quoting(self):
        cases = [
            ("1942 [JP] (ASCII).rom", "English title", "1942"),
            ("Yes [JP] (No).rom", "English title", "Yes"),
            ("Yes [JP] (No).rom", "Original title", "On"),
            ("Yes [JP] (No).rom", "Publisher", "No"),
            ("Yes [JP] (No).rom", "Release", "198?"),
            ("Null [KR].rom", "English title", "Null"),
            ("Null [KR].rom", "Original title", "~"),
            ("Null [KR].rom", "Publisher", None),
            ("Disc Station #25 Special 'Edition' [JP] (Compile).rom", "English title",
             'Disc Station #25: Special "Edition"'),
            ("Disc Station #25 Special 'Edition' [JP] (Compile).rom", "Rom mapper", "ASCII8"),
            ("Q-bert - A-B - C(D) [JP] (Konami).rom", "English title", "Q*bert / A\\B | C<D>"),
            ("Q-bert - A-B - C(D) [JP] (Konami).rom", "Publisher", "Konami?"),
            ("Märchen Veil I [JP] (System Sacom).rom", "Original title", "メルヘンヴェール"),
            ("Tab Title [JP] (Sega).sms", "English title", "Tab\tTitle"),
            ("Vampire Killer [EU-JP] [b] (Konami).rom", "Country", "Europe / Japan"),
            ("Puznic Puzzle Game [KR] (Zemina).sms", "Type", "32kB Rom"),
        ]
        for longname, key, value in cases:
            with self.subTest(longname=longname, key=key):
                self.assertEqual(self.entry(longname)[key], value)
        self.assertEqual(self.by_sha1["1000000000000000000000000000000000000015"]["Type"], "16385 bytes Rom")

    @unittest.skipUnless(yaml, "PyYAML is not installed")
    def test_every_value_loads_as_text_under_yaml_1_1(self):
        # PyYAML's SafeLoader types plain scalars by the YAML 1.1 rules.
        document = yaml.safe_load(self.text)
        loaded = [f for item in document if "Files" in item for f in item["Files"]]
        self.assertEqual(len(loaded), len(self.entries))
        for entry, mine in zip(loaded, self.entries):
            for key, value in entry.items():
                self.assertTrue(value is None or isinstance(value, str), (key, value))
                self.assertEqual(value, mine[key])
        for item in document:
            self.assertEqual(set(item) <= {"comment", "Folder longname", "Folder name", "Files"}, True)

    def test_short_names(self):
        seen = set()
        for entry in self.entries:
            name = entry["Name"]
            base, ext = os.path.splitext(name)
            self.assertRegex(base, r"^[A-Za-z0-9]{1,8}$", name)
            self.assertEqual(ext, EXTENSIONS[entry["Machine"]], name)
            self.assertNotIn(base.upper(), WINDOWS_DEVICES, name)
            self.assertNotIn(name.lower(), seen, f"{name} is taken when case is ignored")
            seen.add(name.lower())
        cases = [
            ("Pitfall! [JP] (Pony Canyon).rom", "Pitfall.ROM"),
            ("Pitfall! [JP] [a] (Pony Canyon).rom", "PitfallA.ROM"),
            ("Pitfall! [JP] [a2] (Pony Canyon).rom", "PitfallB.ROM"),
            # The alternative dump must not read like the sequel.
            ("Nemesis [EU-JP] [a] (Konami).rom", "NemesisA.ROM"),
            ("Nemesis 2 [EU-JP] (Konami).rom", "Nemesis2.ROM"),
            ("1942 [JP] (ASCII).rom", "1942.ROM"),
            ("1942 [TW] (Aaronix).sg", "1942.SG"),
            ("H.E.R.O [JP] (Pony Canyon).rom", "HERO.ROM"),
            ("Märchen Veil I [JP] (System Sacom).rom", "MarcVeiI.ROM"),
            ("Puznic Puzzle Game [KR] (Zemina).sms", "Puznic.SMS"),
        ]
        for longname, name in cases:
            with self.subTest(longname):
                self.assertEqual(self.entry(longname)["Name"], name)
        # "Color Ball" and "COLOR BALL" give bases that differ only in case.
        self.assertEqual(self.entry("Color Ball [JP] (Hudson Soft).rom")["Name"], "ColoBall.ROM")
        self.assertNotEqual(self.entry("COLOR BALL [KR] (Zemina).rom")["Name"].lower(), "coloball.rom")

    def test_long_names(self):
        seen = set()
        for entry in self.entries:
            name = entry["Longname"]
            with self.subTest(name):
                self.assertNotRegex(name, r'[\\/:*?"<>|\x00-\x1f\x7f]')
                self.assertEqual(name, name.strip())
                self.assertFalse(name.endswith("."))
                self.assertLessEqual(len(name), 120)
                self.assertTrue(name.endswith(EXTENSIONS[entry["Machine"]].lower()))
                self.assertNotIn(name, seen)
                seen.add(name)
        # Same title, region and publisher, and the list marks neither as
        # an alternative: the later one still gets a name of its own.
        twins = sorted(e["Longname"] for e in self.entries if e["English title"] == "Twin Bee")
        self.assertEqual(twins, ["Twin Bee [JP] (Konami).rom", "Twin Bee [JP] [a] (Konami).rom"])
        longest = self.by_sha1["1000000000000000000000000000000000000015"]["Longname"]
        self.assertTrue(longest.endswith(" [JP] (Some Very Long Publisher Name Corporation).rom"), longest)


class DescriptionParsing(unittest.TestCase):
    def test_titles_regions_and_variants(self):
        cases = [
            ("Pitfall! (Jpn)", "Pitfall!", ["JP"], []),
            ("Pitfall! (Jpn, Alt 2)", "Pitfall!", ["JP"], ["Alt 2"]),
            ("Nemesis (Euro) ~ Gradius (Jpn) (Alt)", "Nemesis", ["EU", "JP"], ["Alt"]),
            ("Metal Gear 2 - Solid Snake (Demo) (Jpn)", "Metal Gear 2 - Solid Snake", ["JP"], ["Demo"]),
            ("Arkanoid (Euro?, Alt)", "Arkanoid", ["EU"], ["Alt"]),
            ("Optics (Arab, Al Alamiah)", "Optics", ["AR"], ["Al Alamiah"]),
            ("Link World (Prototype?)", "Link World", [], ["Prototype?"]),
            ("Confused? (Euro)", "Confused?", ["EU"], []),
            ("Gun.Smoke", "Gun.Smoke", [], []),
            # Parentheses that describe the thing belong to the title.
            ("FS-FD1 (Floppy controller + 3.5\" DSDD floppy drive)",
             "FS-FD1 (Floppy controller + 3.5\" DSDD floppy drive)", [], []),
            ("World Soccer (Euro, Jpn, Kor) ~ Great Soccer (USA)", "World Soccer", ["EU", "JP", "KR", "US"], []),
        ]
        for description, title, codes, variants in cases:
            with self.subTest(description):
                got_title, regions, got_variants = make_catalogue.split_description(description)
                self.assertEqual((got_title, [r[1] for r in regions], got_variants), (title, codes, variants))


class CommittedCatalogue(unittest.TestCase):
    CATALOGUE = os.path.join(REPO, "data", "catalogue.yaml")

    def test_layout(self):
        with open(self.CATALOGUE, encoding="utf-8") as f:
            _, folders, entries = read_catalogue(f.read())
        self.assertTrue(folders)
        self.assertTrue(entries)

    @unittest.skipUnless(os.path.isdir(SHARED_LISTS), "the source lists are not next to the repository")
    def test_is_what_the_lists_give(self):
        with tempfile.TemporaryDirectory() as tmp:
            fresh = generate(SHARED_LISTS, os.path.join(tmp, "catalogue.yaml"))
        with open(self.CATALOGUE, "rb") as f:
            self.assertEqual(f.read(), fresh, "regenerate data/catalogue.yaml and commit it")


if __name__ == "__main__":
    unittest.main()
