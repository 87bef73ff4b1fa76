#pragma once

// Inside the manuscript import: the bounds, the run that counts what was read and reports
// progress, the XML reader every structured format goes through, and the rules that turn
// paragraphs into chapters. Only the import's own files include this.

#include "app/services/exchange/importer.h"
#include "app/services/exchange/xhtml_entities.h"

#include <QBuffer>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <memory>

// The import's log: Qt's own (English) parser and file-system texts go here, never to the author.
Q_DECLARE_LOGGING_CATEGORY(lcImport)

namespace orvel {

class ZipReader;

namespace import_detail {

// A source file (TXT, Markdown, FB2) and one archive member (a DOCX's document.xml, an EPUB
// chapter) are read whole only up to this size; a 500,000-word book takes a tenth of it.
constexpr qint64 MAX_SOURCE_BYTES = qint64(128) * 1024 * 1024;
constexpr int MAX_MEMBERS = 10000;
// Text kept for the book (UTF-16 units), its paragraphs (lines of plain text included) and
// one paragraph: ten times a long novel, so only a damaged or crafted file reaches them.
constexpr qsizetype MAX_BOOK_CHARACTERS = qsizetype(32) * 1024 * 1024;
constexpr qsizetype MAX_PARAGRAPHS = 2000000;
constexpr qsizetype MAX_PARAGRAPH_CHARACTERS = qsizetype(16) * 1024 * 1024;

extern const QString DEFAULT_BOOK_TITLE;
extern const QString FIRST_CHAPTER;
extern const QString CHAPTER_TEXT;

// One import: the file it names in messages, the bounds counted so far, progress and cancel.
class ImportRun {
public:
    ImportRun(QString file_name, ImportProgress progress = {});

    // The file's name as messages show it.
    const QString& file() const { return file_; }

    // The next part of the work fills thousandths `from`..`to` of the bar.
    void stage(int from, int to);
    // `done` of `total` of the current stage; throws ImportCancelled when the caller asks.
    void advance(qint64 done, qint64 total);

    // Counts one kept paragraph of `characters` against the book's bounds.
    void add_paragraph(qsizetype characters);
    // Refuses a paragraph that is still growing past its bound, before it costs more memory.
    void check_paragraph(qsizetype characters) const;
    // Refuses a file or member whose size is past MAX_SOURCE_BYTES.
    void check_size(qint64 bytes) const;
    // Refuses a text of more lines than paragraphs may be, before it is split.
    void check_lines(const QByteArray& bytes) const;

    [[noreturn]] void refuse(const QString& sentence) const;

private:
    QString file_;
    ImportProgress progress_;
    int from_ = 0;
    int to_ = 1000;
    int shown_ = -1;
    qsizetype characters_ = 0;
    qsizetype paragraphs_ = 0;
};

// Decodes UTF-8 (a leading byte-order mark dropped); other bytes are refused, naming the file.
QString utf8_text(const QByteArray& bytes, const ImportRun& run);

// Non-breaking spaces become spaces, runs of white space one space, the ends trimmed.
QString clean_title(const QString& text);
// A paragraph of XML text: runs of white space one space, the ends trimmed, while
// non-breaking spaces stay as they are.
QString clean_paragraph(const QString& text);

// The one way the import reads XML: named XHTML entities resolved, a document type that
// declares its own entities refused, nesting bounded, progress reported, and every failure a
// Russian sentence naming the file (and the member); Qt's own wording goes to the log only.
class XmlPart {
public:
    // `member` names the archive member read, empty for the file itself.
    XmlPart(ImportRun& run, const QByteArray& bytes, QString member = {});

    QXmlStreamReader::TokenType next();
    bool at_end() const { return xml_.atEnd(); }
    QXmlStreamReader& xml() { return xml_; }
    // Lower-case local name of the element the reader stands on.
    QString name() const { return xml_.name().toString().toLower(); }
    // Throws for a reading error met so far.
    void finish() const;
    [[noreturn]] void bad() const;
    ImportRun& run() { return run_; }
    // Reads the element the reader stands on to its end and returns all its text.
    QString element_text();
    // Skips the element the reader stands on.
    void skip_element();

private:
    // The file, and the member when there is one, as a message names them inside «».
    QString where() const;

    ImportRun& run_;
    QString member_;
    QByteArray bytes_;
    QBuffer buffer_;
    XhtmlEntityResolver entities_;
    QXmlStreamReader xml_;
    int depth_ = 0;
    int tokens_ = 0;
};

// The paragraphs below the element the reader stands on (read to its end). Text is taken
// from the innermost elements of the paragraph kinds only, so an enclosing element (a div
// around paragraphs, a title around a p) never repeats what it holds; text standing loose
// beside such elements, and a line break, end a paragraph of their own. Repeated paragraphs
// stay: they are the author's.
class ParagraphWalker {
public:
    QStringList walk(XmlPart& xml);

    // The text of the first `p` met, up to its first inner element (an FB2 title's name).
    const QString& lead() const { return lead_; }
    // All the text of the first h1, else of the first h2 (an EPUB chapter's title).
    QString heading() const { return h1_.isEmpty() ? clean_title(h2_) : clean_title(h1_); }

private:
    struct Open {
        int depth;
        QString text;
    };
    void flush_top();
    void keep(const QString& text);
    QString& top() { return stack_.isEmpty() ? loose_ : stack_.last().text; }

    XmlPart* xml_ = nullptr;
    QStringList paragraphs_;
    QList<Open> stack_;
    QString loose_;
    QString lead_;
    bool lead_open_ = false;
    bool lead_done_ = false;
    QString h1_;
    QString h2_;
    int heading_depth_ = 0;  // inside the first h1 or h2 being taken
    QString* heading_ = nullptr;
};

struct Block {
    int level = 0;  // 1 chapter, 2 scene, 0 body text
    QString text;
};

QList<ImportedChapter> plain_chapters(const QString& text, ImportRun& run);
QList<ImportedChapter> chapters_from_blocks(const QList<Block>& blocks, ImportRun& run);

// ZIP archives: members and sizes bounded, every failure naming the file.
std::unique_ptr<ZipReader> open_archive(const QString& path, const ImportRun& run);
QByteArray archive_member(const ZipReader& zip, const QString& name, const ImportRun& run);

ImportedBook read_fb2(const QByteArray& bytes, const QString& fallback_title, ImportRun& run);
ImportedBook read_epub(const QString& path, ImportRun& run);

}  // namespace import_detail
}  // namespace orvel
