/*
 * Scores how close a book is to release and lists what is left to do. assess_manuscript reads the
 * card fields, word count and review items from the store, tallies the scenes in two passes and
 * records the checks in a fixed order. One more walk over those checks fills the score, the
 * pending list and the category totals, and the score then picks the stage. The weights add up to
 * 100, so a new or changed weight has to be balanced by another. format_readiness_report turns a
 * finished report into text without touching the store.
 */
#include "app/services/analysis/manuscript_readiness.h"

#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"

#include <QHash>

namespace orvel {

// The thresholds must fall from row to row, because stage_for takes the first one reached. A score
// of 84 misses 100 and 85 and stops at 70, "Подготовка к выпуску".
const std::array<std::pair<int, const char*>, 6> STAGES{{
    {100, "Готово к выпуску"},
    {85, "Почти готово"},
    {70, "Подготовка к выпуску"},
    {50, "Редактура"},
    {25, "Черновик"},
    {0, "Начало"},
}};

QString stage_for(int score) {
    for (const auto& [threshold, stage] : STAGES) {
        if (score >= threshold) return QString::fromUtf8(stage);
    }
    // Only a negative score gets here, since the last threshold is 0.
    return QString::fromUtf8(STAGES.back().second);
}

namespace {

// Expects a trimmed title. Case is ignored, so "Моя Книга" is still a placeholder, but the whole
// title must match: "Моя книга 2" is accepted.
bool valid_title(const QString& title) {
    if (title.isEmpty()) return false;
    const QString folded = full_case_fold(title);
    for (const char* placeholder : {"моя книга", "новая книга", "без названия"}) {
        if (folded == full_case_fold(QString::fromUtf8(placeholder))) return false;
    }
    return true;
}

}  // namespace

// Fetches the scenes itself, for a caller that does not already hold the list.
ReadinessReport assess_manuscript(Storage& storage) { return assess_manuscript(storage, storage.iter_scenes_without_html()); }

ReadinessReport assess_manuscript(Storage& storage, const QList<ChapterScene>& steps) {
    // Trimming makes a field of nothing but spaces count as not filled in.
    auto meta = [&storage](const char* key) { return storage.get_meta(QString::fromLatin1(key)).trimmed(); };
    const QString title = meta("title");
    const QString author = meta("author");
    const QString genre = meta("book_genre");
    const QString annotation = meta("book_annotation");
    const QString age_rating = meta("age_rating");
    const QString rights = meta("rights_confirmed");
    const QString cover = meta("cover_path");
    const qint64 words = storage.total_words();
    // In this and the next two lists each returned row counts as unresolved, so a single row is
    // enough to fail its check.
    const StorageRows comments = storage.review_comments(false);
    const StorageRows suggestions = storage.review_suggestions(false);
    const StorageRows promises = storage.story_promises(QStringLiteral("unresolved"));

    qint64 empty = 0, unfinished = 0, no_summary = 0, repeated = 0;
    // Zero means that no such scene was met. The tests below rely on real ids being non-zero, and
    // the ids found are the first in the order of `steps`.
    qint64 first_scene = 0, first_empty = 0, first_unfinished = 0, first_no_summary = 0, first_repeated = 0;
    QHash<QString, int> titles;
    // Titles are counted in full before the main pass, because the first of two equal titles can
    // be recognised as repeated only once the later one is known.
    for (const ChapterScene& step : steps) {
        const QString folded = full_case_fold(step.scene.text(QStringLiteral("title")).trimmed());
        // Untitled scenes are left out, so two of them do not count as sharing a title.
        if (!folded.isEmpty()) ++titles[folded];
    }
    for (const ChapterScene& step : steps) {
        const StorageRow& scene = step.scene;
        const qint64 id = scene.id();
        if (!first_scene) first_scene = id;
        if (scene.text(QStringLiteral("content")).trimmed().isEmpty()) {
            ++empty;
            if (!first_empty) first_empty = id;
        }
        // The status must equal this word exactly, letter case included; an empty status leaves
        // the scene unfinished.
        if (scene.text(QStringLiteral("status")).trimmed() != QStringLiteral("Готово")) {
            ++unfinished;
            if (!first_unfinished) first_unfinished = id;
        }
        if (scene.text(QStringLiteral("summary")).trimmed().isEmpty()) {
            ++no_summary;
            if (!first_no_summary) first_no_summary = id;
        }
        const QString folded = full_case_fold(scene.text(QStringLiteral("title")).trimmed());
        // Each scene of a repeated group is counted, not just the later ones: "Пролог", "пролог"
        // and "Финал" give 2.
        if (!folded.isEmpty() && titles.value(folded) > 1) {
            ++repeated;
            if (!first_repeated) first_repeated = id;
        }
    }
    // With no scenes the tallies are all zero, and without this flag the checks on empty,
    // unfinished and undescribed scenes would pass for a blank book.
    const bool has_scenes = !steps.isEmpty();

    ReadinessReport report;
    // Returns a reference into report.checks, which the next append may move to new memory. Finish
    // with the returned check before calling add again. Both detail strings are built by the
    // caller whichever one is used.
    auto add = [&report](const char* key, const char* category, const char* label, int weight, bool ready,
                         const QString& ready_detail, const QString& detail, const char* action) -> ReadinessCheck& {
        ReadinessCheck check;
        check.key = QString::fromLatin1(key);
        check.category = QString::fromUtf8(category);
        check.label = QString::fromUtf8(label);
        check.weight = weight;
        check.ready = ready;
        check.detail = ready ? ready_detail : detail;
        check.action = QString::fromUtf8(action);
        report.checks.append(check);
        return report.checks.last();
    };
    // An empty `scene` leaves the check without a link to a scene. A value of 0 still sets
    // has_scene, and scene_id 0 then tells that there is no scene to open.
    auto counted = [](ReadinessCheck& check, qint64 count, std::optional<qint64> scene) {
        check.has_count = true;
        check.count = count;
        if (scene) {
            check.has_scene = true;
            check.scene_id = *scene;
        }
    };
    const char* card = "Карточка книги";
    const char* text = "Рукопись";
    add("title", card, "Название книги", 6, valid_title(title), title, QStringLiteral("Рабочее название пока не указано."),
        "Заполнить карточку книги");
    add("author", card, "Автор или псевдоним", 6, !author.isEmpty(), author, QStringLiteral("Имя автора пока не указано."),
        "Заполнить карточку книги");
    add("genre", card, "Жанр", 4, !genre.isEmpty(), genre, QStringLiteral("Жанр помогает подготовить карточку издания."),
        "Указать жанр");
    add("annotation", card, "Аннотация", 8, !annotation.isEmpty(), QStringLiteral("Аннотация заполнена."),
        QStringLiteral("Нужна короткая аннотация для читателя и магазина."), "Подготовить аннотацию");
    add("age_rating", card, "Возрастная маркировка", 6, !age_rating.isEmpty(), age_rating,
        QStringLiteral("Маркировка ещё не определена."), "Проверить возраст и риски");
    // Only the exact stored value "yes" confirms the rights; an empty or different value fails.
    add("rights", card, "Права на материалы", 6, rights == QLatin1String("yes"), QStringLiteral("Права подтверждены."),
        QStringLiteral("Подтвердите права на текст и изображения."), "Проверить права");
    add("cover", card, "Обложка", 4, !cover.isEmpty(), QStringLiteral("Обложка выбрана."),
        QStringLiteral("Для выпуска понадобится обложка."), "Подготовить обложку");
    ReadinessCheck& manuscript =
        add("manuscript", text, "В книге есть текст", 8, words > 0,
            QStringLiteral("В рукописи %1.").arg(plural_count(words, u"слово", u"слова", u"слов")),
            QStringLiteral("Рукопись пока пустая."), "Открыть первую сцену");
    // Set whether the check passed or not, and before the next add, which could invalidate the
    // reference.
    manuscript.has_scene = true;
    manuscript.scene_id = first_scene;
    // Builds on the previous check: one word already earns that one's 8 points, while these 4 come
    // at 1000 words, so a draft of 999 words has 8 of the 12.
    ReadinessCheck& volume =
        add("volume", text, "Объём для проверки", 4, words >= 1000,
            QStringLiteral("Есть достаточно текста для содержательной проверки."),
            QStringLiteral("До первой содержательной проверки желательно набрать хотя бы 1 000 слов."), "Продолжить писать");
    volume.has_scene = true;
    volume.scene_id = first_scene;
    counted(add("empty_scenes", text, "Нет пустых сцен", 8, has_scenes && empty == 0,
                QStringLiteral("Все сцены содержат текст."), QStringLiteral("Пустых сцен: %1.").arg(empty),
                "Открыть пустую сцену"),
            empty, first_empty);
    // Does not ask for scenes, unlike its neighbours: with none there is no title to repeat. A
    // blank project therefore scores 4 and stays at the stage "Начало".
    counted(add("duplicate_titles", text, "Названия сцен различаются", 4, repeated == 0,
                QStringLiteral("Повторяющихся названий нет."),
                QStringLiteral("Сцен с повторяющимися названиями: %1.").arg(repeated), "Переименовать сцены"),
            repeated, first_repeated);
    counted(add("scene_statuses", text, "Сцены отмечены как готовые", 8, has_scenes && unfinished == 0,
                QStringLiteral("Все сцены прошли авторский маршрут."),
                QStringLiteral("Не завершили маршрут: %1.").arg(plural_count(unfinished, u"сцена", u"сцены", u"сцен")),
                "Открыть очередь редактуры"),
            unfinished, first_unfinished);
    counted(
        add("scene_cards", text, "У сцен есть краткое содержание", 4, has_scenes && no_summary == 0,
            QStringLiteral("Карточки сцен заполнены."),
            QStringLiteral("Без краткого содержания: %1.").arg(plural_count(no_summary, u"сцена", u"сцены", u"сцен")),
            "Заполнить карточки сцен"),
        no_summary, first_no_summary);
    // A manuscript without words fails this check and the next two even with nothing open, so a
    // blank book earns no points for having no remarks. The link goes to the scene of the first
    // row returned.
    counted(add("comments", "Редактура", "Нет открытых комментариев", 8, words > 0 && comments.isEmpty(),
                QStringLiteral("Все обсуждения закрыты."),
                QStringLiteral("Открытых комментариев: %1.").arg(comments.size()), "Разобрать комментарии"),
            comments.size(), comments.isEmpty() ? 0 : comments.first().integer(QStringLiteral("scene_id")));
    counted(add("suggestions", "Редактура", "Нет нерешённых замен", 8, words > 0 && suggestions.isEmpty(),
                QStringLiteral("Все предложенные замены разобраны."),
                QStringLiteral("Ожидают решения: %1.")
                    .arg(plural_count(suggestions.size(), u"замена", u"замены", u"замен")),
                "Разобрать предложения"),
            suggestions.size(), suggestions.isEmpty() ? 0 : suggestions.first().integer(QStringLiteral("scene_id")));
    // The promises get a count but no scene, as the check as a whole leads to their list.
    counted(add("promises", "Сюжет", "Сюжетные обещания закрыты", 8, words > 0 && promises.isEmpty(),
                QStringLiteral("Все заведённые обещания получили решение."),
                QStringLiteral("Без развязки: %1.")
                    .arg(plural_count(promises.size(), u"обещание", u"обещания", u"обещаний")), "Открыть сюжетные обещания"),
            promises.size(), std::nullopt);

    for (const ReadinessCheck& check : std::as_const(report.checks)) {
        if (check.ready) {
            report.score += check.weight;
        } else {
            report.pending.append(check);
        }
        auto found = std::find_if(report.categories.begin(), report.categories.end(),
                                  [&](const ReadinessCategory& c) { return c.name == check.category; });
        if (found == report.categories.end()) {
            // Categories are created when their first check is met, so they keep the order of the
            // checks. The append may invalidate `found`, which is why it is taken again.
            report.categories.append({check.category, 0, 0, 0, 0});
            found = report.categories.end() - 1;
        }
        ++found->total;
        found->maximum += check.weight;
        if (check.ready) {
            ++found->ready;
            found->score += check.weight;
        }
    }
    // Must follow the loop, since the score is complete only there.
    report.stage = stage_for(report.score);
    report.chapters = storage.chapters().size();
    report.scenes = steps.size();
    report.words = words;
    return report;
}

QString format_readiness_report(const ReadinessReport& report) {
    // The form of arg with several strings fills its markers in one pass, so a "%2" inside
    // inserted text is not replaced in turn. The numbers are made into strings to use that form.
    QStringList lines{
        QStringLiteral("ORVEL — готовность рукописи"),
        QStringLiteral("Оценка: %1 из 100 · %2").arg(QString::number(report.score), report.stage),
        QStringLiteral("Глав: %1; сцен: %2; слов: %3")
            .arg(QString::number(report.chapters), QString::number(report.scenes), grouped(report.words)),
        QString(),
    };
    // A card complete but for its cover gives "Карточка книги: 6 из 7 (36/40 баллов)".
    for (const ReadinessCategory& category : report.categories) {
        lines << QStringLiteral("%1: %2 из %3 (%4/%5 баллов)")
                     .arg(category.name, QString::number(category.ready), QString::number(category.total),
                          QString::number(category.score), QString::number(category.maximum));
    }
    lines << QString() << QStringLiteral("Что осталось:");
    // Each check has a positive weight, so an empty pending list goes with a score of 100.
    if (report.pending.isEmpty()) {
        lines << QStringLiteral("— Обязательных шагов не осталось.");
    } else {
        for (const ReadinessCheck& check : report.pending) lines << QStringLiteral("— %1: %2").arg(check.label, check.detail);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace orvel
