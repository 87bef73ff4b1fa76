#pragma once

// The book every export test runs through: titles with & < " ' "]]>", an empty chapter, a
// chapter with a blank title, a blank scene, a plain scene with a vertical tab and lines of
// spaces, and a rich scene as the editor stores it (headings, nested lists, a bold, italic,
// struck-out word, colour, size, an epigraph, a page break, a line break).

#include "app/core/storage.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvel::test {

// The rich text as the editor stores it (the toolkit's full HTML with the editor's body
// font), and its plain text.
struct RichScene {
    QString html;
    QString plain;
};
RichScene editor_rich_scene();

struct ExportFixture {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    qint64 first_chapter = 0;
    qint64 empty_chapter = 0;
    qint64 last_chapter = 0;
    qint64 rich_scene = 0;
    qint64 blank_scene = 0;
    qint64 plain_scene = 0;
    qint64 last_scene = 0;
    RichScene rich;

    static const QString TITLE;       // Тёмный лес & <Ко> "в" 'кавычках' ]]>
    static const QString PLAIN_TEXT;  // the plain scene's text
    static const QString LAST_TEXT;   // the last scene's text, its last sentence

    ExportFixture();
    Storage& operator*() { return *store; }
    Storage* operator->() { return store.get(); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace orvel::test
