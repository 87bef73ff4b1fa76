#pragma once

// The studio's look: one application-wide style sheet made of a base sheet (dark or
// light) followed by the accent rules computed from one accent colour, and one
// application palette with the same colours for what a style sheet cannot reach (links,
// the toolkit's own marks, pages that draw for themselves). The profile tables and the
// colour functions live below the widget layer so that pages without a style (the
// settings model, the editor's palette) can use them too.

#include "app/services/project/appearance_profiles.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace orvel {

// One theme's colours by role, each "#rrggbb". Every text role reads at least 4.5:1
// on the ground it is drawn on, every mark and graph line at least 3:1.
struct ThemeColors {
    bool light = false;
    QString window;          // the ground of pages and dialogs
    QString text;            // body text on `window`
    QString muted;           // secondary text on `window` and `view`
    QString base;            // fields and check boxes
    QString field_text;      // text in fields
    QString view;            // trees, lists and tables
    QString view_text;
    QString alternate;       // every other row of a list that alternates its rows
    QString button;
    QString button_text;
    QString mark;            // the border of an empty check box
    QString accent;
    QString on_accent;       // text on an accent-coloured button
    QString focus;           // the accent under the mouse and on focused borders
    QString on_focus;
    QString selection;       // selected rows and menu items
    QString selection_text;
    QString hover;
    QString link;            // links on `window` and `view`
    QString tooltip;
    QString tooltip_text;
    QString disabled_text;
    // Pages that draw for themselves: the writing chart and the relations graph, both
    // on `canvas`.
    QString canvas;
    QString chart_text;      // axis captions
    QString chart_bar;
    QString chart_today;
    QString chart_goal;      // the goal line and its caption
    QString graph_edge;
    QString graph_label;     // the relation's word on an edge
    QString graph_node;      // the fill of a name's box
    QString graph_outline;
    QString graph_name;      // a name inside its box
};

// The colours of a theme id and accent (an empty or malformed accent means the
// profile's own; an unknown id means "dark").
ThemeColors theme_colors(const QString& mode = QStringLiteral("dark"), const QString& accent = QString());

// The application palette of those colours (every colour group alike).
QPalette theme_palette(const ThemeColors& colors);

// The colours of the theme `apply_theme` last applied ("dark" before the first).
// GUI thread only.
const ThemeColors& current_theme_colors();

// `wanted` moved just far enough to read (4.5:1) on the current theme's trees and
// lists: for item colours that carry a meaning (a status, a done task).
QColor readable_item_color(const QColor& wanted);

// The accent rules, one per line, in the fixed order that lets them win over the
// base sheet's equal selectors. `base` is "light" for the light sheets; any other
// value gives the dark derivation.
QString accent_stylesheet(const QString& accent, const QString& base = QStringLiteral("dark"));

// The complete application style sheet for a theme id. An empty or malformed
// accent means the profile's own accent; an unknown id means the "dark" profile.
QString build_theme(const QString& mode = QStringLiteral("dark"), const QString& accent = QString());

// Sets the application palette and style sheet and makes the icons follow the
// theme's base. GUI thread only.
void apply_theme(QApplication& app, const QString& mode = QStringLiteral("dark"),
                 const QString& accent = QString());

}  // namespace orvel
