#pragma once

#include <QHash>
#include <QString>

#include "core/async.h"
#include "core/credentials.h"

namespace testutil {

// The platform's store of secrets, in memory; `available` false behaves like a machine without
// a keyring (nothing is stored).
class MemoryCredentials : public vesko::CredentialStore
{
public:
    QHash<QString, QString> secrets;
    bool available = true;

    QFuture<bool> write(const QString &key, const QString &secret) override
    {
        if (available)
            secrets.insert(key, secret);
        return vesko::async::ready(available);
    }
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        if (!available || !secrets.contains(key))
            return vesko::async::ready(std::optional<QString>());
        return vesko::async::ready(std::optional<QString>(secrets.value(key)));
    }
    QFuture<void> remove(const QString &key) override
    {
        secrets.remove(key);
        return vesko::async::ready();
    }
};

} // namespace testutil
