#pragma once

#include "app/services/release/series.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace orvel {

// The studio page «Серия»: the books of a series (titles and word counts read from their own
// databases, never written), the names that recur across them, shared notes, and a shared
// reference of character and place cards that moves cards between the open book and
// series.json. Several books hold the same file: every save re-reads it first and refuses
// when another book changed it meanwhile. GUI thread only.
class SeriesPanel : public QWidget, public StoragePage, public ReloadablePage {
    Q_OBJECT

public:
    explicit SeriesPanel(QWidget* parent = nullptr);

    void set_storage(Storage* storage) override;
    // Rebuilds the book list, the recurring names and the reference from the document held.
    void reload() override;

    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }

    void _create_series();
    void _open_series();
    void _load(const QString& path);
    void _add_this_book();
    void _remove_book();
    void _save_notes();
    void _save_cards();
    void _copy_to_book();
    void _remove_reference();
    void _reload_reference();
    void _show_reference();
    static QString _card_word(int count);

    QLabel* status_label = nullptr;
    QPushButton* create_button = nullptr;
    QPushButton* open_button = nullptr;
    QTabWidget* tab_widget = nullptr;
    QPushButton* add_book_button = nullptr;
    QListWidget* book_list = nullptr;
    QPushButton* remove_book_button = nullptr;
    QPlainTextEdit* notes_edit = nullptr;
    QPushButton* save_notes_button = nullptr;
    QListWidget* recurring_list = nullptr;
    QLabel* reference_hint = nullptr;
    QPushButton* save_cards_button = nullptr;
    QListWidget* reference_list = nullptr;
    QPlainTextEdit* preview_edit = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* remove_reference_button = nullptr;

    QString series_path;
    std::optional<SeriesJson> document;

signals:
    void project_requested(const QString& folder);
    void reference_applied(const QString& kind);

private:
    void _clear();
    // Writes `change` applied to the document, after re-reading the file: when another book
    // changed it since this page read it, nothing is written and the page shows the file
    // as it is now. False when nothing was written.
    bool _commit(const std::function<void(SeriesJson&)>& change);
    QString _series_name() const;
    std::optional<SeriesJson> _current_entry(QString* kind = nullptr) const;

    Storage* _storage = nullptr;
    // The document as the file held it at the last read or write.
    std::optional<SeriesJson> _base;
    PagePrompter _prompter;
};

}  // namespace orvel
