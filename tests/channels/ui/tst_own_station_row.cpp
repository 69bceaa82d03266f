// The own station's row in Online Users through a transmission: what it is painted as
// and where it stands, after every press, answer and end, on a window logged in to the
// loopback server.

#include "channels/station_list_model.h"
#include "channels/ui/station_row_delegate.h"
#include "support/test_main.h"
#include "support/ui/server_lines.h"
#include "support/ui/voice_window.h"

#include <QPainter>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {

// The Online Users members; the own station (K1ABC) is neither first nor last.
const QStringList MEMBERS{"W1XYZ", "N0AAA", "K1ABC", "W2BBB"};

// The server's station list of the current channel.
void list_members(TarvexWindow& w)
{
    QVariantList stations;
    for (const QString& member : MEMBERS) {
        stations << member;
    }
    QVERIFY(test::server_sends(w, "station_list",
                               QVariantMap{{"channel_id", VoiceWindow::CHANNEL}, {"stations", stations}}));
}

bool near(const QColor& a, const QColor& b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// What a row is painted as, read from its tint: "tx" red, "rx" green, "queued" amber,
// "" none.
QString painted_state(TarvexWindow& w, int row)
{
    QImage image(QSize(340, 38), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    w.dashboard_ui.dashboard_ripple_delegate->paint(&painter, option, w.dashboard_ui.station_list_model->index(row));
    painter.end();
    // A clear spot of the row, right of the texts: each state's tint over the white row.
    const QColor spot = image.pixelColor(200, 2);
    const QList<std::pair<QString, QColor>> tints{{"tx", QColor(245, 194, 194)},
                                                  {"rx", QColor(193, 239, 210)},
                                                  {"queued", QColor(249, 232, 179)},
                                                  {"", QColor(255, 255, 255)}};
    for (const auto& [state, colour] : tints) {
        if (near(spot, colour)) {
            return state;
        }
    }
    return "unknown " + spot.name();
}

// One step: "press", "release", "grant" (ptt_ack "transmitting"), "queued" (ptt_queued
// behind W1XYZ), "overridden", "denied", "tot" (the network time-out), "server_tot"
// (tx_timeout), "lost" (the connection), "rejoin" (logged in again and the station list
// sent again), "talker" / "talker_end" (W1XYZ's remote PTT),
// "own_echo" (a remote PTT naming the own station), "queue_own" / "queue_clear" (the
// server's queue state listing the own station, then empty).
void step(VoiceWindow& v, const QString& name)
{
    TarvexWindow& w = *v.window;
    const auto remote = [&w](const QString& station, bool active) {
        QVERIFY(test::server_sends(
            w, "ptt_state",
            QVariantMap{{"station", station}, {"active", active}, {"channel_id", VoiceWindow::CHANNEL}}));
    };
    if (name == "press") {
        w._ptt_pressed();
    } else if (name == "release") {
        w._ptt_released();
    } else if (name == "grant") {
        QVERIFY(test::server_sends(w, "ptt_ack", {{"state", "transmitting"}}));
    } else if (name == "queued") {
        QVERIFY(test::server_sends(w, "ptt_queued", QVariantMap{{"station", "W1XYZ"}, {"position", 1}}));
    } else if (name == "overridden") {
        QVERIFY(test::server_sends(w, "ptt_overridden", QVariantMap{{"position", 1}}));
    } else if (name == "denied") {
        QVERIFY(test::server_sends(w, "ptt_denied", QVariantMap{{"reason", "Channel busy"}}));
    } else if (name == "tot") {
        w._network_tot_expired();
    } else if (name == "server_tot") {
        QVERIFY(test::server_sends(w, "tx_timeout", {}));
    } else if (name == "lost") {
        v.lose_connection();
    } else if (name == "rejoin") {
        v.go_online();
        list_members(w);
    } else if (name == "talker") {
        remote("W1XYZ", true);
    } else if (name == "talker_end") {
        remote("W1XYZ", false);
    } else if (name == "own_echo") {
        remote(w._current_station_name().toLower(), true);
    } else if (name == "queue_own" || name == "queue_clear") {
        QVariantList waiting;
        if (name == "queue_own") {
            waiting << QVariantMap{{"station", "K1ABC"}, {"position", 1}};
        }
        QVERIFY(test::server_sends(w, "ptt_queue_state",
                                   QVariantMap{{"channel_id", VoiceWindow::CHANNEL}, {"waiting", waiting}}));
    } else {
        QFAIL(qPrintable("unknown step " + name));
    }
}

int rank_of(const QString& state)
{
    return state == "tx" || state == "rx" ? 0 : state == "queued" ? 1 : 2;
}

}  // namespace

class OwnStationRowTest : public QObject {
    Q_OBJECT

private slots:
    void own_row_through_a_transmission_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("states");  // the own row's after each step; "-": not listed

        QTest::newRow("free channel: press, grant, release")
            << QStringList{"press", "grant", "release"} << QStringList{"", "tx", ""};
        QTest::newRow("queued by the server, then granted")
            << QStringList{"press", "queued", "grant", "release"} << QStringList{"", "queued", "tx", ""};
        QTest::newRow("behind a talker until the floor is free")
            << QStringList{"talker", "press", "queued", "talker_end", "grant", "release"}
            << QStringList{"", "queued", "queued", "queued", "tx", ""};
        QTest::newRow("released while waiting") << QStringList{"press", "queued", "release"}
                                                << QStringList{"", "queued", ""};
        QTest::newRow("overridden, granted again")
            << QStringList{"press", "grant", "overridden", "grant", "release"}
            << QStringList{"", "tx", "queued", "tx", ""};
        QTest::newRow("denied") << QStringList{"press", "queued", "denied"} << QStringList{"", "queued", ""};
        QTest::newRow("network time-out, then a refused press")
            << QStringList{"press", "grant", "tot", "press"} << QStringList{"", "tx", "", ""};
        QTest::newRow("server time-out") << QStringList{"press", "grant", "server_tot"}
                                         << QStringList{"", "tx", ""};
        QTest::newRow("connection lost while transmitting")
            << QStringList{"press", "grant", "lost", "rejoin"} << QStringList{"", "tx", "-", ""};
        QTest::newRow("the server's echo of the own transmission")
            << QStringList{"press", "grant", "own_echo", "release", "own_echo"} << QStringList{"", "tx", "tx", "", ""};
        QTest::newRow("listed in the server's queue")
            << QStringList{"queue_own", "queue_clear"} << QStringList{"queued", ""};
    }

    // After every step the own row is painted as expected, and the rows stand talkers
    // first, then queued stations, then the rest. A press waiting behind a talker paints
    // the own row queued at once; the row moves among the queued with the server's answer.
    void own_row_through_a_transmission()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, states);
        QCOMPARE(steps.size(), states.size());
        VoiceWindow v;
        v.go_online();
        TarvexWindow& w = *v.window;
        QCOMPARE(w._current_station_name(), QString("K1ABC"));
        list_members(w);
        const StationListModel* model = w.dashboard_ui.station_list_model;
        QCOMPARE(model->rowCount(), MEMBERS.size());
        QCOMPARE(painted_state(w, static_cast<int>(model->texts().indexOf("K1ABC"))), QString());

        for (int i = 0; i < steps.size(); ++i) {
            step(v, steps.at(i));
            const QString after = QString("after %1 (step %2)").arg(steps.at(i)).arg(i + 1);
            const QStringList rows = model->texts();
            QStringList painted;
            for (int row = 0; row < rows.size(); ++row) {
                painted << painted_state(w, row);
            }
            const qsizetype own = rows.indexOf("K1ABC");
            if (states.at(i) == "-") {
                QVERIFY2(own < 0, qPrintable(after + ": the own row is still listed"));
                continue;
            }
            QVERIFY2(own >= 0, qPrintable(after + ": the own row is not listed"));
            QVERIFY2(painted.at(own) == states.at(i),
                     qPrintable(QString("%1: the own row is painted \"%2\", not \"%3\"")
                                    .arg(after, painted.at(own), states.at(i))));
            // N0AAA and W2BBB never talk or wait: the own station's state shows on its row only.
            for (const QString& bystander : {QString("N0AAA"), QString("W2BBB")}) {
                QVERIFY2(painted.at(rows.indexOf(bystander)).isEmpty(),
                         qPrintable(QString("%1: %2 painted %3").arg(after, rows.join(','), painted.join(','))));
            }
            if (steps.at(i) == "press") {
                continue;
            }
            for (int row = 1; row < rows.size(); ++row) {
                QVERIFY2(rank_of(painted.at(row - 1)) <= rank_of(painted.at(row)),
                         qPrintable(QString("%1: rows %2 painted %3").arg(after, rows.join(','), painted.join(','))));
            }
        }
    }
};

TARVEX_TEST_MAIN(OwnStationRowTest)
#include "tst_own_station_row.moc"
