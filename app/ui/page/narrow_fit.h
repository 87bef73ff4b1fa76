#pragma once

class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QTreeView;
class QTableView;
class QTabWidget;

namespace orvel {

// Lists and tables that fit a narrow dock: no horizontal scroll bar, a row's text cut with
// an ellipsis at the view's edge, and the whole text in the row's tool tip while it is cut
// (a row's own tool tip is kept).

// A list whose rows take the view's width: a word-wrapped list wraps its rows at that width,
// any other elides what does not fit.
void fit_list_to_width(QAbstractItemView* view);

// A tree or table whose `stretch` column takes what the other columns leave (they take what
// their contents need), so that every column stays in sight; the stretched column elides.
void fit_columns_to_width(QTreeView* view, int stretch);
void fit_columns_to_width(QTableView* view, int stretch);

// A combo box that may be narrower than its longest choice: the shown choice elides and, unless
// the box has a tool tip of its own, shows whole in the tool tip; the list opens at full width.
void fit_combo_to_width(QComboBox* combo);

// A field whose placeholder may be cut in a narrow dock: the placeholder also stands in the
// field's tool tip (unless it has one of its own), so that the hint stays readable whole.
void keep_placeholder_readable(QLineEdit* field);

// Tabs that share the width of a narrow dock instead of scrolling: a title that does not fit
// elides and shows whole in its tab's tool tip. Call once the tabs are added.
void fit_tabs_to_width(QTabWidget* tabs);

}  // namespace orvel
