#include "app/core/fernet.h"

#include "app/config/clock.h"
#include "app/config/user_error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace orvel::fernet {

namespace {

constexpr char VERSION = char(0x80);
constexpr int HEADER_SIZE = 1 + 8 + IV_SIZE;  // version, time, IV
constexpr int MAC_SIZE = 32;
constexpr int BLOCK = 16;
constexpr qint64 MAX_CLOCK_SKEW = 60;
// EVP takes int lengths; feeding it in slices keeps files past 2 GiB correct.
constexpr qsizetype SLICE = qsizetype(1) << 26;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

[[noreturn]] void internal_failure() {
    throw UserError(QStringLiteral("Внутренняя ошибка модуля шифрования."));
}

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

bool hmac_sha256(const unsigned char* key, const unsigned char* data, qsizetype size,
                 unsigned char* out) {
    unsigned int len = 0;
    return HMAC(EVP_sha256(), key, BLOCK, data, size_t(size), out, &len) != nullptr &&
           len == MAC_SIZE;
}

// Runs an EVP encryption or decryption of `in` into `out` (which has room for one extra
// block) and returns the number of bytes written, or -1 when the final block is refused.
qsizetype run_cipher(EVP_CIPHER_CTX* ctx, bool encrypting, const unsigned char* in,
                     qsizetype size, unsigned char* out) {
    qsizetype written = 0;
    for (qsizetype done = 0; done < size;) {
        const int part = int(qMin(SLICE, size - done));
        int len = 0;
        const int ok = encrypting ? EVP_EncryptUpdate(ctx, out + written, &len, in + done, part)
                                  : EVP_DecryptUpdate(ctx, out + written, &len, in + done, part);
        if (ok != 1) return -1;
        written += len;
        done += part;
    }
    int len = 0;
    const int ok = encrypting ? EVP_EncryptFinal_ex(ctx, out + written, &len)
                              : EVP_DecryptFinal_ex(ctx, out + written, &len);
    if (ok != 1) return -1;
    return written + len;
}

std::optional<QByteArray> open_token(const QByteArray& key, const QByteArray& token,
                                     const qint64* ttl_sec, qint64 now) {
    if (key.size() != KEY_SIZE) return std::nullopt;
    // The format always carries its padding; anything else was not written by a Fernet
    // implementation.
    if (token.isEmpty() || token.size() % 4 != 0) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        token, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray raw = std::move(decoded.decoded);
    const qsizetype cipher_size = raw.size() - HEADER_SIZE - MAC_SIZE;
    if (cipher_size < BLOCK || cipher_size % BLOCK != 0 || raw.at(0) != VERSION)
        return std::nullopt;

    const unsigned char* p = bytes(raw);
    if (ttl_sec) {
        quint64 stamp = 0;
        for (int i = 1; i <= 8; ++i) stamp = (stamp << 8) | p[i];
        if (stamp > quint64(LLONG_MAX)) return std::nullopt;
        const qint64 ts = qint64(stamp);
        if (ts + *ttl_sec < now || now + MAX_CLOCK_SKEW < ts) return std::nullopt;
    }

    unsigned char mac[MAC_SIZE];
    const qsizetype signed_size = HEADER_SIZE + cipher_size;
    if (!hmac_sha256(bytes(key), p, signed_size, mac)) internal_failure();
    if (CRYPTO_memcmp(mac, p + signed_size, MAC_SIZE) != 0) return std::nullopt;

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) internal_failure();
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key) + BLOCK, p + 9) != 1)
        internal_failure();
    QByteArray plain(cipher_size + BLOCK, Qt::Uninitialized);
    const qsizetype n = run_cipher(ctx.get(), false, p + HEADER_SIZE, cipher_size,
                                   reinterpret_cast<unsigned char*>(plain.data()));
    if (n < 0) return std::nullopt;
    plain.truncate(n);
    return plain;
}

}  // namespace

QByteArray random_bytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw UserError(QStringLiteral(
            "Системный источник случайных чисел недоступен; шифрование невозможно."));
    return out;
}

QByteArray encrypt(const QByteArray& key, const QByteArray& plain, qint64 timestamp,
                   const QByteArray& iv) {
    if (key.size() != KEY_SIZE || iv.size() != IV_SIZE || timestamp < 0) internal_failure();
    const qsizetype cipher_size = (plain.size() / BLOCK + 1) * BLOCK;
    QByteArray raw(HEADER_SIZE + cipher_size + MAC_SIZE, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(raw.data());
    p[0] = 0x80;
    for (int i = 0; i < 8; ++i) p[1 + i] = (quint64(timestamp) >> (8 * (7 - i))) & 0xff;
    std::memcpy(p + 9, iv.constData(), IV_SIZE);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes(key) + BLOCK,
                           bytes(iv)) != 1)
        internal_failure();
    const qsizetype n = run_cipher(ctx.get(), true, bytes(plain), plain.size(), p + HEADER_SIZE);
    if (n != cipher_size) internal_failure();
    if (!hmac_sha256(bytes(key), p, HEADER_SIZE + cipher_size, p + HEADER_SIZE + cipher_size))
        internal_failure();
    return raw.toBase64(QByteArray::Base64UrlEncoding);
}

QByteArray encrypt(const QByteArray& key, const QByteArray& plain) {
    return encrypt(key, plain, clock::now().toSecsSinceEpoch(), random_bytes(IV_SIZE));
}

std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& token) {
    return open_token(key, token, nullptr, 0);
}

std::optional<QByteArray> decrypt(const QByteArray& key, const QByteArray& token,
                                  qint64 ttl_sec, qint64 now) {
    return open_token(key, token, &ttl_sec, now);
}

}  // namespace orvel::fernet
