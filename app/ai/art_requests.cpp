/*
 * Turns characters, locations and scenes into subjects for a picture, and a chosen subject into a
 * Russian prompt and a file name. art_subjects() is the one function here that reads the Storage;
 * it builds a scene's text through scene_description(). build_art_prompt() then joins a subject
 * with a style phrase, while generated_art_name() combines the title's slug with a stamp the
 * caller supplies. Nothing is kept between calls.
 */
#include "app/ai/art_requests.h"

#include "app/core/sqlite_db.h"
#include "app/core/storage.h"

namespace orvel {

namespace {

bool slug_character(QChar c) {
    // Looks at single UTF-16 units, so both halves of an emoji fail the test and art_slug() turns
    // them into one underscore.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-' || (u >= u'А' && u <= u'я');
}

// A part that the prompt closes with its own full stop: trimmed, without the full stops,
// ellipses and commas it ended with (a card's «…к утрам.» must not become «утрам..»).
QString sentence_part(const QString& text) {
    QString part = text.trimmed();
    while (!part.isEmpty() && (part.back() == u'.' || part.back() == u'…' || part.back() == u',' ||
                               part.back() == u';' || part.back() == u':' || part.back().isSpace()))
        part.chop(1);
    return part;
}

}  // namespace

ArtSubjectItem free_art_item() {
    return {QStringLiteral("Свободное описание"), {0, QStringLiteral("Свободный арт"), {}}};
}

QList<ArtSubjectItem> art_subjects(Storage* storage, const QString& subject_type) {
    QList<ArtSubjectItem> items;
    // Without a storage every type gets the free item, so the list is not empty even then.
    if (!storage || subject_type == QLatin1String("free")) {
        items.append(free_art_item());
        return items;
    }
    if (subject_type == QLatin1String("character") || subject_type == QLatin1String("location")) {
        const StorageRows rows =
            subject_type == QLatin1String("character") ? storage->characters() : storage->locations();
        items.reserve(rows.size());
        for (const StorageRow& row : rows) {
            const QString name = row.text(QStringLiteral("name"));
            items.append({name, {row.id(), name, row.text(QStringLiteral("card"))}});
        }
        return items;
    }
    if (subject_type == QLatin1String("scene")) {
        // The limit is passed to the query, and scene_description() applies it again, so it holds
        // whatever length comes back.
        const StorageRows rows = storage->scene_subjects(SCENE_OPENING_CHARS);
        items.reserve(rows.size());
        for (const StorageRow& row : rows) {
            const QString title = row.text(QStringLiteral("title"));
            const QString description =
                scene_description(row.text(QStringLiteral("summary")), row.text(QStringLiteral("location")),
                                  row.text(QStringLiteral("time_label")), row.text(QStringLiteral("opening")));
            items.append({row.text(QStringLiteral("chapter_title")) + QStringLiteral(" — ") + title,
                          {row.id(), title, description}});
        }
    }
    // An unknown type gets here with an empty list, as does a scene request without rows.
    return items;
}

QString scene_description(const QString& summary, const QString& location, const QString& time_label,
                          const QString& text) {
    // Characters, not UTF-16 units: a letter outside the BMP is never cut in half.
    qsizetype end = 0;
    for (int taken = 0; end < text.size() && taken < SCENE_OPENING_CHARS; ++taken) {
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    }
    QStringList parts;
    // The order is fixed and empty parts are dropped, so no blank lines appear: with only "Порт"
    // and "утро" filled in, the result is those two lines.
    for (const QString& part : {summary, location, time_label, text.left(end)}) {
        if (!part.isEmpty()) parts.append(part);
    }
    return parts.join(QLatin1Char('\n'));
}

QString build_art_prompt(const QString& subject_type, const ArtSubject& subject, const QString& style_phrase) {
    struct KindWords {
        const char16_t* type;
        const char16_t* object;  // what to create, in the accusative
        const char16_t* keep;    // what to keep recognisable, empty when nothing
    };
    static constexpr KindWords KINDS[] = {
        {u"character", u"оригинального персонажа", u"Сохрани узнаваемые черты персонажа для повторного использования."},
        {u"location", u"оригинальное место", u"Сохрани узнаваемые черты места для повторного использования."},
        {u"scene", u"оригинальную сцену", u"Сохрани узнаваемые черты героев и места."},
        {u"free", u"оригинальный арт", u""},
    };
    // Starts at the "free" entry, so an unknown type gets its wording. The index must follow that
    // entry if the table changes.
    const KindWords* kind = &KINDS[3];
    for (const KindWords& candidate : KINDS)
        if (subject_type == QStringView(candidate.type)) kind = &candidate;
    const QString description =
        sentence_part(subject.description).isEmpty() ? QStringLiteral("детали определяет художник")
                                                     : sentence_part(subject.description);
    QString prompt = QStringLiteral("Создай ") + QString::fromUtf16(kind->object) +
                     QStringLiteral(" для художественной книги. Название: ") + sentence_part(subject.title) +
                     QStringLiteral(". Описание: ") + description + QStringLiteral(". Визуальный стиль: ") +
                     sentence_part(style_phrase) + QStringLiteral(". Без надписей, логотипов и водяных знаков.");
    // "free" has an empty phrase, and the test keeps a stray space off the end of its prompt.
    if (kind->keep[0] != u'\0') prompt += QLatin1Char(' ') + QString::fromUtf16(kind->keep);
    return prompt;
}

QString art_slug(const QString& title) {
    QString slug;
    slug.reserve(title.size());
    // True while inside a run of refused characters, which gives a single underscore: "Анна, 2-я!"
    // becomes "Анна_2-я_", and the trimming below leaves "Анна_2-я".
    bool in_run = false;
    for (const QChar c : title) {
        if (slug_character(c)) {
            slug.append(c);
            in_run = false;
        } else if (!in_run) {
            slug.append(QLatin1Char('_'));
            in_run = true;
        }
    }
    qsizetype first = 0;
    qsizetype last = slug.size();
    while (first < last && slug.at(first) == QLatin1Char('_')) ++first;
    while (last > first && slug.at(last - 1) == QLatin1Char('_')) --last;
    // Trimmed before it is shortened, so underscores at the start do not use up the length limit.
    slug = slug.mid(first, last - first).left(ART_SLUG_CHARS);
    // A title such as "!!!" leaves nothing after trimming, and the file name still needs a first
    // part.
    return slug.isEmpty() ? QStringLiteral("art") : slug;
}

// Local time down to whole seconds, from the year to the second, so stamps sorted as text follow
// the clock.
QString art_stamp(const QDateTime& when) { return when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")); }

QString generated_art_name(const QString& title, const QString& stamp) {
    return art_slug(title) + QLatin1Char('_') + stamp + QStringLiteral(".png");
}

}  // namespace orvel
