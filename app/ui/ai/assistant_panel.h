#pragma once

#include "app/ai/book_memory.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvel {

class CompactButton;
class Worker;

// The studio page «Ассистент»: a chat in which the author asks the AI secretary about their
// own book and gets answers drawn only from the parts they chose to send. Four switches
// choose those parts, a line shows the author's limit and the size of what was sent, and the
// eye button shows the exact request before anything leaves. The window posts the answers of
// its other AI commands here too (`add_message`).
//
// Thread rule: the context and the request are built here on the GUI thread, which reads the
// store; a question's worker holds only the finished request and a frozen copy of the client.
class AssistantPanel : public QWidget, public AssistantPage {
    Q_OBJECT

public:
    struct ContextPart {
        const char* key;
        const char* label;  // UTF-8
    };
    // In menu order.
    static const std::array<ContextPart, 4> CONTEXT_PARTS;

    explicit AssistantPanel(QWidget* parent = nullptr);
    // Gives up questions still running (the window is closing): waiting for an answer would
    // hold the close for as long as the service takes.
    ~AssistantPanel() override;

    void set_context(AIClient* client, Storage* storage, config::Settings* settings) override;
    void add_message(const QString& who, const QString& text) override;
    void refresh_context_size() override;

    ContextFlags context_flags() const;
    // Where the preview dialog runs; the window hands in its own prompter.
    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }

    // Stores the four switches as the `context` map of `ai`, leaving the rest of the map as it
    // is now; nothing before the first bind.
    void _save_context_flags();
    int _context_limit() const;
    std::unique_ptr<Secretary> _secretary() const;
    void _ask();
    void _preview_context();
    void _finish(const QString& who, const QString& text);
    void _cleanup(Worker* worker);
    // "≈{length} знаков (~{tokens} токенов)", tokens at least 1.
    static QString _size_text(qsizetype length);

    QPlainTextEdit* chat = nullptr;
    QToolButton* context_button = nullptr;
    std::array<QAction*, 4> context_actions{};
    QLabel* context_hint = nullptr;
    QLineEdit* question_edit = nullptr;
    QPushButton* preview_button = nullptr;
    CompactButton* ask_button = nullptr;
    // Questions in flight, each until its thread has finished.
    QList<Worker*> _workers;

private:
    AIClient* _client = nullptr;
    Storage* _storage = nullptr;
    config::Settings* _settings = nullptr;
    PagePrompter _prompter;
};

}  // namespace orvel
