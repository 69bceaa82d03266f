// Which received packets are copies of ones the recording in progress already holds.
#include "voice/recording_rx_sequences.h"

#include <QtTest>

using namespace tarvex;

// Feeds scripted packet numbers and arrival times to RxRecordingSequences and checks which ones it
// accepts as new. A row in copies_data is a small script; copies plays it against one fresh object
// and a simulated clock, adding one character per packet. Pauses and resets add no character, so
// the expected text is as long as the number of packets.
class RecordingRxSequencesTest : public QObject {
    Q_OBJECT

private slots:
    void copies_data()
    {
        // Steps: a number; "s:TEXT" a number as text; "-" a packet without one; "pause S"
        // (seconds); "reset" (a new recording). Expected: per packet, + new or = copy.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("each sent three times") << QStringList{"1", "1", "1", "2", "2", "2", "3", "3", "3"}
                                                << "+==+==+==";
        QTest::newRow("copies after later packets") << QStringList{"1", "2", "1", "3", "2", "4", "3"} << "++=+=+=";
        QTest::newRow("late and reordered, each once") << QStringList{"1", "3", "2", "5", "4", "2", "5"} << "+++++==";
        // With 60 as the newest, 10 is 50 behind and still recognised as a copy, while 9 is 51
        // behind.
        QTest::newRow("a copy 50 behind the newest") << []() {
            QStringList s;
            for (int i = 1; i <= 60; ++i)
                s << QString::number(i);
            return s << "10" << "9";
        }() << QString(60, '+') + "=+";  // 9, further back than that, begins a new stream
        // 1 is 59 behind 60, so it starts a new stream, and 2 is then judged against that stream:
        // new once, then a copy.
        QTest::newRow("numbering from 1 again after a long over") << []() {
            QStringList s;
            for (int i = 1; i <= 60; ++i)
                s << QString::number(i);
            return s << "1" << "2" << "2";
        }() << QString(60, '+') + "++=";
        QTest::newRow("numbering from 1 again after a pause")
            << QStringList{"1", "2", "3", "pause 0.4", "1", "2", "2"} << "+++++=";
        // The gap between packets is 0.32 s here and 0.42 s in the row above, so the limit for a
        // fresh start lies between them.
        QTest::newRow("a copy after a short pause") << QStringList{"1", "2", "pause 0.3", "2"} << "++=";
        QTest::newRow("far ahead is a new stream") << QStringList{"1", "2000", "2000", "1"} << "++=+";
        // 60 is 40 behind 100 and was skipped by the jump, so it is new once; 1 is 99 behind and
        // starts over.
        QTest::newRow("jump ahead past the window") << QStringList{"1", "100", "100", "60", "60", "1"} << "++=+=+";
        // 0 counts as the successor of 4294967295, which is then one behind and a copy.
        QTest::newRow("wrap at 2^32") << QStringList{"4294967295", "0", "4294967295", "0"} << "++==";
        // 5.7 is cut to 5, not rounded to 6, and the spaces around the text 6 are ignored.
        QTest::newRow("text and fractions number as the jitter buffer does")
            << QStringList{"s:5", "5", "5.7", "s: 6 ", "6"} << "+==+=";
        QTest::newRow("without numbers all are new") << QStringList{"-", "-", "s:x", "s:x"} << "++++";
        QTest::newRow("a new recording forgets") << QStringList{"1", "2", "reset", "2", "1"} << "++++";
    }

    void copies()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        RxRecordingSequences sequences;
        double now = 10.0;
        QString got;
        for (const QString& step : steps) {
            if (step.startsWith("pause ")) {
                now += step.mid(6).toDouble();
                continue;
            }
            if (step == "reset") {
                sequences.reset();
                continue;
            }
            // Packets arrive 20 ms apart, on top of any pause before them.
            now += 0.02;
            // For "-" this stays an invalid QVariant, standing for a packet without a number.
            QVariant value;
            if (step.startsWith("s:"))
                value = step.mid(2);
            else if (step != "-")
                value = step.contains('.') ? QVariant(step.toDouble()) : QVariant(step.toLongLong());
            got += sequences.take(value, now) ? '+' : '=';
        }
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(RecordingRxSequencesTest)
#include "tst_recording_rx_sequences.moc"
