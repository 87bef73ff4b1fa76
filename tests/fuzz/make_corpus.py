#!/usr/bin/python3
"""Writes the small hand-made files of tests/fuzz/corpus/: the seeds of each reader and the
crafted inputs that once hung or crashed one. Run it from anywhere; it rewrites only the files
it names. The large crafted inputs are made by the corpus replay at run time."""

import hashlib
import json
import os
import sqlite3
import struct
import tempfile
import zipfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def path_of(reader, name):
    folder = os.path.join(ROOT, reader)
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def write(reader, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path_of(reader, name), "wb") as out:
        out.write(data)


def zip_bytes(members, method=zipfile.ZIP_DEFLATED):
    """members: (name, bytes[, method]) in order."""
    with tempfile.TemporaryFile() as handle:
        with zipfile.ZipFile(handle, "w", method) as z:
            for member in members:
                name, data = member[0], member[1]
                info = zipfile.ZipInfo(name, date_time=(2025, 3, 1, 12, 0, 0))
                info.compress_type = member[2] if len(member) > 2 else method
                z.writestr(info, data)
        handle.seek(0)
        return handle.read()


def cut_stream(data, marker, keep):
    """Keeps the headers and `keep` bytes of the member's stream, zeroing the rest of it."""
    start = data.index(marker)
    directory = data.index(b"PK\x01\x02")
    return data[: start + keep] + b"\0" * (directory - start - keep) + data[directory:]


def deep(opener, closer, depth, inner=""):
    return opener * depth + inner + closer * depth


DOCX_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
              'content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/'
              'document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.'
              'main+xml"/></Types>')
DOCX_BODY = ('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/'
             'wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Глава 1</w:t></w:r></w:p><w:p><w:r><w:t>Иван '
             'пришёл в деревню на рассвете.</w:t></w:r></w:p></w:body></w:document>')
EPUB_CONTAINER = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:'
                  'container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-'
                  'package+xml"/></rootfiles></container>')
EPUB_OPF = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc='
            '"http://purl.org/dc/elements/1.1/"><dc:title>Ветер</dc:title></metadata><manifest><item id="c1" '
            'href="c1.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c1"/></spine>'
            '</package>')
EPUB_CHAPTER = ('<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>Глава</title></head>'
                '<body><h1>Глава 1</h1><p>Иван пришёл в деревню.</p></body></html>')


def docx(document=DOCX_BODY, method=zipfile.ZIP_DEFLATED):
    return zip_bytes([("[Content_Types].xml", DOCX_TYPES), ("word/document.xml", document, method)])


def epub(chapter_method=zipfile.ZIP_DEFLATED):
    return zip_bytes([("mimetype", "application/epub+zip", zipfile.ZIP_STORED),
                      ("META-INF/container.xml", EPUB_CONTAINER), ("OEBPS/content.opf", EPUB_OPF),
                      ("OEBPS/c1.xhtml", EPUB_CHAPTER, chapter_method)])


def sqlite_book():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "book.db")
        con = sqlite3.connect(path)
        con.execute("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)")
        con.execute("INSERT INTO meta VALUES ('title', 'Ветер')")
        con.commit()
        con.close()
        with open(path, "rb") as handle:
            return handle.read()


def transfer(manifest_text, book, method=zipfile.ZIP_DEFLATED):
    return zip_bytes([("manifest.json", manifest_text, method), ("book.db", book, zipfile.ZIP_STORED)])


def main():
    # ZIP archives, read and tested whole.
    write("zip", "stored-and-deflated.zip", zip_bytes([("mimetype", "application/epub+zip", zipfile.ZIP_STORED),
                                                       ("Пакет/ПРОЧТИ_МЕНЯ.txt", "Привет " * 40)]))
    bz = zip_bytes([("a.txt", "ok"), ("word/document.xml", "x" * 4000, zipfile.ZIP_BZIP2)])
    write("zip", "bzip2-cut.zip", cut_stream(bz, b"BZh", 40))
    write("zip", "lzma.zip", zip_bytes([("a.txt", "y" * 100, zipfile.ZIP_LZMA)]))
    write("zip", "unsafe-path.zip", zip_bytes([("../evil.txt", "x")]))
    good = zip_bytes([("a.txt", "second member text")], zipfile.ZIP_STORED)
    write("zip", "crc-damaged.zip", good.replace(b"second", b"Second", 1))
    write("zip", "truncated.zip", good[: len(good) // 2])
    write("zip", "not-a-zip.zip", b"PK not really an archive")

    # Manuscripts, through the importer's public door.
    write("import", "small.docx", docx())
    write("import", "bzip2-cut.docx", cut_stream(docx(method=zipfile.ZIP_BZIP2), b"BZh", 40))
    write("import", "small.epub", epub())
    write("import", "bzip2-cut.epub", cut_stream(epub(zipfile.ZIP_BZIP2), b"BZh", 40))
    write("import", "small.fb2", '<?xml version="1.0" encoding="UTF-8"?><FictionBook xmlns="http://www.gribuser.ru/'
          'xml/fictionbook/2.0"><description><title-info><book-title>Ветер</book-title></title-info></description>'
          '<body><section><title><p>Глава 1</p></title><p>Иван пришёл.</p></section></body></FictionBook>')
    write("import", "small.md", "# Ветер\n\n## Глава 1\n\nИван пришёл в деревню.\n")
    write("import", "small.txt", "Глава 1\n\nИван пришёл в деревню на рассвете.\n")

    # Transfer packages.
    book = sqlite_book()
    manifest = {"format": "tamberlowick-package-v2", "title": "Ветер", "created_at": "2025-03-01 12:00:00",
                "encrypted": False, "book_file": "book.db", "sha256": hashlib.sha256(book).hexdigest(), "files": {}}
    write("transfer", "small.zip", transfer(json.dumps(manifest, ensure_ascii=False, indent=2), book))
    write("transfer", "manifest-deep.zip", transfer('{"files": ' + deep("[", "]", 2000) + "}", book))
    write("transfer", "manifest-number-1e400.zip", transfer('{"format": 1e400}', book))
    write("transfer", "manifest-bzip2.zip", transfer(json.dumps(manifest), book, zipfile.ZIP_BZIP2))

    # Settings files.
    write("settings", "ordinary.json", '{"theme": "paper", "accent_color": "#3366aa", "recent_projects": []}')
    write("settings", "null-sections.json", '{"editor_style": null, "privacy": null, "ai": {"context": null}}')
    write("settings", "deep-2000.json", deep("[", "]", 2000))
    write("settings", "broken.json", '{"theme": "light", "ai": {')
    write("settings", "number-1e400.json", '{"autosave_sec": 1e400}')

    # Series files.
    write("series", "small.json", json.dumps({"version": 2, "name": "Сага", "books": [{"path": "Книга 1"}],
                                              "reference": {"characters": [{"name": "Анна", "card": "Героиня"},
                                                                           {"name": "анна", "card": "Вторая"}]}},
                                             ensure_ascii=False))
    write("series", "number-1e400.json", '{"name": "Сага", "notes": 1e400}')
    write("series", "deep-2000.json", '{"books": ' + deep("[", "]", 2000) + "}")
    write("series", "not-an-object.json", "[1, 2]")

    # Portable project files.
    project = {"format": "orvel-portable-v1", "version": 1, "chapters": [
        {"id": "c1", "title": "Глава 1", "scenes": [{"id": "s1", "title": "Утро", "text": "Иван пришёл."}]}]}
    write("portable", "small.orvel.json", json.dumps(project, ensure_ascii=False))
    write("portable", "deep-2000.orvel.json", json.dumps(project, ensure_ascii=False)[:-1] + ', "x": '
          + deep("{\"a\": ", "}", 2000, "1") + "}")
    write("portable", "number-1e400.orvel.json", '{"format": "orvel-portable-v1", "revision": 1e400}')
    write("portable", "wrong-kinds.orvel.json", json.dumps({"format": "orvel-mobile-v1", "book": [], "revision": "x",
                                                            "chapters": [{"id": "c1", "title": {}, "scenes": [
                                                                {"id": "s1", "title": [], "text": 7}]}]}))

    # Feedback files of the review page.
    feedback = {"format": "orvel-review-v2", "project_id": "p", "package_id": "k", "reviewer": {"name": "Ред"},
                "comments": [{"scene_id": 1, "quote": "Иван", "comment": "Кто он?"}], "suggestions": []}
    write("feedback", "small.json", json.dumps(feedback, ensure_ascii=False))
    write("feedback", "deep-2000.json", '{"format": "orvel-review-v2", "comments": ' + deep("[", "]", 2000) + "}")
    write("feedback", "feedback-bzip2.zip", zip_bytes([("feedback.json", json.dumps(feedback), zipfile.ZIP_BZIP2)]))
    write("feedback", "not-utf8.json", b'{"format": "orvel-review-v2", "x": "\xc3\x28"}')
    write("feedback", "number-1e400.json", '{"format": "orvel-review-v2", "comments": [{"scene_id": 1e400}]}')

    # Sales reports.
    write("sales", "small.csv", "Дата продажи;Книга;Количество;Выручка\r\n01.03.2024;Ветер;2;300,00\r\n")
    write("sales", "unclosed-quote.csv", 'Дата;Книга;Количество\r\n01.03.2024;"Ветер;2\r\n')
    write("sales", "cp1251.csv", "Дата;Книга;Количество\r\n01.03.2024;Ветер;1\r\n".encode("cp1251"))


def raw_zip(members):
    """members: (name, method, crc, compressed, size) written as they are, no data descriptors."""
    body, directory = b"", b""
    for name, method, crc, compressed, size in members:
        encoded = name.encode("utf-8")
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x5A61, crc, len(compressed), size,
                            len(encoded), 0) + encoded + compressed
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x5A61, crc,
                                 len(compressed), size, len(encoded), 0, 0, 0, 0, 0, offset) + encoded
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(directory), len(body), 0)
    return body + directory + end


def zeros_deflated(megabytes):
    """The raw deflate stream and CRC of `megabytes` MiB of zeros, made from one flushed block."""
    chunk = b"\0" * (1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = packer.compress(chunk) + packer.flush(zlib.Z_FULL_FLUSH)
    block = packer.compress(chunk) + packer.flush(zlib.Z_FULL_FLUSH)
    assert packer.compress(chunk) + packer.flush(zlib.Z_FULL_FLUSH) == block
    stream = first + block * (megabytes - 1) + packer.flush()
    crc = 0
    for _ in range(megabytes):
        crc = zlib.crc32(chunk, crc)
    return stream, crc


def large(folder):
    """The crafted inputs too large to keep in the repository, written below `folder`."""
    global ROOT
    ROOT = folder
    write("settings", "deep-100000.json", deep("[", "]", 100000))
    write("settings", "over-16-mb.json", '{"theme": "' + "a" * (16 * 1024 * 1024) + '"}')
    write("series", "deep-100000.json", '{"books": ' + deep("[", "]", 100000) + "}")
    cards = [{"name": "Персонаж %d" % (5000 - i), "card": "Карточка"} for i in range(5000)]
    write("series", "reference-5000.json", json.dumps({"name": "Сага", "reference": {"characters": cards}},
                                                      ensure_ascii=False))
    write("portable", "deep-100000.orvel.json",
          '{"format": "orvel-portable-v1", "chapters": [{"id": "a", "scenes": [{"id": "b", "x": '
          + deep("[", "]", 100000) + "}]}]}")
    write("feedback", "deep-100000.json", '{"format": "orvel-review-v2", "comments": ' + deep("[", "]", 100000) + "}")
    stream, crc = zeros_deflated(500)
    book = sqlite_book()
    write("transfer", "manifest-500-mb.zip", raw_zip([("manifest.json", 8, crc, stream, 500 * (1 << 20)),
                                                      ("book.db", 0, zlib.crc32(book), book, len(book))]))


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "--large":
        large(sys.argv[2])
    else:
        main()
