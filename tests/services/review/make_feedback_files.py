"""Writes the feedback files of the reader's tests into the given folder with Python's json
and zipfile, independent of the studio's own ZIP and JSON code."""
import io
import json
import struct
import sys
import zipfile
from pathlib import Path

LIMIT = 10_485_760
out = Path(sys.argv[1])


def feedback(name="Анна", count=1, **extra):
    data = {
        "format": "orvel-review-v2",
        "project_id": " p1 ",
        "package_id": " k1 ",
        "book": {"title": "Книга", "author": ""},
        "reviewer": {"name": name, "round": " сюжет "},
        "exported_at": "2026-12-18T10:00:00.000Z",
        "comments": [{"scene_id": 1, "quote": "", "anchor_start": -1, "anchor_end": -1,
                      "external_id": f"review-{i}", "comment": "Хорошо", "author": name}
                     for i in range(count)],
        "suggestions": [],
    }
    data.update(extra)
    return data


def text(value):
    return json.dumps(value, ensure_ascii=False, indent=2).encode("utf-8")


def padded(value, size):
    body = text(value)
    return body + b" " * (size - len(body))


def write(name, data):
    (out / name).write_bytes(data)


def zipped(name, members, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for member, data in members:
            archive.writestr(member, data)
    write(name, buffer.getvalue())
    return bytearray(buffer.getvalue())


def central_offset(data):
    return data.index(b"PK\x01\x02")


write("ORVEL-правки.json", text(feedback()))
write("bom.json", b"\xef\xbb\xbf" + text(feedback()))
write("exact.json", padded(feedback(), LIMIT))
write("over.json", padded(feedback(), LIMIT + 1))
write("bad-utf8.json", text(feedback()).replace("Хорошо".encode(), b"\xd0\xff\xd0"))
write("syntax.json", text(feedback())[:-3])
write("list.json", b"[]")
write("no-format.json", text({"comments": []}))
write("other-format.json", text({"format": "orvel-review-v3"}))
write("comments-object.json", text(feedback(comments={})))
write("suggestions-text.json", text(feedback(suggestions="нет")))
empty = {"scene_id": 1}
write("twice-10000.json", text(feedback(count=0) | {"comments": [empty] * 10_000, "suggestions": [empty] * 10_000}))
write("10001.json", text(feedback(count=0) | {"comments": [empty] * 10_001}))
write("non-objects.json", text(feedback(count=0) | {"comments": [1, "x", None, [], {"comment": "да"}, True]}))
write("reviewer-text.json", text(feedback(reviewer="  Анна Петровна ")))
write("reviewer-number.json", text(feedback(reviewer=7)))
write("v1.json", text({"format": "kastovir-review-v1", "project_id": "p1", "package_id": "k1",
                       "reviewer": {"name": "Анна"},
                       "comments": [{"comment": "старый"}], "suggestions": [{"quote": "a", "replacement": "b"}]}))

zipped("правки.zip", [("ORVEL-правки.json", text(feedback()))])
zipped("data-only.zip", [("data.json", text(feedback())), ("правки.txt", b"{}")])
zipped("upper.ZIP", [("readme.txt", b"x"), ("ORVEL-FEEDBACK.JSON", text(feedback()))])
zipped("two.zip", [("data.json", b"{}"), ("b-comments.json", text(feedback("Первый"))),
                   ("a-замечания.json", text(feedback("Второй")))])
zipped("member-exact.zip", [("feedback.json", padded(feedback(), LIMIT))])
zipped("member-over.zip", [("feedback.json", padded(feedback(), LIMIT + 1))])
write("not-a-zip.zip", b"PK\x03\x04 this is not an archive at all")
whole = zipped("truncated.zip", [("feedback.json", text(feedback()))])
write("truncated.zip", bytes(whole[: len(whole) // 2]))

# A stored member one of whose bytes changed after the check sum was written.
data = zipped("crc.zip", [("feedback.json", text(feedback()))], zipfile.ZIP_STORED)
name_len, extra_len = struct.unpack_from("<HH", data, 26)
data[30 + name_len + extra_len + 5] ^= 0x01
write("crc.zip", bytes(data))

# The encryption flag set on a plain member: readable bytes, but the member claims a password.
data = zipped("encrypted.zip", [("feedback.json", text(feedback()))], zipfile.ZIP_STORED)
data[6] |= 0x01
data[central_offset(data) + 8] |= 0x01
write("encrypted.zip", bytes(data))

# A member that inflates to more than its headers declare.
data = zipped("inflates-more.zip", [("feedback.json", text(feedback()))])
declared = len(text(feedback())) - 40
struct.pack_into("<I", data, 22, declared)
struct.pack_into("<I", data, central_offset(data) + 24, declared)
write("inflates-more.zip", bytes(data))
