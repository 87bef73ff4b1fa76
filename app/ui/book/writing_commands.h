#pragma once

#include "app/services/analysis/statistics.h"
#include "app/services/project/completion.h"
#include "app/ui/page/studio_commands.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace orvel {

class Storage;
struct StatsProviders;

// The writing aids: the scene card and the book card, the statistics page's providers, and
// next-word completion learned from the book with the two switches of the editor's aids.
class WritingCommands : public StudioCommands {
    Q_OBJECT

public:
    WritingCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;
    void connect_pages() override;

    // The scene card («Сцена») of the tab registry.
    static QWidget* make_scene_details(StudioContext& context, QWidget* parent);

    // Bound to the open store at every bind, to nothing at unbind.
    StatsTracker stats;
    // Trained on the book when it is bound (in the background) and after quick saves; emptied
    // at closing.
    NextWordPredictor word_predictor;
    double _predictor_trained_at = 0.0;  // seconds since the epoch

    // The statistics page's providers over the open store (its goal command comes with it).
    StatsProviders _stats_providers();
    // After a successful quick save: trains again, on a worker, once 15 s have passed since the
    // last training.
    void _retrain_after_quick_save();
    bool _editor_aid_enabled(const char* key) const;

signals:
    // The book card stored a new title: the window's title follows.
    void book_card_saved(const QString& title);
    // The scene card stored its fields: the book tree shows the stage again.
    void scene_card_saved(qint64 scene_id);
    // The live check was switched on or off.
    void live_proofreading_switched(bool enabled);

private:
    void _on_details_saved(qint64 scene_id);
    void _edit_book_info();
    // The training at a bind: off the path to the titled window, on a worker (see the .cpp).
    void _train_word_predictor_later();
    // Reads the texts now and builds the model of `generation` on a worker; the model in use
    // stays until the new one arrives.
    void _train_word_predictor_on_worker(quint64 generation);
    // The stored texts of every scene in book order, and the open scene as edited.
    QStringList _predictor_texts();
    // Stores and applies one switch of `editor_assistance` ("next_word", "live_proofreading").
    void _toggle_editor_assistance(const QString& key, bool enabled);
    // Raised by every training and closing: a background model of an older one is dropped.
    quint64 _predictor_generation = 0;
    // The table the goal command is run from; set when the rows are registered.
    CommandTable* _table = nullptr;
};

}  // namespace orvel
