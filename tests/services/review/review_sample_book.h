#pragma once

// The book the review page's browser script knows (tests/services/review/review_page_browser.cjs
// repeats its texts): a title and a scene text that must reach the page as text, never as markup,
// an empty scene, and a long scene whose thirtieth paragraph holds the phrase the script marks.

#include "app/core/storage.h"

#include <QString>
#include <QStringList>

namespace orvel::test {

struct ReviewSampleBook {
    qint64 entrance = 0;  // the first scene
    QString entrance_text;
};

inline ReviewSampleBook fill_review_sample_book(Storage& store) {
    ReviewSampleBook book;
    book.entrance_text = QStringLiteral(
        "😀 Первый абзац с фразой внутри.\nВторой абзац </script><script>window.hacked=1</script> & «кавычки»."
        "\n\nТретий абзац кончается здесь.");
    store.set_meta("title", R"(__BOOTSTRAP__ & <Тень> "ночь")");
    store.set_meta("author", "");
    const qint64 first = store.add_chapter(QStringLiteral("Глава первая"));
    book.entrance = store.add_scene(first, QStringLiteral("Вход"));
    store.save_scene_content(book.entrance, book.entrance_text);
    store.add_scene(first, QStringLiteral("Пустая"));
    const qint64 second = store.add_chapter(QStringLiteral("Глава вторая"));
    const qint64 long_scene = store.add_scene(second, QStringLiteral("Длинная"));
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("Абзац %1: дорога шла через лес, и ветер гнал листья%2.")
                     .arg(i)
                     .arg(i == 30 ? QStringLiteral(", а там была искомая фраза") : QString());
    store.save_scene_content(long_scene, lines.join('\n'));
    return book;
}

}  // namespace orvel::test
