/*
 * Finds out whether some other program has the microphone open by walking the Windows consent
 * store, a tree of registry keys with start and stop times. make_platform_microphone_probe picks
 * the probe for the platform; on Windows its in_use() opens the root key and hands it to
 * consent_key_in_use, which recurses through the ConsentKey interface. That scan knows nothing of
 * the registry itself, so it can run on any tree of keys. Failures to open or read a key count as
 * not in use.
 */
#include "social/presence_platform.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <cstring>
#endif

namespace tarvex {

namespace {

// A consent time: a whole number, an empty value counting as 0; none when the value is
// missing or not a number.
std::optional<qulonglong> consent_time(const QVariant& value)
{
    // None and 0 differ for the caller: none voids both times of a key, while 0 is compared like
    // any other time.
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt: {
        const qlonglong number = value.toLongLong();
        // A negative time is treated as unreadable, since the cast would turn it into a huge
        // unsigned number that lies after any stop time.
        return number < 0 ? std::nullopt : std::optional<qulonglong>(static_cast<qulonglong>(number));
    }
    case QMetaType::QByteArray:
        // Bytes arrive here when a registry value has no number or text form. Empty ones count as
        // 0, others cannot be read as a time.
        if (value.toByteArray().isEmpty()) {
            return 0;
        }
        return std::nullopt;
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok);
    return ok ? std::optional<qulonglong>(number) : std::nullopt;
}

bool names_own_program(const QString& folded_path, const QStringList& own_names)
{
    for (const QString& name : own_names) {
        // An empty name has to be skipped because every path contains the empty string, which
        // would make each program look like this one.
        if (!name.isEmpty() && folded_path.contains(name)) {
            return true;
        }
    }
    return false;
}

#ifndef Q_OS_WIN
class UnavailableProbe final : public MicrophoneUseProbe {
public:
    bool available() const override { return false; }
    bool in_use() override { return false; }
};
#else
// Owns one open registry handle and closes it in the destructor. Copying is disabled because two
// owners would close the same handle twice.
class RegistryKey final : public ConsentKey {
public:
    explicit RegistryKey(HKEY key) : key_(key) {}
    ~RegistryKey() override { RegCloseKey(key_); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    static std::unique_ptr<ConsentKey> open(HKEY parent, const QString& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, reinterpret_cast<LPCWSTR>(path.utf16()), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return nullptr;
        }
        return std::make_unique<RegistryKey>(key);
    }

    QVariant value(const QString& name) const override
    {
        const auto value_name = reinterpret_cast<LPCWSTR>(name.utf16());
        DWORD type = 0;
        DWORD size = 0;
        // The first call asks for the size alone, so the buffer can be made to fit before the
        // second call fills it.
        if (RegQueryValueExW(key_, value_name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return {};
        }
        QByteArray data(static_cast<qsizetype>(size), '\0');
        if (size > 0
            && RegQueryValueExW(key_, value_name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size)
                   != ERROR_SUCCESS) {
            return {};
        }
        data.truncate(static_cast<qsizetype>(size));
        // The size is checked along with the type before copying, so a value of the wrong length
        // falls through to the raw bytes instead of being read past its end.
        if (type == REG_QWORD && data.size() == 8) {
            quint64 number = 0;
            std::memcpy(&number, data.constData(), sizeof number);
            return QVariant::fromValue<qulonglong>(number);
        }
        if (type == REG_DWORD && data.size() == 4) {
            quint32 number = 0;
            std::memcpy(&number, data.constData(), sizeof number);
            return QVariant::fromValue<qulonglong>(number);
        }
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
            // Registry text is usually stored with its closing zero. Left in place, it would make
            // the number conversion in consent_time fail.
            while (text.endsWith(QChar(u'\0'))) {
                text.chop(1);
            }
            return text;
        }
        return data;
    }

    std::optional<QString> subkey_name(int index) const override
    {
        // A registry key name has at most 255 characters, so 256 leaves room for the closing zero.
        // On return, length excludes that zero.
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key_, static_cast<DWORD>(index), name, &length, nullptr, nullptr, nullptr, nullptr)
            != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return QString::fromWCharArray(name, static_cast<int>(length));
    }

    std::unique_ptr<ConsentKey> open_subkey(const QString& name) const override { return open(key_, name); }

private:
    HKEY key_;
};

class ConsentStoreProbe final : public MicrophoneUseProbe {
public:
    bool available() const override { return true; }
    bool in_use() override
    {
        const std::unique_ptr<ConsentKey> root = RegistryKey::open(HKEY_CURRENT_USER, MICROPHONE_CONSENT_KEY_PATH);
        if (!root) {
            return false;
        }
        return consent_key_in_use(*root, MICROPHONE_CONSENT_KEY_PATH, own_program_names());
    }
};
#endif

}  // namespace

bool consent_key_in_use(const ConsentKey& key, const QString& path, const QStringList& own_names)
{
    std::optional<qulonglong> start = consent_time(key.value(QStringLiteral("LastUsedTimeStart")));
    std::optional<qulonglong> stop = consent_time(key.value(QStringLiteral("LastUsedTimeStop")));
    // One unreadable time voids the pair. A start of 500 with a missing stop becomes 0 and 0, not
    // in use; a start of 500 with an empty stop is 500 against 0, in use.
    if (!start || !stop) {
        start = stop = 0;
    }
    // A match with an own name only passes over this key's times; its subkeys are still visited,
    // with the same name in their longer path.
    if (*start > *stop && !names_own_program(path.toCaseFolded(), own_names)) {
        return true;
    }
    for (int index = 0;; ++index) {
        const std::optional<QString> name = key.subkey_name(index);
        if (!name) {
            break;
        }
        const std::unique_ptr<ConsentKey> subkey = key.open_subkey(*name);
        if (subkey && consent_key_in_use(*subkey, path + QLatin1Char('\\') + *name, own_names)) {
            return true;
        }
    }
    return false;
}

QStringList own_program_names()
{
    QStringList names;
    const auto add = [&names](const QString& file) {
        const QString name = QFileInfo(file).fileName().toCaseFolded();
        if (!name.isEmpty() && !names.contains(name)) {
            names << name;
        }
    };
    // The path and the arguments are available only once the application object exists. Without it
    // the shipped name alone is returned.
    if (QCoreApplication::instance()) {
        add(QCoreApplication::applicationFilePath());
        // value(0) gives an empty string for an empty argument list, and add drops it.
        add(QCoreApplication::arguments().value(0));
    }
    add(SHIPPED_EXECUTABLE_NAME);
    return names;
}

std::unique_ptr<MicrophoneUseProbe> make_platform_microphone_probe()
{
#ifdef Q_OS_WIN
    return std::make_unique<ConsentStoreProbe>();
#else
    return std::make_unique<UnavailableProbe>();
#endif
}

bool windows_external_microphone_in_use()
{
    return make_platform_microphone_probe()->in_use();
}

}  // namespace tarvex
