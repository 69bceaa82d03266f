// Writes the five built-in alert tones as WAV files into the folder given on the
// command line (the build runs it for "assets/Alert Tones" beside the program).

#include "voice/notification_tones.h"
#include "voice/recording_errors.h"
#include "voice/wav_file.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", qPrintable(QCoreApplication::applicationName()));
        return 2;
    }
    const QDir folder(args.at(1));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    try {
        for (const tarvex::NotificationTone& tone : tarvex::notification_tones()) {
            tarvex::_write_pcm_wav(folder.filePath(tone.file_name), {tarvex::alert_tone_pcm(tone.key)});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
