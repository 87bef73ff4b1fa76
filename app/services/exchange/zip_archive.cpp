/*
 * Writes ZIP archives through a temporary file that replaces the target only once it is complete,
 * and reads them back under limits on count, size and time. A reader walks the central directory
 * once, in its constructor, and fills three indexes that by-name calls use later. Those calls go
 * through select(), which makes the member current in the QuaZip object, and then stream_entry(),
 * which reads whatever member is current and checks its size and CRC. That current position is
 * shared by the const methods too, so two reads on one reader must not overlap.
 */
#include "app/services/exchange/zip_archive.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/unzip.h>

#include <zlib.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace orvel {

namespace {

// Streaming holds about this much of a member at a time; the time limit and the extraction budget
// are tested once per chunk.
constexpr qint64 kChunk = 1024 * 1024;

bool is_device_name(const QString& component) {
    // Windows opens a device, not a file, for these names whatever the extension.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the text before the first dot counts, less its trailing spaces: "con.tar.gz" gives
    // "con" and "NUL .txt" gives "NUL", and both match.
    QString base = component.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' '))) base.chop(1);
    return device.match(base).hasMatch();
}

bool is_ascii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7f) return false;
    return true;
}

// Why the archive's file failed, in Russian: QFile's own text is the system's English one or,
// after a write that the disk cut short, none at all. errno still holds the cause then.
QString file_cause(const QFileDevice& file, const QString& fallback = {}) {
    // Copied first, because later calls may overwrite errno.
    const int error_number = errno;
    // A full disk or an exceeded quota wins over the file's own error and over the fallback;
    // EDQUOT is not defined on every platform.
    if (error_number == ENOSPC || error_number == EFBIG
#ifdef EDQUOT
        || error_number == EDQUOT
#endif
    )
        return describe_file_error(error_number);
    if (file.error() != QFileDevice::NoError || fallback.isEmpty()) return describe_file_error(file, error_number);
    return fallback;
}

// `why` is a fragment without a full stop, since the sentence adds its own.
QString write_failure(const QString& name, const QString& why) {
    return QStringLiteral("Не удалось записать файл «%1»: %2.").arg(name, why);
}

}  // namespace

bool is_safe_archive_path(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // Refuses "C:x" as well as "C:/x". Only an ASCII letter counts as a drive, so a one-letter
    // Cyrillic name before a colon passes this test.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).unicode() < 0x80 &&
        name.at(0).isLetter())
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part == QLatin1String("..")) return false;
        // An empty part is allowed only at the end, where it marks a folder: "a/" splits into "a"
        // and "" and passes, while "a//b" is refused.
        if (part.isEmpty() && i + 1 < parts.size()) return false;
        // Folder parts are tested as well as the last one, so "aux/x.txt" is refused.
        if (!part.isEmpty() && is_device_name(part)) return false;
    }
    return true;
}

void write_zip_atomically(const QString& path, const QList<ZipMember>& members,
                          const std::function<void(const QString&)>& check) {
    // The temporary file sits beside the target, so the final rename stays within one folder.
    const QString tmp = path + QStringLiteral(".tmp");
    const QString name = QFileInfo(path).fileName();
    QFile file(tmp);
    // Never returns. The argument, often built from errno, is evaluated before the call, so
    // closing and removing the file cannot disturb the cause. The file is closed first because
    // Windows does not remove an open one.
    auto fail = [&](const QString& why) {
        file.close();
        QFile::remove(tmp);
        throw UserError(write_failure(name, why));
    };
    // A leftover from an interrupted run is cleared here; NewOnly below then refuses a file that
    // appears in between instead of overwriting it.
    if (QFile::exists(tmp) && !QFile::remove(tmp)) fail(describe_file_error(EACCES));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail(file_cause(file));
    {
        QuaZip zip(&file);
        // Closing the archive must leave the file open, since it is still flushed and synced
        // through its handle further down.
        zip.setAutoClose(false);
        zip.setDataDescriptorWritingEnabled(false);
        // QuaZip takes the UTF-8 name flag once per archive, before it opens.
        zip.setUtf8Enabled(std::any_of(members.begin(), members.end(),
                                       [](const ZipMember& member) { return !is_ascii(member.name); }));
        if (!zip.open(QuaZip::mdCreate))
            fail(file_cause(file, QStringLiteral("архив не создаётся")));
        for (const ZipMember& member : members) {
            // Names are checked as members are reached, so a bad one may come after others are
            // written; the temporary file is then dropped and `path` stays untouched.
            if (!is_safe_archive_path(member.name))
                fail(QStringLiteral("недопустимое имя «%1» в архиве").arg(member.name));
            QuaZipNewInfo info(member.name);
            info.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            const bool stored = member.compression == ZipCompression::Stored;
            QuaZipFile out(&zip);
            if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, stored ? 0 : Z_DEFLATED,
                          stored ? 0 : Z_DEFAULT_COMPRESSION))
                fail(QStringLiteral("не удалось добавить «%1» в архив").arg(member.name));
            auto write_bytes = [&](const QByteArray& bytes) {
                // The device's error is tested beside the byte count, because compressed output is
                // buffered and a disk failure need not show in the count.
                if (out.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError)
                    fail(file_cause(file, QStringLiteral("ошибка сжатия")));
            };
            // A source file takes precedence: `data` is ignored when both are set.
            if (!member.source_file.isEmpty()) {
                QFile source(member.source_file);
                if (!source.open(QIODevice::ReadOnly))
                    fail(QStringLiteral("не удалось прочитать «%1»: %2")
                             .arg(QFileInfo(member.source_file).fileName(), describe_file_error(source, errno)));
                while (!source.atEnd()) {
                    const QByteArray chunk = source.read(kChunk);
                    if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                        fail(QStringLiteral("не удалось прочитать «%1»: %2")
                                 .arg(QFileInfo(member.source_file).fileName(), describe_file_error(source, errno)));
                    write_bytes(chunk);
                }
            } else {
                write_bytes(member.data);
            }
            // Closing the member writes out the remaining compressed data, so it can fail even
            // when every write succeeded.
            out.close();
            if (out.getZipError() != UNZ_OK || file.error() != QFileDevice::NoError)
                fail(file_cause(file, QStringLiteral("не удалось дописать «%1»").arg(member.name)));
        }
        // The central directory is written here; without this check an archive lacking it could go
        // on to replace the target.
        zip.close();
        if (zip.getZipError() != UNZ_OK || file.error() != QFileDevice::NoError)
            fail(file_cause(file, QStringLiteral("не удалось закрыть архив")));
    }
    // Flush moves Qt's buffer to the system, then fsync moves it to the disk. Both must come
    // before the rename, or a crash could leave the final name on incomplete data.
    if (!file.flush()) fail(file_cause(file));
#ifndef Q_OS_WIN
    if (::fsync(file.handle()) != 0) fail(file_cause(file));
#endif
    // Closed before `check` runs, so that it can open the file itself and Windows can rename it.
    file.close();
    if (file.error() != QFileDevice::NoError) fail(file_cause(file));
    if (check) {
        try {
            check(tmp);
        } catch (...) {
            QFile::remove(tmp);
            throw;
        }
    }
    QString why;
    if (!replace_file(tmp, path, &why)) {
        QFile::remove(tmp);
        throw UserError(write_failure(name, why));
    }
}

ZipReader::ZipReader(const QString& path, const ZipLimits& limits)
    : label_(QFileInfo(path).fileName()), device_(std::make_unique<QFile>(path)), limits_(limits) {
    if (!device_->open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось открыть архив «%1»: %2.").arg(label_, device_->errorString()));
    open(limits);
}

// The buffer shares the implicitly shared bytes, so the caller's array need not outlive the
// reader. The data must be set before the buffer is opened.
ZipReader::ZipReader(const QByteArray& bytes, const QString& label, const ZipLimits& limits)
    : label_(label), limits_(limits) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    device_ = std::move(buffer);
    open(limits);
}

// Auto-close is off, so this leaves the device open. device_ is declared before zip_ and is
// therefore destroyed after it, which keeps the device alive as long as QuaZip may use it.
ZipReader::~ZipReader() {
    if (zip_) zip_->close();
}

void ZipReader::open(const ZipLimits& limits) {
    zip_ = std::make_unique<QuaZip>(device_.get());
    zip_->setAutoClose(false);
    if (!zip_->open(QuaZip::mdUnzip))
        throw UserError(QStringLiteral("Файл «%1» повреждён или не является ZIP-архивом.").arg(label_));
    const int count = zip_->getEntriesCount();
    if (count < 0)
        throw UserError(QStringLiteral("Файл «%1» повреждён или не является ZIP-архивом.").arg(label_));
    // Tested before the walk, so an oversized directory is refused without being indexed.
    if (count > limits.max_members)
        throw ZipLimitError(QStringLiteral("В архиве «%1» слишком много файлов: %2, допустимо не больше %3.")
                            .arg(label_, QString::number(count), QString::number(limits.max_members)));
    qint64 total = 0;
    for (bool more = zip_->goToFirstFile(); more; more = zip_->goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip_->getCurrentFileInfo(&info))
            throw UserError(QStringLiteral("Архив «%1» повреждён.").arg(label_));
        if (!is_safe_archive_path(info.name))
            throw UserError(QStringLiteral("Архив «%1» содержит небезопасный путь: «%2».").arg(label_, info.name));
        // Stored (0) and deflated (8) only; directories are stored.
        if (info.method != 0 && info.method != Z_DEFLATED)
            throw UserError(QStringLiteral("Архив «%1» повреждён: файл «%2» сжат способом, который ORVEL не читает.")
                                .arg(label_, info.name));
        // The archive's size is unsigned; one too large for qint64 turns negative here and is
        // refused by the test below.
        const qint64 size = qint64(info.uncompressedSize);
        if (size < 0 || size > limits.max_member_bytes)
            throw ZipLimitError(QStringLiteral("Файл «%1» в архиве «%2» слишком большой.").arg(info.name, label_));
        // Testing the total after each member keeps the sum from overflowing: with the default
        // limits, at most 512 MiB is added to at most 2 GiB.
        total += size;
        if (total > limits.max_total_bytes)
            throw ZipLimitError(QStringLiteral("Архив «%1» слишком большой после распаковки.").arg(label_));
        unz64_file_pos position{};
        if (unzGetFilePos64(zip_->getUnzFile(), &position) != UNZ_OK)
            throw UserError(QStringLiteral("Архив «%1» повреждён.").arg(label_));
        // With duplicate names the first one wins: "a", "b", "a" gives a→0 and b→1. The third
        // still gets its place in entries_ and positions_, which must stay parallel.
        if (!first_of_name_.contains(info.name)) first_of_name_.insert(info.name, entries_.size());
        entries_.append({info.name, size, info.crc, info.isEncrypted()});
        positions_.append({quint64(position.pos_in_zip_directory), quint64(position.num_of_file)});
    }
    // The walk ends the same way at the last member and on an error, so the status and the
    // announced count tell a complete directory from a broken one.
    if (zip_->getZipError() != UNZ_OK || entries_.size() != count)
        throw UserError(QStringLiteral("Архив «%1» повреждён.").arg(label_));
}

QStringList ZipReader::names() const {
    QStringList out;
    out.reserve(entries_.size());
    for (const ZipEntry& entry : entries_) out.append(entry.name);
    return out;
}

bool ZipReader::contains(const QString& name) const { return first_of_name_.contains(name); }

QByteArray ZipReader::read(const QString& name) const { return read_entry(select(name)); }

QByteArray ZipReader::read(const QString& name, qint64 max_bytes) const {
    const ZipEntry& entry = select(name);
    if (entry.size > max_bytes)
        throw ZipLimitError(QStringLiteral("Файл «%1» в архиве «%2» слишком большой.").arg(entry.name, label_));
    return read_entry(entry);
}

// `entry` does not choose what is read: the caller must have made that member current. The
// reservation is bounded by the member limit that open() enforced.
QByteArray ZipReader::read_entry(const ZipEntry& entry) const {
    QByteArray bytes;
    bytes.reserve(entry.size);
    stream_entry(entry, [&](const QByteArray& chunk) { bytes.append(chunk); });
    return bytes;
}

// The sink receives chunks before the final size and CRC checks, so a caller must discard what it
// gathered if this throws.
void ZipReader::stream_entry(const ZipEntry& entry, const std::function<void(const QByteArray&)>& sink) const {
    const QString damaged =
        QStringLiteral("Архив «%1» повреждён: файл «%2» не читается.").arg(label_, entry.name);
    QuaZipFile in(zip_.get());
    if (!in.open(QIODevice::ReadOnly)) throw UserError(damaged);
    qint64 done = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    // Checked between chunks: with stored and deflated members only, each read of a chunk
    // ends, so the time bound holds for the member as a whole.
    QElapsedTimer clock;
    clock.start();
    // With the default limits a 40 MiB member gets 30 + 40/4 = 40 seconds. The lower bound of 1
    // prevents a division by zero.
    const qint64 allowed_ms =
        1000 * (limits_.read_seconds + entry.size / std::max<qint64>(1, limits_.slowest_bytes_per_second));
    // One byte past the declared size tells a member that inflates to more than it claims.
    while (done <= entry.size) {
        if (clock.elapsed() > allowed_ms)
            throw ZipLimitError(QStringLiteral("Архив «%1» повреждён: файл «%2» читается слишком долго.")
                                    .arg(label_, entry.name));
        // A 10-byte member is asked for 11 bytes; after 10 arrive, one more is requested and the
        // empty answer ends the loop. An eleventh byte throws before it reaches the sink.
        const qint64 want = std::min<qint64>(kChunk, entry.size + 1 - done);
        const QByteArray chunk = in.read(want);
        if (chunk.isEmpty()) break;
        done += chunk.size();
        if (done > entry.size)
            throw ZipLimitError(
                QStringLiteral("Архив «%1» повреждён: файл «%2» больше, чем заявлено.").arg(label_, entry.name));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
        sink(chunk);
    }
    // Taken before close(), which sets the status anew. An empty chunk ends the loop both at the
    // end of data and on an error, and this tells them apart.
    const bool read_failed = in.getZipError() != UNZ_OK;
    in.close();
    if (read_failed || done != entry.size) throw UserError(damaged);
    if (quint32(crc) != entry.crc)
        throw UserError(QStringLiteral("Архив «%1» повреждён: контрольная сумма файла «%2» не сходится.")
                            .arg(label_, entry.name));
}

// Moves the shared current position, so the read must follow before another select(). The returned
// reference stays valid for the reader's life, as entries_ changes only in open().
const ZipEntry& ZipReader::select(const QString& name) const {
    const auto found = first_of_name_.constFind(name);
    if (found == first_of_name_.cend())
        throw UserError(QStringLiteral("В архиве «%1» нет файла «%2».").arg(label_, name));
    const auto& [directory_offset, number] = positions_.at(*found);
    const unz64_file_pos position{directory_offset, number};
    // QuaZip keeps its own "has a current file" flag: the first file sets it, the position moves on.
    if (!zip_->goToFirstFile() || unzGoToFilePos64(zip_->getUnzFile(), &position) != UNZ_OK)
        throw UserError(QStringLiteral("Архив «%1» повреждён.").arg(label_));
    return entries_.at(*found);
}

QString ZipReader::sha256(const QString& name) const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    stream_entry(select(name), [&](const QByteArray& chunk) { hash.addData(chunk); });
    return QString::fromLatin1(hash.result().toHex());
}

void ZipReader::extract_to(const QString& name, const QString& target_path, qint64* budget) const {
    // Selected before the target is opened, so an unknown name does not truncate an existing file.
    const ZipEntry& entry = select(name);
    const QString target_name = QFileInfo(target_path).fileName();
    QFile out(target_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UserError(write_failure(target_name, file_cause(out)));
    try {
        stream_entry(entry, [&](const QByteArray& chunk) {
            // The budget belongs to the caller and can span several extractions. It is charged
            // before the write, and stays reduced, even below zero, when the extraction fails.
            if (budget) {
                *budget -= chunk.size();
                if (*budget < 0)
                    throw ZipLimitError(QStringLiteral("Архив «%1» слишком большой после распаковки.").arg(label_));
            }
            if (out.write(chunk) != chunk.size()) throw UserError(write_failure(target_name, file_cause(out)));
        });
        if (!out.flush()) throw UserError(write_failure(target_name, file_cause(out)));
        out.close();
    } catch (...) {
        out.close();
        QFile::remove(target_path);
        throw;
    }
}

// Walks by position instead of by name, so later members with a duplicate name, which select()
// cannot reach, are tested too. Each member is held in memory whole and then dropped.
void ZipReader::test() const {
    qsizetype index = 0;
    for (bool more = zip_->goToFirstFile(); more; more = zip_->goToNextFile(), ++index) {
        if (index >= entries_.size()) throw UserError(QStringLiteral("Архив «%1» повреждён.").arg(label_));
        read_entry(entries_.at(index));
    }
    if (zip_->getZipError() != UNZ_OK || index != entries_.size())
        throw UserError(QStringLiteral("Архив «%1» повреждён.").arg(label_));
}

}  // namespace orvel
