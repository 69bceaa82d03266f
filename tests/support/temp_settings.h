#pragma once
// Points the program's settings store at a private temporary folder for one test.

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
};

}  // namespace tarvex::test
