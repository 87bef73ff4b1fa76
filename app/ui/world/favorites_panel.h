#pragma once

// The notes page («Заметки»): fragments kept apart from the manuscript, quotes picked in
// the editor and notes typed here, each of which can be copied back or deleted.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace orvel {

class Storage;

class FavoritesPanel : public QWidget, public StoragePage, public ReloadablePage, public RefreshablePage {
    Q_OBJECT

public:
    // Rows longer than this many characters are cut and end in "…".
    static constexpr int ROW_LIMIT = 90;

    explicit FavoritesPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    void reload() override;
    void refresh() override { reload(); }

    // The content on one line: white-space runs become one blank, the ends are trimmed, and
    // past ROW_LIMIT characters it is cut and ends in "…".
    static QString row_text(const QString& content);

    // The buttons' commands.
    void _add_note();
    void _copy();
    void _delete();

    QLabel* empty_hint = nullptr;
    QListWidget* list = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* delete_button = nullptr;

private:
    bool _call(const std::function<void()>& call);

    Storage* storage_ = nullptr;
    PagePrompter prompter_;
};

}  // namespace orvel
