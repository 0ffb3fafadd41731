#pragma once

#include <QString>

#include <memory>

#include "core/vesko_api.h"

namespace vesko::platform {

// Decides whether a downloaded installer may be started: the operating system must vouch for
// its code signature and the signer must be the program's publisher.
class InstallerCheck
{
public:
    virtual ~InstallerCheck() = default;
    virtual bool verify(const QString &path) const = 0;
};

// The system's check, requiring `publisher`. Windows: WinVerifyTrust and the signer's name.
// Elsewhere there is no check an installer of this program could pass, so every file is refused;
// an empty publisher refuses everything too.
std::unique_ptr<InstallerCheck> systemInstallerCheck(const QString &publisher = vendor::publisher());

} // namespace vesko::platform
