/*
 * Keeps the catalogue of manuscript print templates: a fixed built-in set plus the user's personal
 * ones held in a JSON store. Every function that takes a store first passes it through
 * personal_items, which drops unusable entries, and those that return one rebuild it with
 * store_of. The functions keep no state of their own and do not change the store they are given,
 * so a caller must keep the returned JSON for a save or delete to last.
 */
#include "app/services/exchange/manuscript_templates.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"

#include <QRegularExpression>
#include <QUuid>

#include <array>

namespace orvel {

using config::Json;

namespace {

const QString PERSONAL_DESCRIPTION = QStringLiteral("Личный профиль оформления.");
// Marks an id as personal: personal_items drops entries without it, so a stored entry cannot take
// the id of a built-in template.
const QString PERSONAL_PREFIX = QStringLiteral("custom-");

// The margins come in the order top, bottom, inner, outer.
ManuscriptTemplate builtin(const char* id, const char* name, const char* description, const char* page,
                           std::array<double, 4> margins, const char* family, int size, double spacing, double indent,
                           bool contents, bool copyright, bool scene_titles) {
    PrintSettings settings;
    settings.page_size = QString::fromUtf8(page);
    settings.margin_top = margins[0];
    settings.margin_bottom = margins[1];
    settings.margin_inner = margins[2];
    settings.margin_outer = margins[3];
    settings.font_family = QString::fromUtf8(family);
    settings.font_size = size;
    settings.line_spacing = spacing;
    settings.paragraph_indent = indent;
    settings.table_of_contents = contents;
    settings.copyright_page = copyright;
    settings.show_scene_titles = scene_titles;
    return {QString::fromLatin1(id), QString::fromUtf8(name), QString::fromUtf8(description), true, settings};
}

Json item_json(const ManuscriptTemplate& item) {
    Json out = Json::object();
    out["id"] = item.id.toStdString();
    out["name"] = item.name.toStdString();
    out["description"] = item.description.toStdString();
    out["builtin"] = false;
    out["settings"] = item.settings.to_dict();
    return out;
}

// Reads a store of any shape: a wrong outer structure gives an empty list, and a bad entry is
// skipped without losing the rest. Of entries sharing an id the first accepted one wins; one
// refused for a blank name does not reserve its id. The stored description is ignored in favour of
// the fixed one.
QList<ManuscriptTemplate> personal_items(const Json& value) {
    QList<ManuscriptTemplate> out;
    if (!value.is_object() || !value.contains("items") || !value.at("items").is_array()) return out;
    QStringList seen;
    for (const Json& item : value.at("items")) {
        if (!item.is_object()) continue;
        const Json& id_value = config::json_member(item, "id");
        QString id;
        if (id_value.is_string()) {
            id = QString::fromStdString(id_value.get<std::string>());
        } else if (id_value.is_number() || id_value.is_boolean()) {
            id = QString::fromStdString(id_value.dump());
        }
        id = id.trimmed().left(TEMPLATE_NAME_LIMIT);
        const QString name = config::json_text(config::json_member(item, "name")).trimmed();
        if (!id.startsWith(PERSONAL_PREFIX) || seen.contains(id) || name.isEmpty()) continue;
        seen << id;
        out.append({id, name.left(TEMPLATE_NAME_LIMIT), PERSONAL_DESCRIPTION, false,
                    normalize_print_settings(config::json_member(item, "settings"))});
    }
    return out;
}

// Writes only the known fields, so anything else found in an older store is dropped on the way
// through.
Json store_of(const QList<ManuscriptTemplate>& items) {
    Json out = Json::object();
    out["version"] = TEMPLATE_STORE_VERSION;
    out["items"] = Json::array();
    for (const ManuscriptTemplate& item : items) out["items"].push_back(item_json(item));
    return out;
}

}  // namespace

const QList<ManuscriptTemplate> BUILTIN_TEMPLATES{
    builtin("editor_a4", "Редакторская рукопись · A4",
            "Удобная вычитка: крупные поля, полуторный интервал и названия сцен.", "A4 — рукопись", {25, 25, 25, 25},
            "Times New Roman", 12, 1.5, 10, false, false, true),
    builtin("publisher_a4", "Заявка в издательство · A4",
            "Универсальная отправная точка; перед отправкой сверьтесь с требованиями издательства.", "A4 — рукопись",
            {20, 20, 30, 20}, "Times New Roman", 14, 1.5, 10, true, false, false),
    builtin("book_a5", "Чистовой макет · A5",
            "Компактная книжная страница с титулом, оглавлением и выходными сведениями.", "A5 — обычная книга",
            {18, 18, 20, 15}, "Georgia", 11, 1.35, 7, true, true, false),
};

Json normalize_template_store(const Json& value) { return store_of(personal_items(value)); }

QList<ManuscriptTemplate> template_catalog(const Json& store) {
    QList<ManuscriptTemplate> out = BUILTIN_TEMPLATES;
    out += personal_items(store);
    return out;
}

std::pair<Json, QString> save_custom_template(const Json& store, const QString& name, const PrintSettings& settings) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // The second trim is needed because the cut at the limit can fall right after a space.
    const QString clean = QString(name).replace(spaces, QStringLiteral(" ")).trimmed().left(TEMPLATE_NAME_LIMIT).trimmed();
    if (clean.isEmpty()) throw UserError(QStringLiteral("Введите название шаблона."));
    QList<ManuscriptTemplate> items = personal_items(store);
    const QString folded = full_case_fold(clean);
    for (ManuscriptTemplate& item : items) {
        // A name that differs only in letter case is the same template: saving «Мой Стиль» over
        // «мой стиль» takes the new spelling and settings but keeps the id, so references to it
        // still hold. Built-in names are not compared.
        if (full_case_fold(item.name) != folded) continue;
        item.name = clean;
        item.settings = normalize_print_settings(settings);
        return {store_of(items), item.id};
    }
    // Id128 gives 32 hexadecimal digits without braces or dashes, so the id has 7 + 32 = 39
    // characters. personal_items cuts ids at TEMPLATE_NAME_LIMIT, which must therefore stay at 39
    // or more for ids to read back whole.
    const QString id = PERSONAL_PREFIX + QUuid::createUuid().toString(QUuid::Id128);
    items.append({id, clean, PERSONAL_DESCRIPTION, false, normalize_print_settings(settings)});
    return {store_of(items), id};
}

Json delete_custom_template(const Json& store, const QString& template_id) {
    QList<ManuscriptTemplate> items = personal_items(store);
    // An unknown or built-in id matches nothing here, and the store comes back merely normalized.
    items.removeIf([&template_id](const ManuscriptTemplate& item) { return item.id == template_id; });
    return store_of(items);
}

}  // namespace orvel
