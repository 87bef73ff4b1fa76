/*
 * Asks what to replace across the book, previews the affected scenes and hands the confirmed
 * choice to the caller without changing any text itself. The rule that holds it together is the
 * signature: the query, replacement and two options that the listed preview was made with. A
 * preview sets it, any edit of those fields drops it, and accepting demands that it still matches
 * the fields. So the replace the caller runs uses the parameters the user saw previewed, limited
 * to the scenes left ticked.
 */
#include "app/ui/analysis/book_replace_dialog.h"

#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/page/labels.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

BookReplaceDialog::BookReplaceDialog(Storage& storage, QWidget* parent) : QDialog(parent), storage_(storage) {
    setObjectName(QStringLiteral("bookReplaceDialog"));
    setWindowTitle(QStringLiteral("Найти и заменить по всей книге"));
    resize(880, 660);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(plain_label(QStringLiteral("РУКОПИСЬ / БЕЗОПАСНАЯ ЗАМЕНА"), object_names::searchCenterEyebrow, this));
    layout->addWidget(plain_label(QStringLiteral("Найти и заменить"), object_names::searchCenterTitle, this));
    layout->addWidget(plain_label(QStringLiteral("Сначала ORVEL покажет каждую затронутую сцену. Перед применением будут "
                                           "сохранены резервная копия книги и версии исходного текста."),
                            object_names::searchCenterSubtitle, this, true));
    layout->addSpacing(4);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    find_ = new QLineEdit(this);
    find_->setPlaceholderText(QStringLiteral("Что найти"));
    replace_ = new QLineEdit(this);
    replace_->setPlaceholderText(QStringLiteral("На что заменить (можно оставить пустым)"));
    auto* find_button = new QPushButton(accent_icon("magnifying-glass-light"), QStringLiteral("Показать изменения"), this);
    find_button->setObjectName(object_names::searchCenterFind);
    find_button->setAutoDefault(false);
    fields->addWidget(find_, 1);
    fields->addWidget(replace_, 1);
    fields->addWidget(find_button);
    layout->addLayout(fields);

    auto* options = new QHBoxLayout;
    options->setSpacing(18);
    case_ = new QCheckBox(QStringLiteral("Учитывать регистр"), this);
    whole_ = new QCheckBox(QStringLiteral("Только целые слова"), this);
    options->addWidget(case_);
    options->addWidget(whole_);
    options->addStretch(1);
    layout->addLayout(options);

    info_ = plain_label(QStringLiteral("Сначала программа только покажет будущие изменения."), object_names::searchCenterInfo,
                  this, true);
    layout->addWidget(info_);
    list_ = new QListWidget(this);
    list_->setObjectName(object_names::searchCenterResults);
    list_->setWordWrap(true);
    layout->addWidget(list_, 1);

    auto* bottom = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Отметить все"), this);
    auto* none = new QPushButton(QStringLiteral("Снять все"), this);
    apply_ = new QPushButton(QStringLiteral("Заменить в отмеченных сценах"), this);
    apply_->setObjectName(object_names::primaryAction);
    // Stays off until a preview has found at least one scene.
    apply_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    // Enter in a text field also reaches the dialog, which would click an auto-default button.
    // With that off for every button here, Enter in the search field only runs the preview.
    for (QPushButton* button : {all, none, apply_, cancel}) button->setAutoDefault(false);
    bottom->addWidget(all);
    bottom->addWidget(none);
    bottom->addStretch(1);
    bottom->addWidget(apply_);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    connect(find_button, &QPushButton::clicked, this, [this] { _preview(); });
    connect(find_, &QLineEdit::returnPressed, this, [this] { _preview(); });
    // All four inputs that make up the signature are wired to the same invalidation. A new option
    // that affects the replace needs this connection as well as a place in `current_signature`.
    connect(find_, &QLineEdit::textChanged, this, [this] { _invalidate_preview(); });
    connect(replace_, &QLineEdit::textChanged, this, [this] { _invalidate_preview(); });
    connect(case_, &QCheckBox::toggled, this, [this] { _invalidate_preview(); });
    connect(whole_, &QCheckBox::toggled, this, [this] { _invalidate_preview(); });
    connect(all, &QPushButton::clicked, this, [this] { _set_all(true); });
    connect(none, &QPushButton::clicked, this, [this] { _set_all(false); });
    connect(apply_, &QPushButton::clicked, this, [this] { _accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    find_->setFocus();
}

// The query is trimmed but the replacement is not, because spaces there are part of the new text:
// " дом " and "дом" are the same query, while the replacements "дом " and "дом" differ.
BookReplaceDialog::Signature BookReplaceDialog::current_signature() const {
    return {find_->text().trimmed(), replace_->text(), case_->isChecked(), whole_->isChecked()};
}

void BookReplaceDialog::_invalidate_preview() {
    // Without a valid preview there is nothing to drop, so the current hint stays. This also makes
    // every keystroke after the first one return at once.
    if (!signature_) return;
    signature_.reset();
    // The old rows and their ticks stay in the list for reading, but they can no longer be
    // applied.
    apply_->setEnabled(false);
    info_->setText(QStringLiteral("Параметры изменились. Обновите предпросмотр."));
}

void BookReplaceDialog::_preview() {
    const QString query = find_->text().trimmed();
    // The previous result is cleared before anything can stop the method, so an empty query or a
    // failing storage call leaves no rows and no way to apply.
    list_->clear();
    signature_.reset();
    apply_->setEnabled(false);
    if (query.isEmpty()) {
        info_->setText(QStringLiteral("Введите текст, который нужно найти."));
        return;
    }
    const ReplacePreview preview =
        storage_.preview_replace(query, 500, replace_->text(), case_->isChecked(), whole_->isChecked());
    qint64 total = 0;
    for (const QVariantMap& row : preview.rows) {
        const qint64 count = row.value(QStringLiteral("count")).toLongLong();
        total += count;
        // All five values go into one `arg` call, which fills the places in a single pass.
        // Manuscript text that happens to contain "%4" is therefore shown as written; chained
        // calls would substitute into it.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  →  %2  ·  совпадений: %3\nБыло: %4\nСтанет: %5")
                .arg(row.value(QStringLiteral("chapter_title")).toString(), row.value(QStringLiteral("scene_title")).toString(),
                     grouped(count), row.value(QStringLiteral("snippet")).toString(),
                     row.value(QStringLiteral("preview")).toString()),
            list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The tick box appears only once a check state is set. Scenes start ticked, so the user
        // opts out of a change rather than into it.
        item->setCheckState(Qt::Checked);
        // `_accept` collects these ids, so the row's text can change freely without affecting
        // which scene is replaced.
        item->setData(ROLE, row.value(QStringLiteral("id")).toLongLong());
    }
    // Set even when nothing was found, so that the next edit swaps the "no matches" line for the
    // request to refresh the preview.
    signature_ = current_signature();
    apply_->setEnabled(!preview.rows.isEmpty());
    // The totals cover every listed scene: two rows with 3 and 5 matches give 8 replacements in 2
    // scenes. Unticking a scene later does not lower them.
    QString text = preview.rows.isEmpty()
                       ? QStringLiteral("Совпадений нет.")
                       : QStringLiteral("Будет заменено: %1 · затронуто сцен: %2. Снимите галочку со сцены, которую "
                                        "нельзя менять.")
                             .arg(grouped(total), grouped(preview.rows.size()));
    // A book longer than the preview's scope must not look fully searched.
    if (preview.truncated()) text += QLatin1Char(' ') + preview.scope_note();
    info_->setText(text);
}

// Ticks are not part of the signature, so changing them keeps the preview valid.
void BookReplaceDialog::_set_all(bool ticked) {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void BookReplaceDialog::_accept() {
    // Repeats the check behind the disabled button, so acceptance does not rest on the button's
    // state alone. `signature_` is tested before it is dereferenced.
    if (find_->text().trimmed().isEmpty() || !signature_ || *signature_ != current_signature()) {
        info_->setText(QStringLiteral("После изменения запроса снова нажмите «Показать изменения»."));
        return;
    }
    QList<qint64> ticked;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() == Qt::Checked) ticked << list_->item(i)->data(ROLE).toLongLong();
    }
    // The dialog stays open with the preview still valid, so the user can tick a scene and press
    // the button again.
    if (ticked.isEmpty()) {
        info_->setText(QStringLiteral("Не выбрана ни одна сцена."));
        return;
    }
    // The results are unpacked from the signature in the order `current_signature` builds it, so
    // the two must change together. They are written only here, just before acceptance; a
    // cancelled dialog leaves them untouched.
    std::tie(query_, replacement_, case_sensitive_value_, whole_words_value_) = *signature_;
    selected_ = ticked;
    accept();
}

}  // namespace orvel
