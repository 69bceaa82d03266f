#pragma once
// Program-wide constants shared by every subsystem. The environment-derived
// values are fixed once at start by configure_program_environment().

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <vector>

namespace tarvex {

// Identity of the program.
inline const QString APP_NAME = QStringLiteral("Tarvex");
inline const QString APP_TAGLINE = QStringLiteral("Instant Voice. Anywhere.");
inline const QString VERSION = QStringLiteral("0.2.2");
inline const QString SETTINGS_APPLICATION = QStringLiteral("DesktopClient");

// Server and web API, from the environment at start.
extern int DEFAULT_SERVER_PORT;
extern QString DEFAULT_PUBLIC_SERVER;
extern QString DEFAULT_PUBLIC_API_URL;
// Public web site (registration page, channel plans); configuration only.
extern QString PUBLIC_WEB_URL;

inline constexpr int FALLBACK_SERVER_PORT = 5555;

// The server choices of the settings page and the sidebar, in display order. Hosts and
// ports follow the environment fixed at start, so this is built on each call.
struct ServerProfile {
    QString key;
    QString label;
    QString host;
    int port;
};
std::vector<ServerProfile> SERVER_PROFILES();
inline const QString DEFAULT_SERVER_PROFILE = QStringLiteral("usa");

// Wire.
inline constexpr qint64 MAX_MESSAGE_BYTES = 4194304;
inline constexpr double PING_INTERVAL_SECONDS = 2.0;
inline constexpr double PONG_TIMEOUT_SECONDS = 60.0;
inline constexpr double SOCKET_TIMEOUT_SECONDS = 8.0;
inline constexpr int MAX_CHAT_LENGTH = 500;
inline constexpr int CHAT_HISTORY_LIMIT = 200;
inline constexpr int MAX_VOICE_PACKET_BYTES = 4096;
inline constexpr int MAX_JOINED_CHANNELS = 1;
inline constexpr double RECEIVE_CHANNEL_RELEASE_SECONDS = 0.35;
inline constexpr int AUTO_RECONNECT_DELAY_MS = 1000;
inline constexpr std::array<int, 5> AUTO_RECONNECT_DELAYS_MS = {1000, 2000, 5000, 10000, 30000};
inline constexpr int ECHO_TEST_MAX_SECONDS = 10;

// Window size and scale. UI_SCALE is replaced once at start-up from the screen.
extern double UI_SCALE;
inline constexpr double WINDOW_MIN_SCALE = 0.5;
inline constexpr int BASE_WINDOW_MIN_WIDTH = 1600;
inline constexpr int BASE_WINDOW_MIN_HEIGHT = 1000;
inline constexpr int BASE_WINDOW_DEFAULT_WIDTH = 1200;
inline constexpr int BASE_WINDOW_DEFAULT_HEIGHT = 667;

// Audio.
inline constexpr int OPUS_SAMPLE_RATE = 48000;
inline constexpr int OPUS_CHANNELS = 1;
inline constexpr int OPUS_FRAME_MS = 20;
inline constexpr int OPUS_FRAME_SAMPLES = 960;
inline constexpr int OPUS_PCM_FRAME_BYTES = OPUS_FRAME_SAMPLES * OPUS_CHANNELS * 2;
inline constexpr int OPUS_BITRATE = 24000;
inline constexpr int MICROPHONE_INPUT_STRENGTH_DEFAULT = 100;

// Colours.
inline const QString TARVEX_BLUE = QStringLiteral("#2563EB");
inline const QString PTT_TRANSMITTING_RED = QStringLiteral("#DC2626");
inline const QString PTT_CHANNEL_BUSY_ORANGE = QStringLiteral("#F59E0B");
inline const QString PTT_RECEIVING_GREEN = QStringLiteral("#16A34A");
inline const QString PTT_DISABLED_GRAY = QStringLiteral("#9CA3AF");

// Channels.
inline const QString WORLDWIDE_CHANNEL_ID = QStringLiteral("chn_worldwide");
inline const QString AUDIO_TEST_CHANNEL_ID = QStringLiteral("chn_audio_test");
inline constexpr int WORLDWIDE_CHANNEL_NUMBER = 100000;
inline constexpr int AUDIO_TEST_CHANNEL_NUMBER = 100001;
inline const QString DEFAULT_CHANNEL_ID = WORLDWIDE_CHANNEL_ID;

struct SystemChannel {
    QString channel_id;
    int channel_number;
    QString name;
    QString type;
    QVariantMap to_record() const;
};
// In display order: worldwide first, then the audio test channel.
const std::vector<SystemChannel>& SYSTEM_CHANNELS();

// Station names.
inline const QString STATION_PATTERN = QStringLiteral("^[A-Za-z0-9_/-]{3,16}$");

// Optional libraries, probed once at start. Each is present or absent for the run;
// tests flip them to exercise the fallback paths.
struct OptionalLibraries {
    bool credential_store = true;
    bool serial_port = true;
    bool serial_port_info = true;
    bool opus = true;
    bool windows_registry = false;
};
OptionalLibraries& optional_libraries();
void probe_optional_libraries();

// Environment handling.
int _client_env_port(const QString& name, int default_port,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
QString resolve_public_server(const QProcessEnvironment& env);
QString resolve_public_api_url(const QProcessEnvironment& env);
// The extended QT_LOGGING_RULES value for an existing value (possibly empty).
QString extended_logging_rules(const QString& current);
inline const QString MULTIMEDIA_QUIET_RULES = QStringLiteral(
    "qt.multimedia.ffmpeg.debug=false;qt.multimedia.ffmpeg.info=false;"
    "qt.multimedia.ffmpeg.mediadataholder.debug=false;qt.multimedia.ffmpeg.mediadataholder.info=false");

// Adjusts the process environment before Qt loads its multimedia back-end.
void prepare_process_environment();
// Fixes the server and web API defaults from an environment; callable again by tests.
void configure_program_environment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// Installs the log format: "yyyy-MM-dd HH:mm:ss,zzz - LEVEL - message", INFO and up.
void install_logging();
QString format_log_line(QtMsgType type, const QDateTime& when, const QString& message);

}  // namespace tarvex
