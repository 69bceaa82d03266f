#pragma once
// Points the program's settings store at a private temporary folder for one test. The
// home folder (where the photo cache lives) moves into it too, and a web API address
// still at the built-in public default goes to a closed loopback port, so that nothing
// a window fetches on its own leaves the machine or writes outside the folder.

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace tarvex::test {

class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    // A fresh handle on the program's store (organisation APP_NAME, application "DesktopClient").
    std::unique_ptr<QSettings> settings() const;
    QString path() const { return dir_.path(); }
    // Forgets every stored value.
    void clear();

private:
    QTemporaryDir dir_;
    QByteArray saved_home_;
    bool had_home_ = false;
    QString saved_api_url_;
};

}  // namespace tarvex::test
