#pragma once

#include "app/ai/art_requests.h"
#include "app/core/storage_row.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class AIClient;
class Worker;

// The studio page «Арты»: pictures of the book's characters, places and scenes, drawn by an
// image service from a request the page builds out of the cards (or taken from disk), kept in
// the project's `media/art` folder and listed in the art table with two marks, favourite and
// a character's reference picture. One button hands a picture to the cover page.
//
// Thread rule: only the image request and the writing of its file run on the worker, one at a
// time; the folder and the target are chosen and the picture recorded on the GUI thread.
class ArtStudioPanel : public QWidget, public StoragePage, public RefreshablePage {
    Q_OBJECT

public:
    // Most pictures the gallery lists.
    static constexpr int GALLERY_LIMIT = 100;

    ArtStudioPanel(config::Settings& settings, AIClient& ai, QWidget* parent = nullptr);
    // A generation still running is given up: it ends on its own, unheard.
    ~ArtStudioPanel() override;

    void set_storage(Storage* storage) override;
    // Fills the subject list from the store, keeping the chosen subject when it is still there.
    void reload_subjects();
    // Reads the subjects again when the book's characters, places or scenes changed since the
    // list was filled (an unchanged list keeps the request text the author may have edited).
    void refresh() override;
    // Replaces the request text with the one built from the selected subject and style.
    void build_prompt();
    // The project's `media/art` folder, made when missing. Throws UserError.
    QString _asset_folder();
    void generate();
    void _generated(const QString& path);
    void _failed(const QString& error);
    void _finish_worker();
    void import_image();
    void show_image(const QString& path);
    void reload_gallery();
    void open_gallery_item(QListWidgetItem* item);
    void _gallery_selected(QListWidgetItem* item);
    std::optional<StorageRow> _current_asset() const;
    void _toggle_favorite();
    void _toggle_reference();
    void _send_to_cover();

    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }

    QComboBox* kind_combo = nullptr;
    QComboBox* subject_combo = nullptr;
    QComboBox* style_combo = nullptr;
    QComboBox* ratio_combo = nullptr;
    QComboBox* quality_combo = nullptr;
    QPlainTextEdit* prompt_edit = nullptr;
    QPushButton* build_button = nullptr;
    QPushButton* generate_button = nullptr;
    QPushButton* import_button = nullptr;
    QLabel* status_label = nullptr;
    QLabel* preview = nullptr;
    QListWidget* gallery = nullptr;
    QPushButton* favorite_button = nullptr;
    QPushButton* reference_button = nullptr;
    QPushButton* cover_button = nullptr;
    // The running generation, or nullptr.
    Worker* _worker = nullptr;

    // What a running generation was asked for, remembered when it starts.
    struct PendingArt {
        QString subject_type;
        qint64 subject_id = 0;
        QString title;
        QString prompt;
        QString path;
        QString project_dir;  // the book it belongs to
        QString book_title;
    };
    std::optional<PendingArt> _pending;

signals:
    void cover_requested(const QString& path);

protected:
    // The preview's picture follows the preview's width (a narrow dock shows it smaller).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _show_preview();
    QString _subject_type() const;
    std::optional<ArtSubject> _selected_subject() const;
    void _update_generate_button();
    // The file a picture record names, or empty when the record's path leads nowhere usable.
    QString _resolved(const StorageRow& asset) const;
    // Decodes the thumbnails of `paths` that the cache lacks or holds for an older file.
    void _load_thumbnails(const QStringList& paths);
    // The cached thumbnail of a file as it is now; empty for a missing or unreadable one.
    QIcon _thumbnail(const QString& path) const;

    config::Settings& _settings;
    AIClient& _ai;
    Storage* _storage = nullptr;
    QString _project_dir;
    QList<ArtSubjectItem> _subjects;  // the subject list's items, in its order
    StorageRows _assets;              // the gallery's items, in its order
    // Thumbnails by file, kept while the file's size and time stay the same.
    struct Thumbnail {
        QDateTime modified;
        qint64 size = -1;
        QIcon icon;
    };
    QHash<QString, Thumbnail> _thumbnails;
    PagePrompter _prompter;
    QImage _preview_image;  // the picture the preview shows, at its full preview size
};

}  // namespace orvel
