/*
 * Hands out a checker that keeps the required publisher name and, on Windows, passes it with the
 * native file path to win32::verifySignedBy; an empty name or any other platform means refusal.
 */
#include "platform/installer_check.h"

#include <QDir>

#ifdef Q_OS_WIN
#include "platform/win32_installer_check.h"
#endif

namespace vesko::platform {

namespace {

class SystemCheck final : public InstallerCheck
{
public:
    explicit SystemCheck(QString publisher) : m_publisher(std::move(publisher)) {}

    bool verify(const QString &path) const override
    {
        if (m_publisher.isEmpty())
            return false;
#ifdef Q_OS_WIN
        // Named locals keep the wide strings alive while the call uses their raw c_str() pointers.
        const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
        const std::wstring publisher = m_publisher.toStdWString();
        return win32::verifySignedBy(file.c_str(), publisher.c_str());
#else
        Q_UNUSED(path);
        return false;
#endif
    }

private:
    QString m_publisher;
};

} // namespace

std::unique_ptr<InstallerCheck> systemInstallerCheck(const QString &publisher)
{
    return std::make_unique<SystemCheck>(publisher);
}

} // namespace vesko::platform
