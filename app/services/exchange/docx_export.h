#pragma once

#include "app/services/exchange/exporter.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class Storage;

struct DocxReply {
    QString author;
    QString message;
};

// One open review comment or suggestion on its way into word/comments.xml.
struct DocxComment {
    int docx_id = 0;  // running number over the whole document
    QString text;
    QString author;
    QString created_at;  // as stored
    QList<DocxReply> replies;
    qint64 start = -1;  // plain-text offsets in its scene, -1 when not found
    qint64 end = -1;
    bool anchored = false;
};

struct DocxComments {
    QList<DocxComment> items;              // in docx_id order
    QHash<qint64, QList<int>> by_scene;    // scene id -> its items' docx_ids, comments first
};

// Writes the book (or the selection) as a WordprocessingML package; every unresolved review
// comment and open suggestion of the exported scenes becomes a Word comment on its words, or
// on a paragraph "Комментарий к сцене" after the scene's text when its quote is gone.
QString export_docx(Storage& storage, const QString& path, const std::optional<ExportSelection>& selection = std::nullopt);

// The named steps, for tests and benchmarks. The store is only read.
DocxComments _prepare_docx_comments(Storage& storage, const ExportOutline& outline);

struct DocxBody {
    QString document_xml;
    QString numbering_xml;  // one numbering instance per numbered list, so each starts at 1
};
DocxBody _document_xml(const ExportOutline& outline, const DocxComments& comments);
QString _comments_xml(const QList<DocxComment>& comments);

// Points to twentieths of a point, halves to the even neighbour, never below 0.
qint64 _twips(double points);
// w:date of a stored time: the store's local "yyyy-MM-dd HH:mm:ss" (or an ISO time with an
// offset) in UTC with "Z"; a time already ending in "Z" unchanged; empty when unreadable.
QString _docx_date(const QString& created_at);

}  // namespace orvel
