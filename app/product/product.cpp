#include "app/product/product.h"

namespace orvel::product {

const QString VERSION = QStringLiteral("0.34.0");
const QString PRODUCT_SITE = QStringLiteral("https://orvel.app");

const QStringList SCENE_STATUSES = {
    QStringLiteral("Задумка"), QStringLiteral("Черновик"), QStringLiteral("Редактура"),
    QStringLiteral("Корректура"), QStringLiteral("Готово"),
};

const QList<ExportPreset> EXPORT_PRESETS = {
    {QStringLiteral("all"), SCENE_STATUSES},
    {QStringLiteral("editor"), {QStringLiteral("Редактура"), QStringLiteral("Корректура"), QStringLiteral("Готово")}},
    {QStringLiteral("ready"), {QStringLiteral("Готово")}},
};

QStringList export_preset_statuses(const QString& id) {
    for (const ExportPreset& preset : EXPORT_PRESETS)
        if (preset.id == id) return preset.statuses;
    return {};
}

}  // namespace orvel::product
