#pragma once

// The «Правки» page: the book's review comments, each with its thread of replies, and the
// proposed replacements with their status. Comments are resolved, reopened, answered and
// deleted here through the store; suggestions are only deleted here. Deciding on a
// suggestion and every jump to a fragment are asked of the window through signals carrying
// ids, so the page never changes manuscript text.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;

namespace orvel {

class Storage;

class ReviewCommentsPanel : public QWidget,
                            public StoragePage,
                            public ReloadablePage,
                            public RefreshablePage,
                            public SceneFollowingPage {
    Q_OBJECT

public:
    struct StatusLabel {
        const char* status;
        const char* label;  // UTF-8
    };
    static constexpr std::array<StatusLabel, 3> SUGGESTION_LABELS{{
        {"open", "ОТКРЫТО"},
        {"accepted", "ПРИНЯТО"},
        {"rejected", "ОТКЛОНЕНО"},
    }};
    // The label of a stored status; one outside the table reads as open.
    static QString suggestion_label(const QString& status);
    // The one-line form of a text for a list entry: line breaks as spaces, and when it is
    // longer than `limit` units its first `limit - 3` followed by "..." (never half a
    // surrogate pair).
    static QString entry_preview(const QString& text, int limit);

    explicit ReviewCommentsPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    void set_current_scene(std::optional<qint64> scene_id) override;
    // Rebuilds both lists and the summary; the entries that were current stay current when
    // they are still listed.
    void reload() override;
    void refresh() override { reload(); }
    void select_comment(qint64 comment_id);
    void select_suggestion(qint64 suggestion_id);

    // The buttons' commands, acting on the current entry as it was at the last reload.
    void _toggle_resolved();
    void _reply();
    void _delete_comment();
    void _delete_suggestion();
    void _jump_to_comment();
    void _jump_to_suggestion();
    void _request_status(const QString& status);

    QLabel* summary = nullptr;
    QComboBox* scope_box = nullptr;
    QCheckBox* closed_check = nullptr;
    QTabWidget* tabs = nullptr;

    QLabel* comment_hint = nullptr;
    QListWidget* comment_list = nullptr;
    QLabel* comment_meta = nullptr;
    QLabel* comment_quote = nullptr;
    QLabel* comment_text = nullptr;
    QListWidget* reply_list = nullptr;
    QLineEdit* reply_field = nullptr;
    QPushButton* reply_button = nullptr;
    QPushButton* comment_jump_button = nullptr;
    QPushButton* resolve_button = nullptr;
    QPushButton* delete_comment_button = nullptr;

    QLabel* suggestion_hint = nullptr;
    QListWidget* suggestion_list = nullptr;
    QLabel* suggestion_meta = nullptr;
    QLabel* suggestion_original = nullptr;
    QLabel* suggestion_replacement = nullptr;
    QLabel* suggestion_note = nullptr;
    QPushButton* suggestion_jump_button = nullptr;
    QPushButton* accept_button = nullptr;
    QPushButton* reject_button = nullptr;
    QPushButton* reopen_button = nullptr;
    QPushButton* delete_suggestion_button = nullptr;

signals:
    void comment_requested(qint64 scene_id, qint64 comment_id);
    void suggestion_requested(qint64 scene_id, qint64 suggestion_id);
    void suggestion_action_requested(qint64 scene_id, qint64 suggestion_id, const QString& status);
    void comments_changed();
    void scene_requested(qint64 scene_id);

private:
    // What an entry remembers of its item at the last reload.
    struct Entry {
        qint64 id = 0;
        qint64 scene_id = 0;
        QString state;  // "1"/"0" for a comment's resolved flag, the status of a suggestion
    };
    static Entry entry_of(const QListWidgetItem* item);
    std::optional<Entry> current_comment() const;
    std::optional<Entry> current_suggestion() const;

    std::optional<qint64> scene_filter() const;
    void show_comment_detail();
    void show_suggestion_detail();
    void clear_comment_detail();
    void clear_suggestion_detail();
    // Runs a store operation; a refusal is shown with the store's sentence and answers false.
    bool call(const std::function<void()>& operation);
    // After a change this page made: reload, then tell the window.
    void changed();

    Storage* storage_ = nullptr;
    std::optional<qint64> current_scene_;
    PagePrompter prompter_;
};

}  // namespace orvel
