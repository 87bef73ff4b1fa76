"""Reads a review package with Python's own zipfile and json and prints what it finds as JSON.

Independent of the studio: paragraph starts are recomputed from each scene's text with
str.splitlines (the same line boundaries) and counted in UTF-16 units.
"""
import json
import sys
import zipfile


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def expected_paragraphs(content):
    if content == "":
        return [{"text": "", "start": 0}]
    out, start = [], 0
    for line in content.splitlines(keepends=True):
        out.append({"text": line.rstrip("\r\n"), "start": start})
        start += utf16_len(line)
    return out


def main(path):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        infos = archive.infolist()
        members = [{"name": i.filename, "compress_type": i.compress_type,
                    "utf8_flag": bool(i.flag_bits & 0x800)} for i in infos]
        page = archive.read(infos[0].filename).decode("utf-8")
        manifest_bytes = archive.read("manifest.json")
        readme = archive.read("README.txt").decode("utf-8")
    manifest = json.loads(manifest_bytes.decode("utf-8"))
    marker = '<script type="application/json" id="orvel-data">'
    body = page[page.index(marker) + len(marker):]
    bootstrap = json.loads(body[:body.index("</script")])
    offsets_match = all(scene["paragraphs"] == expected_paragraphs(scene["content"])
                        for scene in bootstrap["scenes"])
    print(json.dumps({
        "testzip": bad,
        "members": members,
        "manifest_keys": list(manifest.keys()),
        "manifest_scene_keys": [list(s.keys()) for s in manifest["scenes"]],
        "manifest_is_pretty": manifest_bytes.decode("utf-8") == json.dumps(manifest, indent=2, ensure_ascii=False),
        "bootstrap_keys": list(bootstrap.keys()),
        "bootstrap_scene_keys": [list(s.keys()) for s in bootstrap["scenes"]],
        "offsets_match": offsets_match,
        "readme": readme,
    }, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
