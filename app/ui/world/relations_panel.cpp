#include "app/ui/world/relations_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Связи");

const QColor kEdge(0x4a, 0x55, 0x78);
const QColor kKind(0xd7, 0xb3, 0x6a);
const QColor kOutline(0x7a, 0xa2, 0xf7);
const QColor kFill(0x24, 0x2a, 0x3d);
const QColor kName(0xe7, 0xe9, 0xf0);
const QColor kPlaceholder(0x8a, 0x92, 0xa8);

QComboBox* names_box(const QStringList& names, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(names);
    box->setCurrentIndex(names.isEmpty() ? -1 : 0);
    return box;
}

// Book text as a plain text item centred on `centre`; never read as markup.
QGraphicsSimpleTextItem* centred_text(QGraphicsScene* scene, const QString& text, const QColor& color,
                                      const QPointF& centre, qreal depth) {
    auto* item = scene->addSimpleText(text);
    item->setBrush(color);
    const QRectF box = item->boundingRect();
    item->setPos(centre - box.center());
    item->setZValue(depth);
    return item;
}

}  // namespace

RelationDialog::RelationDialog(const QStringList& names, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Новая связь"));
    auto* form = new QFormLayout(this);
    source_box = names_box(names, this);
    kind_edit = new QLineEdit(this);
    kind_edit->setPlaceholderText(QStringLiteral("любит / ненавидит / боится / дружит / служит…"));
    target_box = names_box(names, this);
    form->addRow(QStringLiteral("Кто:"), source_box);
    form->addRow(QStringLiteral("Отношение:"), kind_edit);
    form->addRow(QStringLiteral("К кому:"), target_box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

RelationDialog::Values RelationDialog::values() const {
    return {source_box->currentText().trimmed(), target_box->currentText().trimmed(), kind_edit->text().trimmed()};
}

RelationsPanel::RelationsPanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(
        this, QStringLiteral("СВЯЗИ ПЕРСОНАЖЕЙ"), {},
        QStringLiteral("Покажите, кто кого любит, боится, защищает или обманывает. Сначала создайте "
                       "персонажей, затем добавьте первую связь."));
    empty_hint = frame.empty_hint;

    splitter = new QSplitter(Qt::Vertical, this);
    scene = new QGraphicsScene(this);
    view = new QGraphicsView(scene, splitter);
    view->setRenderHint(QPainter::Antialiasing);

    auto* lower = new QWidget(splitter);
    auto* lower_layout = new QVBoxLayout(lower);
    lower_layout->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(lower);
    fit_list_to_width(list);
    lower_layout->addWidget(list, 1);
    auto* buttons = new FlowLayout();
    add_button = new CompactButton(icon("plus-light"), QStringLiteral("Добавить связь"), lower);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), lower);
    buttons->addWidget(add_button);
    buttons->addWidget(delete_button);
    lower_layout->addLayout(buttons);

    splitter->addWidget(view);
    splitter->addWidget(lower);
    splitter->setSizes({300, 160});
    frame.layout->addWidget(splitter, 1);

    connect(add_button, &QPushButton::clicked, this, &RelationsPanel::_add);
    connect(delete_button, &QPushButton::clicked, this, &RelationsPanel::_delete);
    connect(splitter, &QSplitter::splitterMoved, this, [this] { _fit(); });
}

QStringList RelationsPanel::node_names(const StorageRows& relations) {
    QStringList names;
    QSet<QString> seen;
    for (const StorageRow& relation : relations) {
        for (const QString& name : {relation.text(QStringLiteral("source")), relation.text(QStringLiteral("target"))}) {
            if (seen.contains(name)) continue;
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

double RelationsPanel::radius(int node_count) { return std::max(150.0, 30.0 * node_count); }

QPointF RelationsPanel::node_position(int index, int node_count) {
    const double r = radius(node_count);
    const double angle = 2.0 * std::numbers::pi * index / node_count;
    return {r * std::cos(angle), r * std::sin(angle)};
}

void RelationsPanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

void RelationsPanel::reload() {
    // A store that refuses the read (a closed book) leaves the page as it was.
    StorageRows relations;
    if (storage_ && !prompter_.guard(this, kTitle, [&] { relations = storage_->relations(); })) return;
    list->clear();
    for (const StorageRow& relation : std::as_const(relations)) {
        auto* item = new QListWidgetItem(QStringLiteral("%1 → %2 → %3")
                                             .arg(relation.text(QStringLiteral("source")),
                                                  relation.text(QStringLiteral("kind")),
                                                  relation.text(QStringLiteral("target"))),
                                         list);
        item->setData(Qt::UserRole, relation.id());
        item->setToolTip(plain_tool_tip(relation.text(QStringLiteral("note"))));
    }
    empty_hint->setVisible(relations.isEmpty());
    _draw(relations);
}

void RelationsPanel::_draw(const StorageRows& relations) {
    scene->clear();
    const QStringList names = node_names(relations);
    if (names.isEmpty()) {
        auto* placeholder = scene->addText(QString());
        placeholder->setPlainText(QStringLiteral("Здесь появится схема отношений героев.\n"
                                                 "Добавьте связи вручную или командой «ИИ → Обновить карточки»."));
        placeholder->setDefaultTextColor(kPlaceholder);
        QFont font;
        font.setFamilies({QStringLiteral("Segoe UI")});
        font.setPointSize(11);
        placeholder->setFont(font);
        placeholder->setTextWidth(std::max(240, view->viewport()->width() - 48));
        _fit();
        return;
    }

    const int n = int(names.size());
    QHash<QString, QPointF> position;
    for (int i = 0; i < n; ++i) position.insert(names[i], node_position(i, n));

    QPen edge_pen(kEdge);
    edge_pen.setWidthF(1.5);
    for (const StorageRow& relation : relations) {
        const QPointF from = position.value(relation.text(QStringLiteral("source")));
        const QPointF to = position.value(relation.text(QStringLiteral("target")));
        scene->addLine(QLineF(from, to), edge_pen)->setZValue(0);
        centred_text(scene, relation.text(QStringLiteral("kind")), kKind, (from + to) / 2.0, 0);
    }

    QPen outline(kOutline);
    outline.setWidthF(1.5);
    for (const QString& name : names) {
        const QPointF centre = position.value(name);
        QGraphicsSimpleTextItem* text = centred_text(scene, name, kName, centre, 2);
        const QRectF box = text->boundingRect();
        const QSizeF size(box.width() + 22, box.height() + 12);
        auto* ellipse = scene->addEllipse(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size),
                                          outline, QBrush(kFill));
        ellipse->setZValue(1);
    }
    _fit();
}

void RelationsPanel::_fit() {
    if (scene->items().isEmpty()) return;
    const QRectF area = scene->itemsBoundingRect().adjusted(-40, -40, 40, 40);
    // The scene's own rectangle only ever grows; a smaller graph must not keep the old one.
    scene->setSceneRect(area);
    view->fitInView(area, Qt::KeepAspectRatio);
}

void RelationsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _fit();
}

void RelationsPanel::_add() {
    if (!storage_) return;
    QStringList names;
    if (!prompter_.guard(this, kTitle, [&] {
            for (const StorageRow& card : storage_->characters()) names.append(card.text(QStringLiteral("name")));
        })) {
        return;
    }
    RelationDialog dialog(names, this);
    if (prompter_->run_dialog(dialog) != QDialog::Accepted) return;
    const RelationDialog::Values values = dialog.values();
    if (values.source.isEmpty() || values.target.isEmpty() || values.kind.isEmpty()) return;
    if (prompter_.guard(this, kTitle, [&] { storage_->add_relation(values.source, values.target, values.kind); })) {
        reload();
    }
}

void RelationsPanel::_delete() {
    const QListWidgetItem* item = list->currentItem();
    if (!storage_ || !item || !item->isSelected()) return;
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (!prompter_->question(this, QStringLiteral("Удаление"), QStringLiteral("Удалить связь?"))) return;
    if (prompter_.guard(this, kTitle, [&] { storage_->delete_relation(id); })) reload();
}

}  // namespace orvel
