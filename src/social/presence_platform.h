#pragma once
// Whether another program is using a microphone right now. Only Windows tells (its
// privacy consent store records when each program last started and stopped using the
// microphone); everywhere else the probe says it cannot know and answers false.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace tarvex {

// One key of the consent store, as the scan reads it.
class ConsentKey {
public:
    virtual ~ConsentKey() = default;
    // A value of the key (a number, a text or bytes); invalid when it is missing.
    virtual QVariant value(const QString& name) const = 0;
    // The name of the subkey at this index; none once enumeration fails.
    virtual std::optional<QString> subkey_name(int index) const = 0;
    // Opens a subkey; null when it cannot be opened.
    virtual std::unique_ptr<ConsentKey> open_subkey(const QString& name) const = 0;
};

// Under HKEY_CURRENT_USER.
inline const QString MICROPHONE_CONSENT_KEY_PATH = QStringLiteral(
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone");
// The program's executable as shipped; its own uses never count.
inline const QString SHIPPED_EXECUTABLE_NAME = QStringLiteral("tarvex.exe");

// Depth first from `key` (its path text `path`): true at the first key whose
// LastUsedTimeStart is after its LastUsedTimeStop and whose case-folded path contains
// none of `own_names` (case-folded, non-empty). Missing, empty or non-numeric values
// count as 0; a subkey that cannot be opened is skipped.
bool consent_key_in_use(const ConsentKey& key, const QString& path, const QStringList& own_names);

// The case-folded file names that count as this program's own: the running
// executable, the program's main file and the shipped executable.
QStringList own_program_names();

class MicrophoneUseProbe {
public:
    virtual ~MicrophoneUseProbe() = default;
    // Whether this platform can tell at all; the poll runs only then.
    virtual bool available() const = 0;
    // Whether another program uses a microphone now; false on every failure.
    virtual bool in_use() = 0;
};

// The consent-store probe on Windows; elsewhere one that is not available.
std::unique_ptr<MicrophoneUseProbe> make_platform_microphone_probe();

// The platform probe's answer now.
bool windows_external_microphone_in_use();

}  // namespace tarvex
