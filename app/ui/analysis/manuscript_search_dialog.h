#pragma once

// The search centre: every occurrence of a query in the scenes' plain texts, or the scenes
// closest in meaning to it (word forms and built-in synonyms, no network). Choosing a result
// hands it back; the window opens its scene with the range selected (`AnalysisCommands::_search_book`).
// The dialog writes nothing.

#include "app/core/storage_search.h"

#include <QDialog>
#include <QList>
#include <QTimer>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvel {

class Storage;

class ManuscriptSearchDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int SEMANTIC_LIMIT = 200;
    static constexpr int EXACT_LIMIT = 2000;
    static constexpr int DELAY_MS = 220;
    // Item data: the row's index in `rows`.
    static constexpr int ROLE = Qt::UserRole;

    explicit ManuscriptSearchDialog(Storage& storage, QWidget* parent = nullptr);

    // The hits of the last search, in display order.
    QList<SearchHit> rows;
    // The chosen hit once the dialog was accepted; every search resets it.
    std::optional<SearchHit> selected_result;

    QLineEdit* query_field() const { return query_; }
    QCheckBox* semantic_box() const { return semantic_; }
    QCheckBox* case_box() const { return case_; }
    QCheckBox* whole_words_box() const { return whole_; }
    QLabel* info() const { return info_; }
    QLabel* empty_state() const { return empty_; }
    QListWidget* results() const { return list_; }
    QLabel* position() const { return position_; }
    QTimer& timer() { return timer_; }

    void _schedule_search();
    void _mode_changed();
    void _search();
    void _step(int delta);
    void _choose();

private:
    void _show_position();

    Storage& storage_;
    QTimer timer_;
    QLineEdit* query_ = nullptr;
    QCheckBox* semantic_ = nullptr;
    QCheckBox* case_ = nullptr;
    QCheckBox* whole_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* position_ = nullptr;
};

}  // namespace orvel
