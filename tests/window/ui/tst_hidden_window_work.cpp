// A signed-in window that no one can see (minimised, or hidden to the tray) neither
// animates nor paints: the dashboard's ripple icons, the talking station's ripple and the
// channel's moving activity border stand still and nothing of the window repaints, idle
// or during an over; shown again, each goes on.

#include "channels/ui/channel_activity_overlay.h"
#include "channels/ui/dashboard_page.h"
#include "support/test_main.h"
#include "support/ui/voice_window.h"
#include "voice/ui/level_meter.h"
#include "window/ui/window_shell.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>
#include <QtTest>
#include <functional>

using namespace tarvex;

namespace {

// Paint events delivered to the window's widgets.
class HiddenWindowPaints : public QObject {
public:
    explicit HiddenWindowPaints(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~HiddenWindowPaints() override { qApp->removeEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == window_) {
            ++paints;
        }
        return false;
    }

private:
    QWidget* window_;
};

// What moves on screen, read at one moment.
struct HiddenWindowMotion {
    double speaker = 0, mic = 0, talker = 0, border = 0;
    bool operator==(const HiddenWindowMotion& other) const
    {
        return speaker == other.speaker && mic == other.mic && talker == other.talker && border == other.border;
    }
};

HiddenWindowMotion hidden_window_motion(TarvexWindow& w)
{
    const DashboardWidgets& d = w.dashboard_ui;
    return {d.dashboard_speaker_icon->phase(), d.dashboard_mic_icon->phase(), w.ptt._talk_ripple_phase,
            d.dashboard_activity_overlay->phase()};
}

using HiddenWindowStep = std::function<void(TarvexWindow&)>;

}  // namespace

class TestHiddenWindowWork : public QObject {
    Q_OBJECT

private slots:
    void nothing_moves_or_paints_while_no_one_sees_it_data()
    {
        QTest::addColumn<HiddenWindowStep>("hide");
        QTest::addColumn<HiddenWindowStep>("show");
        QTest::addColumn<bool>("over");
        const HiddenWindowStep minimise = [](TarvexWindow& w) { w.showMinimized(); };
        const HiddenWindowStep restore = [](TarvexWindow& w) { w.showNormal(); };
        const HiddenWindowStep to_tray = [](TarvexWindow& w) { w.hide(); };
        // The tray menu's first entry opens the window again.
        const HiddenWindowStep from_tray = [](TarvexWindow& w) {
            w.tray_ui.tray_menu->actions().constFirst()->trigger();
        };
        QTest::newRow("minimised, idle") << minimise << restore << false;
        QTest::newRow("minimised, during an over") << minimise << restore << true;
        QTest::newRow("hidden to the tray, idle") << to_tray << from_tray << false;
        QTest::newRow("hidden to the tray, during an over") << to_tray << from_tray << true;
    }

    void nothing_moves_or_paints_while_no_one_sees_it()
    {
        QFETCH(HiddenWindowStep, hide);
        QFETCH(HiddenWindowStep, show);
        QFETCH(bool, over);
        test::VoiceWindow rig;
        rig.go_online();
        TarvexWindow& w = *rig.window;
        w.shell_ui.pages->setCurrentIndex(PAGE_DASHBOARD);
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (over) {
            // W1XYZ talks: its row ripples and the channel's border moves. The fake clock
            // stands still, so the over does not time out while the test waits.
            w.channels._channel_activity_rx_last_packet = w.clock->monotonic();
            w._set_channel_activity_state(QStringLiteral("RX"), test::VoiceWindow::CHANNEL);
            w._set_talker_ripple_active(true);
        }
        const HiddenWindowMotion first = hidden_window_motion(w);
        QTRY_VERIFY(!(hidden_window_motion(w) == first));
        if (over) {
            QTRY_VERIFY(hidden_window_motion(w).talker != first.talker
                        && hidden_window_motion(w).border != first.border);
        }

        hide(w);
        QTest::qWait(100);  // a tick already due may still land
        HiddenWindowPaints counter(&w);
        const HiddenWindowMotion hidden = hidden_window_motion(w);
        QTest::qWait(400);
        QCOMPARE(hidden_window_motion(w), hidden);
        QCOMPARE(counter.paints, 0);

        show(w);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(hidden_window_motion(w).speaker != hidden.speaker && hidden_window_motion(w).mic != hidden.mic);
        if (over) {
            QTRY_VERIFY(hidden_window_motion(w).talker != hidden.talker
                        && hidden_window_motion(w).border != hidden.border);
        }
        QVERIFY(counter.paints > 0);
    }
};

TARVEX_TEST_MAIN(TestHiddenWindowWork)
#include "tst_hidden_window_work.moc"
