#!/usr/bin/env python3
"""The tree's layers, read from the #include lines: what may build on what."""

import os
import re
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:core|ui)/([a-z_]+))/', re.M)

# Each core folder and the core folders it may include; the order is the
# build order, so no two folders can include each other.
CORE = {
    "base": set(),
    "store": {"base"},
    "look": {"base"},
    "session": {"base", "store", "look"},
    "sales": {"base", "store", "look", "session"},
    "loyalty": {"base", "store", "look", "session", "sales"},
    "docs": {"base", "store", "look", "session", "sales", "loyalty"},
}
# The kit is below every screen; screens never include the frame.
SCREENS = ["sale", "signin", "office", "manage", "preview"]


def includes(folder):
    """(file, included folder as 'core/x' or 'ui/x') for every source file under folder."""
    out = []
    for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as fh:
                text = fh.read()
            for m in INCLUDE.finditer(text):
                out.append((os.path.relpath(path, ROOT), m.group(1)))
    return out


def offending(folder, allowed):
    return sorted(f"{f} includes {inc}" for f, inc in includes(folder) if inc not in allowed and not inc == folder)


class Layers(unittest.TestCase):
    def test_each_core_folder_builds_only_on_those_below_it(self):
        for part, below in CORE.items():
            with self.subTest(part=part):
                self.assertEqual(offending(f"core/{part}", {f"core/{p}" for p in below}), [])

    def test_the_kit_includes_no_screen_and_not_the_frame(self):
        allowed = {f"core/{p}" for p in CORE}
        self.assertEqual(offending("ui/kit", allowed), [])

    def test_no_screen_includes_the_frame(self):
        for screen in SCREENS:
            with self.subTest(screen=screen):
                bad = [x for x in offending(f"ui/{screen}", set()) if x.endswith("includes ui/frame")]
                self.assertEqual(bad, [])

    def test_the_check_sees_an_include_of_the_frame(self):
        # The pattern must match the way the tree writes its includes.
        self.assertTrue(INCLUDE.search('#include "ui/frame/win.h"'))
        self.assertTrue(INCLUDE.search('  #  include "core/sales/cart.h"'))


if __name__ == "__main__":
    unittest.main()
