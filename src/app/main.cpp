/*
 * Settles the command line first and, when nothing there ends the run, prepares the process and
 * hands over to the desktop client. Environment, library probing and logging all come before
 * QApplication exists.
 */
#include "session/constants.h"
#include "session/ui/startup.h"

#include <QApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QString out;
    QString err;
    // Any status, even 0, ends the run here.
    if (const auto status = tarvex::parse_command_line(arguments, &out, &err)) {
        std::fputs(out.toLocal8Bit().constData(), stdout);
        std::fputs(err.toLocal8Bit().constData(), stderr);
        return *status;
    }

    // Before Qt loads its multimedia back-end.
    tarvex::prepare_process_environment();
    tarvex::probe_optional_libraries();
    tarvex::configure_program_environment();
    tarvex::install_logging();

    std::signal(SIGINT, SIG_IGN);
    QApplication app(argc, argv);
    return tarvex::run_desktop_client(app);
}
