/*
 * Holds the dark and the light base look of the whole application as two Qt style sheet texts,
 * with no logic of its own. Type selectors such as `QPushButton` set the general look, and `#name`
 * selectors refine single widgets through their `objectName`. A widget whose object name no longer
 * matches falls back to the type rules without any error. When two matching rules are equally
 * specific the later one wins, so the order of lines within a sheet is part of its meaning. The
 * sheets don't mirror each other rule for rule: `QProgressBar`, for instance, is styled in the
 * dark one alone.
 */
#include "app/ui/theme/base_stylesheets.h"

// Both sheets are constant-initialised views of string literals, so a page that
// builds its look during static initialisation still finds them.
//
// Two traps shape these sheets:
// - "QWidget { background }" reaches every QLabel; a label inside a card would paint
//   the window colour over the card. The QLabel rule right after it keeps labels
//   transparent unless a rule of their own gives them a background. QToolTip is a
//   label too, so both sheets give it a background of its own.
// - The accent sheet comes after these and repeats some selectors; a rule here that
//   must keep its colours in every theme (the palette's and the search centre's
//   items, the dark navigator column) names its widget, which makes it more specific.

namespace orvel::theme {

constinit const QStringView DARK = uR"qss(
QWidget { background: #0f1412; color: #dedfd9; font-family: 'Segoe UI Variable', 'Segoe UI', 'Noto Sans'; font-size: 10.5pt; }
QLabel { background: transparent; }
QMainWindow { background: #090d0b; }
QMainWindow::separator { background: #27312c; width: 1px; height: 1px; }
QMenuBar { background: #090d0b; border-bottom: 1px solid #26302b; }
QMenuBar::item { background: transparent; padding: 6px 10px; }
QMenuBar::item:selected { background: #17211c; }
QMenu { background: #131916; border: 1px solid #303a35; padding: 5px; }
QMenu::item { padding: 7px 28px 7px 10px; border-radius: 3px; }
QMenu::separator { height: 1px; background: #303a35; margin: 5px 8px; }
QPlainTextEdit, QTextEdit { background: #121815; color: #d9dcd6; border: 1px solid #2a342f; border-radius: 4px; padding: 9px; selection-background-color: #315c45; }
QLineEdit, QComboBox, QSpinBox, QDateEdit { background: #111714; color: #dfe1dc; border: 1px solid #344039; border-radius: 4px; padding: 7px 9px; min-height: 20px; }
QAbstractSpinBox { padding-right: 24px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 20px; background: #18201c; border-left: 1px solid #344039; }
QAbstractSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 4px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 4px; border-top: 1px solid #344039; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: #223029; }
QAbstractSpinBox::up-arrow { image: url(:/theme/spin-up-dark.svg); width: 10px; height: 6px; }
QAbstractSpinBox::down-arrow { image: url(:/theme/spin-down-dark.svg); width: 10px; height: 6px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/theme/spin-up-off-dark.svg); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/theme/spin-down-off-dark.svg); }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url(:/theme/spin-down-dark.svg); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/theme/spin-down-off-dark.svg); }
QComboBox QAbstractItemView { background: #131916; border: 1px solid #344039; selection-background-color: #1f4a35; }
QTreeWidget, QListWidget { background: #0d1210; color: #cfd4ce; border: none; border-radius: 0px; padding: 2px; outline: 0; }
QTreeWidget::item, QListWidget::item { padding: 6px 7px; border-radius: 3px; }
QPushButton { background: #18201c; color: #d9ddd7; border: 1px solid #37433d; border-radius: 4px; padding: 7px 13px; min-height: 20px; }
QPushButton:hover { background: #203028; border-color: #597363; }
QPushButton:pressed { background: #1c4934; }
QPushButton:disabled { color: #59635d; border-color: #29312d; }
QTabWidget::pane { border: none; background: #101613; }
QTabBar::tab { background: transparent; color: #929e97; padding: 8px 12px; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: #e2e5df; }
QCheckBox { spacing: 7px; }
QCheckBox::indicator { width: 15px; height: 15px; }
QCheckBox::indicator:unchecked { border: 1px solid #6b7a72; background: #111714; border-radius: 2px; }
QCheckBox::indicator:checked, QCheckBox::indicator:indeterminate { border: 1px solid; border-radius: 2px; }
QAbstractItemView::indicator { width: 14px; height: 14px; }
QAbstractItemView::indicator:unchecked { border: 1px solid #6b7a72; background: #111714; border-radius: 2px; }
QAbstractItemView::indicator:checked, QAbstractItemView::indicator:indeterminate { border: 1px solid; border-radius: 2px; }
QStatusBar { background: #090d0b; color: #8e9992; border-top: 1px solid #26302b; }
QStatusBar::item { border: none; }
QToolTip { background: #1b231f; color: #eceee9; border: 1px solid #435048; padding: 5px; }
QScrollBar { background: transparent; margin: 2px; }
QScrollBar:vertical { width: 9px; }
QScrollBar:horizontal { height: 9px; }
QScrollBar::handle { background: #5f6d66; border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 34px; }
QScrollBar::handle:horizontal { min-width: 34px; }
QScrollBar::handle:vertical:hover { background: #7d8a83; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QSplitter::handle { background: #27312c; }
QGraphicsView { background: #101613; border: 1px solid #2a342f; }
QProgressBar { background: #111714; border: 1px solid #303b35; border-radius: 3px; text-align: center; }
QProgressBar::chunk { border-radius: 3px; }

QToolBar#mainToolbar { background: #090d0b; border: none; border-bottom: 1px solid #26302b; spacing: 3px; padding: 7px 10px; }
QToolBar#mainToolbar QToolButton { background: transparent; border: none; border-radius: 4px; padding: 7px 10px; color: #d5d8d2; }
QToolBar#mainToolbar QToolButton#qt_toolbar_ext_button { padding: 0px; }
QToolBar#mainToolbar QToolButton:hover { background: #17211c; color: #f1f1ec; }
QToolBar#mainToolbar::separator { background: #26302b; width: 1px; margin: 5px 9px; }
QToolBar#mainToolbar QToolButton#brandButton { font-family: Georgia, 'Noto Serif'; font-size: 13pt; font-weight: 600; padding: 6px 12px 6px 4px; }
QLabel#saveStateLabel { color: #88958e; padding: 0px 8px; font-size: 9.5pt; }
QDockWidget#projectDock, QDockWidget#studioDock { background: #0d1210; border: none; }
QWidget#editorSurface { background: #111714; }
QLabel#breadcrumbLabel { color: #8c9891; font-size: 9.5pt; padding: 2px 4px; }
QLabel#chapterKicker { color: #a7b2ab; font-family: Georgia, 'Noto Serif'; font-size: 13pt; padding: 0px 28px; }
QLabel#sceneTitle { color: #ebe8df; font-family: Georgia, 'Noto Serif'; font-size: 22pt; font-weight: 500; padding: 0px 28px 8px 28px; }
QFrame#titleRule { color: #35413b; background: #35413b; max-height: 1px; margin: 0px 28px; }
QToolButton#editorActionButton { background: transparent; border: 1px solid transparent; border-radius: 4px; padding: 5px; }
QToolButton#editorActionButton:hover { background: #19231e; border-color: #344139; }
QToolButton#editorActionButton:disabled { color: #536058; }
QFrame#editorFormatBar { background: #0d1210; border: 1px solid #29342e; border-radius: 5px; margin: 0px 28px; }
QFrame#editorFormatBar QComboBox { min-height: 18px; padding: 4px 7px; font-size: 9.5pt; }
QComboBox#blockStyleSelect, QComboBox#documentFontSelect { min-width: 126px; }
QToolButton#formatButton { background: transparent; border: 1px solid transparent; border-radius: 3px; padding: 5px; }
QToolButton#formatButton:hover { background: #19231e; border-color: #344139; }
QToolButton#formatButton:checked { background: #245139; border-color: #4e765e; }
QFrame#formatSeparator { color: #334039; margin: 2px 4px; }
QLineEdit#projectSearch { background: #0b100e; padding: 8px 10px; }
QLabel#projectStats { color: #8c9891; font-size: 9pt; padding: 5px 2px; }
QPushButton#treeToolButton { background: transparent; border: 1px solid #2f3934; padding: 6px; min-width: 28px; }
QPushButton#treeToolButton:hover { background: #1c4934; border-color: #4e6e5b; }
QListWidget#studioNav { background: #090e0c; border: none; border-right: 1px solid #29332e; padding: 8px 5px; }
QListWidget#studioNav::item { background: transparent; padding: 0px; margin: 2px 0px; border: none; }
QListWidget#studioNav::item:selected { background: transparent; }
QToolButton#studioNavButton { background: transparent; color: #9ca69f; border: none; border-radius: 4px; padding: 6px 2px; font-size: 10pt; }
QToolButton#studioNavButton:hover { background: #151e1a; color: #e0e4de; }
QComboBox#studioGroupSelect { font-weight: 650; background: #17221d; }
QLabel#studioGroupHint { color: #9ca9a1; padding: 0px 12px 8px 12px; font-size: 9.5pt; }
QStackedWidget#studioStack { background: #101613; }

QLabel#panelEyebrow { color: #98a49d; font-size: 9pt; font-weight: 700; letter-spacing: 1px; }
QLabel#mutedLabel { color: #7f8c84; font-size: 9pt; }
QLabel#contextHint { color: #88958e; font-size: 9pt; }
QPushButton#primaryButton, QPushButton#searchCenterFind { font-weight: 700; }
QLabel#welcomeTitle { font-family: Georgia, 'Noto Serif'; font-size: 20pt; color: #ebe8df; }
QLabel#welcomeSubtitle { color: #8c9891; font-size: 10pt; }
QPushButton#welcomeButton { text-align: left; padding: 10px 14px; font-size: 10.5pt; }
QPushButton#recentProjectButton { text-align: left; padding: 9px 12px; background: #101613; border-color: #34433b; }
QLabel#commentQuote { background: #171d1a; color: #d9c483; border-left: 3px solid #b69238; padding: 8px 10px; }
QLabel#suggestionOriginal { background: #211715; color: #e4aaa3; border-left: 3px solid #ce665c; padding: 8px 10px; text-decoration: line-through; }
QLabel#suggestionReplacement { background: #132019; color: #b8ddc3; border-left: 3px solid #58a36e; padding: 8px 10px; }
QLabel#aiSetupStatus { background: #151f19; border: 1px solid #3d5446; border-radius: 4px; padding: 10px 12px; color: #dfe8e0; }
QLabel#aiTestResult { color: #aeb9b1; padding: 4px 0px; }

QWidget#dashboardSurface, QScrollArea#dashboardScroll { background: #111714; }
QScrollArea#dashboardScroll { border: none; }
QLabel#dashboardTitle { color: #ebe8df; font-family: Georgia, 'Noto Serif'; font-size: 27pt; font-weight: 500; }
QLabel#dashboardSubtitle { color: #8f9b94; font-size: 11pt; }
QFrame#dashboardCard, QFrame#dashboardSection { background: #151c18; border: 1px solid #2d3832; border-radius: 6px; }
QFrame#nextAction { background: #121d17; border: 1px solid #3f594a; border-radius: 6px; }
QLabel#nextActionKicker { color: #90a89a; font-size: 8.5pt; font-weight: 700; }
QLabel#nextActionTitle { color: #f1eee4; font-family: Georgia, 'Noto Serif'; font-size: 18pt; }
QLabel#dashboardMetric { color: #e8e7df; font-size: 20pt; font-weight: 650; }
QLabel#dashboardMetricLabel { color: #8f9b94; font-size: 9.5pt; }

QDialog#commandPalette, QDialog#manuscriptSearchDialog { background: #0c110f; }
QLabel#paletteEyebrow, QLabel#searchCenterEyebrow { color: #91a096; font-size: 8.5pt; font-weight: 700; }
QLabel#paletteTitle, QLabel#searchCenterTitle { color: #f0eee6; font-family: Georgia, 'Noto Serif'; font-size: 25pt; font-weight: 500; }
QLabel#paletteSubtitle, QLabel#paletteCount, QLabel#searchCenterSubtitle, QLabel#searchCenterInfo, QLabel#searchCenterPosition { color: #829087; font-size: 9.5pt; }
QLineEdit#paletteSearch, QLineEdit#searchCenterInput { min-height: 28px; padding: 9px 12px; font-size: 11pt; }
QComboBox#paletteSection { min-width: 150px; min-height: 28px; padding: 9px 10px; }
QListWidget#paletteList, QListWidget#searchCenterResults { background: #0f1512; border: 1px solid #29342e; }
QListWidget#paletteList::item, QListWidget#searchCenterResults::item { border: none; border-bottom: 1px solid #202a25; border-radius: 0px; }
QListWidget#paletteList::item { min-height: 58px; padding: 10px 12px; }
QListWidget#searchCenterResults::item { min-height: 54px; padding: 11px 12px; }
QListWidget#paletteList::item:hover, QListWidget#searchCenterResults::item:hover { background: #151e1a; }
QListWidget#paletteList::item:selected, QListWidget#searchCenterResults::item:selected { background: #203f2e; color: #f2f3ee; }
)qss";

// Toolbar rules here address any `QToolBar`, while the dark sheet names `#mainToolbar`. The
// extension button, which Qt itself names `qt_toolbar_ext_button`, loses its padding so that its
// narrow width is left for the arrow; the second selector, with `#mainToolbar`, also outweighs a
// later rule for that toolbar's ordinary buttons. `QToolTip` must stay after `QLabel`, or the
// transparent background would win. Fields set no text colour and take #202521 from `QWidget`.
// Arrow images are the `-light` files, so a new arrow needs a resource for each sheet.
constinit const QStringView LIGHT = uR"qss(
QWidget { background: #f2f1eb; color: #202521; font-family: 'Segoe UI Variable', 'Segoe UI', 'Noto Sans'; font-size: 10.5pt; }
QLabel { background: transparent; }
QToolTip { background: #f2f1eb; }
QMainWindow { background: #e9e8e1; }
QMenu { background: #faf9f4; border: 1px solid #bcc5be; }
QMenu::item { padding: 7px 28px 7px 10px; }
QToolBar { background: #f7f6f0; border: none; border-bottom: 1px solid #c7cbc5; padding: 7px; spacing: 3px; }
QToolBar QToolButton { background: transparent; border: none; border-radius: 4px; padding: 7px 10px; }
QToolBar QToolButton#qt_toolbar_ext_button, QToolBar#mainToolbar QToolButton#qt_toolbar_ext_button { padding: 0px; }
QToolBar QToolButton:hover { background: #dde6df; }
QPlainTextEdit, QTextEdit { background: #faf9f4; border: 1px solid #c9cec8; border-radius: 4px; padding: 9px; }
QLineEdit, QComboBox, QSpinBox, QDateEdit { background: #faf9f4; border: 1px solid #bcc5be; border-radius: 4px; padding: 7px 9px; }
QAbstractSpinBox { padding-right: 24px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; width: 20px; background: #eeede6; border-left: 1px solid #bcc5be; }
QAbstractSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 4px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 4px; border-top: 1px solid #bcc5be; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: #dde6df; }
QAbstractSpinBox::up-arrow { image: url(:/theme/spin-up-light.svg); width: 10px; height: 6px; }
QAbstractSpinBox::down-arrow { image: url(:/theme/spin-down-light.svg); width: 10px; height: 6px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/theme/spin-up-off-light.svg); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/theme/spin-down-off-light.svg); }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url(:/theme/spin-down-light.svg); width: 10px; height: 6px; }
QComboBox::down-arrow:disabled { image: url(:/theme/spin-down-off-light.svg); }
QTreeWidget, QListWidget { background: #f4f3ed; border: none; outline: 0; }
QTreeWidget::item, QListWidget::item { padding: 6px 7px; border-radius: 3px; }
QPushButton { background: #e6e9e4; border: 1px solid #bec6bf; border-radius: 4px; padding: 7px 13px; }
QPushButton:hover { background: #d6e2d9; }
QCheckBox { spacing: 7px; }
QCheckBox::indicator { width: 15px; height: 15px; }
QCheckBox::indicator:unchecked { border: 1px solid #6f7b74; background: #faf9f4; border-radius: 2px; }
QCheckBox::indicator:checked, QCheckBox::indicator:indeterminate { border: 1px solid; border-radius: 2px; }
QAbstractItemView::indicator { width: 14px; height: 14px; }
QAbstractItemView::indicator:unchecked { border: 1px solid #6f7b74; background: #faf9f4; border-radius: 2px; }
QAbstractItemView::indicator:checked, QAbstractItemView::indicator:indeterminate { border: 1px solid; border-radius: 2px; }
QGraphicsView { background: #faf9f4; border: 1px solid #c9cec8; }
QMainWindow::separator { background: #c7cbc5; width: 1px; height: 1px; }
QScrollBar { background: transparent; margin: 2px; }
QScrollBar:vertical { width: 9px; }
QScrollBar:horizontal { height: 9px; }
QScrollBar::handle { background: #7a847e; border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 34px; }
QScrollBar::handle:horizontal { min-width: 34px; }
QScrollBar::handle:vertical:hover { background: #5f6963; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QStatusBar { background: #e4e5df; color: #59635c; border-top: 1px solid #c7cbc5; }

QLabel#breadcrumbLabel { color: #5b665f; padding: 2px 4px; }
QLabel#chapterKicker { color: #526057; font-family: Georgia, 'Noto Serif'; font-size: 13pt; padding: 0px 28px; }
QLabel#sceneTitle { color: #1f3527; font-family: Georgia, 'Noto Serif'; font-size: 22pt; padding: 0px 28px 8px; }
QFrame#titleRule { color: #c7cbc5; background: #c7cbc5; max-height: 1px; margin: 0px 28px; }
QFrame#editorFormatBar { background: #f4f3ed; border: 1px solid #c7cec8; border-radius: 5px; margin: 0px 28px; }
QToolButton#formatButton { background: transparent; border: 1px solid transparent; border-radius: 3px; padding: 5px; }
QToolButton#formatButton:hover { background: #dce7df; border-color: #b5c1b8; }
QToolButton#formatButton:checked { background: #c8dbce; border-color: #86a28f; }
QListWidget#studioNav { border-right: 1px solid #c5cbc6; }

QLabel#mutedLabel { color: #5b665f; font-size: 9pt; }
QLabel#contextHint { color: #5b665f; font-size: 9pt; }
QPushButton#primaryButton, QPushButton#searchCenterFind { font-weight: 700; }
QLabel#welcomeTitle { font-family: Georgia, 'Noto Serif'; font-size: 20pt; color: #1f3527; }
QLabel#welcomeSubtitle { color: #5b665f; font-size: 10pt; }
QPushButton#welcomeButton { text-align: left; padding: 10px 14px; font-size: 10.5pt; }
QPushButton#recentProjectButton { text-align: left; padding: 9px 12px; background: #f4f3ed; border-color: #b9c5bc; }
QLabel#commentQuote { background: #ece9dd; color: #554719; border-left: 3px solid #9c7a23; padding: 8px 10px; }
QLabel#suggestionOriginal { background: #f4e2df; color: #773b35; border-left: 3px solid #bd5e55; padding: 8px 10px; text-decoration: line-through; }
QLabel#suggestionReplacement { background: #e0eee4; color: #235535; border-left: 3px solid #4e9463; padding: 8px 10px; }
QLabel#aiSetupStatus { background: #edf3ed; border: 1px solid #a9b9ad; border-radius: 4px; padding: 10px 12px; color: #294332; }
QLabel#aiTestResult { color: #53645a; padding: 4px 0px; }

QWidget#dashboardSurface, QScrollArea#dashboardScroll { background: #faf9f4; border: none; }
QLabel#dashboardTitle { color: #1f3527; font-family: Georgia, 'Noto Serif'; font-size: 27pt; }
QLabel#dashboardSubtitle { color: #5b665f; }
QFrame#dashboardCard, QFrame#dashboardSection { background: #f4f3ed; border: 1px solid #c7cec8; border-radius: 6px; }
QFrame#nextAction { background: #edf3ed; border: 1px solid #9aafa0; border-radius: 6px; }
QLabel#nextActionKicker { color: #58705f; font-size: 8.5pt; font-weight: 700; }
QLabel#nextActionTitle { color: #1f3527; font-family: Georgia, 'Noto Serif'; font-size: 18pt; }
QLabel#dashboardMetric { color: #1f3527; font-size: 20pt; font-weight: 650; }
QLabel#dashboardMetricLabel { color: #5b665f; }

QDialog#commandPalette, QDialog#manuscriptSearchDialog { background: #f7f6f0; }
QLabel#paletteEyebrow, QLabel#searchCenterEyebrow { color: #657169; font-size: 8.5pt; font-weight: 700; }
QLabel#paletteTitle, QLabel#searchCenterTitle { color: #1f3527; font-family: Georgia, 'Noto Serif'; font-size: 25pt; }
QLabel#paletteSubtitle, QLabel#paletteCount, QLabel#searchCenterSubtitle, QLabel#searchCenterInfo, QLabel#searchCenterPosition { color: #5b665f; font-size: 9.5pt; }
QLineEdit#paletteSearch, QLineEdit#searchCenterInput { min-height: 28px; padding: 9px 12px; font-size: 11pt; }
QComboBox#paletteSection { min-width: 150px; min-height: 28px; padding: 9px 10px; }
QListWidget#paletteList, QListWidget#searchCenterResults { background: #faf9f4; border: 1px solid #c7cec8; }
QListWidget#paletteList::item, QListWidget#searchCenterResults::item { border: none; border-bottom: 1px solid #d9ddd8; border-radius: 0px; }
QListWidget#paletteList::item { min-height: 58px; padding: 10px 12px; }
QListWidget#searchCenterResults::item { min-height: 54px; padding: 11px 12px; }
QListWidget#paletteList::item:hover, QListWidget#searchCenterResults::item:hover { background: #edf1ec; }
QListWidget#paletteList::item:selected, QListWidget#searchCenterResults::item:selected { background: #c8dbce; color: #163522; }
)qss";

}  // namespace orvel::theme
