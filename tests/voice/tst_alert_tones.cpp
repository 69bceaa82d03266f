// The built-in alert tones: their samples, the files the build writes beside the
// program, and the switches as the server receives them.

#include "session/constants.h"
#include "voice/notification_tones.h"

#include <QFile>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

using namespace tarvex;

namespace {
// Reads the bytes as little-endian 16-bit samples whatever the host's byte order. The bound i + 1
// < size drops an odd last byte silently, so a caller that cares must check the length itself.
QList<qint16> samples_of(const QByteArray& pcm)
{
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        out << qFromLittleEndian<qint16>(pcm.constData() + i);
    }
    return out;
}
}  // namespace

class TestAlertTones : public QObject {
    Q_OBJECT

private slots:
    void tones_are_short_clean_and_distinct()
    {
        // Tones with identical PCM collapse into one entry here, so the count at the end also
        // proves that the tones differ.
        QSet<QByteArray> seen;
        for (const NotificationTone& tone : notification_tones()) {
            const QByteArray pcm = alert_tone_pcm(tone.key);
            const QList<qint16> samples = samples_of(pcm);
            QVERIFY2(pcm.size() % 2 == 0 && !samples.isEmpty(), qPrintable(tone.key));
            QVERIFY2(samples.size() < OPUS_SAMPLE_RATE / 2, qPrintable(tone.key));
            int peak = 0;
            for (qint16 s : samples) {
                // Widened to int first, because -32768 has no positive counterpart in 16 bits.
                peak = std::max(peak, std::abs(int(s)));
            }
            // Clearly audible, well short of clipping.
            QVERIFY2(peak > 8000 && peak < 30000, qPrintable(tone.key + " peak " + QString::number(peak)));
            // 24 samples at 48000 Hz are 0.5 ms. A tone that began or ended far from zero would be
            // heard as a click.
            for (int i = 0; i < 24; ++i) {  // the first and last half millisecond
                QVERIFY2(std::abs(samples[i]) < 200, qPrintable(tone.key));
                QVERIFY2(std::abs(samples[samples.size() - 1 - i]) < 200, qPrintable(tone.key));
            }
            seen.insert(pcm);
        }
        QCOMPARE(seen.size(), 5);
        // "chat" is the server's name for a switch, stored here as "desktop_chat"; it is not a
        // tone key, and such a key yields empty PCM.
        QVERIFY(alert_tone_pcm("chat").isEmpty());
    }

    void build_writes_the_tones_beside_the_program()
    {
        const QString build = qEnvironmentVariable("TARVEX_TEST_BINARY_DIR");
        if (build.isEmpty()) {
            QSKIP("run through ctest");
        }
        for (const NotificationTone& tone : notification_tones()) {
            QFile file(build + "/src/assets/Alert Tones/" + tone.file_name);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            const QByteArray bytes = file.readAll();
            // Must come before the reads at fixed offsets below, which would otherwise run past
            // the end of a short file.
            QVERIFY(bytes.size() > 44);
            QCOMPARE(bytes.left(4), QByteArray("RIFF"));
            QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
            QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 20), quint16(1));   // PCM
            QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 22), quint16(1));   // mono
            QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 24), quint32(48000));
            QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 34), quint16(16));
            // The samples start at byte 44 only when a 16-byte fmt chunk is followed directly by
            // the data chunk. Comparing to the end of the file also rules out trailing chunks.
            QCOMPARE(bytes.mid(44), alert_tone_pcm(tone.key));
        }
    }

    void server_gets_the_five_flags_in_order()
    {
        // The three given values are the reverse of their defaults, while the two ptt flags are
        // left out and must come back as true. Comparing the JSON text rather than the values
        // checks the key order too.
        const JsonObject values =
            notification_settings_values({{"end_received", true}, {"desktop_chat", false}, {"error", false}});
        QCOMPARE(values.to_json(), QByteArray("{\"notification_settings\":{\"chat\":false,\"ptt_start\":true,"
                                              "\"ptt_queue\":true,\"end_received\":true,\"error\":false}}"));
        // With no settings stored, end_received is the only flag that is off.
        QCOMPARE(notification_settings_values({}).to_json(),
                 QByteArray("{\"notification_settings\":{\"chat\":true,\"ptt_start\":true,\"ptt_queue\":true,"
                            "\"end_received\":false,\"error\":true}}"));
    }
};

QTEST_GUILESS_MAIN(TestAlertTones)
#include "tst_alert_tones.moc"
