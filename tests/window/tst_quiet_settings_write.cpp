// The settings store's write in a turn of its own: a change reaches the file in a later
// quiet turn, not while the owner is busy, and still when the store closes first; what a
// turn has spent is seen by work the loop runs; an unchanged value asks for no write.
#include "session/settings.h"
#include "support/temp_settings.h"
#include "window/event_loop_turn.h"
#include "window/quiet_settings_write.h"

#include <QFile>
#include <QTimer>
#include <QtTest>
#include <ctime>

using namespace tarvex;

namespace {
qint64 thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void burn_cpu_ms(int ms)
{
    const qint64 until = thread_cpu_ns() + qint64(ms) * 1'000'000;
    while (thread_cpu_ns() < until) {
    }
}

// Counts the writes the store asks for (it posts one at the first change after a write).
class WriteRequests : public QObject {
public:
    explicit WriteRequests(QSettings* settings) { settings->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::UpdateRequest;
        return false;
    }
};
}  // namespace

class QuietSettingsWriteTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempSettings> temp;
    QString file_name;

    // Read without a handle of the store: a new handle writes what the others changed.
    QString file_text() const
    {
        QFile file(file_name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        file_name = temp->settings()->fileName();
    }
    void cleanup() { temp.reset(); }

    void turn_cost_is_seen_by_what_the_loop_runs()
    {
        bool quiet_at_start = false;
        bool quiet_after_work = true;
        qint64 spent_ns = 0;
        loop_turn_cpu_ns();  // starts the count
        QTimer::singleShot(20, this, [&]() {
            quiet_at_start = loop_turn_is_quiet();
            burn_cpu_ms(3);
            quiet_after_work = loop_turn_is_quiet();
            spent_ns = loop_turn_cpu_ns();
        });
        bool next_turn_quiet = false;
        QTimer::singleShot(60, this, [&]() { next_turn_quiet = loop_turn_is_quiet(); });
        QTest::qWait(150);
        QVERIFY(quiet_at_start);
        QVERIFY(!quiet_after_work);
        QVERIFY2(spent_ns >= 3'000'000, qPrintable(QString::number(spent_ns)));
        QVERIFY(next_turn_quiet);
    }

    void write_waits_for_a_quiet_turn_and_the_owner_data()
    {
        QTest::addColumn<int>("busy_ms");  // how long the owner says it is busy
        QTest::addColumn<bool>("close_first");
        QTest::newRow("idle owner") << 0 << false;
        QTest::newRow("busy owner") << 300 << false;
        QTest::newRow("closed while the owner is busy") << 300 << true;
    }

    void write_waits_for_a_quiet_turn_and_the_owner()
    {
        QFETCH(int, busy_ms);
        QFETCH(bool, close_first);
        auto settings = temp->settings();
        QElapsedTimer since;
        since.start();
        new QuietSettingsWrite(settings.get(), [&]() { return since.elapsed() < busy_ms; });
        const QString written = QStringLiteral("last_joined_channel_id=chn_club");
        // Changed in a turn that does much besides: the store's own write would come in the
        // next turn's posted events, before a call posted after it.
        bool in_next_turn = true;
        QTimer::singleShot(0, this, [&]() {
            settings->setValue(QStringLiteral("presence/last_joined_channel_id"), QStringLiteral("chn_club"));
            burn_cpu_ms(3);
            QTimer::singleShot(0, this, [&]() { in_next_turn = file_text().contains(written); });
        });
        QTRY_VERIFY(!in_next_turn);
        if (busy_ms > 0) {
            QTest::qWait(100);
            QVERIFY(!file_text().contains(written));
        }
        if (close_first) {
            settings.reset();
            QVERIFY2(file_text().contains(written), qPrintable(file_text()));
            return;
        }
        QTRY_VERIFY2(file_text().contains(written), qPrintable(file_text()));
        QVERIFY(since.elapsed() >= busy_ms);
    }

    void unchanged_value_asks_for_no_write_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("stored_again");
        QTest::addColumn<bool>("written");
        QTest::newRow("same text") << QVariant("chn_club") << QVariant("chn_club") << false;
        QTest::newRow("same number") << QVariant(70) << QVariant(70) << false;
        QTest::newRow("same bytes") << QVariant(QByteArray("\x01\x02", 2)) << QVariant(QByteArray("\x01\x02", 2))
                                    << false;
        QTest::newRow("other text") << QVariant("chn_club") << QVariant("chn_other") << true;
        QTest::newRow("other number") << QVariant(70) << QVariant(71) << true;
        // As read back after a restart, a number is text: written again once.
        QTest::newRow("number stored as text") << QVariant("70") << QVariant(70) << true;
        QTest::newRow("nothing stored") << QVariant() << QVariant("chn_club") << true;
    }

    void unchanged_value_asks_for_no_write()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, stored_again);
        QFETCH(bool, written);
        const QString key = QStringLiteral("channel_id");
        auto settings = temp->settings();
        if (stored.isValid()) {
            settings->setValue(key, stored);
        }
        settings->sync();
        QCoreApplication::processEvents();  // the write the first value asked for
        WriteRequests requests(settings.get());
        store_setting(*settings, key, stored_again);
        QCoreApplication::processEvents();
        QCOMPARE(requests.count, written ? 1 : 0);
        QCOMPARE(settings->value(key), stored_again);
        settings->sync();
        QCOMPARE(temp->settings()->value(key).toString(), stored_again.toString());
    }
};

QTEST_GUILESS_MAIN(QuietSettingsWriteTest)
#include "tst_quiet_settings_write.moc"
