/*
 * Shows the structure of an imported manuscript before a project is made from it, and lets the
 * author correct the book's title. The constructor fills the tree and the totals once from the
 * caller's book. Confirming goes through _create, which writes the title back into that same book
 * and accepts; cancelling leaves the book as it was.
 */
#include "app/ui/exchange/import_preview_dialog.h"

#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/services/exchange/importer.h"
#include "app/ui/theme/object_names.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvel {

// The book is held by reference, so it must outlive the dialog. Widgets made here without a parent
// are taken over by the dialog when added to its layout.
ImportPreviewDialog::ImportPreviewDialog(ImportedBook& book, QWidget* parent) : QDialog(parent), book_(book) {
    setWindowTitle(QStringLiteral("Проверка импортированной рукописи"));
    setMinimumSize(620, 520);
    auto* layout = new QVBoxLayout(this);

    auto* eyebrow = new QLabel(QStringLiteral("ПРОВЕРЬТЕ ГЛАВЫ И СЦЕНЫ"));
    eyebrow->setObjectName(object_names::panelEyebrow);
    layout->addWidget(eyebrow);
    auto* hint = new QLabel(QStringLiteral("Исходный файл останется целым. Программа создаст новый проект только после "
                                           "подтверждения."));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    layout->addWidget(new QLabel(QStringLiteral("Название новой книги:")));
    title_field = new QLineEdit(book.title);
    layout->addWidget(title_field);

    summary_label = new QLabel(QStringLiteral("Найдено глав: %1 · сцен: %2 · знаков: %3")
                                   .arg(grouped(book.chapters.size()), grouped(book.scene_count()),
                                        grouped(book.character_count())));
    summary_label->setObjectName(object_names::emptyStateHint);
    layout->addWidget(summary_label);

    tree = new QTreeWidget;
    tree->setColumnCount(2);
    tree->setHeaderLabels({QStringLiteral("Структура"), QStringLiteral("Знаков")});
    tree->setColumnWidth(0, 430);
    // Items attach themselves to the parent passed to their constructor, so the tree owns them and
    // the scene items need no variable. Chapter rows leave the count column empty.
    for (const ImportedChapter& chapter : book.chapters) {
        auto* chapter_item = new QTreeWidgetItem(tree, {chapter.title, QString()});
        for (const ImportedScene& scene : chapter.scenes)
            new QTreeWidgetItem(chapter_item, {scene.title, grouped(code_point_count(scene.content))});
        chapter_item->setExpanded(true);
    }
    layout->addWidget(tree, 1);

    auto* buttons = new QDialogButtonBox;
    create_button = buttons->addButton(QStringLiteral("Создать проект"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // The accepting button checks the title first; only Cancel closes the dialog directly.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(create_button, &QPushButton::clicked, this, &ImportPreviewDialog::_create);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Blank titles are refused by returning focus to the field with the dialog still open and the book
// unchanged. Otherwise the trimmed title is stored before accept, so the caller finds it in the
// book once the dialog closes.
void ImportPreviewDialog::_create() {
    const QString title = title_field->text().trimmed();
    if (title.isEmpty()) {
        title_field->setFocus();
        return;
    }
    book_.title = title;
    accept();
}

}  // namespace orvel
