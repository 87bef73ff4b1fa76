#pragma once

// What the art studio asks an image service for, without widgets: the lists the author picks
// from, the subjects a book offers, the request text and the names of the picture files.

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>

namespace orvel {

class Storage;

// One choice of a list: the label shown and the value stored or sent (UTF-8 literals).
struct ArtChoice {
    const char* label;
    const char* value;
};

// Kinds of subject, in list order: label -> `subject_type` stored with the picture.
inline constexpr std::array<ArtChoice, 4> ART_KINDS{{
    {"Персонаж", "character"},
    {"Место", "location"},
    {"Сцена", "scene"},
    {"Свободный арт", "free"},
}};
// Visual styles: label -> the style phrase of the request. The request is shown on the page
// and sent as the author sees it, so the phrase is Russian like the rest of it.
inline constexpr std::array<ArtChoice, 6> STYLES{{
    {"Книжная иллюстрация", "подробная книжная иллюстрация, выразительная композиция, качество для печати"},
    {"Реализм", "кинематографичный реализм, естественная кожа, проработанный свет, как на фотографии"},
    {"Аниме", "качественная иллюстрация в стиле аниме, выразительные глаза, проработанный фон"},
    {"Акварель", "акварельная книжная иллюстрация, фактурная бумага, тонкая работа кистью"},
    {"Тёмное фэнтези", "концепт-арт в духе тёмного фэнтези, драматичный свет, тонкие детали"},
    {"Концепт-арт", "профессиональный концепт-арт, цельный дизайн, качество для производства"},
}};
// Formats: label -> the image size passed to the service.
inline constexpr std::array<ArtChoice, 3> RATIOS{{
    {"Квадрат", "1024x1024"},
    {"Портрет", "1024x1536"},
    {"Пейзаж", "1536x1024"},
}};
// Qualities: label -> the quality passed to the service.
inline constexpr std::array<ArtChoice, 3> QUALITIES{{
    {"Экономная", "low"},
    {"Обычная", "medium"},
    {"Высокая", "high"},
}};

// What a picture is of: a card's id (0 for free art), its title and its description.
struct ArtSubject {
    qint64 id = 0;
    QString title;
    QString description;
};

// One item of the subject list: what the list shows and the subject behind it.
struct ArtSubjectItem {
    QString label;
    ArtSubject subject;
};

// How many characters of a scene's text its description takes.
inline constexpr int SCENE_OPENING_CHARS = 1200;
// Longest slug of a generated file name.
inline constexpr int ART_SLUG_CHARS = 50;

// The one item of free art (and of every kind while no book is open).
ArtSubjectItem free_art_item();
// The subjects a book offers for `subject_type` ("character", "location", "scene", "free"):
// cards by name, scenes in book order labelled "{chapter} — {scene}". Without a store, and
// for free art, the free item alone. Reads no scene text beyond each scene's opening.
QList<ArtSubjectItem> art_subjects(Storage* storage, const QString& subject_type);
// A scene's description: summary, place, time label and the first SCENE_OPENING_CHARS
// characters of its text, the empty ones left out, one per line.
QString scene_description(const QString& summary, const QString& location, const QString& time_label,
                          const QString& text);

// The request text for a subject of `subject_type` ("character", "location", "scene", "free")
// drawn in `style_phrase`: the kind in the accusative that fits it («оригинального персонажа»,
// «оригинальное место»), and one full stop between the parts whatever the card's text ends with.
QString build_art_prompt(const QString& subject_type, const ArtSubject& subject, const QString& style_phrase);

// A file-name part from a title: every run of characters other than ASCII letters and digits,
// the Cyrillic letters А..я (Ё and ё are outside that range), "_" and "-" becomes one "_";
// "_" trimmed at both ends; cut to ART_SLUG_CHARS; "art" when nothing is left.
QString art_slug(const QString& title);
// The local time as yyyyMMdd_HHmmss.
QString art_stamp(const QDateTime& when);
// "{slug}_{stamp}.png"; an imported picture keeps its own name after the stamp, as every file
// copied into the project does (storage_paths::attachment_copy_name).
QString generated_art_name(const QString& title, const QString& stamp);

}  // namespace orvel
