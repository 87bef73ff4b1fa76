/*
 * Pins the product constants to exact values, comparing the scene statuses and the preset ids in
 * order and then asking export_preset_statuses for each id, so a change to either list has to be
 * matched here.
 */
#include "app/product/product.h"

#include <QtTest>

using namespace orvel::product;

class TestProduct : public QObject {
    Q_OBJECT

private slots:
    void statusesAndPresets() {
        QCOMPARE(VERSION, QStringLiteral("0.34.0"));
        QVERIFY(PRODUCT_SITE.startsWith(QStringLiteral("https://")));
        QCOMPARE(SCENE_STATUSES, (QStringList{QStringLiteral("Задумка"), QStringLiteral("Черновик"),
                                              QStringLiteral("Редактура"), QStringLiteral("Корректура"),
                                              QStringLiteral("Готово")}));
        QStringList ids;
        for (const ExportPreset& preset : EXPORT_PRESETS) ids << preset.id;
        QCOMPARE(ids, (QStringList{QStringLiteral("all"), QStringLiteral("editor"), QStringLiteral("ready")}));
        QCOMPARE(export_preset_statuses(QStringLiteral("all")), SCENE_STATUSES);
        // The editor preset covers the last three statuses, which leaves out Задумка and Черновик.
        QCOMPARE(export_preset_statuses(QStringLiteral("editor")),
                 (QStringList{QStringLiteral("Редактура"), QStringLiteral("Корректура"), QStringLiteral("Готово")}));
        QCOMPARE(export_preset_statuses(QStringLiteral("ready")), QStringList{QStringLiteral("Готово")});
        // An unknown id gives an empty list, not a fallback to the full set of statuses.
        QVERIFY(export_preset_statuses(QStringLiteral("draft")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProduct)
#include "test_product.moc"
