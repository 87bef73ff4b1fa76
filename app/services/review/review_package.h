#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

// & < > " ' as HTML character references.
QString html_escape(const QString& text);

// The page template with "__TITLE__", "__AUTHOR__" and "__BOOTSTRAP__" replaced in one pass
// over the template: text filled in is never searched for placeholders again.
QByteArray fill_review_page(const QByteArray& page_template, const QByteArray& title_html,
                            const QByteArray& author_html, const QByteArray& bootstrap);

// The page template as built into the program (UTF-8).
QByteArray review_page_template();

}  // namespace review
}  // namespace orvel
