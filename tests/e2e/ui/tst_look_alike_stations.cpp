// Stations whose names only look like a callsign, sent by the loopback voice server in a
// station list, chat lines, a remote PTT state and the PTT queue: wherever the window
// shows a station, only the real N0DEMO reads "N0DEMO"; the others show marked, their
// hidden characters written out.

#include "channels/item_roles.h"
#include "channels/ui/station_row_delegate.h"
#include "session/identity.h"
#include "session/json_writer.h"
#include "social/ui/chat_widgets.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/harness_window.h"
#include "support/ui/painted_text.h"
#include "support/wire_harness.h"
#include "voice/ui/active_speaker_overlay.h"
#include "window/ui/eliding_widgets.h"
#include "window/ui/tarvex_window.h"

#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QtTest>
#include <algorithm>

using namespace tarvex;

namespace {

const QString REAL = QStringLiteral("N0DEMO");
const QString CHANNEL = QStringLiteral("chn_club");
// A callsign of its own that a cut of "_" would turn into the real one.
const QString UNDERSCORED = QStringLiteral("N0_DEMO");

// Each reads "N0DEMO" on screen when shown as sent.
QStringList look_alikes()
{
    return {
        QStringLiteral("\u202EOMED0N"),          // right-to-left override, the letters reversed
        QStringLiteral("N0DEMO\u200B"),          // zero-width space
        QStringLiteral("N0\u200DDEMO"),          // zero-width joiner
        QStringLiteral("\uFEFFN0DEMO"),          // byte order mark
        QStringLiteral("N0D\u0415MO"),           // Cyrillic capital E
        QStringLiteral("N0DEMO\u00A0"),          // a no-break space, which trimming drops
    };
}

}  // namespace

class LookAlikeStationsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<test::WireHarness> harness;
    test::HarnessWindowServices services;

    // Written ASCII-only with every other character escaped, as a server that escapes its
    // output sends it: Qt's JSON reader drops a raw byte order mark inside a string.
    void send(const QJsonObject& message)
    {
        harness->voice.send_raw(to_json(JsonValue::from_qjson(message)) + '\n');
    }

    // Whether a text on screen passes for the real station.
    static bool reads_as_real(const QString& shown)
    {
        return shown.trimmed().compare(REAL, Qt::CaseInsensitive) == 0;
    }

    // Every shown text that reads as the real station, and every hostile name shown
    // unmarked, as a fault line.
    static QStringList faults_in(const QString& where, const QStringList& shown, int real_expected)
    {
        QStringList faults;
        const int real = static_cast<int>(std::count_if(shown.begin(), shown.end(), reads_as_real));
        if (real != real_expected) {
            faults << QStringLiteral("%1: %2 texts read \"N0DEMO\" (%3 expected): %4")
                          .arg(where)
                          .arg(real)
                          .arg(real_expected)
                          .arg(shown.join(QStringLiteral(" | ")));
        }
        for (const QString& text : shown) {
            for (const QString& name : look_alikes()) {
                if (text.contains(name)) {
                    faults << QStringLiteral("%1: shown as sent: %2").arg(where, text);
                }
            }
        }
        return faults;
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        harness = std::make_unique<test::WireHarness>();
    }
    void cleanup()
    {
        harness.reset();
        temp.reset();
    }

    void look_alikes_never_show_as_the_real_station()
    {
        auto window = test::make_harness_window(services, *harness);
        TarvexWindow& w = *window;
        w.resize(1280, 800);
        w.show();
        w.server.event_timer->start();
        w._toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(w.connection.is_connected, 5000);
        harness->voice.send(QJsonObject{{"type", "channel_joined"}, {"channel", QJsonObject{{"channel_id", CHANNEL}}}});
        QTRY_VERIFY(w.channels.dashboard_joined_channel_ids.contains(CHANNEL));

        QJsonArray stations{REAL};
        for (const QString& name : look_alikes()) {
            stations.append(name);
        }
        stations.append(UNDERSCORED);
        // Only the real station has a profile; the no-break space look-alike folds onto its key.
        send(QJsonObject{
            {"type", "station_list"},
            {"channel_id", CHANNEL},
            {"stations", stations},
            {"profiles", QJsonObject{{REAL, QJsonObject{{"display_name", "Demo Station"}}}}},
        });
        int line = 0;
        for (const QJsonValue& station : stations) {
            send(QJsonObject{{"type", "chat"},
                                            {"station", station.toString()},
                                            {"text", QStringLiteral("line %1").arg(line)},
                                            {"channel_id", CHANNEL},
                                            {"message_id", QStringLiteral("m%1").arg(line)}});
            ++line;
        }
        QJsonArray waiting;
        for (int i = 0; i < stations.size(); ++i) {
            waiting.append(QJsonObject{{"station", stations.at(i)}, {"position", i + 1}});
        }
        send(QJsonObject{{"type", "ptt_queue_state"},
                                        {"channel_id", CHANNEL},
                                        {"message_id", "q1"},
                                        {"active_station", look_alikes().first()},
                                        {"waiting", waiting}});
        send(QJsonObject{{"type", "ptt_state"},
                                        {"station", look_alikes().at(1)},
                                        {"active", true},
                                        {"channel_id", CHANNEL}});

        QListView* list = w.dashboard_ui.dashboard_station_list;
        StationProfileDelegate* delegate = w.dashboard_ui.dashboard_ripple_delegate;
        ActiveSpeakerOverlay* overlay = w.active_speaker_overlay.get();
        // As painted (maybe cut to fit), or whole.
        const auto chat_names = [&w](bool whole = false) {
            QStringList names;
            for (QWidget* widget : std::as_const(w.social.chat_bubbles)) {
                if (auto* bubble = qobject_cast<ChatBubble*>(widget)) {
                    names << (whole ? bubble->name_label()->text() : bubble->name_label()->shown_text());
                }
            }
            return names;
        };
        QTRY_COMPARE(list->model()->rowCount(), static_cast<int>(stations.size()));
        QTRY_COMPARE(chat_names().size(), static_cast<int>(stations.size()));
        QTRY_VERIFY(w.dashboard_ui.transmitter_label->text().endsWith(" is transmitting"));
        QTRY_VERIFY(overlay->isVisible() && overlay->waiting().size() == stations.size());

        QStringList faults;
        QStringList painted;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            painted << delegate->painted_callsign(list->visualRect(index), index);
        }
        faults << faults_in("Online Users", painted, 1);
        faults << faults_in("Online Users, as painted", test::painted_texts(list->viewport()), 1);
        faults << faults_in("chat", chat_names(), 1);
        faults << faults_in("floor card", {w.dashboard_ui.transmitter_label->text()}, 0);
        faults << faults_in("overlay", test::painted_texts(overlay), 1);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // Each look-alike shows marked, apart from the others.
        QCOMPARE(std::count_if(painted.begin(), painted.end(),
                               [](const QString& text) { return text.startsWith(NOT_A_CALLSIGN_MARK); }),
                 static_cast<qsizetype>(look_alikes().size()));
        QStringList marked;
        for (const QString& name : look_alikes()) {
            marked << marked_station_name(name);
        }
        QCOMPARE(chat_names(true), QStringList{REAL} + marked + QStringList{UNDERSCORED});
        QVERIFY(painted.contains(UNDERSCORED));
        QCOMPARE(w.dashboard_ui.transmitter_label->text(),
                 marked_station_name(look_alikes().at(1)) + QStringLiteral(" is transmitting"));
    }
};

TARVEX_TEST_MAIN(LookAlikeStationsTest)
#include "tst_look_alike_stations.moc"
