/*
 * Turns a project file into a password-protected copy and back. Encrypting reads the whole plain
 * file, derives a key from the password and a new salt, writes signature, salt and token to a
 * temporary file, reads that file back to prove it opens, and then replaces the target and deletes
 * the source. Decrypting and checking a password share one routine that splits such a file and
 * derives the key again. Both directions go through a temporary name, so a failure before the
 * replacement leaves the earlier target as it was.
 */
#include "app/core/security.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"
#include "app/core/fernet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSecurity, "app.core.security")

namespace orvel::security {

namespace {

// Fetches each algorithm from the loaded OpenSSL providers, since one may be absent at run time
// even though the code linked. The free functions accept null, so a partly failed probe needs no
// special path.
bool probe_crypto() {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_MD* digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
    const bool ok = cipher && digest && kdf && RAND_status() == 1;
    EVP_CIPHER_free(cipher);
    EVP_MD_free(digest);
    EVP_KDF_free(kdf);
    return ok;
}

void require_crypto() {
    if (!HAS_CRYPTO)
        throw UserError(QStringLiteral(
            "Модуль шифрования не установлен: защищённые паролем проекты в этой сборке "
            "недоступны."));
}

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

QByteArray read_file(const QString& path) {
    QFile file(path);
    // Cleared first so that a stale errno from an earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось прочитать файл «%1»: %2.")
                            .arg(file_name(path), describe_file_error(file, errno)));
    QByteArray data = file.readAll();
    // readAll returns whatever it got before an error, so only this check tells a cut-off read
    // from a complete one. Without it encrypt_file could encrypt a truncated book, verify it
    // against the same truncated bytes and delete the source.
    if (file.error() != QFileDevice::NoError)
        throw UserError(QStringLiteral("Не удалось прочитать файл «%1»: %2.")
                            .arg(file_name(path), describe_file_error(file, errno)));
    return data;
}

QByteArrayView magic_view() { return QByteArrayView(MAGIC.data(), qsizetype(MAGIC.size())); }

// The one decryption path of the format: signature, salt, token.
QByteArray open_blob(const QByteArray& data, const QString& password) {
    require_crypto();
    if (!data.startsWith(magic_view()))
        throw UserError(QStringLiteral("Это не зашифрованный файл проекта."));
    // 13 signature bytes plus 16 salt bytes put the token at offset 29. A file of 29 bytes or
    // fewer has no token and is reported like a wrong password.
    const qsizetype header = qsizetype(MAGIC.size()) + SALT_SIZE;
    if (data.size() <= header) throw UserError(QStringLiteral("Неверный пароль."));
    QByteArray key = derive_key(password, data.mid(qsizetype(MAGIC.size()), SALT_SIZE));
    // Runs on the throwing paths too, so the key is overwritten however this function ends.
    auto wipe = qScopeGuard([&] { OPENSSL_cleanse(key.data(), size_t(key.size())); });
    // A Fernet token is authenticated, so a wrong key and damaged data both end in an empty
    // result; the message cannot tell them apart.
    std::optional<QByteArray> plain = fernet::decrypt(key, QByteArrayView(data).sliced(header));
    if (!plain) throw UserError(QStringLiteral("Неверный пароль."));
    return std::move(*plain);
}

}  // namespace

// Computed once during static initialization, so other static initializers must not rely on it.
const bool HAS_CRYPTO = probe_crypto();

QByteArray derive_key(const QString& password, const QByteArray& salt) {
    require_crypto();
    QByteArray secret = password.toUtf8();
    QByteArray key(fernet::KEY_SIZE, Qt::Uninitialized);
    // The iteration count and salt length are not stored in the file. Changing either constant
    // changes the key or the layout, and existing files no longer open.
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()),
                                     int(salt.size()), KDF_ITERATIONS, EVP_sha256(),
                                     fernet::KEY_SIZE, reinterpret_cast<unsigned char*>(key.data()));
    // Wiped before the result is checked, so the failure path does not leave the UTF-8 password
    // behind. Wiping the returned key is up to the caller.
    OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    if (ok != 1) throw UserError(QStringLiteral("Внутренняя ошибка модуля шифрования."));
    return key;
}

void write_private_file(const QString& path, std::initializer_list<QByteArrayView> parts) {
    // A stale file from an interrupted run may carry wider rights or be a link planted
    // elsewhere; only a freshly created file is trusted with book data.
    QFile::remove(path);
    write_new_file(path, parts, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray decrypt_bytes(const QString& enc_path, const QString& password) {
    require_crypto();
    return open_blob(read_file(enc_path), password);
}

// A wrong password arrives as an exception, not as false. The whole file is read and decrypted, so
// this costs as much as decrypt_bytes.
bool verify_password(const QString& enc_path, const QString& password) {
    decrypt_bytes(enc_path, password);
    return true;
}

QString encrypt_file(const QString& path, const QString& password) {
    require_crypto();
    if (password.isEmpty()) throw UserError(QStringLiteral("Пароль не может быть пустым."));
    const QString enc_path = path + ENC_SUFFIX;
    const QString tmp = enc_path + QStringLiteral(".tmp");
    auto cleanup = qScopeGuard([&] { QFile::remove(tmp); });

    const QByteArray plain = read_file(path);
    {
        // A new salt for each encryption gives a different key even when the password is the same.
        const QByteArray salt = fernet::random_bytes(SALT_SIZE);
        QByteArray key = derive_key(password, salt);
        auto wipe = qScopeGuard([&] { OPENSSL_cleanse(key.data(), size_t(key.size())); });
        const QByteArray token = fernet::encrypt(key, plain);
        write_private_file(tmp, {magic_view(), salt, token});
    }

    bool same = false;
    try {
        // Reads the file back from disk and derives the key again from the stored salt, so a fault
        // in the written bytes shows up while the plain file still exists.
        same = open_blob(read_file(tmp), password) == plain;
    } catch (const UserError&) {
        same = false;
    }
    if (!same) {
        qCWarning(lcSecurity) << "Encrypted copy did not verify:" << file_name(enc_path);
        throw UserError(QStringLiteral("Не удалось проверить зашифрованную копию."));
    }

    QString why;
    if (!replace_file(tmp, enc_path, &why))
        throw UserError(QStringLiteral("Не удалось заменить файл «%1»: %2.").arg(file_name(enc_path), why));
    // Deleted last, once the verified copy has its final name. If deletion fails, both files exist
    // and the exception says so.
    QFile source(path);
    errno = 0;
    if (!source.remove()) {
        const QString why = describe_file_error(source, errno);
        // The book would stay readable without the password: the caller must know.
        throw UserError(QStringLiteral("Зашифрованная копия «%1» записана, но незашифрованный файл "
                                       "«%2» удалить не удалось: %3.")
                            .arg(file_name(enc_path), file_name(path), why));
    }
    qCInfo(lcSecurity) << "Encrypted" << file_name(path);
    return enc_path;
}

QString decrypt_file(const QString& enc_path, const QString& password, bool keep_encrypted) {
    require_crypto();
    // The plain name is the encrypted one minus its suffix; any other name would make
    // that cut land on an unrelated file.
    if (!enc_path.endsWith(ENC_SUFFIX))
        throw UserError(QStringLiteral("Это не зашифрованный файл проекта."));
    // For example, "/p/book.db.enc" gives "/p/book.db", with "/p/book.db.tmp" as the temporary
    // file.
    const QString plain_path = enc_path.chopped(ENC_SUFFIX.size());
    const QString tmp = plain_path + QStringLiteral(".tmp");
    // Done before any file is touched: a wrong password throws here and the existing plain file
    // stays as it is.
    const QByteArray plain = decrypt_bytes(enc_path, password);

    auto cleanup = qScopeGuard([&] { QFile::remove(tmp); });
    write_private_file(tmp, {plain});
    QString why;
    if (!replace_file(tmp, plain_path, &why))
        throw UserError(QStringLiteral("Не удалось заменить файл «%1»: %2.").arg(file_name(plain_path), why));
    if (!keep_encrypted) {
        QFile enc(enc_path);
        // The plain file is in place; a leftover encrypted copy loses nothing.
        if (!enc.remove())
            qCWarning(lcSecurity) << "Could not delete" << file_name(enc_path) << enc.errorString();
    }
    qCInfo(lcSecurity) << "Decrypted" << file_name(enc_path);
    return plain_path;
}

QString encrypted_db(const QString& project_dir) {
    return QDir(project_dir).filePath(QStringLiteral("book.db") + ENC_SUFFIX);
}

}  // namespace orvel::security
