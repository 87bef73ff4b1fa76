#pragma once

// A book that tries every way a writer can turn text into markup or lose it: HTML comments
// and tags in titles and text, entities, backslashes, underscores, Markdown's line-start
// markers, emoji, control characters XML forbids, and a rich scene whose bold, italic,
// underline and strike-through runs meet punctuation, each other and line breaks.

#include "app/core/storage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace orvel::test {

// One run of the rich scene: its text and its marks as letters ("b" bold, "i" italic,
// "u" underline, "s" strike-through).
struct HostileRun {
    QString text;
    QString marks;
};
using HostileParagraph = QList<HostileRun>;

struct HostileBook {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;

    static const QString TITLE;
    static const QString PLAIN_TEXT;               // the plain scene, every line hostile
    static const QList<HostileParagraph> RICH;     // the rich scene, paragraph by paragraph
    static const QStringList CHAPTERS;             // chapter titles
    static const QStringList SCENES;               // scene titles: plain, rich (chapter 1), last (chapter 2)
    static const QString LAST_TEXT;

    HostileBook();
    Storage& operator*() { return *store; }
    QString path(const QString& name) const { return dir.filePath(name); }

    // The text a reader must give back, in reading order, without the characters XML
    // forbids; the book title first when `with_title`.
    QString reading_text(bool with_title) const;
    // The rich scene as tokens "marks:text": split at white space and at every change of
    // marks, marks in the order b i u s and only those in `kept`.
    static QStringList rich_tokens(const QString& kept);
};

// The words of HTML text (block tags and br break words) and, for the rich scene's check,
// its tokens "marks:text" as HostileBook::rich_tokens makes them (strong/b, em/i, u,
// del/s/strike). Run through Debian's python3.
QStringList html_words(const QString& html);
QStringList html_tokens(const QString& html);
QStringList text_words(const QString& text);

}  // namespace orvel::test
