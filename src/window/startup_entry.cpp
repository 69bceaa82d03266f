/*
 * Sets or removes one value under the user's registry key whose commands Windows runs at sign-in.
 * The platform is picked at compile time: callers get one object behind the interface, and outside
 * Windows its calls are accepted and do nothing, so they need no platform checks of their own.
 */
#include "window/startup_entry.h"

#include "session/constants.h"

#include <QSettings>

namespace tarvex {

namespace {

#ifdef Q_OS_WIN
class WindowsRunEntry final : public StartupEntry {
public:
    bool available() const override { return true; }
    void set(const QString& command) override
    {
        QSettings run(run_key(), QSettings::NativeFormat);
        run.setValue(APP_NAME, command);
        run.sync();
    }
    void remove() override
    {
        QSettings run(run_key(), QSettings::NativeFormat);
        run.remove(APP_NAME);
        run.sync();
    }

private:
    // NativeFormat makes QSettings read this path as a registry key, not as a file name.
    static QString run_key()
    {
        return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    }
};
#endif

class NoStartupEntry final : public StartupEntry {
public:
    bool available() const override { return false; }
    void set(const QString&) override {}
    void remove() override {}
};

}  // namespace

std::unique_ptr<StartupEntry> platform_startup_entry()
{
#ifdef Q_OS_WIN
    return std::make_unique<WindowsRunEntry>();
#else
    return std::make_unique<NoStartupEntry>();
#endif
}

}  // namespace tarvex
