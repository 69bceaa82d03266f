/*
 * Turns stored settings texts into start-up decisions without touching the settings store. Current
 * values win, and legacy ones fill in when those are missing or unknown. rejoin_target relies on
 * legacy_joined_set for a filtered, sorted list, so the same stored texts give the same channel at
 * each start.
 */
#include "window/desktop_settings.h"

#include "session/constants.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace tarvex {

QString restored_server_profile(const QString& stored_profile, const QString& legacy_server)
{
    // Keys are compared exactly with the folded text, so " Local " would match a profile keyed
    // "local".
    const QString stored = stored_profile.trimmed().toCaseFolded();
    for (const ServerProfile& profile : SERVER_PROFILES()) {
        if (profile.key == stored) {
            return stored;
        }
    }
    // Null means the setting is absent and stands for the public server; a stored empty text stays
    // empty and ends at the default profile.
    const QString host = (legacy_server.isNull() ? DEFAULT_PUBLIC_SERVER : legacy_server).trimmed().toCaseFolded();
    if (host == QLatin1String("::1") || host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")) {
        return QStringLiteral("local");
    }
    return DEFAULT_SERVER_PROFILE;
}

namespace {
QStringList legacy_joined_set(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return {};
    }
    // A set, since the list may repeat an id: ["7", 7] gives one entry.
    QSet<QString> ids;
    for (const QJsonValue& entry : doc.array()) {
        // Ids are texts; a number written by an old client still names its channel.
        QString id = entry.isString() ? entry.toString()
                     : entry.isDouble() ? QString::number(entry.toDouble(), 'g', 17)
                                        : QString();
        id = id.trimmed();
        if (!id.isEmpty() && id != AUDIO_TEST_CHANNEL_ID) {
            ids.insert(id);
        }
    }
    QStringList sorted(ids.begin(), ids.end());
    // Code-point order: QString's operator< compares UTF-16 units, which differs for
    // characters beyond the basic plane, so compare the UCS-4 forms.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return sorted;
}
}  // namespace

QString rejoin_target(const QString& joined_text, const QString& legacy_joined_ids_json, const QString& active_text,
                      const QString& last_joined)
{
    QString joined = joined_text.trimmed();
    const QStringList legacy = legacy_joined_set(legacy_joined_ids_json);
    const QString active = active_text.trimmed();
    if (joined.isEmpty() && !legacy.isEmpty()) {
        // For a list of a and b, the active channel b wins; with active c, which is not listed,
        // the first in order, a, is taken.
        joined = legacy.contains(active) ? active : legacy.first();
    }
    if (joined.isEmpty()) {
        const QString last = last_joined.trimmed();
        if (!last.isEmpty() && last != AUDIO_TEST_CHANNEL_ID) {
            joined = last;
        }
    }
    // The joined text is not filtered earlier, so the test channel can arrive here. It then yields
    // nothing, and the older values are not tried.
    return joined == AUDIO_TEST_CHANNEL_ID ? QString() : joined;
}

bool geometry_scale_matches(double stored_scale, double current_scale)
{
    // A tolerance instead of equality: 1.25 and 1.2504 match, 1.25 and 1.5 do not.
    return std::fabs(stored_scale - current_scale) < 0.001;
}

QString startup_command(const QString& program_path)
{
    const QFileInfo info(program_path);
    // Empty when the file does not exist; the absolute path then stands in, with links left
    // unresolved.
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    // Quotes keep a path with spaces together as one program name.
    return QLatin1Char('"') + path + QLatin1Char('"');
}

}  // namespace tarvex
