/*
 * Produces repeatable Russian prose from a seeded generator and fills a project with it.
 * make_synthetic_book adds the chapters first, then for each scene generates the text, saves
 * shortened drafts before the final version, and attaches the card and review comments in the same
 * transaction. Scenes go through Storage, while comments, replies, characters and locations are
 * inserted with SQL on the connection from raw_con. The two timing helpers at the end are
 * independent of the book and work on plain lists of numbers.
 */
#include "synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include "app/config/clock.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <random>

namespace orvel::bench {

namespace {

// Built on the first call and shared afterwards. Words are picked by index, so adding, removing or
// reordering entries changes the text that every seed gives.
const QStringList& vocabulary() {
    static const QStringList words = QStringLiteral(
        "и в не на я он что с она как а то это по но они к у мы из за вы так же от бы "
        "всё её ещё когда уже для вот был была было были если только чтобы себя где ёжик "
        "дом окно дорога город лес река поле небо ночь утро вечер день свет тень голос взгляд "
        "рука сердце слово мысль память время дверь лестница комната стол письмо книга "
        "старый новый тихий тёмный светлый холодный тёплый долгий странный знакомый чужой "
        "сказал ответила подумал посмотрела вышел вернулась молчал ждала знал помнила "
        "шёл стоял сидела смотрел услышал забыла открыл закрыла понял решила "
        "медленно быстро тихо вдруг снова потом никогда всегда почти едва совсем очень "
        "Анна Михаил Ольга Пётр Наталья Сергей Елена Фёдор Москва Петербург Волга")
        .split(u' ', Qt::SkipEmptyParts);
    return words;
}

// Empty input gives an empty result, as left and mid both accept a position at the end.
QString capitalised(const QString& word) { return word.left(1).toUpper() + word.mid(1); }

}  // namespace

// Each random draw advances the one generator, so adding or reordering draws changes all the text
// after that point. The standard fixes the output of mt19937 but not the algorithm of the
// distributions, so a seed repeats its text within one standard library and not necessarily across
// several.
QString synthetic_russian_text(qint64 words, unsigned seed) {
    std::mt19937 random(seed);
    const QStringList& vocab = vocabulary();
    std::uniform_int_distribution<int> pick(0, int(vocab.size()) - 1);
    std::uniform_int_distribution<int> sentence_length(4, 16);
    std::uniform_int_distribution<int> sentences_per_paragraph(2, 6);
    std::uniform_int_distribution<int> percent(0, 99);
    QString text;
    // An estimate of eight characters per word that saves reallocations; the string still grows if
    // the text is longer.
    text.reserve(words * 8);
    qint64 written = 0;
    while (written < words) {
        const int sentences = sentences_per_paragraph(random);
        const bool dialogue = percent(random) < 20;
        // The line feed goes before every paragraph except the first, so the text never ends with
        // an empty paragraph.
        if (!text.isEmpty()) text += u'\n';
        if (dialogue) text += QStringLiteral("— ");
        for (int s = 0; s < sentences && written < words; ++s) {
            // The last sentence is cut to what remains, so exactly the requested number of words
            // is written: with 3 left and a draw of 10, the length is 3. The loop condition keeps
            // it at 1 or more.
            const int length = int(std::min<qint64>(sentence_length(random), words - written));
            for (int w = 0; w < length; ++w) {
                const QString& word = vocab.at(pick(random));
                text += w == 0 ? capitalised(word) : word;
                if (w + 1 < length) text += percent(random) < 12 ? QStringLiteral(", ") : QStringLiteral(" ");
            }
            written += length;
            // About 15% of sentences do not end in a full stop, and a second draw splits those
            // evenly between question and exclamation marks.
            text += percent(random) < 15 ? (percent(random) < 50 ? u'?' : u'!') : u'.';
            if (s + 1 < sentences && written < words) text += u' ';
        }
    }
    return text;
}

// Uses its own generator, so the markup does not affect the words. Each line becomes one
// paragraph, and an empty text still gives a single empty paragraph because split keeps empty
// parts.
QString synthetic_rich_text(const QString& plain, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    QString html = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\nhr { height: 1px; border-width: 0; }\n</style></head>"
        "<body style=\" font-family:'Georgia'; font-size:18pt; font-weight:400; font-style:normal;\">\n");
    html.reserve(plain.size() * 2);
    for (const QString& paragraph : plain.split(u'\n')) {
        html += QStringLiteral("<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
                               "-qt-block-indent:0; text-indent:0px;\">");
        const QStringList parts = paragraph.split(u' ');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Spaces are put back outside the spans, so the paragraph keeps the spacing of the
            // plain text.
            if (i) html += u' ';
            // Rolls 0 and 1 make the word bold, 2 and 3 italic, about 2% each; a word is never
            // both.
            const int roll = percent(random);
            if (roll < 2)
                html += QStringLiteral("<span style=\" font-weight:700;\">") + parts.at(i).toHtmlEscaped() +
                        QStringLiteral("</span>");
            else if (roll < 4)
                html += QStringLiteral("<span style=\" font-style:italic;\">") + parts.at(i).toHtmlEscaped() +
                        QStringLiteral("</span>");
            else
                html += parts.at(i).toHtmlEscaped();
        }
        html += QStringLiteral("</p>\n");
    }
    html += QStringLiteral("</body></html>");
    return html;
}

SyntheticBook make_synthetic_book(const QString& dir, const SyntheticBookOptions& options) {
    SyntheticBook book;
    book.dir = dir;
    // Local to this function, so it is destroyed on return, before the caller opens its own
    // Storage on the same directory.
    Storage store(dir);
    SqliteDb& con = raw_con(store);
    store.set_meta(QStringLiteral("title"), QStringLiteral("Синтетический роман"));
    store.set_meta(QStringLiteral("author"), QStringLiteral("Автор Бенчмарков"));
    store.set_meta(QStringLiteral("goal_words"), options.words);

    // At least one chapter is needed because every scene looks one up by index. A negative scene
    // count is treated as zero.
    const int chapters = std::max(1, options.chapters);
    const int scenes = std::max(0, options.scenes);
    for (int c = 0; c < chapters; ++c) book.chapter_ids << store.add_chapter(QStringLiteral("Глава %1").arg(c + 1));
    const qint64 words_per_scene = scenes ? options.words / scenes : 0;
    for (int s = 0; s < scenes; ++s) {
        // Spreads scenes evenly in rising chapter order. With 250 scenes and 40 chapters, scene 6
        // gives 240 / 250 = 0, scene 7 gives 280 / 250 = 1 and scene 249 gives 39, the last valid
        // index. The product is 64-bit so that it cannot overflow an int.
        const qint64 chapter = book.chapter_ids.at(int(qint64(s) * chapters / scenes));
        // Every scene has its own seed, so its text does not depend on the scenes before it.
        // Unsigned arithmetic wraps, so large values are well defined.
        const unsigned seed = options.seed + unsigned(s) * 7919u;
        // The first scenes take the remainder, one word each, so the total is exact: 10 words over
        // 4 scenes gives 3, 3, 2, 2.
        const qint64 words = words_per_scene + (s < options.words % std::max(1, scenes) ? 1 : 0);
        const QString text = synthetic_russian_text(words, seed);
        // One transaction per scene: its drafts, the final text and its review items land
        // together, which keeps generation to seconds rather than one fsync per snapshot.
        SqliteDb::Transaction tx(con);
        const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена %1").arg(s + 1));
        for (int h = 1; h <= options.history_per_scene; ++h) {
            // Draft h is about h / (history + 1) of the text. With 20 drafts they run from 1/21 to
            // 20/21, so none is yet the full text.
            const qsizetype cut = text.size() * h / (options.history_per_scene + 1);
            const QString draft = text.left(snap_to_code_point(text, cut));
            store.save_scene_content(scene, draft, true,
                                     options.rich_text ? synthetic_rich_text(draft, seed + h) : QString());
        }
        // Saved after the drafts so that the scene ends up holding the full text; the drafts pass
        // true for the flag that is false here.
        store.save_scene_content(scene, text, false, options.rich_text ? synthetic_rich_text(text, seed) : QString());
        QVariantMap card{{QStringLiteral("summary"), text.left(120)},
                         {QStringLiteral("goal"), QStringLiteral("Продвинуть сюжет")},
                         {QStringLiteral("pov"), QStringLiteral("Анна")},
                         {QStringLiteral("status"), QStringLiteral("Черновик")}};
        store.save_scene_details(scene, card);
        for (int k = 0; k < options.comments_per_scene; ++k) {
            // Comments start every 97 characters and quote about 12: k = 3 starts at 291 and aims
            // for 303. Past the end of a short text both offsets are clamped to its size and the
            // quote is empty.
            const qsizetype start = std::min<qsizetype>(text.size(), qsizetype(k) * 97);
            const qsizetype end = snap_to_code_point(text, std::min<qsizetype>(text.size(), start + 12), true);
            const qint64 comment = con.insert(
                QStringLiteral("INSERT INTO review_comments (scene_id, location, quote, comment, created_at, "
                               "anchor_start, anchor_end, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {scene, QStringLiteral("Глава / Сцена"), text.mid(start, end - start),
                 QStringLiteral("Проверьте это место."), clock::now_text(), start, end, clock::now_text()});
            // The reply needs the id that the comment's insert returned, so the comment has to be
            // written first.
            con.execute(QStringLiteral("INSERT INTO review_replies (comment_id, message, created_at) VALUES (?, ?, ?)"),
                        {comment, QStringLiteral("Исправлю."), clock::now_text()});
        }
        tx.commit();
        book.scene_ids << scene;
        // Counted from the stored text with count_words, not taken from the requested number. It
        // sums only the scenes added by this call.
        book.words += count_words(text);
    }
    {
        SqliteDb::Transaction tx(con);
        for (int i = 0; i < options.characters; ++i) {
            con.execute(QStringLiteral("INSERT INTO characters (name, card, updated_at) VALUES (?, ?, ?)"),
                        {QStringLiteral("Персонаж %1").arg(i + 1), synthetic_russian_text(80, options.seed + i), clock::now_text()});
        }
        for (int i = 0; i < options.locations; ++i) {
            con.execute(QStringLiteral("INSERT INTO locations (name, card) VALUES (?, ?)"),
                        {QStringLiteral("Место %1").arg(i + 1), synthetic_russian_text(60, options.seed + 31 * i)});
        }
        tx.commit();
    }
    // Book order may differ from creation order when chapters get uneven scene counts.
    book.scene_ids.clear();
    for (const ChapterScene& item : store.iter_scenes()) book.scene_ids << item.scene.id();
    return book;
}

double median_ms(QList<double> values) { return percentile_ms(std::move(values), 50.0); }

// Sorts its own copy and interpolates between the two nearest ranks. For 10, 20, 30, 40 the 50th
// percentile has rank 1.5 and gives 25, and the 99th has rank 2.97 and gives 39.7. The percentile
// must lie between 0 and 100, or the rank falls outside the list. An empty list gives 0.
double percentile_ms(QList<double> values, double percentile) {
    if (values.isEmpty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank = percentile / 100.0 * double(values.size() - 1);
    const auto low = qsizetype(std::floor(rank));
    const auto high = qsizetype(std::ceil(rank));
    return values.at(low) + (values.at(high) - values.at(low)) * (rank - double(low));
}

}  // namespace orvel::bench
