// Release planning, publication and the series in the studio: their pages built for their
// rows of the tab registry, each asking its questions through the studio's prompter, looked
// up at each question.

#include "app/ui/release/release_commands.h"

#include "app/core/storage.h"
#include "app/services/release/publication_checks.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/release/publishing_panel.h"
#include "app/ui/release/release_monitor_panel.h"
#include "app/ui/release/series_panel.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/world_commands.h"

namespace orvel {

namespace {

const QString AGE_LABEL_KEY = QStringLiteral("age_rating");

// A template because each page class brings its own `set_prompter`; the page is returned with its
// own type, so a factory can build and wire it in one expression. The lambda holds the context by
// reference, so the context must outlive the page's last question.
template <class Page>
Page* with_prompter(StudioContext& context, Page* page) {
    page->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return page;
}

}  // namespace

ReleaseCommands::ReleaseCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    connect(&_context.session(), &BookSession::bound, this, &ReleaseCommands::_store_missing_age_label);
}

QWidget* ReleaseCommands::make_release_monitor_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new ReleaseMonitorPanel(parent));
}

QWidget* ReleaseCommands::make_publishing_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new PublishingPanel(context.settings(), parent));
}

QWidget* ReleaseCommands::make_publication_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new PublicationPanel(context.settings(), context.ai(), parent));
}

QWidget* ReleaseCommands::make_series_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new SeriesPanel(parent));
}

// Each lookup may give null, and the links of that page are then skipped without touching the
// others.
void ReleaseCommands::connect_pages() {
    if (auto* cover = _context.page<PublishingPanel>(false)) {
        connect(cover, &PublishingPanel::font_changed, this,
                [this](const QString& family, int size) { _context.apply_editor_font(family, size); });
    }
    if (auto* art = _context.page<ArtStudioPanel>(false)) {
        connect(art, &ArtStudioPanel::cover_requested, this, &ReleaseCommands::_use_art_as_cover);
    }
    if (auto* series = _context.page<SeriesPanel>(false)) {
        connect(series, &SeriesPanel::project_requested, this, [this](const QString& folder) { _context.open_book(folder); });
        // A copied card shows on its page at once.
        connect(series, &SeriesPanel::reference_applied, this, [this](const QString& kind) {
            if (CardTab* cards = WorldCommands::card_page(_context, kind)) cards->reload();
        });
    }
}

// The picture is set before the tab is opened, so a picture that fails leaves the author on the
// page they were on, with the cover page's own warning and no status message.
void ReleaseCommands::_use_art_as_cover(const QString& path) {
    auto* cover = _context.page<PublishingPanel>();
    if (!cover || !cover->use_background(path)) return;
    _context.open_tab(cover);
    _context.show_status(QStringLiteral("Арт установлен фоном обложки"), 3000);
}

// A label made of spaces counts as missing, and any other label is kept as it is. The cover page
// stores an empty label when none is chosen, so such a book gets one from its text the next time
// it is bound. Reading the whole text, classifying it and storing the result all run inside the
// guarded call, so a failure in any of these steps comes under the same title.
void ReleaseCommands::_store_missing_age_label(Storage* store) {
    if (!store || !store->get_meta(AGE_LABEL_KEY).trimmed().isEmpty()) return;
    guarded_store_call(_context.prompter(), _context.dialog_parent(), QStringLiteral("Маркировка не сохранена"),
                       [&] { store->set_meta(AGE_LABEL_KEY, classify_age(store->all_text()).rating); });
}

}  // namespace orvel
