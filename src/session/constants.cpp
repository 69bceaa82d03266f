/*
 * Holds the program's start-up state: server defaults taken from the environment, the channel and
 * server lists, the optional library flags and the log output. configure_program_environment()
 * rewrites the server globals without a lock, so it has to run before other threads read them.
 * SERVER_PROFILES() copies those globals on each call, so a list fetched earlier keeps the old
 * host and port.
 */
#include "session/constants.h"

#include "build_config.h"
#include "session/identity.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>
#include <cstdlib>

namespace tarvex {

int DEFAULT_SERVER_PORT = FALLBACK_SERVER_PORT;
QString DEFAULT_PUBLIC_SERVER = QStringLiteral(TARVEX_PUBLIC_SERVER_HOST);
QString DEFAULT_PUBLIC_API_URL = QStringLiteral(TARVEX_PUBLIC_API_URL);
QString PUBLIC_WEB_URL = QStringLiteral(TARVEX_PUBLIC_WEB_URL);
double UI_SCALE = 0.75;

QVariantMap SystemChannel::to_record() const
{
    return {{QStringLiteral("channel_id"), channel_id},
            {QStringLiteral("channel_number"), channel_number},
            {QStringLiteral("name"), name},
            {QStringLiteral("type"), type}};
}

std::vector<ServerProfile> SERVER_PROFILES()
{
    return {
        {QStringLiteral("usa"), QStringLiteral("USA Server"), DEFAULT_PUBLIC_SERVER, DEFAULT_SERVER_PORT},
        {QStringLiteral("local"), QStringLiteral("Local Server"), QStringLiteral("127.0.0.1"), DEFAULT_SERVER_PORT},
    };
}

const std::vector<SystemChannel>& SYSTEM_CHANNELS()
{
    static const std::vector<SystemChannel> channels = {
        {WORLDWIDE_CHANNEL_ID, WORLDWIDE_CHANNEL_NUMBER, QStringLiteral("Worldwide Channel"), QStringLiteral("public")},
        {AUDIO_TEST_CHANNEL_ID, AUDIO_TEST_CHANNEL_NUMBER, QStringLiteral("Audio Test"), QStringLiteral("system_echo")},
    };
    return channels;
}

OptionalLibraries& optional_libraries()
{
    static OptionalLibraries libs;
    return libs;
}

void probe_optional_libraries()
{
    // Every optional library is linked at build time; only the platform registry is
    // missing on this system. The credential store reports its own absence when no
    // Secret Service answers.
    auto& libs = optional_libraries();
    // Assigns every flag outright, so a probe overwrites whatever a test had set before it.
    libs.credential_store = true;
    libs.serial_port = true;
    libs.serial_port_info = true;
    libs.opus = true;
#ifdef Q_OS_WIN
    libs.windows_registry = true;
#else
    libs.windows_registry = false;
#endif
}

// Yields a port from 1 to 65535, or default_port for anything else: " 6000 " gives 6000, while
// "0", "70000", "80a" and a blank value give the default.
int _client_env_port(const QString& name, int default_port, const QProcessEnvironment& env)
{
    if (!env.contains(name)) {
        return default_port;
    }
    const QString text = env.value(name).trimmed();
    if (text.isEmpty()) {
        return default_port;
    }
    // Only ASCII digits pass, since toLongLong() would also accept a sign such as "+80".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return default_port;
        }
    }
    bool ok = false;
    // A digit string too long for 64 bits clears ok and so ends in the default too.
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < 1 || value > 65535) {
        return default_port;
    }
    return static_cast<int>(value);
}

QString resolve_public_server(const QProcessEnvironment& env)
{
    const QString value = env.value(QStringLiteral("TARVEX_SERVER_HOSTNAME")).trimmed();
    return value.isEmpty() ? QStringLiteral(TARVEX_PUBLIC_SERVER_HOST) : value;
}

QString resolve_public_api_url(const QProcessEnvironment& env)
{
    QString value = env.value(QStringLiteral("TARVEX_API_URL")).trimmed();
    if (value.isEmpty()) {
        value = QStringLiteral(TARVEX_PUBLIC_API_URL);
    }
    // Strips every trailing slash, so "host/api//" becomes "host/api"; the built-in default goes
    // through the same loop.
    while (value.endsWith(QLatin1Char('/'))) {
        value.chop(1);
    }
    return value;
}

QString extended_logging_rules(const QString& current)
{
    QString base = current.trimmed();
    // Trailing separators go first so that the join adds exactly one: "a=true;;" becomes "a=true;"
    // followed by the quiet rules. A value of nothing but semicolons counts as empty.
    while (base.endsWith(QLatin1Char(';'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        return MULTIMEDIA_QUIET_RULES;
    }
    // Qt lets the last matching rule win, so the quiet rules go at the end to override earlier
    // settings for the same categories, while the user's other rules stay in force.
    return base + QLatin1Char(';') + MULTIMEDIA_QUIET_RULES;
}

void prepare_process_environment()
{
    const QString rules = extended_logging_rules(qEnvironmentVariable("QT_LOGGING_RULES"));
    qputenv("QT_LOGGING_RULES", rules.toUtf8());
    qunsetenv("QT_FFMPEG_DEBUG");
}

void configure_program_environment(const QProcessEnvironment& env)
{
    // Each value is worked out afresh from env and the built-in defaults, not from the current
    // globals, so a variable missing on a second call returns its setting to the default.
    DEFAULT_SERVER_PORT = _client_env_port(QStringLiteral("TARVEX_SERVER_PORT"), FALLBACK_SERVER_PORT, env);
    DEFAULT_PUBLIC_SERVER = resolve_public_server(env);
    DEFAULT_PUBLIC_API_URL = resolve_public_api_url(env);
}

QString format_log_line(QtMsgType type, const QDateTime& when, const QString& message)
{
    const char* level = "INFO";
    switch (type) {
    case QtDebugMsg: level = "DEBUG"; break;
    case QtInfoMsg: level = "INFO"; break;
    case QtWarningMsg: level = "WARNING"; break;
    case QtCriticalMsg: level = "ERROR"; break;
    case QtFatalMsg: level = "CRITICAL"; break;
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" - ")
        + QLatin1String(level) + QStringLiteral(" - ") + message;
}

namespace {
void log_handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug messages are dropped before any formatting, which keeps them cheap.
    if (type == QtDebugMsg) {
        return;
    }
    static QMutex mutex;
    // The line is built before the lock is taken, so threads wait for each other only while
    // writing. Lines from two threads may therefore appear slightly out of time order.
    const QByteArray line = format_log_line(type, QDateTime::currentDateTime(), message).toLocal8Bit();
    {
        QMutexLocker lock(&mutex);
        // The message is passed as an argument, never as the format, so a percent sign in it
        // prints as it stands.
        std::fprintf(stderr, "%s\n", line.constData());
        std::fflush(stderr);
    }
    // The abort comes after the flush, so the fatal line is already written out when the process
    // ends.
    if (type == QtFatalMsg) {
        std::abort();
    }
}
}  // namespace

void install_logging()
{
    qInstallMessageHandler(log_handler);
}

}  // namespace tarvex
