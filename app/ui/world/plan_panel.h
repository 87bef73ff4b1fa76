#pragma once

// The plan page («Цели»): the book's checklist of work stages, ticked off by the author,
// with a ten-stage template that fills in what is missing.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace orvel {

class Storage;

class PlanPanel : public QWidget, public StoragePage, public ReloadablePage, public RefreshablePage {
    Q_OBJECT

public:
    // The ten stages of the template, in order.
    static const QStringList TEMPLATE;

    explicit PlanPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    // Refills the list; setting the check marks writes nothing back.
    void reload() override;
    void refresh() override { reload(); }

    // The buttons' commands.
    void _add();
    void _fill_from_template();
    void _delete();

    QListWidget* list = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* template_button = nullptr;
    QPushButton* delete_button = nullptr;

private:
    void _on_item_changed(QListWidgetItem* item);
    bool _call(const std::function<void()>& call);

    Storage* storage_ = nullptr;
    PagePrompter prompter_;
};

}  // namespace orvel
