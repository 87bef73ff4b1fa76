/*
 * Turns a bookstore's delimited sales export into normalised, fingerprinted sale records.
 * parse_sales_report drives the steps in order: the bytes are decoded, the delimiter is guessed
 * from a sample, the text is split into records, the first record is matched against ALIASES to
 * locate the columns, and the later rows go through the number, date, store and currency readers.
 * The number and date readers answer nullopt for a cell they cannot read, which makes the driver
 * skip and count the row, while a problem with the file as a whole ends in a UserError.
 */
#include "app/services/release/sales_reports.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace orvel::sales {

// An alias has to match a whole header after both have passed through _header_key: "Sale_Date"
// becomes "sale date" and hits, "sale date utc" does not. Where several columns fit, the earlier
// alias wins, so the order inside each list is a preference.
const QList<QPair<QString, QStringList>> ALIASES{
    {QStringLiteral("source"), {"канал", "магазин", "источник", "площадка", "store", "source", "platform"}},
    {QStringLiteral("date"), {"дата", "месяц", "период", "дата продажи", "sale date", "report date", "date"}},
    {QStringLiteral("title"), {"книга", "товар", "название", "наименование", "book", "title", "product"}},
    {QStringLiteral("sku"), {"код", "артикул", "product id", "sku", "isbn", "article"}},
    {QStringLiteral("units"),
     {"шт", "штук", "продажи", "количество", "экземпляры", "sales", "units", "copies", "quantity"}},
    {QStringLiteral("revenue"),
     {"доход", "сумма", "выручка", "начислено", "вознаграждение", "amount", "income", "revenue", "royalty"}},
    {QStringLiteral("currency"), {"валюта", "curr", "currency"}},
};

const QList<QPair<QStringList, QString>> SOURCE_HINTS{
    {{"litres", "литрес"}, QStringLiteral("ЛитРес")},
    {{"ridero", "ридеро"}, QStringLiteral("Rideró")},
    {{"author today", "author_today", "authortoday"}, QStringLiteral("Author.Today")},
    {{"litnet", "литнет"}, QStringLiteral("Литнет")},
    {{"ozon", "озон"}, QStringLiteral("Ozon")},
    {{"wildberries", "wb", "вайлдберриз"}, QStringLiteral("Wildberries")},
};

namespace {

// Windows-1251 0x80..0xBF; 0 marks 0x98, which the code page leaves undefined. 0xC0..0xFF are
// А..я in order.
constexpr std::array<char16_t, 64> CP1251_HIGH{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Each byte gives exactly one character, so the output is sized up front. From 0xC0 up the letters
// are consecutive: 0xE0 becomes 0x0410 + 0x20 = 0x0430, the small а. Bytes 0x80 to 0xBF go through
// the table.
std::optional<QString> decode_cp1251(const QByteArray& raw) {
    QString out(raw.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char byte : raw) {
        const auto b = static_cast<unsigned char>(byte);
        char16_t c;
        if (b < 0x80) c = b;
        else if (b >= 0xC0) c = char16_t(0x0410 + (b - 0xC0));
        else c = CP1251_HIGH[b - 0x80];
        // A zero from the table means the undefined byte and refuses the whole text; a real zero
        // byte in the input is a valid character and passes.
        if (c == 0 && b != 0) return std::nullopt;
        *dst++ = QChar(c);
    }
    return out;
}

// Folding runs first, so one replacement covers both cases of ё. It makes "Счёт" and "счет" equal
// for the store hints and the header keys.
QString fold(const QString& text) { return full_case_fold(text).replace(QChar(0x0451), QChar(0x0435)); }

bool is_latin(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// "wb" is too short to be a fragment anywhere ("swbook"): it counts only as a whole run of
// Latin letters.
bool contains_hint(const QString& folded, const QString& fragment) {
    if (fragment != QLatin1String("wb")) return folded.contains(fragment);
    // Each occurrence is tested, because a later one may stand alone when the first does not, as
    // in "swbook wb". Digits and underscores are not letters, so "wb_2024" counts.
    for (qsizetype at = folded.indexOf(fragment); at >= 0; at = folded.indexOf(fragment, at + 1)) {
        const bool before = at > 0 && is_latin(folded.at(at - 1));
        const bool after = at + 2 < folded.size() && is_latin(folded.at(at + 2));
        if (!before && !after) return true;
    }
    return false;
}

std::optional<QString> hint_name(const QString& folded) {
    for (const auto& [fragments, name] : SOURCE_HINTS)
        for (const QString& fragment : fragments)
            if (contains_hint(folded, fragment)) return name;
    return std::nullopt;
}

// Digits as a non-negative 64-bit value; nullopt past its range.
std::optional<qint64> digits_value(const QString& digits) {
    qint64 value = 0;
    for (const QChar c : digits) {
        // Both steps are overflow-checked: 9223372036854775807 still reads, and one more gives
        // nullopt instead of a wrapped number.
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_add_overflow(value, qint64(c.unicode() - u'0'), &value))
            return std::nullopt;
    }
    return value;
}

// The decimal times 10^shift, rounded to a whole number with halves away from zero.
std::optional<qint64> scaled(const std::optional<Decimal>& d, int shift) {
    if (!d) return std::nullopt;
    // Padding to shift + 1 digits guarantees a digit to round by at index shift. With shift 2,
    // "12.345" joins 12 and 34 to 1234, and the next digit 5 rounds it up to 1235; "1.5" is padded
    // to 500 and gives 150.
    QString fraction = d->fraction;
    while (fraction.size() < shift + 1) fraction += u'0';
    const QString whole = d->integer + fraction.left(shift);
    std::optional<qint64> value = digits_value(whole.isEmpty() ? QStringLiteral("0") : whole);
    if (!value) return std::nullopt;
    // The first dropped digit alone settles the rounding. The sign is applied last, so rounding
    // works on the magnitude: -2.5 with shift 0 becomes 2, then 3, then -3.
    if (fraction.at(shift) >= u'5' && __builtin_add_overflow(*value, qint64(1), &*value)) return std::nullopt;
    return d->negative ? -*value : *value;
}

QByteArray sha256_hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

std::optional<QPair<QString, QString>> _decode(const QByteArray& raw) {
    const QByteArray body = raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(body);
    // hasError means something only after the conversion to QString above has run the decoder.
    // UTF-8 has to be tried first: Windows-1251 refuses nothing but 0x98 and would accept much
    // UTF-8 text as well.
    if (!utf8.hasError()) return QPair<QString, QString>{text, QStringLiteral("utf-8-sig")};
    if (auto cp = decode_cp1251(raw)) return QPair<QString, QString>{*cp, QStringLiteral("cp1251")};
    return std::nullopt;
}

QString _delimiter(const QString& text) {
    static const std::array<QChar, 3> candidates{u';', u',', u'\t'};
    const QString sample = text.left(8192);
    // A separator that splits every sampled line into the same number of fields (outside
    // quotes) is the file's; the one giving most fields wins.
    QStringList lines = sample.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    if (text.size() > sample.size() && lines.size() > 1) lines.removeLast();  // cut by the sample
    int best = -1, best_count = 0;
    for (int i = 0; i < 3 && !lines.isEmpty(); ++i) {
        int count = -1;
        bool consistent = true;
        for (const QString& line : lines) {
            int n = 0;
            bool quoted = false;
            for (const QChar c : line) {
                if (c == u'"') quoted = !quoted;
                else if (!quoted && c == candidates[size_t(i)]) ++n;
            }
            if (count < 0) count = n;
            if (n != count || n == 0) { consistent = false; break; }
        }
        // Strictly greater, so a tie goes to the earlier candidate: semicolon, then comma, then
        // tab. For the lines "a;b;c" and "1;2,5;3" the semicolon counts 2 and 2, while the comma
        // counts 0 on the first line and drops out.
        if (consistent && count > best_count) { best = i; best_count = count; }
    }
    // No candidate was consistent, as with a title line above the table. The most frequent one in
    // the sample is taken, quoted or not, and the semicolon when none occurs.
    if (best < 0) {
        int most = 0;
        best = 0;
        for (int i = 0; i < 3; ++i) {
            const int n = int(sample.count(candidates[size_t(i)]));
            if (n > most) { most = n; best = i; }
        }
    }
    return QString(candidates[size_t(best)]);
}

QList<QStringList> _records(const QString& text, QChar delimiter) {
    QList<QStringList> out;
    QStringList record;
    QString field;
    // `open_field`: the record has a field under way (a character, a quote or a separator was
    // seen since the last line break); `after_quote`: the field's closing quote was read.
    bool in_quotes = false, open_field = false, after_quote = false;
    int line = 1, quote_line = 1;
    const qsizetype n = text.size();
    // Runs at each line break and once at the end of the text. open_field separates a blank line,
    // which yields no record, from a line ending in a separator: "a;" gives two fields, the second
    // empty.
    auto end_record = [&] {
        if (open_field) record << field;
        if (!record.isEmpty()) out << record;
        record.clear();
        field.clear();
        open_field = after_quote = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const bool crlf = c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n';
        if (in_quotes) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    in_quotes = false;
                    after_quote = true;
                }
            } else {
                if (c == u'\n' || (c == u'\r' && !crlf)) ++line;
                field += c;
            }
        } else if (c == delimiter) {
            record << field;
            field.clear();
            open_field = true;
            after_quote = false;
        } else if (c == u'\r' || c == u'\n') {
            if (crlf) ++i;
            ++line;
            end_record();
        } else if (c == u'"' && field.isEmpty() && !after_quote) {
            // A quote opens a quoted field only where the field starts; later in plain text, as in
            // 5" disc, it falls to the branch below and stays an ordinary character.
            in_quotes = open_field = true;
            quote_line = line;
        } else {
            // A plain run up to the next separator or line break is taken in one piece.
            qsizetype end = i + 1;
            while (end < n && text.at(end) != delimiter && text.at(end) != u'\r' && text.at(end) != u'\n') ++end;
            field += QStringView(text).sliced(i, end - i);
            open_field = true;
            i = end - 1;
        }
    }
    // An unclosed quote swallows everything to the end of the text, so the message names the line
    // where it opened, not the last one.
    if (in_quotes) throw UserError(QStringLiteral("Отчёт не читается: кавычка в строке %1 не закрыта.").arg(quote_line));
    end_record();
    return out;
}

// Lets headers match regardless of case, punctuation and spacing. A run of other characters
// becomes one space, written only between two kept characters, so none appears at the ends:
// "Кол-во, ШТ." becomes "кол во шт".
QString _header_key(const QString& value) {
    const QString folded = fold(value.trimmed());
    QString out;
    bool gap = false;
    for (const QChar c : folded) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= QChar(0x0430) && c <= QChar(0x044F));
        if (keep) {
            if (gap && !out.isEmpty()) out += u' ';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

QMap<QString, QString> _column_map(const QStringList& fieldnames) {
    QHash<QString, QString> by_key;  // the later column wins
    for (const QString& header : fieldnames) by_key.insert(_header_key(header), header);
    QMap<QString, QString> out;
    for (const auto& [field, aliases] : ALIASES) {
        // The search goes by alias order, not column order, and stops at the first hit: with both
        // "Количество" and "Продажи" present, units come from "Продажи". A field without a hit
        // gets no entry, which the caller reads as a missing column.
        for (const QString& alias : aliases) {
            const auto hit = by_key.constFind(_header_key(alias));
            if (hit != by_key.constEnd()) { out.insert(field, *hit); break; }
        }
    }
    return out;
}

std::optional<Decimal> _decimal(const QString& value) {
    QString text = value.trimmed();
    // Accounting notation: "(12)" is a refund of 12.
    const bool parenthesised = text.size() >= 2 && text.startsWith(u'(') && text.endsWith(u')');
    QString kept;
    for (const QChar c : text)
        if ((c >= u'0' && c <= u'9') || c == u',' || c == u'.' || c == u'-') kept += c;
    // An empty cell, or one with only a lone mark left, counts as zero and not as unreadable, so a
    // blank revenue cell does not cost the row its units.
    if (kept.isEmpty() || kept == u"," || kept == u"." || kept == u"-") return Decimal{};
    const bool comma = kept.contains(u','), point = kept.contains(u'.');
    // With both marks present, the one further right is the decimal mark and the other separates
    // thousands: "1.234,50" and "1,234.50" both end as "1234.50".
    if (comma && point) {
        if (kept.lastIndexOf(u',') > kept.lastIndexOf(u'.')) kept = kept.remove(u'.').replace(u',', u'.');
        else kept.remove(u',');
    } else if (comma) {
        kept.replace(u',', u'.');
    } else if (kept.count(u'.') > 1) {
        // Points as thousands separators only when every group after the first has three digits.
        const QStringList groups = kept.split(u'.');
        // "1.234.567" passes and becomes 1234567; a date such as "01.02.2024" fails on its
        // two-digit group and is not read as a number.
        for (qsizetype i = 1; i < groups.size(); ++i)
            if (groups[i].size() != 3) return std::nullopt;
        kept.remove(u'.');
    }
    // An optional leading minus, digits, at most one point, at least one digit.
    Decimal d;
    QStringView rest(kept);
    if (rest.startsWith(u'-')) {
        d.negative = true;
        rest = rest.sliced(1);
    }
    const qsizetype point_at = rest.indexOf(u'.');
    const QStringView whole = point_at < 0 ? rest : rest.first(point_at);
    const QStringView fraction = point_at < 0 ? QStringView() : rest.sliced(point_at + 1);
    auto digits_only = [](QStringView part) {
        for (const QChar c : part)
            if (c < u'0' || c > u'9') return false;
        return true;
    };
    // A minus anywhere but in front, or a second point, is left in one of the two parts and fails
    // here.
    if ((whole.isEmpty() && fraction.isEmpty()) || !digits_only(whole) || !digits_only(fraction)) return std::nullopt;
    d.integer = whole.toString();
    d.fraction = fraction.toString();
    if (parenthesised) {
        if (d.negative) return std::nullopt;
        d.negative = true;
    }
    return d;
}

std::optional<qint64> _units(const QString& value) { return scaled(_decimal(value), 0); }

// Shift 2 gives hundredths: "1 234,50 ₽" becomes 123450.
std::optional<qint64> _money_minor(const QString& value) { return scaled(_decimal(value), 2); }

QString _currency(const QString& value, const QString& revenue_value) {
    static const QList<QPair<QStringList, QString>> signs{{{"$", "usd", "дол"}, QStringLiteral("USD")},
                                                          {{"€", "eur", "евро"}, QStringLiteral("EUR")},
                                                          {{"₽", "руб", "rub"}, QStringLiteral("RUB")}};
    // The revenue cell is searched too, since a sign may stand next to the amount. The space keeps
    // the end of one cell and the start of the other from forming a fragment together.
    const QString text = full_case_fold(value + u' ' + revenue_value);
    for (const auto& [parts, code] : signs)
        for (const QString& part : parts)
            if (text.contains(part)) return code;
    // Without a known sign, the Latin letters of the currency cell alone form the code, at most
    // six of them: "kzt" gives KZT. A cell without such letters counts as roubles.
    QString code;
    for (const QChar c : value)
        if (is_latin(c)) code += c.toUpper();
    return code.isEmpty() ? QStringLiteral("RUB") : code.left(6);
}

namespace {

// `text` as `count` runs of digits joined by `separator`, each as long as `widths` allows
// (4 for a year, 1 or 2 for a day or month); nothing when it has another shape.
bool digit_parts(QStringView text, QChar separator, std::initializer_list<int> widths, int* parts) {
    int i = 0;
    for (const int width : widths) {
        if (i > 0) {
            if (text.isEmpty() || text.front() != separator) return false;
            text = text.sliced(1);
        }
        qsizetype n = 0;
        int value = 0;
        while (n < text.size() && text[n] >= u'0' && text[n] <= u'9' && n < 4) value = value * 10 + (text[n++].unicode() - u'0');
        if (width == 4 ? n != 4 : (n < 1 || n > 2)) return false;
        parts[i++] = value;
        text = text.sliced(n);
    }
    return text.isEmpty();
}

}  // namespace

std::optional<QString> _date(const QString& value, const QDate& fallback) {
    // Only an empty cell takes the fallback. Text that fits no form gives nullopt, so the driver
    // skips the row instead of giving it a made-up date.
    if (value.isEmpty()) return fallback.toString(Qt::ISODate);
    // Day forms on the first ten characters: year-month-day, day.month.year, day/month/year,
    // year/month/day, day-month-year; then month forms on the whole cell: year-month, month.year.
    struct Form {
        QChar separator;
        std::initializer_list<int> widths;
        int year, month, day;  // part positions; day -1 = the first of the month
    };
    // The positions index the parts as written: "05.03.2024" gives 5, 3 and 2024, so year 2, month
    // 1 and day 0 make 2024-03-05. Slash and dash occur in two forms each, told apart by the width
    // of the first part.
    static const Form day_forms[] = {{u'-', {4, 2, 2}, 0, 1, 2}, {u'.', {2, 2, 4}, 2, 1, 0}, {u'/', {2, 2, 4}, 2, 1, 0},
                                     {u'/', {4, 2, 2}, 0, 1, 2}, {u'-', {2, 2, 4}, 2, 1, 0}};
    static const Form month_forms[] = {{u'-', {4, 2}, 0, 1, -1}, {u'.', {2, 4}, 1, 0, -1}};
    auto attempt = [](const auto& forms, QStringView text) -> std::optional<QString> {
        for (const Form& form : forms) {
            int parts[3] = {0, 0, 0};
            if (!digit_parts(text, form.separator, form.widths, parts)) continue;
            const QDate date(parts[form.year], parts[form.month], form.day < 0 ? 1 : parts[form.day]);
            if (date.isValid()) return date.toString(Qt::ISODate);
        }
        return std::nullopt;
    };
    // The first ten characters drop a time after a full date, as in "2024-03-05 14:20". The month
    // forms need the whole cell, so "03.2024" becomes 2024-03-01.
    if (auto day = attempt(day_forms, QStringView(value).left(10))) return day;
    return attempt(month_forms, QStringView(value));
}

QString _source_from_name(const QString& path) {
    const QString stem = QFileInfo(path).completeBaseName();
    if (auto name = hint_name(fold(stem))) return *name;
    const QString cut = cut_text(stem, 80);
    return cut.isEmpty() ? QStringLiteral("Неизвестная площадка") : cut;
}

QString _source(const QString& value, const QString& fallback) {
    if (value.isEmpty()) return fallback;
    if (auto name = hint_name(fold(value))) return *name;
    return value.trimmed();
}

ParsedSalesReport parse_sales_report(const QString& path, const QString& default_source) {
    const QFileInfo info(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UserError(QStringLiteral("Не удалось открыть файл отчёта «%1»: %2.").arg(info.fileName(), file.errorString()));
    }
    const qint64 size = file.size();
    if (size == 0) throw UserError(QStringLiteral("Файл отчёта пуст."));
    if (size > MAX_REPORT_BYTES) throw UserError(QStringLiteral("Отчёт больше 20 МБ. Разделите его на несколько файлов."));
    const QByteArray raw = file.readAll();
    if (raw.size() != size) {
        throw UserError(QStringLiteral("Не удалось прочитать файл отчёта «%1»: %2.").arg(info.fileName(), file.errorString()));
    }
    const auto decoded = _decode(raw);
    if (!decoded) {
        throw UserError(QStringLiteral("Не удалось прочитать кодировку отчёта. Сохраните его как UTF-8 или Windows-1251."));
    }
    const QString delimiter = _delimiter(decoded->first);
    const QList<QStringList> records = _records(decoded->first, delimiter.at(0));
    const QStringList header = records.isEmpty() ? QStringList{} : records.first();
    const QMap<QString, QString> columns = _column_map(header);
    // One of the two is enough. The cells of the absent one read as empty and so as zero.
    if (!columns.contains("units") && !columns.contains("revenue"))
        throw UserError(QStringLiteral("Не найдены колонки продаж или выручки."));
    if (records.size() - 1 > MAX_REPORT_ROWS)
        throw UserError(QStringLiteral("В отчёте больше 100 000 строк. Разделите его на части."));

    // A repeated header reads the later column; -1 for a field without a column.
    auto column = [&](const char* field) {
        const auto it = columns.constFind(QString::fromLatin1(field));
        return it == columns.constEnd() ? qsizetype(-1) : header.lastIndexOf(*it);
    };
    const qsizetype units_at = column("units"), revenue_at = column("revenue"), date_at = column("date"),
                    source_at = column("source"), title_at = column("title"), sku_at = column("sku"),
                    currency_at = column("currency");
    const QDate fallback_date = info.lastModified().date();
    const QString chosen = default_source.trimmed();
    // The chosen store goes before recognition from the file name, yet both serve only rows with
    // an empty store cell: a store named in the row wins.
    const QString fallback_source = chosen.isEmpty() ? _source_from_name(path) : chosen;

    ParsedSalesReport report;
    QHash<QByteArray, int> seen;
    QHash<QString, QString> sources;  // store cell -> store name: a report names few stores
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& row = records[r];
        auto cell = [&row](qsizetype at) { return at >= 0 && at < row.size() ? row[at] : QString(); };
        const QString units_raw = cell(units_at), revenue_raw = cell(revenue_at);
        const std::optional<qint64> units = _units(units_raw);
        const std::optional<qint64> revenue = _money_minor(revenue_raw);
        // A row with no sales and no money carries nothing to record. Negative values are not
        // zero, so refunds pass.
        if (units && revenue && *units == 0 && *revenue == 0) { ++report.skipped_rows; continue; }
        const std::optional<QString> date = _date(cell(date_at).trimmed(), fallback_date);
        if (!units || !revenue || !date) { ++report.skipped_rows; continue; }
        const QString store_cell = cell(source_at).trimmed();
        auto known = sources.constFind(store_cell);
        if (known == sources.constEnd()) known = sources.insert(store_cell, _source(store_cell, fallback_source));
        const QString source = *known;
        const QString title = cut_text(cell(title_at).trimmed(), 300);
        const QString sku = cut_text(cell(sku_at).trimmed(), 100);
        const QString currency = _currency(cell(currency_at), revenue_raw);
        // This list is the identity of a sale across imports. Case is folded so that a change of
        // capitals does not make a new sale. Changing the fields, their order or the separator
        // changes the fingerprints, and lines imported before would no longer match.
        const QStringList identity{full_case_fold(source), *date, full_case_fold(title), full_case_fold(sku),
                                   QString::number(*units), QString::number(*revenue), currency};
        QByteArray text = identity.join(u'|').toUtf8();
        // The same line twice in one file is two sales: the repeats are numbered, while the
        // first keeps the plain identity so a re-imported file still counts as repeats.
        const int occurrence = ++seen[text];
        // seen counts the plain text, before the number is added: the second equal line is hashed
        // with "|2" at its end, the third with "|3".
        if (occurrence > 1) text += "|" + QByteArray::number(occurrence);
        SalesRecord record;
        record.source = cut_text(source, 100);
        record.sale_date = *date;
        record.title = title;
        record.sku = sku;
        record.units = *units;
        record.revenue_minor = *revenue;
        record.currency = currency;
        record.fingerprint = QString::fromLatin1(sha256_hex(text));
        report.records << record;
    }
    if (report.records.isEmpty())
        throw UserError(QStringLiteral("В отчёте не найдено строк с продажами или выручкой."));
    report.file_name = info.fileName();
    // Taken from the raw bytes, so the same table saved in another encoding has a different file
    // hash, while the row fingerprints come from the decoded text.
    report.file_hash = QString::fromLatin1(sha256_hex(raw));
    report.encoding = decoded->second;
    report.delimiter = delimiter;
    return report;
}

}  // namespace orvel::sales
