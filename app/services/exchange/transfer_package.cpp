/*
 * Packs a book database with its attachments into a ZIP, and puts such a package or a bare
 * database copy back into a folder. Packing records a SHA-256 for the book and each attachment in
 * the manifest, then reads the temporary archive back through the same verify that restoring uses.
 * Restoring settles names and digests before it writes, unpacks the attachments first and the book
 * last, and relies on RestoreUndo to clear up if an exception leaves the function. A plain book
 * must also pass SQLite's quick check, while an encrypted one can only be tested for its leading
 * magic bytes.
 */
#include "app/services/exchange/transfer_package.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/reader_limits.h"
#include "app/config/user_error.h"
#include "app/core/security.h"
#include "app/core/sqlite_db.h"
#include "app/services/exchange/zip_archive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace orvel {

namespace {

using OrderedJson = nlohmann::ordered_json;

const QString kManifest = QStringLiteral("manifest.json");
const QString kReadMe = QStringLiteral("ПРОЧТИ_МЕНЯ.txt");
// The manifest may name only one of these two as the book, and that name decides whether the
// package is encrypted. The restored file gets the same name.
const QString kPlainBook = QStringLiteral("book.db");
const QString kEncryptedBook = QStringLiteral("book.db.enc");

QString unknown_format() { return QStringLiteral("Неизвестный формат пакета книги."); }
QString damaged_book() { return QStringLiteral("Файл книги повреждён и не может быть восстановлен."); }
QString not_a_book() { return QStringLiteral("Файл не похож на книгу (ожидалась база SQLite или ZIP-пакет)."); }
QString unsafe_path() { return QStringLiteral("В пакете найден небезопасный путь вложения."); }

QString file_sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось прочитать файл «%1»: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    // Hashing from the device reads the file in pieces, so a large book is not loaded whole. The
    // result is lower-case hex, the form verify compares in.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw UserError(QStringLiteral("Не удалось прочитать файл «%1».").arg(QFileInfo(path).fileName()));
    return QString::fromLatin1(hash.result().toHex());
}

// A file shorter than `size` gives fewer bytes, which the prefix tests below then refuse.
QByteArray file_head(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось прочитать файл «%1»: %2")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    return file.read(size);
}

bool starts_with_magic(const QByteArray& head) {
    return head.startsWith(QByteArray(security::MAGIC.data(), qsizetype(security::MAGIC.size())));
}

// The length is given so that the closing zero byte, the sixteenth of the header, is compared too.
bool looks_like_sqlite(const QByteArray& head) { return head.startsWith(QByteArray("SQLite format 3\0", 16)); }

// Local time to the second followed by the local offset ("+03:00"), never "Z".
QString local_stamp(const QDateTime& when) {
    // The sign is written apart from the digits, so the division works on the absolute value:
    // -12600 seconds are 210 minutes, giving "-03:30".
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray read_me(bool encrypted) {
    QString text = QStringLiteral(
        "ПАКЕТ КНИГИ — ТАМБЕРЛОВИК\n\n"
        "1. Распакуйте этот ZIP в отдельную пустую папку.\n"
        "2. В программе выберите Файл → Открыть проект.\n"
        "3. Укажите распакованную папку.\n");
    if (encrypted) text += QStringLiteral("4. Для открытия понадобится пароль владельца книги.\n");
    text += QStringLiteral("\nФайл manifest.json содержит контрольную сумму для проверки целостности.\n");
    return text.toUtf8();
}

// Plain files below the project's attachment folders, sorted; symbolic links (to files or
// folders) are skipped so nothing outside the project is packed.
QStringList attachment_names(const QString& project_dir) {
    QStringList names;
    // An empty path would make QDir mean the current directory, and its folders would be packed
    // instead.
    if (project_dir.isEmpty()) return names;
    const QDir root(project_dir);
    for (const QString& folder : {QStringLiteral("media"), QStringLiteral("research")}) {
        const QFileInfo info(root.filePath(folder));
        if (!info.isDir() || info.isSymLink()) continue;
        QDirIterator it(info.filePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext()) found.append(root.relativeFilePath(it.next()));
        // The iterator promises no order. Sorting within each folder gives the same member order
        // for the same files, with "media" ahead of "research".
        found.sort();
        names += found;
    }
    return names;
}

// Attachments travel only below "media/" and "research/", as plain relative names; a colon
// anywhere would name a drive or an alternate data stream on Windows.
bool is_attachment_name(const QString& name) {
    if (!is_safe_archive_path(name) || name.endsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':'))) return false;
    return name.startsWith(QLatin1String("media/")) || name.startsWith(QLatin1String("research/"));
}

bool folder_holds_book(const QDir& dir) {
    for (const QString& name : {QStringLiteral("book.db"), QStringLiteral("book.db.enc"),
                                QStringLiteral("book.db-journal"), QStringLiteral("book.db-wal")})
        if (QFileInfo(dir.filePath(name)).exists() || QFileInfo(dir.filePath(name)).isSymLink()) return true;
    return false;
}

// Anything but the single answer "ok", an exception included, counts as damage. The file is
// removed before the throw, so the folder does not keep a book that failed the check.
void quick_check_or_remove(const QString& book_path) {
    bool sound = false;
    try {
        sound = quick_check_file(book_path) == QStringList{QStringLiteral("ok")};
    } catch (const std::exception&) {
        sound = false;
    }
    if (!sound) {
        QFile::remove(book_path);
        throw UserError(damaged_book());
    }
}

TransferManifest parse_manifest(const QByteArray& bytes) {
    OrderedJson json;
    // The nesting depth is tested on the raw bytes, before the parser builds a tree from them.
    if (!json_nesting_within(bytes.constData(), bytes.constData() + bytes.size())) throw UserError(unknown_format());
    try {
        json = OrderedJson::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception&) {
        throw UserError(unknown_format());
    }
    // A missing or non-string field reads as empty. For the format and the book name that is
    // refused just below, and this also turns away JSON that is not an object; an empty title or
    // date is accepted.
    const auto text = [&](const char* key) -> QString {
        if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return {};
        return QString::fromStdString(json[key].get<std::string>());
    };
    TransferManifest manifest;
    manifest.format = text("format");
    manifest.title = text("title");
    manifest.created_at = text("created_at");
    manifest.book_file = text("book_file");
    manifest.sha256 = text("sha256");
    // Both format labels are read the same way from here on; new packages are written with
    // kTransferFormat.
    if ((manifest.format != QLatin1String(kTransferFormat) &&
         manifest.format != QLatin1String("tamberlowick-package-v1")) ||
        (manifest.book_file != kPlainBook && manifest.book_file != kEncryptedBook))
        throw UserError(unknown_format());
    // A flag that disagrees with the book's name would leave a folder no password opens.
    const bool encrypted = manifest.book_file == kEncryptedBook;
    // The flag may be absent, since the book's name already settles the matter; if present it must
    // be a boolean that agrees with the name.
    if (json.contains("encrypted") && (!json["encrypted"].is_boolean() || json["encrypted"].get<bool>() != encrypted))
        throw UserError(unknown_format());
    manifest.encrypted = encrypted;
    // A manifest without "files" is a package without attachments. The ordered JSON type keeps the
    // entries in the order they were written.
    if (json.contains("files")) {
        if (!json["files"].is_object()) throw UserError(unknown_format());
        for (const auto& [name, digest] : json["files"].items()) {
            if (!digest.is_string()) throw UserError(unknown_format());
            manifest.files.append({QString::fromStdString(name), QString::fromStdString(digest.get<std::string>())});
        }
    }
    return manifest;
}

QByteArray manifest_json(const TransferManifest& manifest) {
    OrderedJson json;
    json["format"] = manifest.format.toStdString();
    json["title"] = manifest.title.toStdString();
    json["created_at"] = manifest.created_at.toStdString();
    json["encrypted"] = manifest.encrypted;
    json["book_file"] = manifest.book_file.toStdString();
    json["sha256"] = manifest.sha256.toStdString();
    // Set even when there are no attachments, so the key is an empty object and not missing.
    json["files"] = OrderedJson::object();
    for (const auto& [name, digest] : manifest.files) json["files"][name.toStdString()] = digest.toStdString();
    return QByteArray::fromStdString(json.dump(2));
}

// Checks the book and each file the manifest lists; digests are lowered first, so upper-case hex
// matches too. Other members, such as the read-me, are not compared here, and restore_package does
// not unpack them.
TransferManifest verify(const ZipReader& zip) {
    if (!zip.contains(kManifest)) throw UserError(QStringLiteral("Пакет повреждён: нет файла %1.").arg(kManifest));
    // A manifest is a few kilobytes: one that declares more is refused before it inflates.
    const TransferManifest manifest = parse_manifest(zip.read(kManifest, SMALL_MEMBER_BYTES));
    const auto require = [&](const QString& name) {
        if (!zip.contains(name)) throw UserError(QStringLiteral("Пакет повреждён: нет файла %1.").arg(name));
    };
    require(manifest.book_file);
    if (zip.sha256(manifest.book_file) != manifest.sha256.toLower())
        throw UserError(QStringLiteral("Пакет повреждён: контрольная сумма не совпадает."));
    for (const auto& [name, digest] : manifest.files) {
        require(name);
        if (zip.sha256(name) != digest.toLower())
            throw UserError(QStringLiteral("Пакет повреждён: не совпадает файл %1.").arg(name));
    }
    return manifest;
}

// A repeated member name would let one copy pass the digest and another be unpacked.
void refuse_repeated_names(const ZipReader& zip) {
    QSet<QString> seen;
    for (const ZipEntry& entry : zip.entries()) {
        if (seen.contains(entry.name)) throw UserError(QStringLiteral("Пакет повреждён: файл %1 повторяется.").arg(entry.name));
        seen.insert(entry.name);
    }
}

QString too_large() { return QStringLiteral("Пакет слишком велик или повреждён."); }

// What a restore wrote, taken back when it fails: files first, then the folders it made,
// innermost first.
class RestoreUndo {
public:
    // Runs while an exception unwinds, unless keep() was called. Removing a file that was never
    // created does no harm, so a path may be noted before it is written. rmdir takes only empty
    // folders, so one that holds something else stays.
    ~RestoreUndo() {
        if (done_) return;
        for (const QString& file : std::as_const(files_)) QFile::remove(file);
        for (auto it = folders_.crbegin(); it != folders_.crend(); ++it) QDir().rmdir(*it);
    }
    void wrote(const QString& file) { files_.append(file); }
    // Creates the folder of `path` below `root`, noting each one made.
    bool make_folder(const QDir& root, const QString& folder) {
        QStringList missing;
        // Climbs from the wanted folder to the first one that exists, putting each missing one in
        // front, so parents are made before children. With only "media" present, "media/a/b" gives
        // "media/a", then "media/a/b". Each is noted as soon as it is made, so a later failure
        // still takes it back.
        for (QString probe = QDir::cleanPath(folder); !QFileInfo::exists(probe) && probe != root.absolutePath();
             probe = QFileInfo(probe).absolutePath())
            missing.prepend(probe);
        for (const QString& path : std::as_const(missing)) {
            if (!QDir().mkdir(path)) return false;
            folders_.append(path);
        }
        return true;
    }
    void keep() { done_ = true; }

private:
    QStringList files_;
    QStringList folders_;
    bool done_ = false;
};

QString restore_package(const QString& source, const QDir& target, const ZipLimits& limits) {
    try {
        const ZipReader zip(source, limits);
        refuse_repeated_names(zip);
        const TransferManifest manifest = verify(zip);
        // All names are tested before the first extraction, so a bad one at the end of the list
        // leaves nothing on disk.
        for (const auto& [name, digest] : manifest.files)
            if (!is_attachment_name(name)) throw UserError(unsafe_path());
        // The bytes written are counted as they inflate, never taken from the archive's word.
        qint64 budget = limits.max_total_bytes;
        const QStorageInfo storage(target.absolutePath());
        // The smaller bound wins: a 4 GB limit with 1 GB free gives 1 GB. Attachments and book
        // draw on this one budget.
        if (storage.isValid() && storage.bytesAvailable() >= 0) budget = std::min(budget, storage.bytesAvailable());
        const QString root = QFileInfo(target.absolutePath()).canonicalFilePath();
        RestoreUndo undo;
        for (const auto& [name, digest] : manifest.files) {
            const QString path = target.filePath(name);
            const QFileInfo info(path);
            if (!undo.make_folder(target, info.path()))
                throw UserError(QStringLiteral("Не удалось создать папку «%1».").arg(info.path()));
            // A folder planted as a link must not carry the file out of the target.
            const QString parent = QFileInfo(info.path()).canonicalFilePath();
            // Both paths are canonical, so links are already resolved. The added slash keeps
            // "/books/new2" from passing as a folder inside "/books/new". An existing file is
            // refused, not overwritten; that also stops two names differing only in case from
            // meeting on a case-insensitive disk.
            if (!(parent == root || parent.startsWith(root + QLatin1Char('/'))) || info.isSymLink() || info.exists())
                throw UserError(unsafe_path());
            // Noted before extraction, so a half-written file is removed as well.
            undo.wrote(path);
            zip.extract_to(name, path, &budget);
        }
        const QString book_path = target.filePath(manifest.book_file);
        // The book is unpacked under a temporary name and renamed only when complete, so book.db
        // or book.db.enc never appears half-written.
        const QString temporary = book_path + QStringLiteral(".tmp");
        undo.wrote(temporary);
        zip.extract_to(manifest.book_file, temporary, &budget);
        if (manifest.encrypted && !starts_with_magic(file_head(temporary, qint64(security::MAGIC.size()))))
            throw UserError(damaged_book());
        QString error;
        if (!replace_file(temporary, book_path, &error))
            throw UserError(QStringLiteral("Не удалось записать файл книги: %1").arg(error));
        // From here the book stands under its final name, and a failed check below must take it
        // back too.
        undo.wrote(book_path);
        if (!manifest.encrypted) quick_check_or_remove(book_path);
        // Must stay the last step before the return: a failure after it would no longer be undone.
        undo.keep();
        return book_path;
    } catch (const ZipLimitError&) {
        throw UserError(too_large());
    }
}

// The file name decides which header is expected, and the content must agree: encrypted bytes in a
// file not ending in ".enc" are refused. This is settled before anything is written.
QString restore_single_copy(const QString& source, const QDir& target) {
    const bool encrypted = source.toLower().endsWith(QLatin1String(".enc"));
    const QByteArray head = file_head(source, 16);
    if (encrypted ? !starts_with_magic(head) : !looks_like_sqlite(head)) throw UserError(not_a_book());
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось прочитать файл «%1»: %2")
                            .arg(QFileInfo(source).fileName(), file.errorString()));
    const QString book_path = target.filePath(encrypted ? kEncryptedBook : kPlainBook);
    write_file_atomically(book_path, file.readAll());
    if (!encrypted) quick_check_or_remove(book_path);
    return book_path;
}

}  // namespace

QString create_transfer_package(const QString& snapshot_path, const QString& output_path, const QString& title,
                                const QString& project_dir) {
    TransferManifest manifest;
    manifest.format = QString::fromLatin1(kTransferFormat);
    manifest.title = title.isEmpty() ? QStringLiteral("Книга") : title;
    manifest.created_at = local_stamp(clock::now());
    manifest.encrypted = snapshot_path.toLower().endsWith(QLatin1String(".enc"));
    manifest.book_file = manifest.encrypted ? kEncryptedBook : kPlainBook;
    // Keeps a plain database with an ".enc" name from being packed as an encrypted book.
    if (manifest.encrypted && !starts_with_magic(file_head(snapshot_path, qint64(security::MAGIC.size()))))
        throw UserError(QStringLiteral("Копия книги «%1» не похожа на зашифрованную книгу.")
                            .arg(QFileInfo(snapshot_path).fileName()));
    // Taken before packing, so if the snapshot changes before it is packed, the check of the
    // finished archive fails.
    manifest.sha256 = file_sha256(snapshot_path);

    QList<ZipMember> members;
    ZipMember book;
    book.name = manifest.book_file;
    book.source_file = snapshot_path;
    members.append(book);
    for (const QString& name : attachment_names(project_dir)) {
        ZipMember member;
        member.name = name;
        member.source_file = QDir(project_dir).filePath(name);
        manifest.files.append({name, file_sha256(member.source_file)});
        members.append(member);
    }
    // Built after the loop, because it carries the attachments' digests. It lists neither itself
    // nor the read-me.
    members.append({kManifest, manifest_json(manifest), ZipCompression::Deflated, {}});
    members.append({kReadMe, read_me(manifest.encrypted), ZipCompression::Deflated, {}});
    // The check runs on the temporary archive, and an exception from it keeps the output from
    // being replaced.
    write_zip_atomically(output_path, members, [](const QString& temporary) {
        const ZipReader zip(temporary);
        verify(zip);
    });
    return output_path;
}

TransferManifest verify_transfer_package(const QString& path) {
    const ZipReader zip(path);
    return verify(zip);
}

QString restore_book_file(const QString& source, const QString& target_dir, const ZipLimits& limits) {
    QDir target(target_dir);
    // The folder must exist before unpacking, since the canonical path of a missing folder is
    // empty and the containment test depends on it.
    if (!target.exists() && !QDir().mkpath(target_dir))
        throw UserError(QStringLiteral("Не удалось создать папку «%1».").arg(target_dir));
    // Only book files are looked for, so other files may be present; an attachment that would land
    // on one is refused during unpacking.
    if (folder_holds_book(target))
        throw UserError(QStringLiteral("В этой папке уже лежит книга. Выберите пустую папку."));
    if (source.toLower().endsWith(QLatin1String(".zip"))) return restore_package(source, target, limits);
    return restore_single_copy(source, target);
}

}  // namespace orvel
