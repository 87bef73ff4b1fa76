// Layout profiles: the built-in three, the author's own ones read back from a damaged
// store, saving under an existing name and deleting.

#include "app/config/user_error.h"
#include "app/services/exchange/manuscript_templates.h"
#include "support/peer.h"

#include <QRegularExpression>
#include <QtTest>

using namespace orvel;
using config::Json;

namespace {

// Keeps catalog order, so one comparison against a list checks which profiles exist, how many
// there are and how they are sorted.
QStringList ids(const QList<ManuscriptTemplate>& items) {
    QStringList out;
    for (const ManuscriptTemplate& item : items) out << item.id;
    return out;
}

}  // namespace

// The store is a plain Json value passed in and returned, so the slots share no state and can run
// in any order.
class TestManuscriptTemplates : public QObject {
    Q_OBJECT

private slots:
    void builtin_profiles_change_only_their_fields();
    void damaged_items_are_dropped();
    void saving_under_an_existing_name_updates_it();
    void deleting_keeps_the_builtin_ones();
};

void TestManuscriptTemplates::builtin_profiles_change_only_their_fields() {
    const QList<ManuscriptTemplate> catalog = template_catalog();
    // The order is fixed here because the checks below, and those in the other slots, reach
    // profiles by position.
    QCOMPARE(ids(catalog), (QStringList{"editor_a4", "publisher_a4", "book_a5"}));
    // The A5 profile is exactly the defaults.
    QCOMPARE(catalog.at(2).settings, PrintSettings());
    const PrintSettings editor = catalog.at(0).settings;
    QCOMPARE(editor.page_size, QStringLiteral("A4 — рукопись"));
    QCOMPARE(editor.font_family, QStringLiteral("Times New Roman"));
    QVERIFY(editor.show_scene_titles && !editor.table_of_contents && !editor.copyright_page && editor.title_page);
    QCOMPARE(catalog.at(1).settings.margin_inner, 30.0);
    QCOMPARE(catalog.at(1).settings.font_size, 14);
    for (const ManuscriptTemplate& item : catalog) QVERIFY(item.builtin);
}

void TestManuscriptTemplates::damaged_items_are_dropped() {
    // Of the seven items only the first and the fifth can be kept. The others repeat an id, take a
    // built-in id, have a blank name or are not maps.
    const Json store = Json::parse(R"({"version": 7, "items": [
        {"id": "custom-1", "name": "  Мой  ", "description": "чужое", "builtin": true, "settings": {"font_size": 30}},
        {"id": "custom-1", "name": "Повтор"},
        {"id": "editor_a4", "name": "Подмена"},
        {"id": "custom-2", "name": "   "},
        {"id": " custom-3 ", "name": "Без настроек", "settings": "не карта"},
        "не профиль", 5
    ]})");
    const Json normalised = normalize_template_store(store);
    QCOMPARE(normalised.at("version").get<int>(), 1);
    const QList<ManuscriptTemplate> catalog = template_catalog(store);
    // The first three entries are the built-in ones, so mid(3) leaves the author's. The id "
    // custom-3 " comes back trimmed.
    QCOMPARE(ids(catalog).mid(3), (QStringList{"custom-1", "custom-3"}));
    QCOMPARE(catalog.at(3).name, QStringLiteral("Мой"));
    // The description and the builtin flag in the store are ignored, so a stored item cannot pass
    // itself off as built in.
    QCOMPARE(catalog.at(3).description, QStringLiteral("Личный профиль оформления."));
    QVERIFY(!catalog.at(3).builtin);
    // A size out of range costs the author only that value, not the profile: 30 comes back as 18.
    QCOMPARE(catalog.at(3).settings.font_size, 18);
    QCOMPARE(catalog.at(4).settings, PrintSettings());
    // A null, a bare string and a map in place of the list all give the same empty store.
    // Comparing the dump also fixes the key order.
    for (const Json& broken : {Json(), Json("текст"), Json::parse(R"({"items": {}})")})
        QCOMPARE(normalize_template_store(broken).dump(), std::string(R"({"version":1,"items":[]})"));
}

void TestManuscriptTemplates::saving_under_an_existing_name_updates_it() {
    PrintSettings first;
    first.font_size = 12;
    // A null Json counts as an empty store, so the first save needs no preparation.
    const auto [store, id] = save_custom_template(Json(), QStringLiteral("Строгий   макет"), first);
    static const QRegularExpression shape(QStringLiteral("^custom-[0-9a-f]{32}$"));
    QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));

    PrintSettings second;
    second.font_size = 16;
    // Names are compared with whitespace trimmed and collapsed and with case ignored, so this
    // spelling finds the first profile and returns its id.
    const auto [updated, same] = save_custom_template(store, QStringLiteral("  СТРОГИЙ \t МАКЕТ "), second);
    QCOMPARE(same, id);
    const QList<ManuscriptTemplate> catalog = template_catalog(updated);
    // Three built-in profiles plus one: the second save replaced the entry and did not append
    // another.
    QCOMPARE(catalog.size(), 4);
    QCOMPARE(catalog.last().name, QStringLiteral("СТРОГИЙ МАКЕТ"));
    QCOMPARE(catalog.last().settings.font_size, 16);
    // The store handed in is not touched.
    QCOMPARE(template_catalog(store).last().settings.font_size, 12);

    const auto [longer, other] = save_custom_template(updated, QString(100, QChar(u'ж')), PrintSettings());
    QVERIFY(other != id);
    // The name of 100 letters is cut to 80.
    QCOMPARE(template_catalog(longer).last().name, QString(80, QChar(u'ж')));
    QCOMPARE(test::error_of([&] { save_custom_template(longer, QStringLiteral(" \n "), PrintSettings()); }),
             QStringLiteral("Введите название шаблона."));
    // Folding is full: "ß" and "SS" name one profile.
    const auto [german, first_id] = save_custom_template(Json(), QStringLiteral("Straße"), PrintSettings());
    QCOMPARE(save_custom_template(german, QStringLiteral("STRASSE"), PrintSettings()).second, first_id);
}

void TestManuscriptTemplates::deleting_keeps_the_builtin_ones() {
    const auto [store, id] = save_custom_template(Json(), QStringLiteral("Мой"), PrintSettings());
    // A built-in id is ignored without an error: three built-in profiles and the author's one make
    // 4.
    QCOMPARE(template_catalog(delete_custom_template(store, QStringLiteral("book_a5"))).size(), 4);
    const Json emptied = delete_custom_template(store, id);
    QCOMPARE(ids(template_catalog(emptied)), (QStringList{"editor_a4", "publisher_a4", "book_a5"}));
}

QTEST_GUILESS_MAIN(TestManuscriptTemplates)
#include "test_manuscript_templates.moc"
