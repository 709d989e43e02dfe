// The derivation runs one SHA-1 compression per hash: the HMAC pads are hashed once, and every
// round hashes a 20-byte digest, a single padded block, from their saved states. That needs
// OpenSSL's block-level SHA-1 functions, which its 1.1.1 interface level still declares.
#define OPENSSL_API_COMPAT 10101

#include "platform/CipherKey.h"


#include <sqlite3.h>

#include <openssl/sha.h>

#include <cstring>
#include <future>
#include <vector>

namespace kv::db {

namespace {

constexpr int DigestSize = SHA_DIGEST_LENGTH;

// The states of SHA-1 after the inner and the outer pad of one HMAC key.
class HmacSha1 {
public:
    explicit HmacSha1(const QByteArray &key)
    {
        unsigned char k[SHA_CBLOCK] = {};
        const auto *bytes = reinterpret_cast<const unsigned char *>(key.constData());
        if (key.size() > SHA_CBLOCK) SHA1(bytes, size_t(key.size()), k);
        else std::memcpy(k, bytes, size_t(key.size()));
        unsigned char pad[SHA_CBLOCK];
        for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = k[i] ^ 0x36;
        SHA1_Init(&m_inner);
        SHA1_Update(&m_inner, pad, SHA_CBLOCK);
        for (int i = 0; i < SHA_CBLOCK; ++i) pad[i] = k[i] ^ 0x5c;
        SHA1_Init(&m_outer);
        SHA1_Update(&m_outer, pad, SHA_CBLOCK);
    }

    // The HMAC of the message a followed by b.
    void mac(const QByteArray &a, const unsigned char *b, size_t bSize, unsigned char out[DigestSize]) const
    {
        SHA_CTX c = m_inner;
        SHA1_Update(&c, a.constData(), size_t(a.size()));
        SHA1_Update(&c, b, bSize);
        SHA1_Final(out, &c);
        c = m_outer;
        SHA1_Update(&c, out, DigestSize);
        SHA1_Final(out, &c);
    }

    // The HMAC of a digest held at the start of block, which is padded as digestBlock() pads
    // it; the HMAC replaces the digest.
    void macOfDigest(unsigned char block[SHA_CBLOCK]) const
    {
        SHA_CTX c = m_inner;
        SHA1_Transform(&c, block);
        store(c, block);
        c = m_outer;
        SHA1_Transform(&c, block);
        store(c, block);
    }

    // A block for macOfDigest: room for the digest, then SHA-1's padding of a message of one
    // pad block and one digest.
    static void padDigestBlock(unsigned char block[SHA_CBLOCK])
    {
        std::memset(block + DigestSize, 0, SHA_CBLOCK - DigestSize);
        block[DigestSize] = 0x80;
        constexpr unsigned bits = (SHA_CBLOCK + DigestSize) * 8;
        block[SHA_CBLOCK - 2] = (bits >> 8) & 0xff;
        block[SHA_CBLOCK - 1] = bits & 0xff;
    }

private:
    static void store(const SHA_CTX &c, unsigned char *out)
    {
        for (const SHA_LONG h : {c.h0, c.h1, c.h2, c.h3, c.h4}) {
            *out++ = (h >> 24) & 0xff;
            *out++ = (h >> 16) & 0xff;
            *out++ = (h >> 8) & 0xff;
            *out++ = h & 0xff;
        }
    }

    SHA_CTX m_inner;
    SHA_CTX m_outer;
};

// Block number index (from 1) of the derivation.
void deriveBlock(const HmacSha1 &hmac, const QByteArray &salt, int rounds, quint32 index, unsigned char *out)
{
    const unsigned char number[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                     static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    unsigned char block[SHA_CBLOCK];
    hmac.mac(salt, number, sizeof number, block);
    std::memcpy(out, block, DigestSize);
    HmacSha1::padDigestBlock(block);
    for (int r = 1; r < rounds; ++r) {
        hmac.macOfDigest(block);
        for (int i = 0; i < DigestSize; ++i) out[i] ^= block[i];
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

QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int length)
{
    const HmacSha1 hmac(password);
    const int blocks = (length + DigestSize - 1) / DigestSize;
    QByteArray key(blocks * DigestSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(key.data());
    std::vector<std::future<void>> others;
    for (int b = 1; b < blocks; ++b)
        others.push_back(std::async(std::launch::async | std::launch::deferred, deriveBlock, std::cref(hmac),
                                    std::cref(salt), rounds, quint32(b + 1), out + b * DigestSize));
    deriveBlock(hmac, salt, rounds, 1, out);
    for (auto &f : others) f.get();
    key.truncate(length);
    return key;
}

std::optional<QByteArray> rawFileKey(sqlite3 *db, const QByteArray &passphrase)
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
    return "x'" + pbkdf2HmacSha1(passphrase, salt, rounds, EngineKeySize).toHex() + "'";
}

}  // namespace kv::db
