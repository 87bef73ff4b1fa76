#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Fernet tokens (version 0x80): AES-128-CBC with PKCS #7 padding, authenticated by
// HMAC-SHA256, carried as URL-safe Base64 text with padding. The key is 32 raw bytes:
// the first 16 sign, the last 16 encrypt.
namespace orvel::fernet {

inline constexpr int KEY_SIZE = 32;
inline constexpr int IV_SIZE = 16;

// The token text for `plain` with an explicit time (seconds since 1970 UTC) and IV.
// Throws UserError on a malformed key or IV or an internal cipher failure.
QByteArray encrypt(const QByteArray& key, const QByteArray& plain, qint64 timestamp,
                   const QByteArray& iv);

// The token text with a fresh IV from the system's secure random source and the
// current time of orvel::clock.
QByteArray encrypt(const QByteArray& key, const QByteArray& plain);

// The plain bytes of a token at any age, or nothing when the token does not verify
// (wrong key, damaged or malformed text). The HMAC is checked in constant time before
// any byte is decrypted.
std::optional<QByteArray> decrypt(const QByteArray& key, QByteArrayView token);

// As above, but also refuses a token older than `ttl_sec` at `now` or one stamped more
// than 60 s in the future of `now` (the clock skew the format allows).
std::optional<QByteArray> decrypt(const QByteArray& key, QByteArrayView token, qint64 ttl_sec,
                                  qint64 now);

// `count` bytes from the operating system's secure random source; throws UserError
// when the source fails.
QByteArray random_bytes(int count);

}  // namespace orvel::fernet
