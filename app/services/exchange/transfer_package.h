#pragma once

#include "app/services/exchange/zip_archive.h"

#include <QList>
#include <QPair>
#include <QString>

namespace orvel {

// The manifest of a transfer package (member "manifest.json").
struct TransferManifest {
    QString format;
    QString title;
    QString created_at;
    bool encrypted = false;
    QString book_file;
    QString sha256;
    // Attachment member name → SHA-256, in the manifest's order.
    QList<QPair<QString, QString>> files;
};

inline constexpr auto kTransferFormat = "tamberlowick-package-v2";

// Packs the database copy at `snapshot_path` (a name ending in ".enc" marks it encrypted),
// every plain file below `project_dir`'s "media" and "research" folders (symbolic links are
// skipped, so nothing outside the project travels), the manifest and the read-me into one
// ZIP at `output_path`. The archive is verified before it replaces the target; on failure the
// target is left as it was. Returns `output_path`. Throws UserError.
QString create_transfer_package(const QString& snapshot_path, const QString& output_path, const QString& title,
                                const QString& project_dir = {});

// Reads and checks the manifest and every digest (streamed). Throws UserError.
TransferManifest verify_transfer_package(const QString& path);

// Places the book of `source` (a ".zip" package or a single database copy, plain or ".enc")
// in `target_dir` and returns the book file's path. Throws UserError. A package is unpacked
// within `limits` (members, declared bytes) and within the bytes it really inflates to, which
// may pass neither the total of `limits` nor the target's free space: "Пакет слишком велик или
// повреждён.". A failed restore takes back every file and folder it wrote.
QString restore_book_file(const QString& source, const QString& target_dir, const ZipLimits& limits = {});

}  // namespace orvel
