/*
 * Redirects QSettings, HOME and the default API address into a temporary folder or to loopback
 * while the object lives. The destructor puts HOME and the address back before the folder member
 * is destroyed.
 */
#include "support/temp_settings.h"

#include "build_config.h"
#include "session/constants.h"
#include "session/settings.h"
#include "support/fake_web_api.h"

#include <QDir>

namespace tarvex::test {

TempSettings::TempSettings()
{
    // setPath does not affect QSettings objects that already exist, so this object must be made
    // before the code under test opens its store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir_.path() + "/system");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.path() + "/system");
    clear();
    had_home_ = qEnvironmentVariableIsSet("HOME");
    saved_home_ = qgetenv("HOME");
    QDir(dir_.path()).mkpath(QStringLiteral("home"));
    qputenv("HOME", QDir(dir_.path()).filePath(QStringLiteral("home")).toLocal8Bit());
    saved_api_url_ = DEFAULT_PUBLIC_API_URL;
    // An address that was already changed from the built-in one is kept.
    if (DEFAULT_PUBLIC_API_URL == QStringLiteral(TARVEX_PUBLIC_API_URL)) {
        DEFAULT_PUBLIC_API_URL = QStringLiteral("http://127.0.0.1:%1").arg(FakeWebApi::unused_port());
    }
}

TempSettings::~TempSettings()
{
    clear();
    DEFAULT_PUBLIC_API_URL = saved_api_url_;
    // An unset HOME is unset again rather than left as an empty string.
    if (had_home_) {
        qputenv("HOME", saved_home_);
    } else {
        qunsetenv("HOME");
    }
}

std::unique_ptr<QSettings> TempSettings::settings() const
{
    return open_settings();
}

void TempSettings::clear()
{
    auto s = open_settings();
    s->clear();
    s->sync();
}

}  // namespace tarvex::test
