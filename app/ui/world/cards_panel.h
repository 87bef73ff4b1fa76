#pragma once

// One generic studio page of named cards (a name and a free-text description): the window
// builds it twice, for the characters and for the places, and hands each the four store
// operations of its table. The page caches no rows: every fill and every selection reads
// through the bound list operation.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class Storage;

// The four operations of the character and of the place cards of `store`, which outlives
// the binding (the pages are bound anew before another store takes its place).
CardOperations character_operations(Storage* store);
CardOperations place_operations(Storage* store);
// The same operations, calling `after_write` after each add, update and removal.
CardOperations with_notice(CardOperations operations, std::function<void()> after_write);

class CardTab : public QWidget,
                public CardPage,
                public ReloadablePage,
                public RefreshablePage,
                public SelectablePage,
                public EditingPage {
    Q_OBJECT

public:
    // `noun` is the kind of card in the accusative ("персонажа", "локацию"); `hint` the
    // description's placeholder, the default one when empty.
    explicit CardTab(const QString& noun = QStringLiteral("карточку"), const QString& hint = {},
                     QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void bind(CardOperations operations) override;
    void clear() override;
    // Refills the list and reselects the selected card, else the first one. A card the author
    // is editing (its fields differ from what was shown) stays selected with the typed text:
    // a reload he did not ask for (the page shown again, an AI or series result) never throws
    // his edits away.
    void reload() override;
    void refresh() override { reload(); }
    void select_id(qint64 id) override { select_card(id); }
    bool write_pending_edits() override;
    // Makes the card selected and reloads; true when it is selected afterwards.
    bool select_card(qint64 id);

    const QString& noun() const { return noun_; }
    std::optional<qint64> selected_id() const { return selected_id_; }

    // The buttons' commands.
    void _add();
    void _save();
    void _delete();

    QLabel* empty_hint = nullptr;
    QListWidget* list = nullptr;
    QPushButton* add_button = nullptr;
    QLineEdit* name_edit = nullptr;
    QPlainTextEdit* card_edit = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* delete_button = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    bool bound() const { return bool(operations_.list); }
    // `keep_edits`: a card whose fields the author changed stays selected with his text.
    // False when the store refused the read (the page then stays as it was).
    bool _reload(bool keep_edits);
    // The selection step of the list's current row.
    void _on_current_row(int row);
    void _show_card(const StorageRow& card);
    void _update_empty_state();
    bool _fields_edited() const;
    // Reads through the list operation; a refusal of the store is shown and gives nothing.
    std::optional<StorageRows> _fetch();
    int _row_of(qint64 id) const;

    QString noun_;
    CardOperations operations_;
    std::optional<qint64> selected_id_;
    // What the fields showed when the card was selected, to tell the author's edits apart.
    QString shown_name_;
    QString shown_card_;
    PagePrompter prompter_;
};

}  // namespace orvel
