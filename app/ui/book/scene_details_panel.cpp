#include "app/ui/book/scene_details_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString NO_CARD = QStringLiteral("Выберите сцену в книге слева.");
const QString TAGS = QStringLiteral("tags");
// The seven columns of the card, in the order the store names them.
const QStringList COLUMNS = {QStringLiteral("summary"),    QStringLiteral("goal"), QStringLiteral("conflict"),
                             QStringLiteral("location"),   QStringLiteral("time_label"),
                             QStringLiteral("pov"),        QStringLiteral("status")};

QPlainTextEdit* text_field(QWidget* parent, const QString& placeholder) {
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setMaximumHeight(88);
    field->setTabChangesFocus(true);
    return field;
}

QComboBox* name_box(QWidget* parent, const QString& placeholder) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setPlaceholderText(placeholder);
    keep_placeholder_readable(box->lineEdit());
    // Long card names must not widen the narrow studio dock.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

void set_names(QComboBox* box, const StorageRows& rows) {
    const QString shown = box->currentText();
    box->clear();
    for (const StorageRow& row : rows) box->addItem(row.text(QStringLiteral("name")));
    box->setEditText(shown);
}

}  // namespace

const QStringList SceneDetailsPanel::STATUSES = {QStringLiteral("Задумка"), QStringLiteral("Черновик"),
                                                 QStringLiteral("Редактура"), QStringLiteral("Корректура"),
                                                 QStringLiteral("Готово")};

SceneDetailsPanel::SceneDetailsPanel(QWidget* parent) : QWidget(parent) {
    // The card scrolls in a short dock: with each label above its field it is tall.
    auto* layout = new QVBoxLayout(make_scrolling_body(this));
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);

    auto* caption = new QLabel(QStringLiteral("КАРТОЧКА СЦЕНЫ"), this);
    caption->setObjectName(object_names::panelEyebrow);
    layout->addWidget(caption);
    hint_ = new QLabel(NO_CARD, this);
    hint_->setObjectName(object_names::emptyStateHint);
    hint_->setWordWrap(true);
    // Scene titles come from the book: never read as markup.
    hint_->setTextFormat(Qt::PlainText);
    layout->addWidget(hint_);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(8);
    status_ = new QComboBox(this);
    status_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    status_->setMinimumContentsLength(6);
    status_->addItems(STATUSES);
    pov_ = name_box(this, QStringLiteral("От чьего лица идёт сцена"));
    location_ = name_box(this, QStringLiteral("Где происходит сцена"));
    time_ = new QLineEdit(this);
    time_->setPlaceholderText(QStringLiteral("Например: вечер, 17 лет, весна 1204"));
    tags_ = new QLineEdit(this);
    tags_->setPlaceholderText(QStringLiteral("Например: тайна, Иван, ночь"));
    summary_ = text_field(this, QStringLiteral("Что происходит в сцене — двумя-тремя предложениями"));
    goal_ = text_field(this, QStringLiteral("Что должна изменить эта сцена в истории"));
    conflict_ = text_field(this, QStringLiteral("Кто чего хочет и что ему мешает"));
    // The studio dock may be narrow: the fields give way before it does.
    for (QWidget* field : std::initializer_list<QWidget*>{status_, pov_, location_, time_, tags_, summary_, goal_, conflict_})
        field->setMinimumWidth(60);
    // Each label above its field: the fields get the dock's whole width.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    for (QLineEdit* field : {time_, tags_}) keep_placeholder_readable(field);
    form->addRow(QStringLiteral("Статус:"), status_);
    form->addRow(QStringLiteral("От лица:"), pov_);
    form->addRow(QStringLiteral("Место:"), location_);
    form->addRow(QStringLiteral("Время:"), time_);
    form->addRow(QStringLiteral("Теги:"), tags_);
    form->addRow(QStringLiteral("Кратко:"), summary_);
    form->addRow(QStringLiteral("Цель:"), goal_);
    form->addRow(QStringLiteral("Конфликт:"), conflict_);
    layout->addLayout(form);

    save_button_ = new CompactButton(icon("floppy-disk-light"), QStringLiteral("Сохранить карточку"), this);
    layout->addWidget(save_button_);
    layout->addStretch(1);
    connect(save_button_, &QPushButton::clicked, this, [this] { save(); });
    // A stage is one choice, not a text in progress: the one picked is written at once, so the
    // tree, the board and the analyser show it while the card is still on screen.
    connect(status_, &QComboBox::activated, this, [this] { write_changes(); });
    set_card_enabled(false);
}

void SceneDetailsPanel::set_card_enabled(bool enabled) {
    for (QWidget* widget : std::initializer_list<QWidget*>{status_, pov_, location_, time_, tags_, summary_, goal_,
                                                           conflict_, save_button_})
        widget->setEnabled(enabled);
}

QMap<QString, QString> SceneDetailsPanel::shown_values() const {
    return {{QStringLiteral("status"), status_->currentText()},
            {QStringLiteral("pov"), pov_->currentText()},
            {QStringLiteral("location"), location_->currentText()},
            {QStringLiteral("time_label"), time_->text()},
            {TAGS, tags_->text()},
            {QStringLiteral("summary"), summary_->toPlainText()},
            {QStringLiteral("goal"), goal_->toPlainText()},
            {QStringLiteral("conflict"), conflict_->toPlainText()}};
}

void SceneDetailsPanel::show_values(const QMap<QString, QString>& values) {
    // A stored stage outside the five is shown (and so kept on save) as an extra choice.
    while (status_->count() > STATUSES.size()) status_->removeItem(status_->count() - 1);
    const QString status = values.value(QStringLiteral("status"));
    if (!status.isEmpty() && !STATUSES.contains(status)) status_->addItem(status);
    status_->setCurrentIndex(std::max(0, status_->findText(status)));
    pov_->setEditText(values.value(QStringLiteral("pov")));
    location_->setEditText(values.value(QStringLiteral("location")));
    time_->setText(values.value(QStringLiteral("time_label")));
    tags_->setText(values.value(TAGS));
    summary_->setPlainText(values.value(QStringLiteral("summary")));
    goal_->setPlainText(values.value(QStringLiteral("goal")));
    conflict_->setPlainText(values.value(QStringLiteral("conflict")));
}

void SceneDetailsPanel::refresh_choices() {
    set_names(pov_, storage_ ? storage_->characters() : StorageRows{});
    set_names(location_, storage_ ? storage_->locations() : StorageRows{});
}

void SceneDetailsPanel::set_storage(Storage* storage) {
    // A store already closed cannot take the card any more; the window writes it before
    // closing (write_changes).
    if (storage_ && storage_->is_open()) write_changes();
    storage_ = storage;
    scene_id_.reset();
    loaded_.clear();
    refresh_choices();
    show_values({});
    hint_->setText(NO_CARD);
    set_card_enabled(false);
}

void SceneDetailsPanel::load_scene(std::optional<qint64> scene_id) {
    write_changes();
    scene_id_ = scene_id;
    loaded_.clear();
    refresh_choices();
    const std::optional<StorageRow> row =
        storage_ && scene_id && *scene_id != 0 ? storage_->scene(*scene_id) : std::optional<StorageRow>();
    if (!row) {
        clear();
        return;
    }
    QMap<QString, QString> values;
    for (const QString& column : COLUMNS) values.insert(column, row->text(column));
    if (values.value(QStringLiteral("status")).isEmpty()) values.insert(QStringLiteral("status"), STATUSES.first());
    values.insert(TAGS, storage_->scene_tags(*scene_id).join(QStringLiteral(", ")));
    show_values(values);
    loaded_ = shown_values();
    hint_->setText(QStringLiteral("Заполняется для сцены «%1».").arg(row->text(QStringLiteral("title"))));
    set_card_enabled(true);
}

void SceneDetailsPanel::clear() {
    write_changes();
    scene_id_.reset();
    loaded_.clear();
    show_values({});
    hint_->setText(NO_CARD);
    set_card_enabled(false);
}

bool SceneDetailsPanel::write(qint64 scene_id, const QMap<QString, QString>& values, const std::optional<QString>& tags) {
    QVariantMap details;
    for (const QString& column : COLUMNS) details.insert(column, values.value(column));
    return prompter_.guard(this, QStringLiteral("Карточка не сохранена"), [&] {
        storage_->save_scene_details(scene_id, details);
        if (tags) {
            QString text = *tags;
            text.replace(u';', u',');
            storage_->set_scene_tags(scene_id, text.split(u','));
        }
    });
}

void SceneDetailsPanel::write_changes() {
    if (!storage_ || !scene_id_ || loaded_.isEmpty()) return;
    const QMap<QString, QString> shown = shown_values();
    QStringList changed;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (loaded_.value(it.key()) != it.value()) changed << it.key();
    if (changed.isEmpty()) return;
    const qint64 id = *scene_id_;
    std::optional<StorageRow> row;
    if (!prompter_.guard(this, QStringLiteral("Карточка не сохранена"), [&] { row = storage_->scene(id); })) return;
    // A deleted scene gets nothing.
    if (!row) return;
    // Only what the author changed goes over the scene's current row.
    QMap<QString, QString> values;
    for (const QString& column : COLUMNS) values.insert(column, row->text(column));
    for (const QString& field : changed) {
        if (field != TAGS) values.insert(field, field == u"status" ? shown.value(field) : shown.value(field).trimmed());
    }
    const std::optional<QString> tags = changed.contains(TAGS) ? std::optional<QString>(shown.value(TAGS)) : std::nullopt;
    if (!write(id, values, tags)) return;
    loaded_ = shown;
    emit details_saved(id);
}

bool SceneDetailsPanel::write_pending_edits() {
    write_changes();
    // A refused write leaves the fields as typed, different from what was last stored.
    return !storage_ || !scene_id_ || loaded_.isEmpty() || shown_values() == loaded_;
}

void SceneDetailsPanel::hideEvent(QHideEvent* event) {
    // Another page, or the studio dock put away: the card goes in like the manuscript. A
    // window on its way out has had its pages written by the close already.
    if (window()->isVisible()) write_changes();
    QWidget::hideEvent(event);
}

bool SceneDetailsPanel::save() {
    if (!storage_ || !scene_id_) return false;
    const QMap<QString, QString> shown = shown_values();
    QMap<QString, QString> values;
    for (const QString& column : COLUMNS)
        values.insert(column, column == u"status" ? shown.value(column) : shown.value(column).trimmed());
    const qint64 id = *scene_id_;
    if (!write(id, values, shown.value(TAGS))) return false;
    loaded_ = shown;
    hint_->setText(QStringLiteral("Карточка сохранена."));
    emit details_saved(id);
    return true;
}

}  // namespace orvel
