"""Writes sales report fixtures with Python's csv module and the lines expected from them.

Usage: make_sales_fixtures.py <folder>. Each report gets rows of (cells as written, the sale as
it should be read or None for a skipped row). Expected minor units come from decimal with
ROUND_HALF_UP (halves away from zero) and fingerprints from str.casefold and hashlib, not from
the studio's code.
"""
import csv
import hashlib
import json
import os
import sys
from decimal import Decimal, ROUND_HALF_UP


def whole(value):
    return int(Decimal(value).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def sale(source, date, title, sku, units, revenue, currency):
    return {"source": source, "sale_date": date, "title": title, "sku": sku, "units": whole(units),
            "revenue_minor": whole(Decimal(revenue) * 100), "currency": currency}


def identity(s):
    return "|".join([s["source"].casefold(), s["sale_date"], s["title"].casefold(), s["sku"].casefold(),
                     str(s["units"]), str(s["revenue_minor"]), s["currency"]])


REPORTS = {
    # The store from the file name, cp1251, ";" with quoted separators, quotes and a line break.
    "litres_2024_q1.csv": {
        "encoding": "cp1251", "delimiter": ";", "bom": False,
        "header": ["Дата продажи", "Книга", "Артикул", "Количество", "Выручка", "Валюта"],
        "rows": [
            (["01.03.2024", "Тень; часть \"первая\"", "978-5", "2", "1\u00a0234,50", "руб."],
             sale("ЛитРес", "2024-03-01", "Тень; часть \"первая\"", "978-5", "2", "1234.50", "RUB")),
            (["2024-03-02 14:22:10", "Тень\nвторая строка", "", "2,5", "0,005", ""],
             sale("ЛитРес", "2024-03-02", "Тень\nвторая строка", "", "2.5", "0.005", "RUB")),
            (["03.2024", "Возврат", "", "-2,5", "(12)", ""],
             sale("ЛитРес", "2024-03-01", "Возврат", "", "-2.5", "-12", "RUB")),
            (["1.3.2024", "Тень", "", "1", "1,005", "RUB"],
             sale("ЛитРес", "2024-03-01", "Тень", "", "1", "1.005", "RUB")),
            (["1.3.2024", "Тень", "", "1", "1,005", "RUB"],
             sale("ЛитРес", "2024-03-01", "Тень", "", "1", "1.005", "RUB")),
            (["1.3.2024", "ТЕНЬ", "", "1", "1.234.567", "RUB"],
             sale("ЛитРес", "2024-03-01", "ТЕНЬ", "", "1", "1234567", "RUB")),
            (["01.03.2024", "Ноль", "", "0", "0,00", ""], None),
            (["31.02.2024", "Нет даты", "", "1", "10", ""], None),
            (["01.03.2024", "Запятые", "", "1", "1,234,567", ""], None),
            (["01.03.2024", "Точки", "", "1", "1.23.4", ""], None),
            (["01.03.2024", "Огромная", "", "1", "999999999999999999999", ""], None),
        ],
    },
    # Stores named in cells, UTF-8 with a byte-order mark, tabs.
    "report-march.tsv": {
        "encoding": "utf-8-sig", "delimiter": "\t", "bom": True,
        "header": ["Store", "Date", "Title", "SKU", "Units", "Revenue", "Currency"],
        "rows": [
            (["OZON Маркет", "2024-03-05", "Книга", "", "2", "598,00 ₽", ""],
             sale("Ozon", "2024-03-05", "Книга", "", "2", "598.00", "RUB")),
            (["WB", "2024-03-06", "Книга", "A-1", "1", "$4.99", "RUB"],
             sale("Wildberries", "2024-03-06", "Книга", "A-1", "1", "4.99", "USD")),
            (["Swbook", "2024-03-06", "Книга", "", "1", "12,34 EUR", ""],
             sale("Swbook", "2024-03-06", "Книга", "", "1", "12.34", "EUR")),
            (["ООО ЛитРес: Самиздат", "2024-03-07", "Книга", "", "3", "100", "KZT"],
             sale("ЛитРес", "2024-03-07", "Книга", "", "3", "100", "KZT")),
            (["", "2024-03-08", "Книга", "", "1", "1,5", "tenge"],
             sale("report-march", "2024-03-08", "Книга", "", "1", "1.5", "TENGE")),
        ],
    },
}


def main(folder):
    expected = {}
    for name, report in REPORTS.items():
        path = os.path.join(folder, name)
        encoding = "cp1251" if report["encoding"] == "cp1251" else ("utf-8-sig" if report["bom"] else "utf-8")
        with open(path, "w", encoding=encoding, newline="") as f:
            writer = csv.writer(f, delimiter=report["delimiter"], lineterminator="\r\n")
            writer.writerow(report["header"])
            writer.writerow([])  # a blank line between records is not a row
            for cells, _ in report["rows"]:
                writer.writerow(cells)
        seen = {}
        records = []
        for _, s in report["rows"]:
            if s is None:
                continue
            text = identity(s)
            seen[text] = seen.get(text, 0) + 1
            if seen[text] > 1:
                text += "|%d" % seen[text]
            records.append(dict(s, fingerprint=hashlib.sha256(text.encode("utf-8")).hexdigest()))
        raw = open(path, "rb").read()
        expected[name] = {"encoding": report["encoding"], "delimiter": report["delimiter"],
                          "skipped": sum(1 for _, s in report["rows"] if s is None),
                          "file_hash": hashlib.sha256(raw).hexdigest(), "records": records}

    # Refused files.
    with open(os.path.join(folder, "undefined-0x98.csv"), "wb") as f:
        f.write("Дата;Сумма\r\n01.03.2024;10 ".encode("cp1251") + b"\x98\r\n")
    with open(os.path.join(folder, "unclosed.csv"), "w", encoding="utf-8", newline="") as f:
        f.write('Дата;Сумма;Книга\r\n01.03.2024;10;"Тень\r\n02.03.2024;5;Свет\r\n')
    with open(os.path.join(folder, "no-money.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("Дата;Книга;Сумма, руб.\r\n01.03.2024;Тень;10\r\n")
    with open(os.path.join(folder, "nothing-usable.csv"), "w", encoding="utf-8", newline="") as f:
        f.write("Дата;Сумма\r\n01.03.2024;0\r\n")
    open(os.path.join(folder, "empty.csv"), "wb").close()
    json.dump(expected, open(os.path.join(folder, "expected.json"), "w", encoding="utf-8"), ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
