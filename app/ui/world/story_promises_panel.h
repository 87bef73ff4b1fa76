#pragma once

// The story promises page: what the book promises the reader (a mystery, a foreshadowing, a
// relationship, a rule of the world, a hero's goal), the scene that sets it up and the one
// that pays it off. The store validates every write; its refusals are shown unchanged.

#include "app/core/storage_row.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class Storage;

class StoryPromisesPanel : public QWidget,
                           public StoragePage,
                           public ReloadablePage,
                           public RefreshablePage,
                           public SceneFollowingPage,
                           public SelectablePage,
                           public EditingPage {
    Q_OBJECT

public:
    struct StatusLabel {
        const char* status;
        const char* label;   // UTF-8
        const char* marker;  // UTF-8
    };
    static constexpr std::array<StatusLabel, 4> STATUS_LABELS{{
        {"open", "Открыто", "○"},
        {"planned", "Развязка намечена", "◐"},
        {"paid", "Раскрыто", "●"},
        {"dropped", "Снято", "×"},
    }};
    static constexpr std::array<const char*, 6> KIND_LABELS{
        {"Тайна", "Предзнаменование", "Отношения", "Мир", "Цель героя", "Другое"}};

    explicit StoryPromisesPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    // Binds the store, forgets the selected promise and the current scene (an id of the last
    // book may name another scene here) and reloads.
    void set_storage(Storage* storage) override;
    // Refills the list, the summary and the scene boxes. The promise to select is the given
    // one, else the selected one; a form with unsaved edits (or a promise being composed)
    // keeps them, and the keyboard focus stays where it is.
    void reload(std::optional<qint64> select_id);
    void reload() override { reload(std::nullopt); }
    void refresh() override { reload(); }
    void set_current_scene(std::optional<qint64> scene_id) override;
    void select_id(qint64 id) override;
    bool write_pending_edits() override;

    // The two lines of a list row.
    static QString row_text(const StorageRow& promise);

    std::optional<qint64> selected_promise() const { return selected_; }

    // The buttons' commands.
    void _new();
    void _save();
    void _delete();
    void _use_current(bool as_payoff);
    void _open(bool payoff);

    QLabel* summary = nullptr;
    QComboBox* filter = nullptr;
    QPushButton* new_button = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* title_edit = nullptr;
    QComboBox* kind_box = nullptr;
    QComboBox* status_box = nullptr;
    QComboBox* setup_box = nullptr;
    QComboBox* payoff_box = nullptr;
    QPlainTextEdit* note_edit = nullptr;
    QLabel* scene_hint = nullptr;
    QPushButton* setup_button = nullptr;
    QPushButton* payoff_button = nullptr;
    QPushButton* open_setup_button = nullptr;
    QPushButton* open_payoff_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* delete_button = nullptr;

signals:
    void scene_requested(qint64 scene_id);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Form {
        QString title, kind, status, note;
        qint64 setup = 0, payoff = 0;
        bool operator==(const Form&) const = default;
    };
    Form _form() const;
    void _set_form(const Form& form);
    void _reload(std::optional<qint64> select_id, bool keep_edits);
    void _fill_from_row(int row);
    // Adds or updates the promise of the form; its id, or nothing when the store refused
    // (the refusal has been shown).
    std::optional<qint64> _write(const Form& form);
    // The list rows take what the store now holds, without a refill of the list.
    void _refresh_rows_in_place();
    void _clear_form();
    void _update_scene_hint();
    static void _choose_scene(QComboBox* box, qint64 scene_id);
    bool _call(const std::function<void()>& call);

    Storage* storage_ = nullptr;
    std::optional<qint64> current_scene_;
    std::optional<qint64> selected_;
    Form shown_;
    PagePrompter prompter_;
};

}  // namespace orvel
