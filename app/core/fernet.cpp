#include "app/core/fernet.h"

#include "app/config/clock.h"
#include "app/config/user_error.h"

#include <QtNumeric>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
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

// URL-safe Base64 goes through libcrypto's block coder (several times faster than
// QByteArray's on a whole book), translated to and from its standard alphabet.
QByteArray encode_text(const QByteArray& raw) {
    QByteArray text(4 * ((raw.size() + 2) / 3) + 1, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(text.data());
    qsizetype written = 0;
    // Slices of whole 3-byte groups keep padding out of the middle of the text.
    constexpr qsizetype PART = 3 * (qsizetype(1) << 24);
    for (qsizetype done = 0; done < raw.size(); done += PART) {
        const int part = int(qMin(PART, raw.size() - done));
        written += EVP_EncodeBlock(out + written, bytes(raw) + done, part);
    }
    text.truncate(written);
    char* c = text.data();
    for (qsizetype i = 0; i < written; ++i) {
        if (c[i] == '+') c[i] = '-';
        else if (c[i] == '/') c[i] = '_';
    }
    return text;
}

// URL-safe character -> the standard alphabet's; 0 for anything outside the alphabet.
constexpr std::array<char, 256> FROM_URL_SAFE = [] {
    std::array<char, 256> table{};
    for (char c = 'A'; c <= 'Z'; ++c) table[uchar(c)] = c;
    for (char c = 'a'; c <= 'z'; ++c) table[uchar(c)] = c;
    for (char c = '0'; c <= '9'; ++c) table[uchar(c)] = c;
    table[uchar('-')] = '+';
    table[uchar('_')] = '/';
    return table;
}();

std::optional<QByteArray> decode_text(QByteArrayView text) {
    // The format always carries its padding and nothing but the URL-safe alphabet.
    if (text.isEmpty() || text.size() % 4 != 0) return std::nullopt;
    const qsizetype pad = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    QByteArray standard(text.size(), Qt::Uninitialized);
    char* out = standard.data();
    const auto* in = reinterpret_cast<const uchar*>(text.data());
    bool in_alphabet = true;
    for (qsizetype i = 0, end = text.size() - pad; i < end; ++i) {
        out[i] = FROM_URL_SAFE[in[i]];
        in_alphabet &= out[i] != 0;
    }
    if (!in_alphabet) return std::nullopt;
    for (qsizetype i = text.size() - pad; i < text.size(); ++i) out[i] = '=';

    QByteArray raw(text.size() / 4 * 3, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(raw.data());
    qsizetype written = 0;
    constexpr qsizetype PART = 4 * (qsizetype(1) << 24);
    for (qsizetype done = 0; done < standard.size(); done += PART) {
        const int part = int(qMin(PART, standard.size() - done));
        const int n = EVP_DecodeBlock(dst + written, bytes(standard) + done, part);
        if (n < 0) return std::nullopt;
        written += n;
    }
    // The block coder counts padding characters as zero bytes.
    raw.truncate(written - pad);
    return raw;
}

std::optional<QByteArray> open_token(const QByteArray& key, QByteArrayView token,
                                     const qint64* ttl_sec, qint64 now) {
    if (key.size() != KEY_SIZE) return std::nullopt;
    std::optional<QByteArray> decoded = decode_text(token);
    if (!decoded) return std::nullopt;
    const QByteArray raw = std::move(*decoded);
    const qsizetype cipher_size = raw.size() - HEADER_SIZE - MAC_SIZE;
    if (cipher_size < BLOCK || cipher_size % BLOCK != 0 || raw.at(0) != VERSION)
        return std::nullopt;

    const unsigned char* p = bytes(raw);
    if (ttl_sec) {
        quint64 stamp = 0;
        for (int i = 1; i <= 8; ++i) stamp = (stamp << 8) | p[i];
        if (stamp > quint64(LLONG_MAX)) return std::nullopt;
        const qint64 ts = qint64(stamp);
        // The sums are taken with an overflow check: a stamp or a limit near the largest value
        // must not wrap into a token that passes. The stamp is never negative, so a sum that
        // overflows can only overflow upwards and lies beyond any `now`.
        qint64 expires = 0;
        const bool never_expires = qAddOverflow(ts, *ttl_sec, &expires);
        if (!never_expires && expires < now) return std::nullopt;
        qint64 latest = 0;
        const bool any_time = qAddOverflow(now, MAX_CLOCK_SKEW, &latest);
        if (!any_time && latest < ts) return std::nullopt;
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
    return encode_text(raw);
}

QByteArray encrypt(const QByteArray& key, const QByteArray& plain) {
    return encrypt(key, plain, clock::now().toSecsSinceEpoch(), random_bytes(IV_SIZE));
}

std::optional<QByteArray> decrypt(const QByteArray& key, QByteArrayView token) {
    return open_token(key, token, nullptr, 0);
}

std::optional<QByteArray> decrypt(const QByteArray& key, QByteArrayView token, qint64 ttl_sec,
                                  qint64 now) {
    return open_token(key, token, &ttl_sec, now);
}

}  // namespace orvel::fernet
