#pragma once

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace orvel {

class AIClient;
class Worker;

// The studio page «Публикация»: the book card for the shops (genre, readers, annotation,
// rights), a preliminary age label with the legal topics that need a human look and the
// steps still missing, the publishing platforms, and an AI publication plan. The checks
// run on the GUI thread; only the plan request runs on a worker, one at a time.
class PublicationPanel : public QWidget, public StoragePage {
    Q_OBJECT

public:
    // The genres offered; the author may type another.
    static const QStringList GENRES;

    PublicationPanel(config::Settings& settings, AIClient& ai, QWidget* parent = nullptr);
    // A plan request still running is given up: it ends on its own, unheard.
    ~PublicationPanel() override;

    // Binds the book and runs the check, at once while the page is shown or the book has no
    // label yet, otherwise when the page is next shown. Opening a book never replaces an age
    // label the author chose: the label found is stored only where none is stored yet.
    void set_storage(Storage* storage) override;
    // The three checks over the whole book; stores the label found in meta `age_rating`
    // (only when none is stored, with `replace_label` off).
    void run_check(bool replace_label = true);
    // Writes the card to the meta and checks again.
    void _save_metadata();
    void _run_ai_plan();
    void _ai_done(const QString& text);

    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }

    QComboBox* genre_combo = nullptr;
    QLineEdit* reader_edit = nullptr;
    QPlainTextEdit* annotation_edit = nullptr;
    QCheckBox* rights_check = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* check_button = nullptr;
    QListWidget* result_list = nullptr;
    QList<QPushButton*> platform_buttons;
    QPushButton* ai_button = nullptr;
    QPlainTextEdit* plan_edit = nullptr;
    // The running plan request, or nullptr.
    Worker* _worker = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _write_card();

    config::Settings& _settings;
    AIClient& _ai;
    Storage* _storage = nullptr;
    // Counts binds: a plan asked for one book is not shown once another is bound.
    quint64 _binding = 0;
    // The checks of the bound book wait for the page to be shown.
    bool _check_pending = false;
    PagePrompter _prompter;
};

}  // namespace orvel
