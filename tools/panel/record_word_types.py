#!/usr/bin/env python3
"""Writes record_word_types.h: the type of every word of switcher_state, read
from the record's declaration (state/switcher_state.h), so that the panel
tool writes each value in its word's type. Run from this folder:
    python3 record_word_types.py > record_word_types.h
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, "..", "..", "state", "switcher_state.h")


def word_types(text):
    text = re.sub(r"//[^\n]*", "", text)
    consts = {n: int(v) for n, v in re.findall(r"constexpr\s+[\w:]+\s+(\w+)\s*=\s*(\d+)\s*;", text)}
    structs = {}
    for m in re.finditer(r"struct\s+(\w+)\s*\{(.*?)\};", text, re.S):
        members = []
        for decl in m.group(2).split(";"):
            decl = decl.strip()
            if not decl:
                continue
            d = re.fullmatch(r"(?:::)?(\w+)\s+(\w+)((?:\s*\[\s*\w+\s*\])*)", decl)
            if d is None:
                sys.exit("cannot read member of %s: %r" % (m.group(1), decl))
            count = 1
            for dim in re.findall(r"\[\s*(\w+)\s*\]", d.group(3)):
                count *= int(dim) if dim.isdigit() else consts[dim]
            members.append((d.group(1), count))
        structs[m.group(1)] = members

    def flat(name):
        if name == "float":
            return "f"
        if name == "int32_t":
            return "i"
        if name not in structs:
            sys.exit("unknown member type: " + name)
        return "".join(flat(t) * n for t, n in structs[name])

    return flat("switcher_state")


def main():
    with open(HEADER) as f:
        types = word_types(f.read())
    if len(types) != 2472:
        sys.exit("switcher_state reads as %d words, not 2472" % len(types))
    out = [
        "// Written by record_word_types.py from state/switcher_state.h; do not edit.",
        "// clang-format off",
        "#pragma once",
        "",
        "// One letter per word of switcher_state: 'f' a float word, 'i' an int word.",
        "inline constexpr char record_word_types[] =",
    ]
    for first in range(0, len(types), 64):
        out.append('    "%s"  // %d..' % (types[first:first + 64], first))
    out[-1] = out[-1].replace('"  //', '";  //', 1)
    sys.stdout.write("\n".join(out) + "\n")


main()
