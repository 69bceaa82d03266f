// tarvex-devserver: the web API and the voice server on 127.0.0.1, for trying the
// program on one machine. On start it writes to standard output the environment that
// points Tarvex at it, one sign-in per account (a new random password each run), and
// "ready". Log lines go to standard error; they never hold a password or a token.

#include "support/dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

std::optional<quint16> port_option(const QCommandLineParser& parser, const QString& name)
{
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    if (!ok || value > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvex-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local Tarvex web API and voice server (loopback only)."));
    parser.addHelpOption();
    const QString default_accounts = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sample_accounts.json"));
    parser.addOption({QStringLiteral("accounts"), QStringLiteral("Accounts file (JSON)."), QStringLiteral("file"),
                      default_accounts});
    parser.addOption({QStringLiteral("api-port"), QStringLiteral("Web API port; 0 picks a free one."),
                      QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("voice-port"), QStringLiteral("Voice server port; 0 picks a free one."),
                      QStringLiteral("port"), QStringLiteral("0")});
    parser.process(app);

    const std::optional<quint16> api_port = port_option(parser, QStringLiteral("api-port"));
    const std::optional<quint16> voice_port = port_option(parser, QStringLiteral("voice-port"));
    if (!api_port || !voice_port) {
        std::fprintf(stderr, "tarvex-devserver: a port must be a number from 0 to 65535\n");
        return 2;
    }

    QString error;
    std::optional<tarvex::test::DevAccounts> accounts =
        tarvex::test::DevAccounts::from_file(parser.value(QStringLiteral("accounts")), &error);
    if (!accounts) {
        std::fprintf(stderr, "tarvex-devserver: cannot read %s: %s\n",
                     qPrintable(parser.value(QStringLiteral("accounts"))), qPrintable(error));
        return 2;
    }
    const auto sign_ins = accounts->assign_random_passwords();

    tarvex::test::DevServer server(std::move(*accounts));
    // A long run keeps no record of what passed.
    server.traffic()->set_enabled(false);
    if (!server.listen(*api_port, *voice_port, &error)) {
        std::fprintf(stderr, "tarvex-devserver: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("TARVEX_API_URL=%s\n", qPrintable(server.api_url()));
    std::printf("TARVEX_SERVER_HOSTNAME=127.0.0.1\n");
    std::printf("TARVEX_SERVER_PORT=%u\n", static_cast<unsigned>(server.voice_port()));
    for (const auto& [callsign, password] : sign_ins) {
        std::printf("SIGN_IN=%s %s\n", qPrintable(callsign), qPrintable(password));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
