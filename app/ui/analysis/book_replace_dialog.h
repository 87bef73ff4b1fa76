#pragma once

// «Найти и заменить по всей книге»: the query, the replacement, two options and the scenes
// to change, collected only from a fresh preview. The dialog writes nothing; the window
// applies what it returns (`AnalysisCommands::_replace_book`).

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvel {

class Storage;

class BookReplaceDialog : public QDialog {
    Q_OBJECT

public:
    // Item data: the scene id of a previewed scene.
    static constexpr int ROLE = Qt::UserRole;

    explicit BookReplaceDialog(Storage& storage, QWidget* parent = nullptr);

    // The results, meaningful once the dialog was accepted.
    QString query() const { return query_; }
    QString replacement() const { return replacement_; }
    QList<qint64> selected_scene_ids() const { return selected_; }
    bool case_sensitive_value() const { return case_sensitive_value_; }
    bool whole_words_value() const { return whole_words_value_; }

    QLineEdit* find_field() const { return find_; }
    QLineEdit* replace_field() const { return replace_; }
    QCheckBox* case_box() const { return case_; }
    QCheckBox* whole_words_box() const { return whole_; }
    QLabel* info() const { return info_; }
    QListWidget* results() const { return list_; }
    QPushButton* apply_button() const { return apply_; }

    void _preview();
    void _accept();
    void _set_all(bool ticked);

private:
    // (query trimmed, replacement as typed, case, whole words)
    using Signature = std::tuple<QString, QString, bool, bool>;
    Signature current_signature() const;
    void _invalidate_preview();

    Storage& storage_;
    std::optional<Signature> signature_;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QCheckBox* case_ = nullptr;
    QCheckBox* whole_ = nullptr;
    QLabel* info_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* apply_ = nullptr;

    QString query_;
    QString replacement_;
    QList<qint64> selected_;
    bool case_sensitive_value_ = false;
    bool whole_words_value_ = false;
};

}  // namespace orvel
