#include "app/ui/editor/font_family_chooser.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStyledItemDelegate>

namespace orvel {

namespace {

// Each row in its own family, half as large again as the list's text, as in the toolkit's
// chooser: only the rows on screen are drawn, so only their fonts are looked up.
class FamilyDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QFont& font = option->font;
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 1.5);
        else if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() * 3 / 2);
        // A family of symbols or of another script keeps the list's face, so its name can be read.
        const QString family = index.data(Qt::DisplayRole).toString();
        const QList<QFontDatabase::WritingSystem> scripts = QFontDatabase::writingSystems(family);
        if (scripts.contains(QFontDatabase::Cyrillic) || scripts.contains(QFontDatabase::Latin))
            font.setFamilies({family});
    }
};

}  // namespace

FontFamilyChooser::FontFamilyChooser(QWidget* parent) : QComboBox(parent), family_(font().family()) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Sized by the style sheet's minimum and `sizeHint`, never by the names listed: the bar keeps
    // its layout when the list fills, and no name is measured to lay it out.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    addItem(family_);
    connect(this, &QComboBox::currentIndexChanged, this, &FontFamilyChooser::take_index);
    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
        if (listed_) {
            listed_ = false;
            list_families();
        }
    });
}

void FontFamilyChooser::setCurrentFont(const QFont& font) {
    const QString family = font.family();
    if (family == family_)
        return;
    family_ = family;
    show_family();
}

void FontFamilyChooser::show_family() {
    showing_ = true;
    int index = findText(family_, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0 && listed_) {
        // A foundry's variant is listed as "Family [Foundry]".
        index = findText(family_ + QStringLiteral(" ["), Qt::MatchStartsWith | Qt::MatchCaseSensitive);
    }
    if (index >= 0) {
        setCurrentIndex(index);
    } else if (!listed_) {
        // Not listed yet: the one row is the family on the page.
        setItemText(0, family_);
        setCurrentIndex(0);
    } else {
        setCurrentIndex(-1);
        setEditText(family_);
    }
    showing_ = false;
}

void FontFamilyChooser::take_index(int index) {
    if (showing_ || index < 0)
        return;
    const QString family = itemText(index);
    if (family == family_)
        return;
    family_ = family;
    emit currentFontChanged(currentFont());
}

void FontFamilyChooser::list_families() {
    if (listed_)
        return;
    listed_ = true;
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isPrivateFamily(family))
            families.append(family);
    }
    showing_ = true;
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    view()->setItemDelegate(new FamilyDelegate(view()));
    clear();
    addItems(families);
    showing_ = false;
    show_family();
}

void FontFamilyChooser::showPopup() {
    list_families();
    // As the toolkit's chooser: the list is wider than the field, so long names show whole.
    const QScreen* shown_on = screen();
    const int widest = shown_on ? shown_on->availableGeometry().width() : width() * 5 / 3;
    view()->window()->setFixedWidth(qMin(width() * 5 / 3, widest));
    QComboBox::showPopup();
}

void FontFamilyChooser::focusInEvent(QFocusEvent* event) {
    // Typing a name completes it against the installed families.
    list_families();
    QComboBox::focusInEvent(event);
}

QSize FontFamilyChooser::sizeHint() const {
    // The toolkit's chooser's width, whatever the family shown.
    QSize size = QComboBox::sizeHint();
    size.setWidth(fontMetrics().horizontalAdvance(QLatin1Char('m')) * 14);
    return size;
}

}  // namespace orvel
