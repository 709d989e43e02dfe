#include "platform/CipherKey.h"

#include "platform/Errors.h"

#include <sqlite3.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kv::db {

namespace {

constexpr int DigestSize = 20;  // SHA-1's digest
constexpr int BlockSize = 64;   // SHA-1's block, the length of the HMAC pads

const QString DerivationFailed = QStringLiteral("Не удалось вычислить ключ базы данных");

[[noreturn]] void failDerivation()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    throw ExplainedError(QString::fromUtf8(text), DerivationFailed);
}

void check(int ok)
{
    if (ok != 1) failDerivation();
}

struct FreeMd {
    void operator()(EVP_MD *md) const { EVP_MD_free(md); }
};
struct FreeMdCtx {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }  // clears the digest's state
};
using Md = std::unique_ptr<EVP_MD, FreeMd>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeMdCtx>;

MdCtx newContext()
{
    MdCtx c(EVP_MD_CTX_new());
    if (!c) failDerivation();
    return c;
}

// Bytes that are cleared when they go out of scope.
template<size_t N>
struct Secret {
    unsigned char bytes[N] = {};
    Secret() = default;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret() { OPENSSL_cleanse(bytes, N); }
};

// HMAC-SHA1 of one key: the digests of the inner and the outer pad, computed once; each HMAC
// starts from copies of them, so a round hashes only its own 20 bytes.
class HmacSha1 {
public:
    explicit HmacSha1(const QByteArray &key) : m_inner(newContext()), m_outer(newContext())
    {
        const Md sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr));
        if (!sha1) failDerivation();
        Secret<BlockSize> k;
        if (key.size() > BlockSize) {
            check(EVP_Digest(key.constData(), size_t(key.size()), k.bytes, nullptr, sha1.get(), nullptr));
        } else if (!key.isEmpty()) {
            std::memcpy(k.bytes, key.constData(), size_t(key.size()));
        }
        Secret<BlockSize> pad;
        for (int i = 0; i < BlockSize; ++i) pad.bytes[i] = k.bytes[i] ^ 0x36;
        check(EVP_DigestInit_ex(m_inner.get(), sha1.get(), nullptr));
        check(EVP_DigestUpdate(m_inner.get(), pad.bytes, BlockSize));
        for (int i = 0; i < BlockSize; ++i) pad.bytes[i] = k.bytes[i] ^ 0x5c;
        check(EVP_DigestInit_ex(m_outer.get(), sha1.get(), nullptr));
        check(EVP_DigestUpdate(m_outer.get(), pad.bytes, BlockSize));
    }

    // The HMAC of the message a followed by b, into out; work is the caller's context (one
    // per thread), which keeps the last state it hashed until it is used again or freed.
    void mac(EVP_MD_CTX *work, const void *a, size_t aSize, const void *b, size_t bSize,
             unsigned char out[DigestSize]) const
    {
        check(EVP_MD_CTX_copy_ex(work, m_inner.get()));
        check(EVP_DigestUpdate(work, a, aSize));
        if (bSize > 0) check(EVP_DigestUpdate(work, b, bSize));
        check(EVP_DigestFinal_ex(work, out, nullptr));
        check(EVP_MD_CTX_copy_ex(work, m_outer.get()));
        check(EVP_DigestUpdate(work, out, DigestSize));
        check(EVP_DigestFinal_ex(work, out, nullptr));
    }

private:
    MdCtx m_inner;
    MdCtx m_outer;
};

// Block number index (from 1) of the derivation, into out.
void deriveBlock(const HmacSha1 &hmac, const QByteArray &salt, int rounds, quint32 index, unsigned char *out)
{
    const MdCtx work = newContext();
    const unsigned char number[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                     static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    Secret<DigestSize> u;
    hmac.mac(work.get(), salt.constData(), size_t(salt.size()), number, sizeof number, u.bytes);
    std::memcpy(out, u.bytes, DigestSize);
    for (int r = 1; r < rounds; ++r) {
        hmac.mac(work.get(), u.bytes, DigestSize, nullptr, 0, u.bytes);
        for (int i = 0; i < DigestSize; ++i) out[i] ^= u.bytes[i];
    }
}

QByteArray pragmaText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    QByteArray text;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        text = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return text;
}

// The rounds of the engine's derivation from a passphrase, 0 when its derivation is not
// PBKDF2-HMAC-SHA1 of a 32-byte key over the file's first 16 bytes (its major version 3).
// The engine is the same for every connection of the process: asked once.
int engineRounds(sqlite3 *db)
{
    static const int rounds = [db] {
        if (!pragmaText(db, "PRAGMA cipher_version;").startsWith("3.")) return 0;
        return pragmaText(db, "PRAGMA cipher_default_kdf_iter;").toInt();
    }();
    return rounds;
}

constexpr int EngineKeySize = 32;
constexpr int EngineSaltSize = 16;

}  // namespace

void clearSecret(QByteArray &secret)
{
    if (!secret.isEmpty()) OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

SpareThread::SpareThread()
    : m_thread([job = m_job.get_future()]() mutable {
          std::packaged_task<void()> task = job.get();
          if (task.valid()) task();
      })
{
}

SpareThread::~SpareThread()
{
    if (!m_given) m_job.set_value({});
    m_thread.join();
}

std::future<void> SpareThread::run(std::function<void()> job)
{
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    m_job.set_value(std::move(task));
    m_given = true;
    return done;
}

QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int length, SpareThread *spare)
{
    if (rounds < 1 || length < 1)
        throw std::invalid_argument(
            "Ключ базы данных не вычисляется: число повторений и длина ключа должны быть не меньше 1.");
    const HmacSha1 hmac(password);
    const qsizetype blocks = (qsizetype(length) + DigestSize - 1) / DigestSize;
    QByteArray key(length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(key.data());
    // Each block but the last is derived in place; the last goes through a buffer, since only
    // the start of it may belong to the key.
    Secret<DigestSize> last;
    auto target = [&](qsizetype b) { return b + 1 < blocks ? out + b * DigestSize : last.bytes; };
    std::vector<std::future<void>> others;
    try {
        for (qsizetype b = 1; b < blocks; ++b) {
            auto block = [&hmac, &salt, rounds, index = quint32(b + 1), to = target(b)] { deriveBlock(hmac, salt, rounds, index, to); };
            others.push_back(b == 1 && spare ? spare->run(block) : std::async(std::launch::async | std::launch::deferred, block));
        }
        deriveBlock(hmac, salt, rounds, 1, target(0));
        for (auto &f : others) f.get();
    } catch (...) {
        // The other blocks end before the key is cleared.
        for (auto &f : others)
            if (f.valid()) f.wait();
        clearSecret(key);
        throw;
    }
    const qsizetype tail = length - (blocks - 1) * DigestSize;
    std::memcpy(out + (blocks - 1) * DigestSize, last.bytes, size_t(tail));
    return key;
}

std::optional<QByteArray> rawFileKey(sqlite3 *db, const QByteArray &passphrase, SpareThread *spare)
{
    if (passphrase.startsWith("x'") || passphrase.startsWith("X'")) return std::nullopt;
    const int rounds = engineRounds(db);
    if (rounds < 1) return std::nullopt;
    // The salt is read through the engine's own handle of the file: a second descriptor of the
    // same file, once closed, would drop the locks the process holds on it.
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return std::nullopt;
    QByteArray salt(EngineSaltSize, Qt::Uninitialized);
    if (file->pMethods->xRead(file, salt.data(), EngineSaltSize, 0) != SQLITE_OK) return std::nullopt;
    QByteArray key = pbkdf2HmacSha1(passphrase, salt, rounds, EngineKeySize, spare);
    QByteArray hex = key.toHex();
    clearSecret(key);
    QByteArray raw;
    raw.reserve(hex.size() + 3);
    raw.append("x'").append(hex).append('\'');
    clearSecret(hex);
    return std::optional<QByteArray>(std::move(raw));
}

}  // namespace kv::db
