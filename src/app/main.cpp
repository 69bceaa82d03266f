#include "session/constants.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    // Before Qt loads its multimedia back-end.
    tarvex::prepare_process_environment();
    tarvex::probe_optional_libraries();
    tarvex::configure_program_environment();
    tarvex::install_logging();

    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(tarvex::APP_NAME + QLatin1Char(' ') + tarvex::VERSION);
    window.resize(800, 500);
    window.show();
    return app.exec();
}
