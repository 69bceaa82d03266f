/*
 * Keeps the fixed table of alert tones and works out from the stored settings what an event plays
 * and how loudly. runtime_notification combines the small stored_ readers: it checks the switch
 * first, then settles the path, the volume and the way of playing. Those readers take a
 * NotificationTone from the table, whose key selects the settings entry and whose other fields
 * supply defaults. notification_settings_values goes the other way and turns local switches into
 * the object for the server, using the table to translate between the two sets of keys.
 * alert_tone_pcm is independent of the settings and synthesizes sounds from short note lists.
 */
#include "voice/notification_tones.h"

#include "session/constants.h"
#include "session/social_records.h"
#include "voice/audio_devices.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvex {

// Built on the first call and const from then on, so the pointers that both find functions return
// into it stay valid. key and server_key differ only for the chat tone ("desktop_chat" against
// "chat"), so a mixed-up lookup would fail for that tone alone.
const QList<NotificationTone>& notification_tones()
{
    static const QList<NotificationTone> tones = {
        {QStringLiteral("desktop_chat"), QStringLiteral("chat"), QStringLiteral("Desktop and Chat Notifications"),
         QStringLiteral("New chat messages."), QStringLiteral("\u2709"), QStringLiteral("Default Message"),
         QStringLiteral("default_message"), true, QStringLiteral("Tarvex_Chat.wav")},
        {QStringLiteral("ptt_start"), QStringLiteral("ptt_start"), QStringLiteral("PTT Start"),
         QStringLiteral("When you are allowed to talk."), QStringLiteral("\U0001F399"),
         QStringLiteral("Default PTT Start"), QStringLiteral("default_ptt_start"), true,
         QStringLiteral("Tarvex_PTT_Start.wav")},
        {QStringLiteral("end_received"), QStringLiteral("end_received"), QStringLiteral("End Received"),
         QStringLiteral("When the other party ends transmission."), QStringLiteral("\U0001F50A"),
         QStringLiteral("Default End Received"), QStringLiteral("default_end_received"), false,
         QStringLiteral("Tarvex_End_Received.wav")},
        {QStringLiteral("ptt_queue"), QStringLiteral("ptt_queue"), QStringLiteral("PTT On Queue"),
         QStringLiteral("When you press PTT but must wait."), QStringLiteral("\u23F3"), QStringLiteral("Default Queue"),
         QStringLiteral("default_queue"), true, QStringLiteral("Tarvex_PTT_Queue.wav")},
        {QStringLiteral("error"), QStringLiteral("error"), QStringLiteral("Error"),
         QStringLiteral("Connection or audio error."), QStringLiteral("\u26A0"), QStringLiteral("Default Error"),
         QStringLiteral("default_error"), true, QStringLiteral("Tarvex_Error.wav")},
    };
    return tones;
}

const NotificationTone* find_notification_tone(const QString& key)
{
    for (const NotificationTone& tone : notification_tones()) {
        if (tone.key == key) {
            return &tone;
        }
    }
    return nullptr;
}

const NotificationTone* find_notification_tone_by_server_key(const QString& server_key)
{
    for (const NotificationTone& tone : notification_tones()) {
        if (tone.server_key == server_key) {
            return &tone;
        }
    }
    return nullptr;
}

namespace {
// Turns a stored value into a percentage. Text that is no integer gives the fallback, while a
// readable number out of range is limited instead: 150 becomes 100 and -5 becomes 0.
int percent(const QVariant& value, int fallback)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return std::clamp(ok ? number : fallback, 0, 100);
}
}  // namespace

// toBool also copes with a store that hands back text: "false", "0" and an empty string read as
// off, other text as on.
bool stored_notification_enabled(const QSettings& settings, const NotificationTone& tone)
{
    return settings.value(keys::notify_enabled_key(tone.key), tone.enabled_by_default).toBool();
}

QString stored_notification_tone_value(const QSettings& settings, const NotificationTone& tone)
{
    return settings.value(keys::notify_tone_key(tone.key), tone.tone_value).toString();
}

QString stored_notification_custom_path(const QSettings& settings, const NotificationTone& tone)
{
    return settings.value(keys::notify_custom_path_key(tone.key), QString()).toString();
}

int stored_notification_master_volume(const QSettings& settings)
{
    // The default is passed twice for two cases: value() uses it when the entry is missing,
    // percent() when the entry exists but is not a number.
    return percent(settings.value(keys::NOTIFY_MASTER_VOLUME, DEFAULT_NOTIFICATION_MASTER_VOLUME),
                   DEFAULT_NOTIFICATION_MASTER_VOLUME);
}

int stored_speaker_volume(const QSettings& settings)
{
    return percent(settings.value(keys::VOLUME, DEFAULT_SPEAKER_VOLUME), DEFAULT_SPEAKER_VOLUME);
}

double notification_volume(int master_volume, int speaker_volume)
{
    // Both factors scale the result, so 80 and 50 give 0.8 × 0.5 = 0.4, and a zero in either one
    // silences the tone.
    return std::clamp(master_volume, 0, 100) / 100.0 * (std::clamp(speaker_volume, 0, 100) / 100.0);
}

bool plays_as_sound_effect(const QString& path)
{
    return path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
}

std::optional<RuntimeNotification> runtime_notification(const QSettings& settings, const NotificationTone& tone,
                                                        const QString& alert_tones_folder)
{
    if (!stored_notification_enabled(settings, tone)) {
        return std::nullopt;
    }
    RuntimeNotification result;
    // Only the exact custom value selects the user's path. Any other stored value, including one
    // this table doesn't know, falls back to the built-in file in the given folder.
    result.path = stored_notification_tone_value(settings, tone) == CUSTOM_TONE_VALUE
                      ? stored_notification_custom_path(settings, tone)
                      : QDir(alert_tones_folder).filePath(tone.file_name);
    result.volume = notification_volume(stored_notification_master_volume(settings), stored_speaker_volume(settings));
    // Depends on the path chosen above, so it has to come after it. An empty custom path has no
    // ".wav" ending and therefore gives false.
    result.sound_effect = plays_as_sound_effect(result.path);
    return result;
}

JsonObject notification_settings_values(const QList<QPair<QString, bool>>& local_switches)
{
    JsonObject flags;
    // The server's key list drives the loop, so the result holds exactly those keys; a local
    // switch that matches none of them is ignored.
    for (const QString& server_key : NotificationSettings::server_keys()) {
        const NotificationTone* tone = find_notification_tone_by_server_key(server_key);
        // A server key without a table entry is sent as false, because there is no default to take
        // and no local key to match.
        bool on = tone && tone->enabled_by_default;
        // There is no early exit, so if a key occurs twice in local_switches, the last value wins.
        for (const auto& [key, value] : local_switches) {
            if (tone && key == tone->key) {
                on = value;
            }
        }
        flags.set(server_key, on);
    }
    return JsonObject{{QStringLiteral("notification_settings"), flags}};
}

namespace {
struct Note {
    double frequency_hz;  // 0: a pause
    int duration_ms;
};

// Distinct shapes: chat rises, start is a quick rising pair, end received falls,
// the queue is three even pips and the error is a low falling pair.
QList<Note> tone_notes(const QString& key)
{
    if (key == QLatin1String("desktop_chat")) {
        return {{880.0, 90}, {0, 40}, {1318.5, 120}};
    }
    if (key == QLatin1String("ptt_start")) {
        return {{659.3, 60}, {0, 20}, {987.8, 80}};
    }
    if (key == QLatin1String("end_received")) {
        return {{987.8, 70}, {0, 20}, {659.3, 110}};
    }
    if (key == QLatin1String("ptt_queue")) {
        return {{523.3, 60}, {0, 50}, {523.3, 60}, {0, 50}, {523.3, 60}};
    }
    if (key == QLatin1String("error")) {
        return {{392.0, 140}, {0, 30}, {261.6, 200}};
    }
    return {};
}

// A peak of about 14745, well inside the 16-bit range, so the rounded samples cannot overflow the
// cast to qint16.
constexpr double TONE_AMPLITUDE = 0.45 * 32767.0;
constexpr int FADE_SAMPLES = OPUS_SAMPLE_RATE * 8 / 1000;  // 8 ms raised-cosine fades
}  // namespace

// Renders the notes one after another into a single buffer. For "desktop_chat", 90 + 40 + 120 ms
// make 12000 samples at 48 kHz, which is 24000 bytes.
QByteArray alert_tone_pcm(const QString& key)
{
    QByteArray pcm;
    for (const Note& note : tone_notes(key)) {
        // Multiplying before dividing keeps the integer arithmetic exact: 48000 × 90 / 1000 is
        // 4320 samples.
        const int samples = OPUS_SAMPLE_RATE * note.duration_ms / 1000;
        for (int n = 0; n < samples; ++n) {
            double value = 0.0;
            // A pause skips the synthesis and still appends its zero samples, which keeps the
            // spacing between notes.
            if (note.frequency_hz > 0) {
                // Zero at the first and last sample of every note, so nothing clicks.
                const double edge = std::min({1.0, double(n) / FADE_SAMPLES, double(samples - 1 - n) / FADE_SAMPLES});
                // Turns the linear ramp in edge into a smooth one. With 384 fade samples, n = 192
                // gives edge 0.5 and envelope 0.5; further in, edge is capped at 1 and the note
                // runs at full level until the closing fade.
                const double envelope = 0.5 * (1.0 - std::cos(std::numbers::pi * edge));
                value = TONE_AMPLITUDE * envelope
                        * std::sin(2.0 * std::numbers::pi * note.frequency_hz * n / OPUS_SAMPLE_RATE);
            }
            char bytes[2];
            // Fixes the byte order to little-endian whatever the host uses.
            qToLittleEndian(static_cast<qint16>(std::lround(value)), bytes);
            pcm.append(bytes, 2);
        }
    }
    return pcm;
}

}  // namespace tarvex
