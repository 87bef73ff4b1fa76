#pragma once

// The layout of a scene document, which keeps its laid-out lines when a view takes the
// document back.
//
// Why it exists: a view that takes a document sets the document's page size, and Qt lays
// the whole document out anew on every page-size call, even one that changes nothing. For a
// scene shown again from the cache of recent scenes with the caret at its end, that is every
// paragraph of a long scene laid out a second time before the author sees it.

#include <functional>
#include <memory>

class QTextDocument;

namespace orvel {

// Gives `document` a layout that can keep its lines; call it before any view shows the
// document or anything laid it out (a new layout drops whatever the old one had laid out).
void use_scene_layout(QTextDocument& document);

// Runs `show` (which hands `document` to a view); a relayout of the whole document that the
// view asks for meanwhile is skipped when nothing the lines depend on differs from before the
// call (page size, default font and text option, margins, paint device). Any real change
// still lays the document out. A document without the scene layout is just shown.
void show_keeping_layout(QTextDocument& document, const std::function<void()>& show);

// Starts laying `document` (with the scene layout, not shown) out as the view showing `shown`
// lays its document out: the same page width, text option, margin and paint device. Qt then
// lays it out in steps from its own timer on the GUI thread, and a view that takes it at that
// width keeps the lines (show_keeping_layout), so the caret can go to its end at once.
// Nothing happens while `shown` has no page width (no view has laid it out).
void lay_out_ahead(QTextDocument& document, const QTextDocument& shown);

}  // namespace orvel
