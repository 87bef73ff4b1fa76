#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace orvel {

// The navigator of the studio dock: the author picks one of six working groups, then one
// of the group's pages from a narrow column of icon buttons, and the page fills the rest.
// It knows nothing of what the pages do. A page's index is its position in the order of
// `addTab`, which is also its index in the page stack.
//
// `currentChanged` is emitted exactly once for every change of the shown page, whatever
// caused it (the chooser, the list, a button, `setCurrentWidget`). GUI thread only.
class StudioTabs : public QWidget {
    Q_OBJECT

public:
    struct Group {
        const char* name;  // UTF-8
        const char* description;
    };
    static constexpr std::array<Group, 6> GROUPS{{
        {"Писать", "Текст, сцена и темп работы"},
        {"Сюжет", "Хронология, доска, линии и обещания"},
        {"Мир", "Герои, места и отношения"},
        {"Редактура", "Проверка, цели и заметки"},
        {"Оформление", "Обложка и иллюстрации"},
        {"Выпуск", "Публикация, поиск и защита"},
    }};

    explicit StudioTabs(QWidget* parent = nullptr);

    // Adds the page at the end and returns its index. The first page becomes the shown one
    // and its group the shown group. A group name outside GROUPS is a programming error.
    int addTab(QWidget* page, const QString& label, const QIcon& icon,
               const QString& group = QStringLiteral("Писать"));

    // Shows `widget`; a widget that is not a page, or the page already shown, changes nothing.
    void setCurrentWidget(QWidget* widget);
    QWidget* currentWidget() const;  // nullptr while there is no page
    int currentIndex() const;        // -1 while there is no page

    int count() const { return int(_entries.size()); }
    QWidget* widget(int index) const;
    int indexOf(QWidget* widget) const;
    QString tabText(int index) const;
    QString tabGroup(int index) const;

    // The group the chooser shows, and the labels of the pages listed for it, in order.
    QString currentGroup() const;
    QStringList visibleLabels() const;

    // The least width with the navigator's column narrowed, which a narrow dock brings.
    QSize minimumSizeHint() const override;

    QComboBox* group_select = nullptr;
    QLabel* group_hint = nullptr;
    QListWidget* nav = nullptr;
    QStackedWidget* stack = nullptr;

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The least room a page keeps beside the navigator's full column; a narrower dock shows
    // the column's icons only.
    static constexpr int PAGE_ROOM = 220;
    static constexpr int FULL_NAV = 112;
    static constexpr int NARROW_NAV = 52;
    static constexpr QSize FULL_ITEM{104, 62};
    static constexpr QSize NARROW_ITEM{44, 44};

    void _set_narrow_nav(bool narrow);
    // The column's width and its rows' sizes for the present mode, style and labels: the
    // full column is at least 112 px and as wide as its longest label needs.
    void _size_nav();
    int _widest_label() const;

    struct Entry {
        QWidget* page;
        QString label;
        QIcon icon;
        QString group;
    };

    void _rebuild_nav();
    void _add_nav_item(int index);
    void _sync_nav_buttons();
    void _nav_row_changed(int row);
    void _group_changed(int combo_index);
    void _changed(int index);
    QString _description(const QString& group) const;

    QList<Entry> _entries;
    QList<int> _visible_indices;
    QList<QToolButton*> _nav_buttons;
    bool _narrow_nav = false;
    int _full_width = FULL_NAV;  // the full column's width as last measured
};

}  // namespace orvel
