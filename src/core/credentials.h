#pragma once

#include <QFuture>
#include <QString>

#include <optional>

namespace vesko {

// The platform's store of secrets (Credential Manager, libsecret, KWallet). A store that is not
// there or refuses reports it, and the caller keeps the secret its own way.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    // Whether the secret was stored.
    virtual QFuture<bool> write(const QString &key, const QString &secret) = 0;
    // The secret, or nothing when it is absent or the store is unavailable.
    virtual QFuture<std::optional<QString>> read(const QString &key) = 0;
    virtual QFuture<void> remove(const QString &key) = 0;
};

} // namespace vesko
