#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace orvel {

// A half-open range [start, end) of UTF-16 code units in a text.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The one literal matcher of the book-wide search, the replace preview and the replace
// (plain and rich alike), so that what the preview counts is exactly what the replace changes.
// The query is trimmed; no character has a special meaning. Whole words are those of the
// word count (is_word_char): letters, characters with a numeric value and the underscore.
// Without case sensitivity each character is folded on its own (simple mappings only), so a
// folded text is exactly as long as the original and every offset found in it is one of the
// original text.
class SearchPattern {
public:
    SearchPattern(const QString& query, bool case_sensitive, bool whole_words);

    bool is_empty() const { return needle_.isEmpty(); }
    // The trimmed query.
    const QString& query() const { return query_; }
    bool case_sensitive() const { return case_sensitive_; }
    bool whole_words() const { return whole_words_; }

    // Calls `visit` for each match left to right, without overlaps, until it returns false.
    void for_each_match(QStringView text, const std::function<bool(TextRange)>& visit) const;
    QList<TextRange> find_all(QStringView text) const;
    int count(QStringView text) const;
    // Every match replaced by `replacement`, taken literally; `count` receives the number.
    QString replace_all(QStringView text, const QString& replacement, int* count = nullptr) const;

private:
    QString query_;
    QString needle_;  // the query, folded when matching ignores case
    bool case_sensitive_ = false;
    bool whole_words_ = false;
};

// `text` with each character folded on its own (simple lower-case mapping, then simple case
// folding); a character whose folded form would change the length stays as it is.
QString fold_case_keeping_length(QStringView text);

}  // namespace orvel
