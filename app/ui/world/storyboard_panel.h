#pragma once

// The storyboard: the whole book as scene cards under their chapters. The author drags
// scenes up, down or into another chapter and the new order is written at once; chapters
// keep their order here (the book tree moves them).

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QWidget>

class QPushButton;

namespace orvel {

class _BookTree;
class Storage;

class StoryboardPanel : public QWidget, public StoragePage, public ReloadablePage {
    Q_OBJECT

public:
    explicit StoryboardPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    // Rebuilds the board from the store: every chapter expanded, no row selected.
    void reload() override;

    // The text of a scene card: the title, and the first 80 characters of the trimmed
    // summary on further lines when there is one.
    static QString card_text(const QString& title, const QString& summary);

    // Writes the order a drop left on the board (the board calls it after every drop).
    void _on_dropped();

    _BookTree* board = nullptr;
    QPushButton* refresh_button = nullptr;

signals:
    void structure_changed();
    void scene_requested(qint64 scene_id);

private:
    Storage* storage_ = nullptr;
    bool rebuilding_ = false;
    PagePrompter prompter_;
};

}  // namespace orvel
