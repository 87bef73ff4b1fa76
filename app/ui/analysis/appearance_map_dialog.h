#pragma once

#include "app/services/analysis/appearance_map.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace orvel {

class Storage;

// «Карта появлений героев»: the read-only table of name mentions per chapter, computed once
// when the dialog is built.
class AppearanceMapDialog : public QDialog {
    Q_OBJECT

public:
    explicit AppearanceMapDialog(Storage& storage, QWidget* parent = nullptr);

    const AppearanceMap& map() const { return map_; }
    // Nothing while the empty state is shown.
    QTableWidget* table() const { return table_; }
    QLabel* empty_state() const { return empty_; }

private:
    AppearanceMap map_;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace orvel
