#pragma once

#include <QString>

#include <memory>

namespace orvel::config {

// Outcome of one operation on a credential store.
enum class CredentialStatus {
    Ok,           // done; for a read, `secret` holds the entry
    NotFound,     // there is no entry (a removal of a missing entry reports this too)
    Unavailable,  // this computer has no credential store the program can use
    Failed,       // the store exists but refused or did not answer; see `error`
};

struct CredentialResult {
    CredentialStatus status = CredentialStatus::Failed;
    QString secret;  // only for a successful read
    QString error;   // the store's own description of a failure; never holds the secret

    bool ok() const { return status == CredentialStatus::Ok; }
};

// One secret entry of the program in a credential store. The settings keep the AI key
// here and nowhere on disk; tests hand `Settings` their own implementation.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual CredentialResult read() = 0;
    virtual CredentialResult write(const QString& secret) = 0;
    virtual CredentialResult remove() = 0;
};

// The operating system's credential store (Windows Credential Manager, macOS Keychain,
// a Secret Service keyring elsewhere) through qtkeychain. Never falls back to a plain file.
//
// Thread rule: call it on a thread with a Qt event loop available (the GUI thread). Each
// operation waits for qtkeychain's asynchronous job in a local event loop that excludes
// user input but still delivers timers and queued calls, so callers must tolerate being
// re-entered from those. An answer that takes longer than `timeout_ms` (a keyring waiting
// for an unlock prompt nobody answers) counts as Failed; the job finishes on its own.
// Trap: the Secret Service backend answers through GLib's main context, which only Qt's
// default GLib event dispatcher runs; with QT_NO_GLIB=1 every call ends in the timeout.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("ORVEL"),
                                     QString key = QStringLiteral("ai_api_key"),
                                     int timeout_ms = 30000);

    CredentialResult read() override;
    CredentialResult write(const QString& secret) override;
    CredentialResult remove() override;

private:
    QString service_;
    QString key_;
    int timeout_ms_;
};

// Keeps the secret in this object only. For tests of code that builds a `Settings`, so
// that they never read or overwrite the author's real key.
class MemoryCredentialStore : public CredentialStore {
public:
    CredentialResult read() override;
    CredentialResult write(const QString& secret) override;
    CredentialResult remove() override;

private:
    bool has_secret_ = false;
    QString secret_;
};

}  // namespace orvel::config
