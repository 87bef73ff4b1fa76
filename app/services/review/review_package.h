#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "app/core/storage_review.h"
#include "app/services/exchange/zip_archive.h"

#include <nlohmann/json.hpp>

// The offline review package: one ZIP that an outside editor unpacks and opens in a browser.
// Its page (a template built into the program) carries the whole book as a bootstrap record
// and writes the editor's feedback file; the studio never reads the package back.
namespace orvel {

class Storage;

namespace review {

// The format tag of the bootstrap, the manifest and the feedback file the page writes.
inline const QString REVIEW_FORMAT_V2 = QStringLiteral("orvel-review-v2");
// The tag of the older feedback format, which is only read.
inline const QString REVIEW_FORMAT_V1 = QStringLiteral("kastovir-review-v1");
// The largest feedback file that is read.
constexpr qint64 MAX_FEEDBACK_BYTES = 10'485'760;

// Member names of the package, in the order they are written.
inline const QString PAGE_MEMBER = QStringLiteral("ОТКРОЙТЕ_В_БРАУЗЕРЕ.html");
inline const QString MANIFEST_MEMBER = QStringLiteral("manifest.json");
inline const QString README_MEMBER = QStringLiteral("README.txt");

struct ReviewParagraph {
    QString text;
    qint64 start = 0;  // UTF-16 units from the start of the scene's plain text
    bool operator==(const ReviewParagraph& other) const = default;
};

// Writes the package to `path` through a sibling "<name>.tmp" and one rename, and returns
// `path`. Throws UserError: "В книге нет сцен для редакторской проверки." for a book without
// scenes (nothing is written), or the file system's own sentence; an existing target is then
// left as it was. May store the book's project id (meta `review_project_id`).
QString create_review_package(Storage& storage, const QString& path);

// The three deflated members in their order, as `create_review_package` archives them.
QList<ZipMember> review_package_members(Storage& storage);

// The book's id in review packages: meta `review_project_id` trimmed, made (32 lower-case hex
// digits) and stored when missing or blank.
QString _review_project_id(Storage& storage);

// One scene's plain text cut after each line boundary (LF, CR, CR LF, VT, FF, U+001C-U+001E,
// U+0085, U+2028, U+2029); `text` loses only a final CR/LF; no empty paragraph after a final
// boundary; the empty text gives one empty paragraph at 0.
QList<ReviewParagraph> _paragraphs(const QString& content);

// Compact JSON, non-ASCII as is, with & < > written as \u0026 \u003c \u003e so that no text
// of the book can end the page's data element.
QByteArray _script_json(const nlohmann::ordered_json& value);

// The page template with "__TITLE__", "__AUTHOR__" and "__BOOTSTRAP__" replaced in one pass
// over the template: text filled in is never searched for placeholders again.
QByteArray fill_review_page(const QByteArray& page_template, const QByteArray& title_html,
                            const QByteArray& author_html, const QByteArray& bootstrap);

// The page template as built into the program (UTF-8).
QByteArray review_page_template();

// ---- Reading the editor's feedback file ----------------------------------------------------

// The most entries one list of a feedback file (`comments` or `suggestions`) may hold.
constexpr int MAX_FEEDBACK_ITEMS = 10'000;

// The editor's name and round label as the feedback file gives them, each trimmed and empty
// when the file has none.
struct ReviewerInfo {
    QString name;
    QString round;
    bool operator==(const ReviewerInfo&) const = default;
};

inline const QString KIND_COMMENT = QStringLiteral("comment");
inline const QString KIND_SUGGESTION = QStringLiteral("suggestion");

// One comment or suggestion of a feedback file, read once: every number by the whole-number
// rule (an unreadable scene id 0, an unreadable anchor -1), every text as `_as_text` spells
// it; the author, the external id, a comment's text, a suggestion's quote and note trimmed as
// the page trims them (a comment's quote and a replacement as they came); the reviewer's name,
// else "Редактор", as the author when the item names none; the place cut to MAX_LOCATION.
// The row is what the store takes. A comment's replacement and note, a suggestion's comment
// and the item's own `id` are never stored: they are kept only so that one the page could not
// have written (too long, a broken character) still marks the item damaged.
struct ReviewFeedbackItem : ReviewImportRow {
    QString id;
};

// The editor's feedback file, normalised. The items are the file's comment and suggestion
// objects in file order (entries that are not objects dropped), each read into its fields.
struct ReviewFeedback {
    QString format;      // REVIEW_FORMAT_V2 or REVIEW_FORMAT_V1
    QString project_id;  // trimmed; empty when missing and always for the older format
    QString package_id;  // likewise
    ReviewerInfo reviewer;
    QList<ReviewFeedbackItem> comments;
    QList<ReviewFeedbackItem> suggestions;  // always empty for the older format
    // What the reader changed to hold the file to the page's own limits (a reviewer's name or
    // round cut to 80 characters, the places cut to 1 000), one Russian sentence each, for the
    // import dialog.
    QStringList notes;
};

// Reads a feedback file: the JSON the review page downloads, or a ZIP (".zip" in any case)
// holding it. Throws UserError with a sentence the caller shows unchanged: "В ZIP не найден
// JSON-файл правок.", "Файл правок слишком большой.", "Файл правок повреждён." (not a JSON
// object, bytes that are not UTF-8, a syntax error, a damaged, encrypted or CRC-failing
// archive or member), "Это не файл правок ORVEL.", "Поле {name} должно быть списком.",
// "В одном файле не может быть больше 10 000 правок.", or the file system's own sentence.
ReviewFeedback read_review_feedback(const QString& path);

// Only the `comments` of read_review_feedback(path).
QList<ReviewFeedbackItem> read_review_comments(const QString& path);

// The file's JSON value: at most MAX_FEEDBACK_BYTES read (from the file or from the first
// fitting ZIP member, in memory), a leading byte-order mark skipped, strict UTF-8.
QJsonValue _read_payload(const QString& path);

// A feedback value as text: a text as it is; null or missing empty; a number or a flag as JSON
// spells it; an object or a list empty.
QString _as_text(const QVariant& value);

// One file object as a `kind` item; `reviewer` is the reviewer's trimmed name.
ReviewFeedbackItem _feedback_item(const QString& kind, const QVariantMap& source, const QString& reviewer);

// One validated list of the payload, read into items: missing is empty, a non-list refused,
// more than MAX_FEEDBACK_ITEMS refused, entries that are not objects dropped. Adds to
// `cut_places` the items whose place was cut.
QList<ReviewFeedbackItem> _items(const QJsonObject& payload, const QString& key, const QString& reviewer,
                                 qsizetype& cut_places);

}  // namespace review
}  // namespace orvel
