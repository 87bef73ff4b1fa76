/*
 * Sets up a new book from a profile, works out the checklist and the next step from what the store
 * holds, and maintains the list of recent books. The checklist and the next step share the same
 * title and goal tests, so a placeholder title or a zero goal counts as missing in both. The next
 * step comes from a fixed order of rules, where findings and the latest scene matter only once the
 * earlier rules are met. The recent-list functions compare resolved paths, so two spellings of one
 * folder count as one book, while older entries keep the path they were remembered with.
 */
#include "app/core/number_format.h"
#include "app/services/project/project_journey.h"

#include "app/config/user_error.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/core/storage_paths.h"

#include <QDir>
#include <QFileInfo>

namespace orvel::journey {

namespace {

// Cleaning first removes a trailing separator and any "..", so "books/old/../novel/" gives
// "novel".
QString folder_name(const QString& path) {
    return QDir(QDir::cleanPath(QDir::fromNativeSeparators(path))).dirName();
}

// "0", "000" and "" are no goal; "100" and "80000" are a goal.
bool has_goal(const QString& goal_words) {
    // Strips zeros from both ends and asks whether anything is left: "100" shrinks to "1". Nothing
    // is parsed, so a long number cannot overflow, and any character other than a zero counts as a
    // goal.
    qsizetype start = 0;
    qsizetype end = goal_words.size();
    while (start < end && goal_words.at(start) == QLatin1Char('0')) ++start;
    while (end > start && goal_words.at(end - 1) == QLatin1Char('0')) --end;
    return end > start;
}

bool has_title(const QString& title) { return !title.isEmpty() && !is_placeholder_title(title); }

// The path text of a stored entry, or empty for an entry that is not a map with a text path.
QString entry_path(const config::Json& item) {
    if (!item.is_object()) return {};
    return config::json_text(config::json_member(item, "path")).trimmed();
}

// Called only after entry_path found a path, so the item is known to be a map. An empty result
// makes the callers use the folder name.
QString entry_title(const config::Json& item) {
    return config::json_text(config::json_member(item, "title")).trimmed();
}

// Expects resolved paths on both sides. It compares one by one because equality follows the
// platform's letter-case rule, which a plain contains() would miss.
bool already_listed(const QStringList& resolved, const QString& candidate) {
    for (const QString& path : resolved) {
        if (same_project_path(path, candidate)) return true;
    }
    return false;
}

}  // namespace

const QList<StructurePreset> STRUCTURE_PRESETS = {
    {QStringLiteral("fiction"), QStringLiteral("Роман или повесть"), QStringLiteral("Глава 1"),
     QStringLiteral("Сцена 1")},
    {QStringLiteral("stories"), QStringLiteral("Сборник рассказов"), QStringLiteral("Рассказ 1"),
     QStringLiteral("Начало")},
    {QStringLiteral("nonfiction"), QStringLiteral("Нон-фикшн"), QStringLiteral("Раздел 1"),
     QStringLiteral("Основная мысль")},
    {QStringLiteral("blank"), QStringLiteral("Чистый проект"), QStringLiteral("Часть 1"),
     QStringLiteral("Новый текст")},
};

// The pointer leads into the constant global list, so the caller must not delete it.
const StructurePreset* find_structure_preset(const QString& id) {
    for (const StructurePreset& preset : STRUCTURE_PRESETS) {
        if (preset.id == id) return &preset;
    }
    return nullptr;
}

// The match is exact, including case and spaces; has_title receives text that its callers have
// already trimmed.
bool is_placeholder_title(const QString& title) {
    return title == QStringLiteral("Моя книга") || title == QStringLiteral("Без названия");
}

qint64 initialize_project(Storage& storage, const ProjectProfile& profile) {
    const QString title = profile.title.trimmed();
    if (title.isEmpty()) throw UserError(QStringLiteral("Укажите название книги."));
    const StructurePreset* preset = find_structure_preset(profile.structure);
    if (!preset) throw UserError(QStringLiteral("Неизвестный тип структуры книги."));

    const QString genre = profile.genre.trimmed();
    storage.set_meta(QStringLiteral("title"), title);
    storage.set_meta(QStringLiteral("author"), profile.author.trimmed());
    // An empty genre is stored as "Другое", so the genre check passes from the start, whereas an
    // empty author is stored empty and stays open in the checklist.
    storage.set_meta(QStringLiteral("book_genre"), genre.isEmpty() ? QStringLiteral("Другое") : genre);
    // A negative goal becomes "0", which has_goal reads as no goal.
    storage.set_meta(QStringLiteral("goal_words"), QString::number(qMax(0, profile.goal_words)));
    storage.set_meta(QStringLiteral("goal_deadline"), profile.deadline.trimmed());
    storage.set_meta(QStringLiteral("onboarding_version"), QStringLiteral("1"));

    // The chapter comes first because the scene is added under its id.
    const qint64 chapter_id = storage.add_chapter(preset->first_chapter);
    return storage.add_scene(chapter_id, preset->first_scene);
}

SetupProgress setup_progress(Storage& storage) {
    // Trimming makes a value of spaces alone count as not filled in.
    const auto meta = [&storage](const char* key) { return storage.get_meta(QString::fromLatin1(key)).trimmed(); };
    SetupProgress progress;
    progress.checks = {
        {QStringLiteral("Название"), has_title(meta("title"))},
        {QStringLiteral("Автор"), !meta("author").isEmpty()},
        {QStringLiteral("Жанр"), !meta("book_genre").isEmpty()},
        {QStringLiteral("Цель"), has_goal(meta("goal_words"))},
        {QStringLiteral("Первый текст"), storage.total_words() > 0},
    };
    for (const auto& check : progress.checks) progress.done += check.second ? 1 : 0;
    // Taken from the list itself, so adding or removing a check keeps the total and the completion
    // flag right.
    progress.total = int(progress.checks.size());
    progress.complete = progress.done == progress.total;
    return progress;
}

std::optional<NextAction> recommended_action_before_checks(Storage& storage) {
    // The outline carries what the rules need (counts, titles, change times), never a text.
    const BookOutline outline = storage.outline();
    const auto meta = [&storage](const char* key) { return storage.get_meta(QString::fromLatin1(key)).trimmed(); };

    const std::optional<qint64> first_scene = outline.first_scene_id();
    // This rule must stay first: the next one dereferences first_scene, which is set only past
    // this return.
    if (!first_scene) {
        return NextAction{QStringLiteral("new_scene"), 0, QStringLiteral("Создайте первую сцену"),
                QStringLiteral("Добавьте сцену в панели книги слева, чтобы начать рукопись."),
                QStringLiteral("Открыть книгу")};
    }
    // Counts the words of the whole book, so text in any scene moves the advice on, even if the
    // first scene is still empty.
    if (outline.words() == 0) {
        return NextAction{QStringLiteral("scene"), *first_scene, QStringLiteral("Напишите первый абзац"),
                QStringLiteral("Структура уже готова. Откройте первую сцену и начните с одной мысли."),
                QStringLiteral("Перейти к сцене")};
    }
    // One missing field is enough, and the same step covers all three.
    if (!has_title(meta("title")) || meta("author").isEmpty() || meta("book_genre").isEmpty()) {
        return NextAction{QStringLiteral("book_info"), 0, QStringLiteral("Заполните карточку книги"),
                QStringLiteral("Название, автор и жанр попадут в экспорт и помогут подготовить выпуск."),
                QStringLiteral("Заполнить данные")};
    }
    if (!has_goal(meta("goal_words"))) {
        return NextAction{QStringLiteral("goal"), 0, QStringLiteral("Задайте ориентир по объёму"),
                QStringLiteral("ORVEL покажет прогресс и мягкий темп без жёстких ограничений."),
                QStringLiteral("Настроить цель")};
    }
    return std::nullopt;
}

NextAction recommended_action(Storage& storage, const QVariantList& issues) {
    // Must run before the rest: it returns for a book without scenes, and the code below relies on
    // there being one.
    if (std::optional<NextAction> early = recommended_action_before_checks(storage)) return *early;
    const BookOutline outline = storage.outline();
    int serious = 0;
    for (const QVariant& issue : issues) {
        const QString level = issue.toMap().value(QStringLiteral("level")).toString();
        if (level == QStringLiteral("error") || level == QStringLiteral("warning")) ++serious;
    }
    if (serious > 0) {
        // The plural forms carry the whole relative clause, because "который стоит" has to agree
        // with the number as well as the noun.
        return {QStringLiteral("analyzer"), 0, QStringLiteral("Разберите замечания рукописи"),
                QStringLiteral("Анализатор нашёл %1 проверить.")
                    .arg(plural_count(serious, u"пункт, который стоит", u"пункта, которые стоит",
                                      u"пунктов, которые стоит")),
                QStringLiteral("Открыть анализатор")};
    }
    // A missing change time is the earliest; equal times go to the higher id.
    const OutlineScene* latest = nullptr;
    for (const OutlineChapter& chapter : outline.chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            // The first scene visited is taken unconditionally, later ones must beat it: with
            // equal times, scene 9 replaces scene 4 whichever comes first in the outline.
            if (!latest || scene.updated_at > latest->updated_at ||
                (scene.updated_at == latest->updated_at && scene.id > latest->id)) {
                latest = &scene;
            }
        }
    }
    // latest is set here because the early rules have already answered for a book with no scene.
    return {QStringLiteral("scene"), latest->id, QStringLiteral("Продолжите последнюю сцену"),
            QStringLiteral("Последняя работа: «%1». Текст сохранён локально.").arg(latest->title),
            QStringLiteral("Продолжить писать")};
}

config::Json remember_recent_project(const config::Json& items, const QString& path, const QString& title,
                                     int limit) {
    const QString head = resolve_project_path(path);
    const QString head_title = title.trimmed();
    config::Json result = config::Json::array();
    // The head goes in before the limit is looked at, so even a limit of 0 returns one entry, and
    // a limit of 6 leaves room for five older ones.
    result.push_back({{"path", config::to_json(head)},
                      {"title", config::to_json(head_title.isEmpty() ? folder_name(head) : head_title)}});
    // Starting with the head drops an older entry for the same folder, so reopening a book moves
    // it to the front instead of listing it twice.
    QStringList listed{head};
    if (items.is_array()) {
        for (const config::Json& item : items) {
            if (int(result.size()) >= limit) break;
            const QString item_path = entry_path(item);
            if (item_path.isEmpty()) continue;
            const QString resolved = resolve_project_path(item_path);
            if (already_listed(listed, resolved)) continue;
            listed.append(resolved);
            const QString item_title = entry_title(item);
            // Stores the remembered path, not the resolved one, which serves only for the
            // comparison. A missing title is filled with the folder name.
            result.push_back({{"path", config::to_json(item_path)},
                              {"title", config::to_json(item_title.isEmpty() ? folder_name(item_path) : item_title)}});
        }
    }
    return result;
}

QList<RecentProject> available_recent_projects(const config::Json& items) {
    QList<RecentProject> result;
    if (!items.is_array()) return result;
    QStringList kept;
    for (const config::Json& item : items) {
        const QString item_path = entry_path(item);
        if (item_path.isEmpty()) continue;
        const QString resolved = resolve_project_path(item_path);
        // The duplicate test comes first and spares a repeated folder the look at the disk. Only
        // folders that hold a project enter kept.
        if (already_listed(kept, resolved) || !holds_project(item_path)) continue;
        kept.append(resolved);
        // Cleaned and given native separators for display, but links are left as they were
        // remembered.
        const QString normal = QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(item_path)));
        const QString item_title = entry_title(item);
        result.append({normal, item_title.isEmpty() ? folder_name(item_path) : item_title});
    }
    return result;
}

QString resolve_project_path(const QString& path) {
    // A blank path stays empty and never reaches the resolver. The trimming is only for this test:
    // spaces around a real path are passed on.
    if (path.trimmed().isEmpty()) return {};
    return storage_paths::resolve(QDir::fromNativeSeparators(path));
}

bool same_project_path(const QString& a, const QString& b) {
    // Compares text only and does not look at the disk: "a/../b" equals "b/", but a link and its
    // target differ unless both were resolved before.
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)),
                                                                   storage_paths::PATH_CASE) == 0;
}

bool holds_project(const QString& folder) {
    // QDir("") is the working folder, which must never pass for a remembered book.
    if (folder.trimmed().isEmpty()) return false;
    const QDir dir(folder);
    // Either the plain or the encrypted database is enough, and a directory bearing one of these
    // names does not count.
    return QFileInfo(dir.filePath(Storage::DB_NAME)).isFile() ||
           QFileInfo(security::encrypted_db(folder)).isFile();
}

}  // namespace orvel::journey
