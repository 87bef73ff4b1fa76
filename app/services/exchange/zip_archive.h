#pragma once

#include "app/config/user_error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class QuaZip;
class QIODevice;

namespace orvel {

// The one ZIP reader and writer of the studio (EPUB, DOCX, transfer and review packages).
// Every failure is a UserError with a finished Russian sentence.

enum class ZipCompression { Stored, Deflated };

struct ZipMember {
    QString name;
    QByteArray data;
    ZipCompression compression = ZipCompression::Deflated;
    // When set, the member's bytes are streamed from this file instead of `data`
    // (large attachments never sit in memory whole).
    QString source_file;
};

// True for a member name that stays inside the folder it is unpacked into: relative,
// '/'-separated, no ".." part, no backslash, no drive letter, no device name (CON, NUL,
// COM1, … with or without an extension), no empty name.
bool is_safe_archive_path(const QString& name);

// Writes the members in the given order to `path` + ".tmp", each stored or deflated as
// asked, without data descriptors; an archive with any non-ASCII name stores every name with
// the ZIP's UTF-8 name flag (EPUB and DOCX, all ASCII, have none). The
// file is synced, then `check` (when given) runs on the temporary file, and only then does
// the temporary file replace `path` in one rename. The temporary file is removed whatever
// happens, so `path` is either the old file or the complete new one. A failure of `check`
// passes through unchanged.
void write_zip_atomically(const QString& path, const QList<ZipMember>& members,
                          const std::function<void(const QString& temporary_path)>& check = {});

// A refusal by the limits below (too many members, too many bytes declared, or a member that
// inflates past its declared size): callers that unpack untrusted archives tell it apart.
class ZipLimitError : public UserError {
public:
    using UserError::UserError;
};

struct ZipLimits {
    int max_members = 20000;
    // Uncompressed, as the archive declares it; reading never goes past the declared size.
    qint64 max_member_bytes = qint64(512) * 1024 * 1024;
    qint64 max_total_bytes = qint64(2) * 1024 * 1024 * 1024;
    // One member's read may take this long plus a second for every `slowest_bytes_per_second`
    // it declares (a slow disk, not a fast processor, is the measure).
    qint64 read_seconds = 30;
    qint64 slowest_bytes_per_second = qint64(4) * 1024 * 1024;
};

// Members that are small by nature (a package's manifest, a feedback file) are read with a
// bound of their own through read(name, max_bytes).
inline constexpr qint64 SMALL_MEMBER_BYTES = qint64(8) * 1024 * 1024;

struct ZipEntry {
    QString name;
    qint64 size = 0;  // uncompressed, as declared
    quint32 crc = 0;
    bool encrypted = false;  // the member needs a password, which read() never asks for
};

// Opens an archive for reading. The constructor refuses an archive that cannot be read,
// that holds more members or more declared bytes than the limits allow, whose member
// names are not all safe (is_safe_archive_path), or with a member compressed by any method
// but stored and deflated (the studio's formats use no other; a damaged stream of another
// method could keep its decoder busy for good). Every member read is bounded by its
// declared size and by time (ZipLimits); finding a member by name takes constant time.
class ZipReader {
public:
    explicit ZipReader(const QString& path, const ZipLimits& limits = {});
    // Reads an archive held in memory; `label` names it in messages.
    ZipReader(const QByteArray& bytes, const QString& label, const ZipLimits& limits = {});
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Members in archive order (folders included, their names end in '/').
    const QList<ZipEntry>& entries() const { return entries_; }
    QStringList names() const;
    bool contains(const QString& name) const;
    // The member's bytes, checked against its declared size and check sum.
    QByteArray read(const QString& name) const;
    // As read(), but a member declaring more than `max_bytes` is a ZipLimitError before a
    // byte of it inflates.
    QByteArray read(const QString& name, qint64 max_bytes) const;
    // Streams the member into `target_path` (created or truncated), checked like read();
    // a failed extraction removes the partial file. With `budget`, the bytes written are
    // counted against it as they inflate, and going past it is a ZipLimitError.
    void extract_to(const QString& name, const QString& target_path, qint64* budget = nullptr) const;
    // SHA-256 of the member's bytes, lower-case hexadecimal, streamed and checked like read().
    QString sha256(const QString& name) const;
    // The archive test: reads every member and checks its size and check sum.
    void test() const;

private:
    void open(const ZipLimits& limits);
    const ZipEntry& select(const QString& name) const;
    QByteArray read_entry(const ZipEntry& entry) const;
    void stream_entry(const ZipEntry& entry, const std::function<void(const QByteArray&)>& sink) const;

    QString label_;
    std::unique_ptr<QIODevice> device_;
    std::unique_ptr<QuaZip> zip_;
    QList<ZipEntry> entries_;
    // Where each entry's record sits in the central directory, and the first entry of each
    // name, so a member is reached without walking the directory.
    QList<std::pair<quint64, quint64>> positions_;
    QHash<QString, qsizetype> first_of_name_;
    ZipLimits limits_;
};

}  // namespace orvel
