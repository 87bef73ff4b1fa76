#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

#include <initializer_list>
#include <string_view>

// Password protection of a project: an encrypted file is MAGIC, a 16-byte random salt
// and a Fernet token of the whole plain file, keyed by PBKDF2-HMAC-SHA256 of the
// password. Nothing here keeps a password or a derived key beyond one call.
// Every failure is a UserError with a sentence the window shows unchanged.
namespace orvel::security {

inline constexpr std::string_view MAGIC = "TAMBERLOWICK1";
inline constexpr QLatin1String ENC_SUFFIX{".enc"};
inline constexpr int SALT_SIZE = 16;
inline constexpr int KDF_ITERATIONS = 390000;

// Whether this build's crypto library offers everything the format needs; without it
// every operation below fails at once.
extern const bool HAS_CRYPTO;

// The 32-byte Fernet key for a password (as UTF-8) and a salt.
QByteArray derive_key(const QString& password, const QByteArray& salt);

// The plain bytes of an encrypted file, decrypted in memory only.
QByteArray decrypt_bytes(const QString& enc_path, const QString& password);

// True when the password opens the file; otherwise throws as decrypt_bytes does.
bool verify_password(const QString& enc_path, const QString& password);

// Encrypts `path` to `path + ".enc"` through `path + ".enc.tmp"`, verifies the written
// file, replaces the earlier encrypted file and deletes the plain one. Until the
// verified file has replaced the old one, the plain file and any older `.enc` are
// untouched. Returns the `.enc` path.
QString encrypt_file(const QString& path, const QString& password);

// Decrypts `enc_path` over the plain file (its name without ".enc") through the plain
// name plus ".tmp"; deletes the encrypted file unless `keep_encrypted`. Returns the
// plain path.
QString decrypt_file(const QString& enc_path, const QString& password, bool keep_encrypted = true);

// The path of `book.db.enc` in a project folder.
QString encrypted_db(const QString& project_dir);

// Writes `parts` to a new file at `path` that is readable and writable by the owner only
// from the moment it exists, flushed to disk. An older file of that name is removed
// first; on failure nothing remains at `path`. For temporary files that will hold
// decrypted or encrypted book data.
void write_private_file(const QString& path, std::initializer_list<QByteArrayView> parts);

}  // namespace orvel::security
