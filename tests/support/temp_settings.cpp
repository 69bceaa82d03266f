#include "support/temp_settings.h"

#include "session/settings.h"

namespace tarvex::test {

TempSettings::TempSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir_.path() + "/system");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.path() + "/system");
    clear();
}

TempSettings::~TempSettings()
{
    clear();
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
