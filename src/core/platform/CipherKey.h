#pragma once
// The key of an encrypted database file, derived by the program exactly as the engine derives
// it from the passphrase and handed to the engine ready-made: the same key, so the same file,
// but without the engine's general-purpose derivation, which takes most of a start's time.

#include <QByteArray>
#include <QString>

#include <functional>
#include <future>
#include <optional>
#include <thread>

struct sqlite3;

namespace kv::db {

// A thread started beforehand for one job: no thread starts while the process loads a library
// (the system's loader holds it back until the library is in), so work that may run then gets
// one made before.
class SpareThread {
public:
    SpareThread();
    // Waits for the job given; a thread given none just ends.
    ~SpareThread();
    SpareThread(const SpareThread &) = delete;
    SpareThread &operator=(const SpareThread &) = delete;

    // Runs the job on the thread (once); the future tells its end, its exception included.
    std::future<void> run(std::function<void()> job);

private:
    std::promise<std::packaged_task<void()>> m_job;
    bool m_given = false;
    std::thread m_thread;
};

// PBKDF2 with HMAC-SHA1 (RFC 8018): length bytes derived from password and salt in rounds
// rounds. Its 20-byte blocks are derived at the same time, on threads of their own: the
// second on the spare thread when one is given. Rounds or a length below 1 are refused
// (std::invalid_argument); a failure of the crypto library is an ExplainedError.
QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int length,
                          SpareThread *spare = nullptr);

// The key that the engine of db (open on an existing file, not yet keyed) derives
// from passphrase for that file, in the engine's notation of a raw key (x'…'). None when the
// engine's derivation is not this one (another major version of it), the passphrase is itself
// a raw key, or the file has no salt to read; the engine then derives the key itself.
// The derivation uses the spare thread when one is given.
std::optional<QByteArray> rawFileKey(sqlite3 *db, const QByteArray &passphrase, SpareThread *spare = nullptr);

// Overwrites the bytes of a secret (a passphrase, a key, its text) and empties it. The array
// must hold its bytes alone (not share them with a copy), or the copy's bytes stay.
void clearSecret(QByteArray &secret);

}  // namespace kv::db
