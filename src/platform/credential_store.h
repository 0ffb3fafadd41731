#pragma once

#include <QString>

#include "core/credentials.h"

namespace vesko::platform {

// The system's store of secrets through QtKeychain: Credential Manager on Windows, libsecret or
// KWallet on Linux. Without a running keyring every call reports "not stored", and the caller
// keeps the secret its own way. Entries live under `service`.
class KeychainStore : public CredentialStore
{
public:
    explicit KeychainStore(QString service);

    QFuture<bool> write(const QString &key, const QString &secret) override;
    QFuture<std::optional<QString>> read(const QString &key) override;
    QFuture<void> remove(const QString &key) override;

private:
    QString m_service;
};

} // namespace vesko::platform
