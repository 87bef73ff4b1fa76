#pragma once

// The research page («Исследования»): the book's archive of notes, links, documents, images
// and sources. An attached file is copied into the project's `research` folder, so the
// archive moves with the book; the store keeps its path relative to the project folder.

#include "app/core/storage_row.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class Storage;

class ResearchPanel : public QWidget,
                      public StoragePage,
                      public ReloadablePage,
                      public SelectablePage,
                      public EditingPage {
    Q_OBJECT

public:
    // The kinds offered, in order.
    static const QStringList KINDS;
    static inline const QString FOLDER = QStringLiteral("research");

    explicit ResearchPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    // Binds the store (or nothing), starts a new record in the form and reloads.
    void set_storage(Storage* storage) override;
    // Refills the list; selects no row and leaves the form and the current record alone.
    void reload() override;
    void select_id(qint64 item_id) override { select_record(item_id); }
    // Reloads and makes that record current; false (the form unchanged) when there is none.
    bool select_record(qint64 item_id);
    bool write_pending_edits() override;

    // "{kind} · {title}".
    static QString row_text(const QString& kind, const QString& title);
    // The name of a copy made at `when`: yyyyMMdd_HHmmss, "_", the chosen file's name.
    static QString copy_name(const QDateTime& when, const QString& file_name);
    // `name` in `folder`, or, when that is taken, the first free "stem (2).ext", "stem (3).ext" …
    static QString free_path(const QString& folder, const QString& name);

    std::optional<qint64> current_id() const { return current_id_; }
    const QString& attachment_path() const { return attachment_path_; }

    // The buttons' commands.
    void _new_record();
    void _attach();
    void _save();
    void _open();
    void _delete();

    QLabel* empty_hint = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* open_button = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* title_edit = nullptr;
    QComboBox* kind_box = nullptr;
    QLineEdit* source_edit = nullptr;
    QPlainTextEdit* note_edit = nullptr;
    QLabel* attachment_label = nullptr;
    QPushButton* attach_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* delete_button = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Title, kind, source, note and attachment as the form holds them.
    QStringList _form_values() const;
    // An empty form for a new record, without writing what the form held.
    void _start_new_record();
    // What the store now holds for the written record goes into the list, without a refill.
    void _note_written(qint64 id);
    void _on_current_row(QListWidgetItem* item);
    void _show_attachment();
    // The file inside the research folder, or the http(s) address, that `target` names;
    // nothing for anything else.
    std::optional<QUrl> _openable(const QString& target) const;
    bool _call(const std::function<void()>& call);

    Storage* storage_ = nullptr;
    PagePrompter prompter_;
    // The records the list shows, row for row.
    StorageRows records_;
    std::optional<qint64> current_id_;
    QString attachment_path_;
    // The form as it was shown, to tell the author's edits apart.
    QStringList shown_;
};

}  // namespace orvel
