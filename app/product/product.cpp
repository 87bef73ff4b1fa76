/*
 * Defines the product's fixed tables (version, site, scene statuses, export presets, publishing
 * platforms) and a lookup over the presets. The tables are initialised in the order they stand
 * here, and that order matters: the first preset copies the status list, so the list has to come
 * before it.
 */
#include "app/product/product.h"

namespace orvel::product {

const QString VERSION = QStringLiteral("0.34.0");
const QString PRODUCT_SITE = QStringLiteral("https://orvel.app");

const QStringList SCENE_STATUSES = {
    QStringLiteral("Задумка"), QStringLiteral("Черновик"), QStringLiteral("Редактура"),
    QStringLiteral("Корректура"), QStringLiteral("Готово"),
};

// The narrower presets repeat the status spellings, so a status renamed above must be renamed here
// too, or they would go on naming the old one.
const QList<ExportPreset> EXPORT_PRESETS = {
    {QStringLiteral("all"), SCENE_STATUSES},
    {QStringLiteral("editor"), {QStringLiteral("Редактура"), QStringLiteral("Корректура"), QStringLiteral("Готово")}},
    {QStringLiteral("ready"), {QStringLiteral("Готово")}},
};

QStringList export_preset_statuses(const QString& id) {
    for (const ExportPreset& preset : EXPORT_PRESETS)
        if (preset.id == id) return preset.statuses;
    // An id matches by exact spelling, case included; "Editor" ends here.
    return {};
}

const QList<Platform> PLATFORMS{
    {QStringLiteral("ЛитРес Авторы"), QStringLiteral("https://selfpub.ru/"),
     QStringLiteral("электронная и аудиокнига, магазины-партнёры"), QStringLiteral("любой жанр")},
    {QStringLiteral("Rideró"), QStringLiteral("https://ridero.ru/"),
     QStringLiteral("электронная и бумажная книга, печать тиража"), QStringLiteral("художественная и нон-фикшн")},
    {QStringLiteral("Author.Today"), QStringLiteral("https://author.today/"),
     QStringLiteral("публикация по главам и общение с читателями"),
     QStringLiteral("фантастика, фэнтези, приключения, роман")},
    {QStringLiteral("Литнет"), QStringLiteral("https://litnet.com/"), QStringLiteral("черновики, подписка, обратная связь"),
     QStringLiteral("роман, фэнтези, молодёжная проза")},
};

}  // namespace orvel::product
