/*
 * Checks how environment values become client settings: server port, host and API address, plus
 * the Qt logging rules, the log line format and some constants. The resolver tests pass their own
 * QProcessEnvironment, so the outcome does not depend on the machine, while
 * process_environment_is_prepared() changes the real variables of the test process. Qt Test runs a
 * slot once per row of the slot with the same name and a _data suffix. configure_sets_globals()
 * writes globals that outlive it, so its last call uses an empty environment to bring the port
 * back to 5555.
 */
#include "session/constants.h"

#include <QDateTime>
#include <QtTest>

using namespace tarvex;

class ProgramEnvironmentTest : public QObject {
    Q_OBJECT

private slots:
    void server_port_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        // The set column keeps an unset variable apart from one set to empty text, as in the
        // "empty" row; both must give 5555.
        QTest::newRow("unset") << false << QString() << 5555;
        QTest::newRow("blanks around") << true << " 7000 " << 7000;
        QTest::newRow("zero") << true << "0" << 5555;
        QTest::newRow("lowest") << true << "1" << 1;
        QTest::newRow("highest") << true << "65535" << 65535;
        QTest::newRow("too high") << true << "65536" << 5555;
        QTest::newRow("letters") << true << "abc" << 5555;
        // Only plain digits count, so 7e3 is refused although it equals 7000, and so is a leading
        // plus sign.
        QTest::newRow("exponent") << true << "7e3" << 5555;
        QTest::newRow("plus sign") << true << "+7000" << 5555;
        QTest::newRow("minus sign") << true << "-7000" << 5555;
        QTest::newRow("fraction") << true << "7000.5" << 5555;
        QTest::newRow("empty") << true << "" << 5555;
        // Too large even for a 64-bit integer, so a failed conversion must also end in the default
        // and not in a wrapped number.
        QTest::newRow("huge") << true << "99999999999999999999" << 5555;
    }

    void server_port()
    {
        QFETCH(bool, set);
        QFETCH(QString, value);
        QFETCH(int, expected);
        QProcessEnvironment env;
        if (set) {
            env.insert("TARVEX_SERVER_PORT", value);
        }
        QCOMPARE(_client_env_port("TARVEX_SERVER_PORT", 5555, env), expected);
    }

    void api_base_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two trailing slashes") << "https://api.local//" << "https://api.local";
        QTest::newRow("blanks around") << "  http://127.0.0.1:8080/ " << "http://127.0.0.1:8080";
        QTest::newRow("no slash") << "http://x" << "http://x";
        QTest::newRow("blanks only") << "   " << QString();  // falls back to the built-in base
    }

    void api_base()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QProcessEnvironment env;
        env.insert("TARVEX_API_URL", value);
        const QString result = resolve_public_api_url(env);
        // An empty expected value stands for the fallback. The result is compared with that of an
        // empty environment, which avoids repeating the built-in address, and it must already be
        // free of a trailing slash.
        if (expected.isEmpty()) {
            QCOMPARE(result, resolve_public_api_url(QProcessEnvironment()));
            QVERIFY(!result.isEmpty());
            QVERIFY(!result.endsWith('/'));
        } else {
            QCOMPARE(result, expected);
        }
    }

    void server_host()
    {
        QProcessEnvironment env;
        env.insert("TARVEX_SERVER_HOSTNAME", "  voice.local \t");
        QCOMPARE(resolve_public_server(env), QString("voice.local"));
        // Inserting the same key again replaces the first value. A host of blanks counts as not
        // given.
        env.insert("TARVEX_SERVER_HOSTNAME", "  ");
        QCOMPARE(resolve_public_server(env), resolve_public_server(QProcessEnvironment()));
        QVERIFY(!resolve_public_server(env).isEmpty());
    }

    void configure_sets_globals()
    {
        QProcessEnvironment env;
        env.insert("TARVEX_SERVER_PORT", "6000");
        env.insert("TARVEX_SERVER_HOSTNAME", "h.local");
        env.insert("TARVEX_API_URL", "http://a.local/");
        configure_program_environment(env);
        QCOMPARE(DEFAULT_SERVER_PORT, 6000);
        QCOMPARE(DEFAULT_PUBLIC_SERVER, QString("h.local"));
        QCOMPARE(DEFAULT_PUBLIC_API_URL, QString("http://a.local"));
        // The second call shows that a missing variable resets the port and does not leave the
        // earlier 6000 in place.
        configure_program_environment(QProcessEnvironment());
        QCOMPARE(DEFAULT_SERVER_PORT, 5555);
    }

    void logging_rules_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("unset") << QString() << QString();
        QTest::newRow("blank") << "   " << QString();
        // Trailing semicolons shrink to one, so the appended quiet rules start as a rule of their
        // own: "a;b;;" becomes "a;b;" plus the rules.
        QTest::newRow("trailing semicolons") << "a;b;;" << "a;b;";
        QTest::newRow("one rule") << " qt.x=true " << "qt.x=true;";
        QTest::newRow("only semicolons") << ";;" << QString();
    }

    void logging_rules()
    {
        QFETCH(QString, current);
        QFETCH(QString, prefix);
        QCOMPARE(extended_logging_rules(current), prefix + MULTIMEDIA_QUIET_RULES);
    }

    void process_environment_is_prepared()
    {
        qputenv("QT_LOGGING_RULES", "x.y=true;");
        qputenv("QT_FFMPEG_DEBUG", "1");
        prepare_process_environment();
        QCOMPARE(qEnvironmentVariable("QT_LOGGING_RULES"), "x.y=true;" + MULTIMEDIA_QUIET_RULES);
        // The variable must be gone, not merely empty, which is why its presence is tested and not
        // its value.
        QVERIFY(!qEnvironmentVariableIsSet("QT_FFMPEG_DEBUG"));
    }

    void log_line_format()
    {
        // The 89 milliseconds must come out as three digits, ",089", with a comma before them.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        QCOMPARE(format_log_line(QtInfoMsg, when, "hello"), QString("2026-03-04 05:06:07,089 - INFO - hello"));
        QCOMPARE(format_log_line(QtWarningMsg, when, "w"), QString("2026-03-04 05:06:07,089 - WARNING - w"));
        QCOMPARE(format_log_line(QtCriticalMsg, when, "e"), QString("2026-03-04 05:06:07,089 - ERROR - e"));
    }

    void constants_hold_their_values()
    {
        QCOMPARE(OPUS_PCM_FRAME_BYTES, 1920);
        QCOMPARE(SYSTEM_CHANNELS().size(), size_t(2));
        QCOMPARE(SYSTEM_CHANNELS()[0].channel_id, QString("chn_worldwide"));
        QCOMPARE(SYSTEM_CHANNELS()[1].type, QString("system_echo"));
        QCOMPARE(DEFAULT_CHANNEL_ID, WORLDWIDE_CHANNEL_ID);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(ProgramEnvironmentTest)
#include "tst_program_environment.moc"
