/*
 * Shows how often each character's name turns up in each chapter, as a grid with one row per
 * character and one column per chapter. The constructor does all the work: the map is counted
 * first, then either a hint or the table is built from it, so just one of `empty_` and `table_` is
 * set. The counts come from the storage as it stands at that moment, which is why the command that
 * opens the dialog saves the open scene first.
 */
#include "app/ui/analysis/appearance_map_dialog.h"

#include "app/ui/page/labels.h"
#include "app/ui/theme/theme.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvel {

// The storage is read only in the initialiser list and no reference to it is kept. The widgets
// below work from `map_` alone.
AppearanceMapDialog::AppearanceMapDialog(Storage& storage, QWidget* parent)
    : QDialog(parent), map_(build_appearance_map(storage)) {
    setWindowTitle(QStringLiteral("Карта появлений героев"));
    resize(860, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped_label(QStringLiteral("Сколько раз имя героя упоминается в каждой главе (учитываются и "
                                                   "склонения). Пустая клетка — герой в главе не появляется: удобно "
                                                   "ловить «потерянных» персонажей."),
                                    QLatin1StringView()));

    // The test looks at the number of chapters and rows, not at the counts: rows made up of zeros
    // still get a table, with blank cells.
    if (map_.chapter_titles.isEmpty() || map_.rows.isEmpty()) {
        empty_ = wrapped_label(QStringLiteral("Пока нечего показывать: нужны главы с текстом и персонажи в картотеке "
                                              "(вкладка «Персонажи» или «ИИ → Обновить карточки»)."),
                               QLatin1StringView());
        layout->addWidget(empty_, 1);
    } else {
        table_ = new QTableWidget(int(map_.rows.size()), int(map_.chapter_titles.size()), this);
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setHorizontalHeaderLabels(map_.chapter_titles);
        QStringList names;
        for (const AppearanceRow& row : std::as_const(map_.rows)) names << row.name;
        table_->setVerticalHeaderLabels(names);
        // A chapter where the name appears wears the theme's selection, its count the
        // selection's text colour.
        const QColor present(current_theme_colors().selection);
        const QColor present_text(current_theme_colors().selection_text);
        for (int r = 0; r < map_.rows.size(); ++r) {
            for (int c = 0; c < map_.chapter_titles.size(); ++c) {
                // A chapter without an entry gives 0 here, and 0 becomes an empty cell rather than
                // the digit.
                const qint64 count = map_.rows[r].counts.value(c);
                auto* cell = new QTableWidgetItem(count > 0 ? QString::number(count) : QString());
                cell->setTextAlignment(Qt::AlignCenter);
                cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                if (count > 0) {
                    cell->setBackground(present);
                    cell->setForeground(present_text);
                }
                // The table takes ownership of the cell. Blank cells are set too, so that they
                // carry the same read-only flags.
                table_->setItem(r, c, cell);
            }
        }
        // Widths are measured from the headers and the cells, so this comes after both are filled.
        table_->resizeColumnsToContents();
        layout->addWidget(table_, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace orvel
