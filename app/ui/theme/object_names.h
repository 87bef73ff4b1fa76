/*
 * Gives each widget role one compile-time string to serve as its Qt object name, which style
 * sheets match with #name selectors. The match is exact, letter case included. accent_stylesheet
 * in app/ui/theme/theme.cpp writes mainToolbar, studioNavButton, primaryAction, primaryButton and
 * searchCenterFind out as plain text, so changing one of those values here compiles but detaches
 * the widget from its accent rule until the text there changes too.
 */
#pragma once

// Object names by role. The style sheets select on them, so a widget that plays one
// of these roles takes the name from here rather than spelling it again; a typo
// would silently drop the widget out of its theme rules.

#include <QLatin1StringView>

namespace orvel::object_names {

// Main window, editor area, book tree and studio navigator.
inline constexpr QLatin1StringView mainToolbar{"mainToolbar"};
// The accent rule for the toolbar is a descendant selector, QToolBar#mainToolbar
// QToolButton:pressed. A tool button inside that toolbar therefore gets the pressed colour through
// the toolbar's name, whatever its own name is.
inline constexpr QLatin1StringView brandButton{"brandButton"};
inline constexpr QLatin1StringView saveStateLabel{"saveStateLabel"};
inline constexpr QLatin1StringView projectDock{"projectDock"};
inline constexpr QLatin1StringView studioDock{"studioDock"};
inline constexpr QLatin1StringView centralWorkspace{"centralWorkspace"};
inline constexpr QLatin1StringView editorSurface{"editorSurface"};
inline constexpr QLatin1StringView breadcrumbLabel{"breadcrumbLabel"};
inline constexpr QLatin1StringView chapterKicker{"chapterKicker"};
inline constexpr QLatin1StringView sceneTitle{"sceneTitle"};
inline constexpr QLatin1StringView titleRule{"titleRule"};
inline constexpr QLatin1StringView editorActionButton{"editorActionButton"};
inline constexpr QLatin1StringView manuscriptEditor{"manuscriptEditor"};
inline constexpr QLatin1StringView editorFormatBar{"editorFormatBar"};
// The accent's focus border selects QComboBox by class, so a combo box gets it with or without a
// name. A sheet rule that sets the border through #name is more specific and wins over it.
inline constexpr QLatin1StringView blockStyleSelect{"blockStyleSelect"};
inline constexpr QLatin1StringView documentFontSelect{"documentFontSelect"};
inline constexpr QLatin1StringView documentSizeSelect{"documentSizeSelect"};
// Object names need not be unique: a #name selector styles every matching widget that carries the
// name, while findChild with the name returns only one of them.
inline constexpr QLatin1StringView formatButton{"formatButton"};
inline constexpr QLatin1StringView formatSeparator{"formatSeparator"};
inline constexpr QLatin1StringView projectSearch{"projectSearch"};
inline constexpr QLatin1StringView projectStats{"projectStats"};
inline constexpr QLatin1StringView treeToolButton{"treeToolButton"};
inline constexpr QLatin1StringView studioGroupSelect{"studioGroupSelect"};
inline constexpr QLatin1StringView studioGroupHint{"studioGroupHint"};
inline constexpr QLatin1StringView studioNav{"studioNav"};
// The accent rule is QToolButton#studioNavButton:checked, so it takes effect only on a QToolButton
// that is checkable. The checked button gets the selection fill and the text colour computed for
// that fill.
inline constexpr QLatin1StringView studioNavButton{"studioNavButton"};
inline constexpr QLatin1StringView studioStack{"studioStack"};

// Roles shared by every page and dialog.
inline constexpr QLatin1StringView panelEyebrow{"panelEyebrow"};
inline constexpr QLatin1StringView contextHint{"contextHint"};
inline constexpr QLatin1StringView emptyStateHint{"emptyStateHint"};
inline constexpr QLatin1StringView mutedLabel{"mutedLabel"};
// The accent rules select QPushButton#primaryAction, so another widget class with this name stays
// without them. The button is filled with the accent and, under the mouse, with the focus shade,
// each with its own text colour. A glyph on it should come from accent_icon, which follows the
// text colour on the accent.
inline constexpr QLatin1StringView primaryAction{"primaryAction"};
// Listed beside primaryAction in both accent rules, the normal and the hover one; a change of look
// meant for both has to keep both names in each selector list.
inline constexpr QLatin1StringView primaryButton{"primaryButton"};
inline constexpr QLatin1StringView welcomeTitle{"welcomeTitle"};
inline constexpr QLatin1StringView welcomeSubtitle{"welcomeSubtitle"};
inline constexpr QLatin1StringView welcomeButton{"welcomeButton"};
inline constexpr QLatin1StringView recentProjectButton{"recentProjectButton"};
inline constexpr QLatin1StringView sectionTitle{"sectionTitle"};
inline constexpr QLatin1StringView exportSelectionSummary{"exportSelectionSummary"};

// Command palette, search centre and the book-wide replace dialog.
inline constexpr QLatin1StringView commandPalette{"commandPalette"};
inline constexpr QLatin1StringView paletteEyebrow{"paletteEyebrow"};
inline constexpr QLatin1StringView paletteTitle{"paletteTitle"};
inline constexpr QLatin1StringView paletteSubtitle{"paletteSubtitle"};
inline constexpr QLatin1StringView paletteCount{"paletteCount"};
inline constexpr QLatin1StringView paletteSearch{"paletteSearch"};
inline constexpr QLatin1StringView paletteSection{"paletteSection"};
// Selection and hover colours from the accent go to QListWidget items by class, so a list widget
// needs no name for them.
inline constexpr QLatin1StringView paletteList{"paletteList"};
inline constexpr QLatin1StringView manuscriptSearchDialog{"manuscriptSearchDialog"};
inline constexpr QLatin1StringView searchCenterEyebrow{"searchCenterEyebrow"};
inline constexpr QLatin1StringView searchCenterTitle{"searchCenterTitle"};
inline constexpr QLatin1StringView searchCenterSubtitle{"searchCenterSubtitle"};
inline constexpr QLatin1StringView searchCenterInfo{"searchCenterInfo"};
inline constexpr QLatin1StringView searchCenterPosition{"searchCenterPosition"};
inline constexpr QLatin1StringView searchCenterInput{"searchCenterInput"};
// The third name in the accent button rules: a QPushButton with it has the same accent colours as
// primaryAction.
inline constexpr QLatin1StringView searchCenterFind{"searchCenterFind"};
inline constexpr QLatin1StringView searchCenterResults{"searchCenterResults"};
inline constexpr QLatin1StringView bookReplaceDialog{"bookReplaceDialog"};

// Overview page and readiness audit.
inline constexpr QLatin1StringView dashboardSurface{"dashboardSurface"};
inline constexpr QLatin1StringView dashboardScroll{"dashboardScroll"};
inline constexpr QLatin1StringView dashboardTitle{"dashboardTitle"};
inline constexpr QLatin1StringView dashboardSubtitle{"dashboardSubtitle"};
inline constexpr QLatin1StringView dashboardCard{"dashboardCard"};
inline constexpr QLatin1StringView dashboardSection{"dashboardSection"};
inline constexpr QLatin1StringView dashboardMetric{"dashboardMetric"};
inline constexpr QLatin1StringView dashboardMetricLabel{"dashboardMetricLabel"};
inline constexpr QLatin1StringView nextAction{"nextAction"};
inline constexpr QLatin1StringView nextActionKicker{"nextActionKicker"};
inline constexpr QLatin1StringView nextActionTitle{"nextActionTitle"};

// Review, AI and other pages.
inline constexpr QLatin1StringView commentQuote{"commentQuote"};
inline constexpr QLatin1StringView suggestionOriginal{"suggestionOriginal"};
inline constexpr QLatin1StringView suggestionReplacement{"suggestionReplacement"};
inline constexpr QLatin1StringView aiSetupStatus{"aiSetupStatus"};
inline constexpr QLatin1StringView aiTestResult{"aiTestResult"};
inline constexpr QLatin1StringView newProjectDialog{"newProjectDialog"};
inline constexpr QLatin1StringView artPreview{"artPreview"};
inline constexpr QLatin1StringView plotlineMap{"plotlineMap"};
inline constexpr QLatin1StringView promiseList{"promiseList"};
inline constexpr QLatin1StringView promiseSummary{"promiseSummary"};
inline constexpr QLatin1StringView reviewResults{"reviewResults"};
inline constexpr QLatin1StringView printPreview{"printPreview"};
// A name added to this header changes nothing until a sheet selects it. DARK and LIGHT are
// separate complete sheets, so a look wanted in both kinds of theme needs a rule in each.
inline constexpr QLatin1StringView templateDescription{"templateDescription"};

}  // namespace orvel::object_names
