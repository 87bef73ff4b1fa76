#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace orvel::fuzz {

// One reader of outside bytes as an author reaches it: the file's path in, a success or a
// UserError out. Anything else a reader lets escape is a fault, and the corpus replay and
// the fuzz drivers treat it as one.
struct Reader {
    QString name;    // the corpus folder: tests/fuzz/corpus/<name>/
    QString suffix;  // the file name ending a driver gives its input (".zip", ".json", …)
    std::function<void(const QString& path)> read;
};

// Every reader of the corpus, in a fixed order.
const QList<Reader>& readers();
// The reader of that name, or nullptr.
const Reader* reader_named(const QString& name);

// A fresh empty folder for a reader that unpacks or creates files; removed by the caller.
QString scratch_folder();

}  // namespace orvel::fuzz
