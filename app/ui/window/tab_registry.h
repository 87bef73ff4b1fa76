#pragma once

#include "app/ui/theme/icons.h"

#include <QString>

#include <array>

class QWidget;

namespace orvel {

class StudioContext;

// A page's factory: makes the page as a child of `parent`, the navigator's page stack, where
// it stays (a moved page is polished by the style sheet again).
using PageFactory = QWidget* (*)(StudioContext& context, QWidget* parent);

// One row of the studio's tab registry. A page plugs in by giving its row a factory; its
// controller connects its signals once the pages are made. A row without a factory stays in
// the data but has no page, and the navigator and the palette do not list it.
struct TabSpec {
    const char* attribute;
    const char* label;  // UTF-8
    icons::IconName icon;
    const char* group;  // UTF-8, one of StudioTabs::GROUPS
    PageFactory make;
};

// The 22 rows in navigation order.
extern const std::array<TabSpec, 22> TAB_REGISTRY;

// A registry row with the page made for it.
struct TabEntry {
    QString attribute;
    QString label;
    icons::IconName icon;
    QString group;
    QWidget* page;  // nullptr while the page is not built
};

// True when the registry row of `attribute` has a factory (its page exists or will).
bool has_page(const QString& attribute);

}  // namespace orvel
