# The reference matcher for the word diff: Python's own difflib over the same word lists.
# Reads a JSON list of [old words, new words] pairs; writes, per pair, the opcodes of the
# plain matcher and the line-by-line listing without its hint lines.
import difflib
import json
import sys

cases = json.load(sys.stdin)
out = []
for old, new in cases:
    ops = difflib.SequenceMatcher(None, old, new, autojunk=False).get_opcodes()
    listing = [line for line in difflib.Differ().compare(old, new) if not line.startswith("? ")]
    out.append({"ops": [list(op) for op in ops], "listing": listing})
json.dump(out, sys.stdout, ensure_ascii=False)
