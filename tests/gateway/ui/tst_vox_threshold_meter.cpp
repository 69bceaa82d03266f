/*
 * Checks the threshold meter on its own, through its public members, its change signal, a painted
 * image and mouse events. Levels lie on a scale from -60 to 0 dB, with the activation marker held
 * at least 3 dB above the release marker. Both set_thresholds() and a drag keep those limits and
 * emit thresholds_changed with the corrected pair. The geometry tests fix the width first, since
 * track_rect() derives from it the scale that ties positions to levels.
 */
#include "gateway/ui/vox_threshold_meter.h"
#include "session/ui_scale.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tarvex;

class VoxThresholdMeterTest : public QObject {
    Q_OBJECT

private slots:
    void defaults()
    {
        VoxThresholdMeter meter;
        QCOMPARE(meter.current_db, -60.0);
        QCOMPARE(meter.activation_db, -55.0);
        QCOMPARE(meter.release_db, -58.0);
        QCOMPARE(meter.state, QString("idle"));
        QCOMPARE(meter.minimumHeight(), scaled_px(112));
        // Moves arrive even with no button down, which is why drag() also checks that such a move
        // changes nothing.
        QVERIFY(meter.hasMouseTracking());
        QCOMPARE(meter.cursor().shape(), Qt::PointingHandCursor);
    }

    // The rows follow one rule: activation is clamped to -57 through 0, and release to between -60
    // and 3 dB under it. So -59 / -60 becomes -57 / -60, as a lower activation would leave no room
    // for the gap. For -10 / -5 the release is pulled down to -13.
    void set_thresholds_data()
    {
        QTest::addColumn<double>("activation");
        QTest::addColumn<double>("release");
        QTest::addColumn<double>("stored_activation");
        QTest::addColumn<double>("stored_release");
        QTest::newRow("both too low") << -59.0 << -60.0 << -57.0 << -60.0;
        QTest::newRow("release above activation") << -10.0 << -5.0 << -10.0 << -13.0;
        QTest::newRow("both too high") << 5.0 << 1.0 << 0.0 << -3.0;
        QTest::newRow("release below the scale") << -20.0 << -80.0 << -20.0 << -60.0;
        QTest::newRow("inside the gap") << -30.0 << -28.5 << -30.0 << -33.0;
        QTest::newRow("already valid") << -40.0 << -50.0 << -40.0 << -50.0;
    }

    void set_thresholds()
    {
        QFETCH(double, activation);
        QFETCH(double, release);
        QFETCH(double, stored_activation);
        QFETCH(double, stored_release);
        VoxThresholdMeter meter;
        QSignalSpy spy(&meter, &VoxThresholdMeter::thresholds_changed);
        meter.set_thresholds(activation, release);
        QCOMPARE(meter.activation_db, stored_activation);
        QCOMPARE(meter.release_db, stored_release);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toDouble(), stored_activation);
        QCOMPARE(spy.at(0).at(1).toDouble(), stored_release);
        // Emitted again with nothing changed.
        meter.set_thresholds(stored_activation, stored_release);
        QCOMPARE(spy.size(), 2);
    }

    void set_level_clamps_and_keeps_state()
    {
        VoxThresholdMeter meter;
        meter.set_level(12.0);
        QCOMPARE(meter.current_db, 0.0);
        meter.set_level(-80.0);
        QCOMPARE(meter.current_db, -60.0);
        meter.set_level(-20.0, QString("active"));
        QCOMPARE(meter.state, QString("active"));
        meter.set_level(-30.0);
        QCOMPARE(meter.current_db, -30.0);
        QCOMPARE(meter.state, QString("active"));
    }

    void bar_colour_by_state_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("colour");
        QTest::newRow("idle") << "idle" << "#22c55e";
        QTest::newRow("attack") << "attack" << "#dc2626";
        QTest::newRow("active") << "active" << "#dc2626";
        QTest::newRow("release") << "release" << "#dc2626";
        QTest::newRow("blocked") << "blocked" << "#ef4444";
        // A state the meter does not know falls back to the idle colour.
        QTest::newRow("anything else") << "weird" << "#22c55e";
    }

    void bar_colour_by_state()
    {
        QFETCH(QString, state);
        QFETCH(QString, colour);
        QCOMPARE(VoxThresholdMeter::bar_colour(state).name(), colour);
        // Painted: the bar's middle, at a level of -6 dB, in that colour.
        VoxThresholdMeter meter;
        meter.resize(400, scaled_px(120));
        // -6 dB fills 54 of 60 dB, 90% of the track, so its middle lies well inside the bar.
        meter.set_level(-6.0, state);
        const QImage image = meter.grab().toImage();
        const QRectF track = meter.track_rect();
        // On a scaled display the grabbed image has more pixels than the widget has units; at a
        // ratio of 2, x 200 is pixel 400.
        const double ratio = image.devicePixelRatio();
        const QColor seen = image.pixelColor(static_cast<int>((track.left() + track.width() * 0.5) * ratio),
                                             static_cast<int>(track.center().y() * ratio));
        QCOMPARE(seen.name(), colour);
    }

    // Each row gives a press, a move and the resulting pair. The press takes the nearer marker:
    // -31 is 1 dB from activation and 9 from release. Moving activation to -60 stops at -37, 3
    // above the release at -40, since the other marker is not pushed along. At -35 both are 5 dB
    // away and activation wins.
    void drag_data()
    {
        QTest::addColumn<double>("press_db");
        QTest::addColumn<double>("move_db");
        QTest::addColumn<double>("activation");
        QTest::addColumn<double>("release");
        // Starting from -30 / -40.
        QTest::newRow("activation picked and moved") << -31.0 << -20.0 << -20.0 << -40.0;
        QTest::newRow("release picked and moved") << -41.0 << -50.0 << -30.0 << -50.0;
        QTest::newRow("activation stops 3 dB above release") << -29.0 << -60.0 << -37.0 << -40.0;
        QTest::newRow("release stops 3 dB below activation") << -42.0 << 0.0 << -30.0 << -33.0;
        QTest::newRow("activation clamps at 0") << -28.0 << 10.0 << 0.0 << -40.0;
        QTest::newRow("release clamps at -60") << -45.0 << -90.0 << -30.0 << -60.0;
        QTest::newRow("tie picks activation") << -35.0 << -35.0 << -35.0 << -40.0;
    }

    void drag()
    {
        QFETCH(double, press_db);
        QFETCH(double, move_db);
        QFETCH(double, activation);
        QFETCH(double, release);
        VoxThresholdMeter meter;
        // A track 600 px wide: 10 px per dB, so positions are exact.
        meter.resize(600 + scaled_px(36), scaled_px(120));
        meter.set_thresholds(-30.0, -40.0);
        QCOMPARE(meter.track_rect().width(), 600.0);
        QSignalSpy spy(&meter, &VoxThresholdMeter::thresholds_changed);
        const int y = static_cast<int>(meter.track_rect().center().y());
        const auto x_of = [&meter](double db) {
            return static_cast<int>(std::lround(meter.track_rect().left() + (db + 60.0) * 10.0));
        };
        QTest::mousePress(&meter, Qt::LeftButton, {}, QPoint(x_of(press_db), y));
        // Some rows aim past the widget, such as 10 dB at 700 px on a track of 600. QTest expects
        // points inside, so the move is clamped; the release event is built by hand and carries
        // the true position.
        QTest::mouseMove(&meter, QPoint(std::clamp(x_of(move_db), 0, meter.width() - 1), y));
        // Released where the move went: the last step changes nothing, yet reports.
        QMouseEvent release_event(QEvent::MouseButtonRelease,
                                  QPointF(x_of(move_db), y), meter.mapToGlobal(QPointF(x_of(move_db), y)),
                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&meter, &release_event);
        QCOMPARE(meter.activation_db, activation);
        QCOMPARE(meter.release_db, release);
        QVERIFY(spy.size() >= 3);
        QCOMPARE(spy.last().at(0).toDouble(), activation);
        QCOMPARE(spy.last().at(1).toDouble(), release);
        // Without a pick, a move changes nothing.
        const int before = spy.size();
        QTest::mouseMove(&meter, QPoint(x_of(-10.0), y));
        QCOMPARE(spy.size(), before);
    }

    void drag_rounds_to_a_tenth()
    {
        VoxThresholdMeter meter;
        meter.resize(600 + scaled_px(36), scaled_px(120));
        meter.set_thresholds(-30.0, -40.0);
        // 3 px right of -30 dB is -29.7; one more pixel -29.6.
        const double left = meter.track_rect().left();
        // A press alone moves the marker to the pointer. 303.4 px is 30.34 dB, giving -29.66,
        // which is rounded to -29.7.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(left + 303.4, 50), QPointF(), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&meter, &press);
        QCOMPARE(meter.activation_db, -29.7);
    }

    // At scale 1 a width of 120 less two margins of 18 leaves 84 px, under the minimum of 100. The
    // track keeps 100 and runs over the right margin, ending at 118 where the margin begins at
    // 102. At 500 the width is simply 464.
    void narrow_widget_keeps_a_100_px_track()
    {
        VoxThresholdMeter meter;
        meter.resize(scaled_px(120), scaled_px(120));
        const QRectF track = meter.track_rect();
        QCOMPARE(track.width(), double(scaled_px(100)));
        QCOMPARE(track.left(), double(scaled_px(18)));
        QCOMPARE(track.top(), double(scaled_px(45)));
        QCOMPARE(track.height(), double(scaled_px(24)));
        QVERIFY(track.right() > meter.width() - scaled_px(18));
        meter.resize(500, scaled_px(120));
        QCOMPARE(meter.track_rect().width(), double(500 - scaled_px(36)));
    }
};

TARVEX_TEST_MAIN(VoxThresholdMeterTest)
#include "tst_vox_threshold_meter.moc"
