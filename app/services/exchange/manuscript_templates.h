#pragma once

#include "app/config/settings.h"
#include "app/services/exchange/print_layout.h"

#include <QList>
#include <QString>

#include <utility>

namespace orvel {

// A layout profile: a built-in one or one the author saved (settings key
// `manuscript_templates`, shared by every book).
struct ManuscriptTemplate {
    QString id;
    QString name;
    QString description;
    bool builtin = false;
    PrintSettings settings;
};

inline constexpr int TEMPLATE_STORE_VERSION = 1;
inline constexpr int TEMPLATE_NAME_LIMIT = 80;

// The three built-in profiles in the order listed.
extern const QList<ManuscriptTemplate> BUILTIN_TEMPLATES;

// The functions below never change the store they are given: the caller writes the
// returned store to the program settings.

// Version 1 with the personal profiles that survive reading: an id beginning "custom-" not
// seen earlier in the list and a non-empty name; every other item is dropped silently.
config::Json normalize_template_store(const config::Json& value);
// The built-in profiles, then the personal ones of `store` in their stored order.
QList<ManuscriptTemplate> template_catalog(const config::Json& store = nullptr);
// Saves the settings under the name (white space collapsed, cut to 80 characters); a name
// equal under full case folding to a stored one updates that profile. Returns the new store
// and the profile's id. An empty name is a UserError.
std::pair<config::Json, QString> save_custom_template(const config::Json& store, const QString& name,
                                                      const PrintSettings& settings);
// The store without the personal profile of that id; a built-in id changes nothing.
config::Json delete_custom_template(const config::Json& store, const QString& template_id);

}  // namespace orvel
