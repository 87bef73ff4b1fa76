/*
 * Draws the book's plotlines as coloured lanes over its scenes and edits one of them at a time in
 * a form below. A reload reads the lines, rebuilds the list and passes one row to _select_row,
 * which fills the form, the scene list and the check box from the ids and texts kept in the list
 * items. The panel's store access runs inside _call, so a failure ends the step there and the
 * method returns early or skips what depended on it. Unsaved work is found by comparing the fields
 * and color_to_save_ with the shown_ values, so whatever fills the form has to set both sides
 * together. Edits are written before another row is selected, before a new line is added and when
 * the page is hidden.
 */
#include "app/ui/world/plotlines_panel.h"

#include "app/core/storage.h"
#include "app/services/project/appearance_profiles.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/theme/theme.h"

#include <QCheckBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Сюжетная линия");
// The same role serves two lists: in `list` it holds a plotline's id, in `scene_list` a scene's
// id.
constexpr int ROLE_ID = Qt::UserRole;
constexpr int ROLE_COLOR = Qt::UserRole + 1;
constexpr int ROLE_DESCRIPTION = Qt::UserRole + 2;

// A stored colour that names no colour draws in the default one.
QColor line_color(const QString& stored) {
    const QColor color(stored);
    return color.isValid() ? color : QColor(PlotlinesPanel::DEFAULT_COLOR);
}

}  // namespace

// ---- Map -----------------------------------------------------------------------------------

PlotlineMap::PlotlineMap(QWidget* parent) : QGraphicsView(parent) {
    setObjectName(QStringLiteral("plotlineMap"));
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(220);
    map_scene = new QGraphicsScene(this);
    setScene(map_scene);
}

// The last dot stands at 150 + 74·(S − 1), exactly 30 short of the width, which is where the lanes
// end. Seven scenes give 624 and a last dot at 594; six give 550, so the minimum of 620 takes
// over. The inner max makes a book with no scenes count like a book with one.
int PlotlineMap::map_width(int scene_count) { return std::max(620, 180 + 74 * std::max(1, scene_count - 1)); }

// The old drawing goes first, and that deletes its items, so no pointer to a dot may be kept
// across a call. With a null store the method stops there, leaving the map blank.
void PlotlineMap::set_data(Storage* storage) {
    map_scene->clear();
    if (!storage) return;
    // Maps a scene's id to its column. The count runs on through the whole book and does not
    // restart with a chapter: after a chapter of three scenes the next chapter opens in column 3,
    // at x = 150 + 222 = 372.
    QHash<qint64, int> column;
    int scene_count = 0;
    for (const OutlineChapter& chapter : storage->outline().chapters) {
        for (const OutlineScene& scene : chapter.scenes) column.insert(scene.id, scene_count++);
    }
    const StorageRows lines = storage->plotlines();
    if (lines.isEmpty()) {
        auto* hint = map_scene->addSimpleText(QStringLiteral("Создайте первую сюжетную линию"));
        hint->setBrush(QColor(current_theme_colors().chart_text));
        hint->setPos(18, 22);
        map_scene->setSceneRect(0, 0, 420, 180);
        return;
    }
    // The links are read once and grouped by line, so drawing a lane needs no query of its own. In
    // a link row id() is the scene's id, while the line's is in plotline_id.
    QHash<qint64, StorageRows> links;
    for (const StorageRow& link : storage->plotline_links()) links[link.integer(QStringLiteral("plotline_id"))] << link;
    const int width = map_width(scene_count);
    for (int k = 0; k < lines.size(); ++k) {
        const StorageRow& line = lines[k];
        // Lanes lie 76 apart from 44 down, so the third is at 196. The name starts at 12 and its
        // lane at 145; cutting the name to 22 characters limits how far it can reach towards the
        // lane.
        const qreal y = 44 + 76 * k;
        const QColor color = line_color(line.text(QStringLiteral("color")));
        auto* name = map_scene->addSimpleText(line.text(QStringLiteral("name")).left(22));
        name->setBrush(color.lighter(145));
        name->setPos(12, y - 18);
        QPen lane(color.darker(150));
        lane.setWidth(2);
        map_scene->addLine(145, y, width - 30, y, lane);
        QPen outline(color.lighter(130));
        outline.setWidth(2);
        for (const StorageRow& scene : std::as_const(links[line.id()])) {
            const auto found = column.constFind(scene.id());
            // A link whose scene is not in the outline has no column, so it gets no dot.
            if (found == column.constEnd()) continue;
            const qreal x = 150 + 74 * *found;
            auto* dot = map_scene->addEllipse(x - 8, y - 8, 16, 16, outline, QBrush(color));
            dot->setData(SCENE_ID, scene.id());
            dot->setToolTip(plain_tool_tip(QStringLiteral("%1 — %2").arg(scene.text(QStringLiteral("chapter_title")),
                                                                        scene.text(QStringLiteral("title")))));
        }
    }
    // One line would need 161 and gets the minimum of 190; two lines get 85 + 152 = 237.
    map_scene->setSceneRect(0, 0, width, std::max<qreal>(190, 85 + 76 * lines.size()));
}

void PlotlineMap::mousePressEvent(QMouseEvent* event) {
    if (QGraphicsItem* item = itemAt(event->position().toPoint())) {
        // Dots carry SCENE_ID and nothing else on the map does, so a press on a lane, a name or
        // the hint yields an invalid QVariant and goes on to the base class.
        const QVariant scene_id = item->data(SCENE_ID);
        if (scene_id.isValid()) {
            emit scene_requested(scene_id.toLongLong());
            event->accept();
            return;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

// ---- Page ----------------------------------------------------------------------------------

PlotlinesPanel::PlotlinesPanel(QWidget* parent) : QWidget(parent) {
    QWidget* content = make_scrolling_body(this);

    PageFrame frame = make_page_frame(
        content, QStringLiteral("СЮЖЕТНЫЕ ЛИНИИ"),
        QStringLiteral("Отмечайте, через какие сцены проходит основная история, романтика, тайна или линия героя."), {});
    // The map draws its own hint when there are no lines, so the frame's one is not needed.
    frame.empty_hint->hide();
    QVBoxLayout* layout = frame.layout;

    map = new PlotlineMap(content);
    layout->addWidget(map);

    auto* top_row = new FlowLayout();
    new_button = new CompactButton(icon("plus-light"), QStringLiteral("Новая линия"), content);
    color_button = new QPushButton(QStringLiteral("Цвет"), content);
    top_row->addWidget(new_button);
    top_row->addWidget(color_button);
    layout->addLayout(top_row);

    list = new QListWidget(content);
    list->setMaximumHeight(105);
    fit_list_to_width(list);
    layout->addWidget(list);
    name_edit = new QLineEdit(content);
    name_edit->setPlaceholderText(QStringLiteral("Название линии"));
    layout->addWidget(name_edit);
    description_edit = new QPlainTextEdit(content);
    description_edit->setPlaceholderText(QStringLiteral("Что развивается и чем должно закончиться"));
    description_edit->setMaximumHeight(90);
    layout->addWidget(description_edit);
    save_button = new CompactButton(icon("floppy-disk-light"), QStringLiteral("Сохранить"), content);
    layout->addWidget(save_button);
    scene_check = new WrappingCheckBox(QStringLiteral("Текущая сцена относится к этой линии"), content);
    layout->addWidget(scene_check);
    health_label = wrapped_label(QString(), object_names::contextHint);
    layout->addWidget(health_label);
    auto* scenes_caption = new QLabel(QStringLiteral("Сцены этой линии (двойной щелчок — открыть)"), content);
    scenes_caption->setTextFormat(Qt::PlainText);
    scenes_caption->setWordWrap(true);
    layout->addWidget(scenes_caption);
    scene_list = new QListWidget(content);
    scene_list->setMinimumHeight(110);
    fit_list_to_width(scene_list);
    layout->addWidget(scene_list);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), content);
    layout->addWidget(delete_button);

    connect(map, &PlotlineMap::scene_requested, this, &PlotlinesPanel::scene_requested);
    connect(new_button, &QPushButton::clicked, this, &PlotlinesPanel::_new_line);
    connect(color_button, &QPushButton::clicked, this, &PlotlinesPanel::_choose_color);
    connect(save_button, &QPushButton::clicked, this, &PlotlinesPanel::_save);
    connect(delete_button, &QPushButton::clicked, this, &PlotlinesPanel::_delete);
    connect(scene_check, &QCheckBox::toggled, this, &PlotlinesPanel::_on_check_toggled);
    // Row −1 means nothing is current. Otherwise selected_line_ still names the line being left,
    // because _select_row alone moves it on; its edits therefore have to be written before
    // _select_row overwrites the fields. If that write is refused, the old row is made current
    // again with signals blocked, or this handler would run a second time for the way back.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) {
            selected_line_.reset();
            _update_state();
        } else if (selected_line_ && *selected_line_ != list->item(row)->data(ROLE_ID).toLongLong() &&
                   !write_pending_edits()) {
            // The line being edited could not be written: it stays, with the author's text.
            const QSignalBlocker block(list);
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->data(ROLE_ID).toLongLong() == *selected_line_) list->setCurrentRow(i);
            }
        } else {
            _select_row(row);
        }
    });
    connect(scene_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit scene_requested(item->data(ROLE_ID).toLongLong()); });
    // storage_ is still null here, so this leaves the page disabled with an empty form until
    // set_storage brings a store.
    _reload(false);
}

// Callers read false as a failed call and leave out the steps that relied on it.
bool PlotlinesPanel::_call(const std::function<void()>& call) { return prompter_.guard(this, kTitle, call); }

// Edits still in the form are dropped and not carried over, since they belong to a line of the
// previous store.
void PlotlinesPanel::set_storage(Storage* storage) {
    storage_ = storage;
    current_scene_.reset();
    _reload(false);
}

void PlotlinesPanel::reload() { _reload(true); }

// Compares with the text as it was put into the fields, not with the store, so asking costs no
// read. The colour counts as an edit as soon as it is picked.
bool PlotlinesPanel::_edited() const {
    return name_edit->text() != shown_name_ || description_edit->toPlainText() != shown_description_ ||
           color_to_save_ != shown_color_;
}

// Rebuilds the list and selects a row. Returns false when the store could not be read, with list,
// form and selection left as they were. With keep_edits the typed text survives if a line was
// selected, its form was edited and the line still exists; otherwise the first row is shown as
// stored.
bool PlotlinesPanel::_reload(bool keep_edits) {
    const std::optional<qint64> remembered = selected_line_;
    keep_edits = keep_edits && remembered && _edited();
    // Taken now because _select_row below overwrites the fields and color_to_save_.
    const QString typed_name = name_edit->text();
    const QString typed_description = description_edit->toPlainText();
    const QString typed_color = color_to_save_;

    StorageRows lines;
    if (storage_ && !_call([&] {
            lines = storage_->plotlines();
            map->set_data(storage_);
        })) {
        return false;
    }
    {
        // Blocked so that emptying the list cannot run the row handler halfway through the
        // rebuild, while the form still holds the old line.
        const QSignalBlocker block(list);
        list->clear();
    }
    scene_list->clear();
    selected_line_.reset();
    setEnabled(storage_ != nullptr);
    if (!storage_) map->set_data(nullptr);
    for (const StorageRow& line : std::as_const(lines)) {
        auto* item = new QListWidgetItem(line.text(QStringLiteral("name")), list);
        item->setForeground(readable_item_color(line_color(line.text(QStringLiteral("color")))));
        item->setData(ROLE_ID, line.id());
        item->setData(ROLE_COLOR, line.text(QStringLiteral("color")));
        item->setData(ROLE_DESCRIPTION, line.text(QStringLiteral("description")));
    }
    if (list->count() == 0) {
        _clear_form();
        _update_state();
        return true;
    }
    // The edited line is looked up by id because its row may have moved. If it is gone from the
    // store, the edits have nothing to belong to: they are dropped and row 0 is used.
    int row = 0;
    if (keep_edits) {
        row = -1;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(ROLE_ID).toLongLong() == *remembered) row = i;
        }
        if (row < 0) {
            keep_edits = false;
            row = 0;
        }
    }
    {
        // _select_row is called directly below; with signals on, the handler would fill the form
        // as well.
        const QSignalBlocker block(list);
        list->setCurrentRow(row);
    }
    _select_row(row);
    // _select_row has just set the shown_ values to what the store holds now. Putting the typed
    // values back over them keeps _edited true, so they are still written later.
    if (keep_edits) {
        name_edit->setText(typed_name);
        if (description_edit->toPlainText() != typed_description) description_edit->setPlainText(typed_description);
        color_to_save_ = typed_color;
    }
    return true;
}

// The row must exist, as the item is used unchecked. selected_line_ is set first because
// _refill_scenes and _sync_check look things up by it. A stored colour that cannot be parsed is
// kept as text, so saving the line without picking a colour does not replace it.
void PlotlinesPanel::_select_row(int row) {
    const QListWidgetItem* item = list->item(row);
    selected_line_ = item->data(ROLE_ID).toLongLong();
    color_to_save_ = item->data(ROLE_COLOR).toString();
    shown_color_ = color_to_save_;
    shown_name_ = item->text();
    shown_description_ = item->data(ROLE_DESCRIPTION).toString();
    name_edit->setText(shown_name_);
    description_edit->setPlainText(shown_description_);
    _refill_scenes();
    _sync_check();
    _update_state();
}

// Fields and shown_ values end up equal, empty texts and the default colour on both sides, so an
// empty form never counts as edited.
void PlotlinesPanel::_clear_form() {
    selected_line_.reset();
    name_edit->clear();
    description_edit->clear();
    scene_list->clear();
    health_label->clear();
    color_to_save_ = DEFAULT_COLOR;
    shown_name_.clear();
    shown_description_.clear();
    shown_color_ = DEFAULT_COLOR;
    _sync_check();
}

// new_button is left out on purpose of the widgets switched here: with no line selected, making
// one is still possible.
void PlotlinesPanel::_update_state() {
    const bool selected = selected_line_.has_value();
    for (QWidget* widget : {static_cast<QWidget*>(name_edit), static_cast<QWidget*>(description_edit),
                            static_cast<QWidget*>(save_button), static_cast<QWidget*>(color_button),
                            static_cast<QWidget*>(delete_button)}) {
        widget->setEnabled(selected);
    }
    _sync_check();
}

// Lists the scenes of the selected line and words the label by their number. The rows come from
// the links query, so their ids are scene ids, ready for the double click.
void PlotlinesPanel::_refill_scenes() {
    scene_list->clear();
    if (!storage_ || !selected_line_) return;
    StorageRows scenes;
    if (!_call([&] { scenes = storage_->plotline_links(*selected_line_); })) return;
    for (const StorageRow& scene : std::as_const(scenes)) {
        auto* item = new QListWidgetItem(QStringLiteral("%1 — %2").arg(scene.text(QStringLiteral("chapter_title")),
                                                                        scene.text(QStringLiteral("title"))),
                                         scene_list);
        item->setData(ROLE_ID, scene.id());
    }
    const qsizetype n = scenes.size();
    health_label->setText(n == 0   ? QStringLiteral("Линия пока не привязана ни к одной сцене.")
                          : n == 1 ? QStringLiteral("Есть только одна сцена. Проверьте развитие и завершение линии.")
                                   : QStringLiteral("Сцен в линии: %1.").arg(n));
}

// Shows the stored link between the current scene and the selected line. Signals are blocked
// because setChecked would emit toggled and _on_check_toggled would write to the store. Without a
// store, a line or a scene both flags stay false, so the box is clear and disabled.
void PlotlinesPanel::_sync_check() {
    const QSignalBlocker block(scene_check);
    bool linked = false;
    bool usable = false;
    if (storage_ && selected_line_ && current_scene_) {
        _call([&] {
            // A scene deleted since the window last reported it is offered nothing.
            usable = storage_->scene(*current_scene_).has_value();
            if (!usable) return;
            for (const StorageRow& line : storage_->scene_plotlines(*current_scene_)) {
                if (line.id() == *selected_line_) linked = true;
            }
        });
    }
    scene_check->setChecked(linked);
    scene_check->setEnabled(usable);
}

void PlotlinesPanel::set_current_scene(std::optional<qint64> scene_id) {
    // An id of 0 is taken as no scene, the same as an empty optional.
    current_scene_ = scene_id && *scene_id != 0 ? scene_id : std::nullopt;
    _sync_check();
}

// Writes the tick as a link or its removal, then redraws the map. _sync_check runs whether or not
// the write succeeded, so after a failure the box goes back to what the store says.
void PlotlinesPanel::_on_check_toggled(bool linked) {
    if (!storage_ || !selected_line_ || !current_scene_) return;
    const qint64 scene = *current_scene_;
    const qint64 line = *selected_line_;
    const bool written = _call([&] {
        if (!storage_->scene(scene)) return;  // gone: _sync_check below disables the box
        storage_->set_scene_plotline(scene, line, linked);
        map->set_data(storage_);
    });
    if (written) _refill_scenes();
    _sync_check();
}

// True means the caller may move on: there was nothing to write, or it was written. False means
// the author's text is still only in the form, because the name is blank or the store failed.
// Unlike _save it does not reload, since callers may be in the middle of a row change.
bool PlotlinesPanel::write_pending_edits() {
    if (!storage_ || !selected_line_ || !_edited()) return true;
    const QString name = name_edit->text().trimmed();
    if (name.isEmpty()) {
        prompter_->warning(this, kTitle, QStringLiteral("Введите название линии, иначе её изменения не сохранить."));
        return false;
    }
    const qint64 id = *selected_line_;
    const QString description = description_edit->toPlainText().trimmed();
    const QString color = color_to_save_;
    if (!_call([&] {
            storage_->update_plotline(id, name, color, description);
            map->set_data(storage_);
        })) {
        return false;
    }
    // The fields' own text is remembered, not the trimmed one that was stored. A name typed with a
    // trailing space would otherwise differ from shown_name_ and count as edited forever.
    shown_name_ = name_edit->text();
    shown_description_ = description_edit->toPlainText();
    shown_color_ = color;
    // Found by id because the current row may already be the next line when the row handler calls
    // this.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->data(ROLE_ID).toLongLong() != id) continue;
        item->setText(name);
        item->setForeground(readable_item_color(line_color(color)));
        item->setData(ROLE_COLOR, color);
        item->setData(ROLE_DESCRIPTION, description);
    }
    return true;
}

// The result is not used, as hiding cannot be refused here. After a failed write the text stays in
// the fields, and a later reload keeps it.
void PlotlinesPanel::hideEvent(QHideEvent* event) {
    // Another page, or the studio dock put away: the line goes in like the manuscript. A
    // window on its way out has had its pages written by the close already.
    if (window()->isVisible()) write_pending_edits();
    QWidget::hideEvent(event);
}

// Pending edits go in first because _reload(false) would discard them.
void PlotlinesPanel::_new_line() {
    if (!storage_ || !write_pending_edits()) return;
    if (!_call([&] { storage_->add_plotline(QStringLiteral("Новая линия")); })) return;
    if (!_reload(false) || list->count() == 0) return;
    // Takes the last row to be the new line. The change of row runs the handler, which finds no
    // edits after the reload and selects it. With a single line the row is current already and
    // _reload has filled the form.
    list->setCurrentRow(list->count() - 1);
}

// Writes the form even if nothing was edited. The reload that follows redraws the map and selects
// the first line of the list.
void PlotlinesPanel::_save() {
    if (!storage_ || !selected_line_) return;
    const QString name = name_edit->text().trimmed();
    if (name.isEmpty()) {
        prompter_->warning(this, kTitle, QStringLiteral("Введите название линии."));
        return;
    }
    const qint64 id = *selected_line_;
    const QString description = description_edit->toPlainText().trimmed();
    if (!_call([&] { storage_->update_plotline(id, name, color_to_save_, description); })) return;
    _reload(false);
}

// The colour is put in color_to_save_ and nothing is stored yet: that happens with _save or
// write_pending_edits. A cancelled dialog leaves it unchanged. QColor::name() gives #rrggbb, so
// transparency is not kept.
void PlotlinesPanel::_choose_color() {
    if (!selected_line_) return;
    const std::optional<QColor> chosen = prompter_->color(this, QStringLiteral("Цвет линии"), line_color(color_to_save_));
    if (chosen) color_to_save_ = normalize_color(chosen->name(), DEFAULT_COLOR);
}

void PlotlinesPanel::_delete() {
    if (!storage_ || !selected_line_) return;
    if (!prompter_->question(this, QStringLiteral("Удалить линию"),
                             QStringLiteral("Удалить линию? Сцены останутся на месте."))) {
        return;
    }
    const qint64 id = *selected_line_;
    // Unsaved edits of the deleted line go with it, which is why the reload is told not to keep
    // them.
    if (_call([&] { storage_->delete_plotline(id); })) _reload(false);
}

}  // namespace orvel
