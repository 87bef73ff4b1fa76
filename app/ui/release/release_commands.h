#pragma once

#include "app/ui/page/studio_commands.h"

#include <QString>

class QWidget;

namespace orvel {

class Storage;

// Release planning, publication and the series: the page «Выпуск» asks its questions and
// opens its web addresses through the studio's prompter, looked up at each question; the
// cover page («Обложка») restyles the editor and takes the art studio's pictures; the
// publication page asks the shared AI client for its plan; the series page opens another
// book of the series and copies its cards.
class ReleaseCommands : public StudioCommands {
public:
    // Every opening gives a book without an age label the one its text suggests.
    ReleaseCommands(StudioContext& context, QObject* parent = nullptr);

    // The cover's font, the art studio's cover pictures and the series page's requests.
    void connect_pages() override;

    static QWidget* make_release_monitor_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_publishing_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_publication_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_series_panel(StudioContext& context, QWidget* parent);

private:
    // The art studio's picture as the cover's background: the cover page is shown when it
    // took the picture (it warns itself when not).
    void _use_art_as_cover(const QString& path);
    // The opening's age label, whether or not the publication page exists yet (a built page
    // did it at its binding already).
    void _store_missing_age_label(Storage* store);
};

}  // namespace orvel
