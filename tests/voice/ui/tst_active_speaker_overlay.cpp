// The active speaker overlay on a real window, offscreen: lingering and fading, the
// queue, the profile cache, the divider, dragging, the settings card, the context menu,
// the link tooltip, its colours and the channel_left feed.

#include "channels/channel_settings.h"
#include "session/ui_scale.h"
#include "support/ui/text_fit.h"
#include "support/test_main.h"
#include "support/ui/voice_window.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"
#include "window/ui/settings_page.h"
#include "window/ui/window_shell.h"

#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSpinBox>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace tarvex;
using test::VoiceWindow;

namespace {
// Tests that check positions install this through set_screen_provider, so the expected numbers
// come from 1600 x 900 and not from the machine's real screens.
const OverlayScreen SCREEN{QStringLiteral("Main"), QRect(0, 0, 1600, 900), true};

// Passed to VoiceWindow to edit its settings. A 20 ms delay lets the linger and fade finish well
// inside the tests' timeouts.
void short_delay(QSettings& s)
{
    s.setValue(keys::OVERLAY_HIDE_DELAY_MS, 20);
}

// Builds the state map a server update would carry. An empty active means nobody is speaking, and
// waiters are named W1WT, W2WT and so on, with positions counted from 1.
QVariantMap queue_state(const QString& channel, const QString& active, int waiters = 0,
                        const QVariantMap& extra = {})
{
    QVariantList waiting;
    for (int i = 0; i < waiters; ++i) {
        waiting << QVariantMap{{"station", QStringLiteral("W%1WT").arg(i + 1)}, {"position", i + 1}};
    }
    QVariantMap state{{"channel_id", channel}, {"active_station", active}, {"waiting", waiting}};
    // insert replaces an existing key, so an entry in extra wins over the defaults above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        state.insert(it.key(), it.value());
    }
    return state;
}

// Delivers the event synchronously, so its effect can be checked on the next line. The global
// position is worked out from where the widget is at the time of the call.
void send_mouse(QWidget* widget, QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons)
{
    // A move is not caused by a button, so it carries NoButton; buttons that are held down go in
    // the separate buttons argument.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(QPoint(0, 0)) + local), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Pixels of the image that are clearly red or clearly green.
std::pair<int, int> red_and_green(const QImage& image)
{
    int red = 0;
    int green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            // Mostly transparent pixels are skipped, since their colour says little about what is
            // seen.
            if (qAlpha(px) < 128) {
                continue;
            }
            // A channel must lead clearly, so greys and whites count as neither. Green needs a
            // lead of just 20 over blue, which admits bluish greens: (60, 170, 140) counts as
            // green although it leads blue by 30.
            if (qRed(px) > qGreen(px) + 40 && qRed(px) > qBlue(px) + 40) {
                ++red;
            } else if (qGreen(px) > qRed(px) + 40 && qGreen(px) > qBlue(px) + 20) {
                ++green;
            }
        }
    }
    return {red, green};
}
}  // namespace

// Each test builds its own VoiceWindow and drives the overlay through state maps, synthetic mouse
// events or the window's handlers. These take effect before the call returns, so plain compares
// follow them; waiting is left to the hide timer and the fade.
class TestActiveSpeakerOverlay : public QObject {
    Q_OBJECT

private slots:
    // Follows one row through its life: an active state shows and animates it, an empty one stops
    // the animation and starts the hide timer, the timer starts the fade, and the end of the fade
    // hides the window and drops the row.
    void an_active_state_then_an_empty_one_lingers_fades_and_forgets_the_row()
    {
        VoiceWindow v(short_delay);
        ActiveSpeakerOverlay& o = *v.window->active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        QVERIFY(o.isVisible());
        QVERIFY(o.animation_timer()->isActive());
        QCOMPARE(o.windowOpacity(), 1.0);

        o.set_state(queue_state("chn_a", ""));
        QVERIFY(o.isVisible());
        // The empty state must not erase the row yet, as the lingering overlay still shows who
        // spoke last.
        QVERIFY(o.active_row().has_value());
        QCOMPARE(text_of(o.active_row()), QString("W1AW"));
        QVERIFY(!o.animation_timer()->isActive());
        QVERIFY(o.hide_timer()->isActive());
        QCOMPARE(o.hide_timer()->interval(), 20);

        QTRY_COMPARE_WITH_TIMEOUT(o.fade()->state(), QAbstractAnimation::Running, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(o.isHidden(), 3000);
        QVERIFY(!o.active_row().has_value());
        // Opacity is back at 1.0 once hidden; otherwise the next speaker would appear in a
        // faded-out window.
        QCOMPARE(o.windowOpacity(), 1.0);

        // A new speaker during the fade brings it back at full opacity.
        o.set_state(queue_state("chn_a", "W2AW"));
        o.set_state(queue_state("chn_a", ""));
        QTRY_COMPARE_WITH_TIMEOUT(o.fade()->state(), QAbstractAnimation::Running, 2000);
        o.set_state(queue_state("chn_a", "W3AW"));
        // Compared without waiting: set_state itself has to stop the fade, or its end would hide
        // the new speaker.
        QCOMPARE(o.fade()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(o.windowOpacity(), 1.0);
        QVERIFY(o.isVisible());
        QCOMPARE(text_of(o.active_row()), QString("W3AW"));
    }

    // An empty active station does not start the hide delay while somebody is queued. The old
    // speaker's row stays above the waiters and the overlay remains fully opaque.
    void waiters_keep_the_old_active_row_and_block_the_fade()
    {
        VoiceWindow v(short_delay);
        ActiveSpeakerOverlay& o = *v.window->active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        o.set_state(queue_state("chn_a", "", 2));
        QCOMPARE(text_of(o.active_row()), QString("W1AW"));
        QCOMPARE(o.waiting().size(), 2);
        QVERIFY(!o.hide_timer()->isActive());
        // A waiters-only state leaves the animation as it was.
        QVERIFY(o.animation_timer()->isActive());
        // Waits more than seven times the 20 ms delay, so a hide timer started by mistake would
        // have fired and begun the fade.
        QTest::qWait(150);
        QVERIFY(o.isVisible());
        QCOMPARE(o.fade()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(o.windowOpacity(), 1.0);
    }

    // Being switched off affects display, not bookkeeping: the state still feeds station_profiles
    // and the rows are held for a later switch-on. Cache keys are trimmed and lower case, so "
    // W1AW " is stored under w1aw with the callsign W1AW.
    void switched_off_states_still_update_the_profile_cache()
    {
        VoiceWindow v([](QSettings& s) {
            short_delay(s);
            s.setValue(keys::ACTIVE_SPEAKER_OVERLAY, false);
        });
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        // Known from the station lists: a queue entry without a name keeps it.
        w.channels.station_profiles.insert("w2wt", QVariantMap{{"callsign", "W2WT"}, {"display_name", "Bob"},
                                                               {"country", "Canada"}, {"country_code", "CA"}});
        // The active profile has a country but no code, so the GB expected below must be derived
        // from "uk". The waiting entries carry no profile: W1WT gets a new cache entry, and W2WT
        // must not blank out the known one.
        QVariantMap state = queue_state("chn_a", " W1AW ", 2,
                                        {{"active_profile", QVariantMap{{"display_name", "Ann"}, {"country", "uk"}}}});
        o.set_state(state);
        QVERIFY(o.isHidden());
        QCOMPARE(w.channels.station_profiles.value("w1aw").value("callsign").toString(), QString("W1AW"));
        QCOMPARE(w.channels.station_profiles.value("w1aw").value("display_name").toString(), QString("Ann"));
        QCOMPARE(w.channels.station_profiles.value("w1aw").value("country_code").toString(), QString("GB"));
        QCOMPARE(w.channels.station_profiles.value("w1wt").value("callsign").toString(), QString("W1WT"));
        QCOMPARE(w.channels.station_profiles.value("w2wt").value("display_name").toString(), QString("Bob"));
        QCOMPARE(w.channels.station_profiles.value("w2wt").value("country_code").toString(), QString("CA"));

        // Switched on from the tray: the held rows show at once.
        w._tray_overlay_toggled(true);
        QVERIFY(o.isVisible());
        // The tray switch and the settings card show the same setting, so the tick has to follow.
        QVERIFY(w.settings_ui.active_speaker_overlay_check->isChecked());
    }

    // Switching off stops the hide timer but keeps the lingering row. Switching on must start the
    // delay afresh, because no further state is due that would ever hide the row.
    void switching_on_a_lingering_row_restarts_its_hide_delay()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        o.set_state(queue_state("chn_a", ""));
        w._tray_overlay_toggled(false);
        QVERIFY(o.isHidden());
        QVERIFY(!o.hide_timer()->isActive());
        w._tray_overlay_toggled(true);
        QVERIFY(o.isVisible());
        QVERIFY(o.hide_timer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(o.isHidden(), 3000);
        QVERIFY(!o.active_row().has_value());
    }

    // The overlay is anchored at its bottom edge: folding three waiters takes three row heights
    // off the top, so y grows by the amount the height shrinks.
    void a_divider_click_keeps_the_bottom_edge_and_is_stored()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW", 3));
        QVERIFY(o.queue_expanded());
        const int bottom = o.y() + o.height();
        const int expanded_height = o.height();
        // Renders the overlay once before its divider rectangle is read and clicked.
        o.grab();
        QVERIFY(!o.divider_rect().isEmpty());
        // The press alone folds the queue; no release is sent.
        send_mouse(&o, QEvent::MouseButtonPress, o.divider_rect().center(), Qt::LeftButton);
        QVERIFY(!o.queue_expanded());
        QCOMPARE(w.settings->value(keys::OVERLAY_QUEUE_EXPANDED).toBool(), false);
        QCOMPARE(o.height(), expanded_height - 3 * OVERLAY_ROW_HEIGHT);
        QCOMPARE(o.y() + o.height(), bottom);
        // The top edge moved with the fold, so the new y must be stored along with the folded
        // state.
        QCOMPARE(w.settings->value(keys::OVERLAY_Y).toInt(), o.y());

        // The next run starts collapsed.
        ActiveSpeakerOverlay again(w);
        QVERIFY(!again.queue_expanded());
    }

    // The window follows the pointer freely during the drag and is pulled back on screen at
    // release. The position saved is the corrected one.
    void a_drag_ending_off_screen_moves_back_and_is_saved()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        const QPoint start = o.pos();
        // The centre is far from the edges, where a press would start a resize instead of a move.
        const QPoint grip(o.width() / 2, o.height() / 2);
        send_mouse(&o, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        // Moves are sent in the overlay's coordinates before it moves; global = start + local.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip), QPointF(start + grip + QPoint(900, 400)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&o, &move);
        QCOMPARE(o.pos(), start + QPoint(900, 400));  // free while dragging
        // At release the left button is the one that changed and none is still held, hence
        // LeftButton followed by NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(grip), QPointF(start + grip + QPoint(900, 400)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&o, &release);
        // The lowest and rightmost spot at which the whole window still fits in 1600 x 900.
        QCOMPARE(o.pos(), QPoint(1600 - o.width(), 900 - o.height()));
        QCOMPARE(w.settings->value(keys::OVERLAY_X).toInt(), o.x());
        QCOMPARE(w.settings->value(keys::OVERLAY_Y).toInt(), o.y());
        QCOMPARE(w.settings->value(keys::OVERLAY_SCREEN_NAME).toString(), QString("Main"));
        QCOMPARE(w.settings->value(keys::OVERLAY_WIDTH).toInt(), o.width());
    }

    void a_left_edge_resize_keeps_the_right_edge()
    {
        VoiceWindow v(short_delay);
        ActiveSpeakerOverlay& o = *v.window->active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        const int right = o.x() + o.width();
        // One pixel inside the left side, which is close enough to take hold of the edge.
        const QPoint edge(1, o.height() / 2);
        send_mouse(&o, QEvent::MouseButtonPress, edge, Qt::LeftButton);
        // Pulling 3000 px to the left asks for more width than the screen has, so the upper limit
        // decides the result.
        QMouseEvent move(QEvent::MouseMove, QPointF(edge), QPointF(o.pos() + edge + QPoint(-3000, 0)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&o, &move);
        // The limit is the screen width less a scaled margin, but never under the scaled 260. With
        // scaling at 1 that is max(260, 1564) = 1564.
        QCOMPARE(o.width(), std::max(scaled_px(260), 1600 - scaled_px(36)));
        QCOMPARE(o.x() + o.width(), right);
    }

    // Whole seconds come from dividing by 1000 and dropping the rest. A result outside the box's
    // range shows 3 instead of the nearest bound: 12000 ms gives 3, not 10.
    void the_delay_box_shows_whole_seconds_and_stores_milliseconds_data()
    {
        QTest::addColumn<int>("stored_ms");
        QTest::addColumn<int>("shown");
        QTest::newRow("500 ms: 0 s is out of range") << 500 << 3;
        QTest::newRow("12000 ms: out of range") << 12000 << 3;
        QTest::newRow("7999 ms: the fraction is dropped") << 7999 << 7;
        QTest::newRow("10000 ms") << 10000 << 10;
    }

    void the_delay_box_shows_whole_seconds_and_stores_milliseconds()
    {
        QFETCH(int, stored_ms);
        QFETCH(int, shown);
        VoiceWindow v([stored_ms](QSettings& s) { s.setValue(keys::OVERLAY_HIDE_DELAY_MS, stored_ms); });
        TarvexWindow& w = *v.window;
        QCOMPARE(w.settings_ui.overlay_hide_delay->value(), shown);
        // Building the card stored nothing.
        QCOMPARE(w.settings->value(keys::OVERLAY_HIDE_DELAY_MS).toInt(), stored_ms);
        // The new value has to differ from the one shown, since a spin box does not signal a
        // change when set to its current value. The 10 s row therefore switches to 4.
        w.settings_ui.overlay_hide_delay->setValue(shown == 10 ? 4 : 10);
        QCOMPARE(w.settings->value(keys::OVERLAY_HIDE_DELAY_MS).toInt(), (shown == 10 ? 4 : 10) * 1000);
    }

    // The two step buttons stand against the delay box, together as tall as it and level with
    // it, not apart from it; a click on the upper one steps the box up.
    void the_step_buttons_stand_against_the_delay_box()
    {
        VoiceWindow v;
        TarvexWindow& w = *v.window;
        w.resize(900, 600);
        w.show();
        w._select_page(PAGE_SETTINGS);
        // Geometry is meaningful once the page is shown and its layouts have run, so this comes
        // before any rectangle is read.
        test::settle_layouts(&w);
        QSpinBox* box = w.settings_ui.overlay_hide_delay;
        QWidget* card = box->parentWidget();
        QToolButton* up = nullptr;
        QToolButton* down = nullptr;
        // The buttons are found by their accessible names, so changing those texts makes the check
        // below fail.
        for (QToolButton* button : card->findChildren<QToolButton*>()) {
            if (button->accessibleName() == QStringLiteral("Increase overlay hide delay")) {
                up = button;
            } else if (button->accessibleName() == QStringLiteral("Decrease overlay hide delay")) {
                down = button;
            }
        }
        QVERIFY(up && down);
        const QRect field = box->geometry();
        // The pair is treated as one block, whose top and bottom are compared with the field's.
        // geometry() is relative to the direct parent, so the buttons must share the box's parent
        // for this to hold.
        const QRect steps = up->geometry().united(down->geometry());
        const QString at = QStringLiteral("field %1,%2 %3x%4, buttons %5,%6 %7x%8")
                               .arg(field.x()).arg(field.y()).arg(field.width()).arg(field.height())
                               .arg(steps.x()).arg(steps.y()).arg(steps.width()).arg(steps.height());
        // No gap: the field's border runs on into the buttons, whose face is the field's.
        QVERIFY2(steps.left() == field.right() + 1, qPrintable(at));
        const QImage field_face = box->grab().toImage();
        const QImage step_face = up->grab().toImage();
        // Samples a few pixels in from the facing sides at mid height, to compare the faces and
        // not a border line.
        QCOMPARE(step_face.pixelColor(2, step_face.height() / 2).name(),
                 field_face.pixelColor(field_face.width() - 3, field_face.height() / 2).name());
        QVERIFY2(std::abs(steps.top() - field.top()) <= 1 && std::abs(steps.bottom() - field.bottom()) <= 1,
                 qPrintable(at));
        const int before = box->value();
        QTest::mouseClick(up, Qt::LeftButton);
        QCOMPARE(box->value(), before + 1);
    }

    void hide_overlay_unticks_the_card()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        QVERIFY(w.settings_ui.active_speaker_overlay_check->isChecked());
        // Built without a parent, so the test owns the menu and deletes it through the unique_ptr.
        std::unique_ptr<QMenu> menu(o._build_context_menu(nullptr));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << (action->isSeparator() ? QString("-") : action->text());
        }
        QCOMPARE(texts, (QStringList{"Overlay Settings", "-", "Hide Overlay"}));
        // The list just compared proves that the last action is Hide Overlay. trigger() runs it
        // without opening the menu.
        menu->actions().last()->trigger();
        QVERIFY(!w.settings_ui.active_speaker_overlay_check->isChecked());
        QCOMPARE(w.settings->value(keys::ACTIVE_SPEAKER_OVERLAY).toBool(), false);
        QVERIFY(o.isHidden());
        // Unticked without the card's slot: the other card settings were not written.
        QVERIFY(!w.settings->contains(keys::SHOW_PTT_QUEUE));

        // The card's box switches it back on.
        w.settings_ui.active_speaker_overlay_check->setChecked(true);
        QVERIFY(o.isVisible());
    }

    // The tooltip is rich text, so a channel name must be escaped before it goes in. Rendering it
    // back to plain text has to yield the tags as typed; unescaped, the name would come out as
    // "via x".
    void the_link_tooltip_shows_the_channel_name_literally()
    {
        VoiceWindow v(short_delay);
        ActiveSpeakerOverlay& o = *v.window->active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW", 0,
                                {{"active_source_channel_id", "chn_b"}, {"active_source_channel_name", "<b>x</b>"}}));
        // Paints once before the link regions are read, and the pointer is then placed inside the
        // first of them.
        o.grab();
        QCOMPARE(o.link_regions().size(), 1);
        send_mouse(&o, QEvent::MouseMove, o.link_regions().first().first.center(), Qt::NoButton);
        QVERIFY(Qt::mightBeRichText(o.toolTip()));
        QTextDocument shown;
        shown.setHtml(o.toolTip());
        QCOMPARE(shown.toPlainText(), QString("via <b>x</b>"));
        // Elsewhere no tooltip.
        send_mouse(&o, QEvent::MouseMove, QPoint(o.width() / 2, 2), Qt::NoButton);
        QVERIFY(o.toolTip().isEmpty());

        // From the viewed channel itself: no link.
        o.set_state(queue_state("chn_b", "W1AW", 0, {{"active_source_channel_id", "chn_b"}}));
        o.grab();
        QVERIFY(o.link_regions().isEmpty());
    }

    // Green marks somebody else speaking and red the user's own transmission. The two images are
    // counted in full, so a leftover of the other colour in a border, bar or tint fails the test.
    void the_colours_follow_a_local_transmission()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });

        o.set_state(queue_state("chn_a", "W9ZZ"));
        // Stops the ticks so that the phase stays put while the picture is taken and, further
        // down, while single steps are measured.
        o.animation_timer()->stop();
        const QImage remote = o.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const auto [remote_red, remote_green] = red_and_green(remote);
        QVERIFY2(remote_green > 50, qPrintable(QString::number(remote_green)));
        QCOMPARE(remote_red, 0);

        // The flag is set before the state arrives, and that state names the user's own station,
        // so the overlay sees a local transmission.
        w.ptt.is_transmitting = true;
        o.set_state(queue_state("chn_a", w._current_station_name()));
        o.animation_timer()->stop();
        const QImage local = o.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const auto [local_red, local_green] = red_and_green(local);
        QVERIFY2(local_red > 50, qPrintable(QString::number(local_red)));
        QCOMPARE(local_green, 0);
        // The row's tint just inside its left end, away from the border and the columns.
        const QRgb tint = local.pixel(10, o.height() - OVERLAY_PADDING - OVERLAY_ROW_HEIGHT / 2);
        QVERIFY(qRed(tint) > qGreen(tint));
        const QRgb remote_tint = remote.pixel(10, o.height() - OVERLAY_PADDING - OVERLAY_ROW_HEIGHT / 2);
        QVERIFY(qGreen(remote_tint) > qRed(remote_tint));

        // The animation advances 0.05 a tick while transmitting, 0.032 otherwise.
        const double before = o.animation_phase();
        // Emits the stopped timer's timeout by name, which gives exactly one step with no waiting.
        QMetaObject::invokeMethod(o.animation_timer(), "timeout");
        // The phase wraps at 1: from 0.97, a step of 0.05 ends at 0.02.
        QCOMPARE(o.animation_phase(), std::fmod(before + 0.05, 1.0));
        w.ptt.is_transmitting = false;
        QMetaObject::invokeMethod(o.animation_timer(), "timeout");
        QCOMPARE(o.animation_phase(), std::fmod(std::fmod(before + 0.05, 1.0) + 0.032, 1.0));
    }

    // The overlay remembers the states of joined channels. When the shown one is left it falls
    // back to another, and when none remains it gets an empty state and lingers like after any
    // last speaker.
    void channel_left_of_the_shown_channel_falls_back()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        w.channels.dashboard_joined_channel_ids = {"chn_a", "chn_b"};
        w._on_ptt_queue_state(queue_state("chn_b", "W2BB"));
        // Moves the test clock on so that the state of chn_a is later than that of chn_b.
        v.clock.advance(1.0);
        w._on_ptt_queue_state(queue_state("chn_a", "W1AA"));
        QCOMPARE(o.viewing_channel_id(), QString("chn_a"));

        w._on_channel_left(QString("chn_a"));
        QCOMPARE(o.viewing_channel_id(), QString("chn_b"));
        QCOMPARE(text_of(o.active_row()), QString("W2BB"));
        QVERIFY(o.animation_timer()->isActive());

        // A channel the overlay does not show changes nothing.
        w._on_channel_left(QString("chn_c"));
        QCOMPARE(o.viewing_channel_id(), QString("chn_b"));

        w._on_channel_left(QString("chn_b"));
        // With no channel to fall back to, the viewed id stays and the active station is emptied
        // instead.
        QCOMPARE(o.viewing_channel_id(), QString("chn_b"));
        QCOMPARE(o.state().value("active_station").toString(), QString());
        QVERIFY(o.hide_timer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(o.isHidden(), 3000);
    }

    // Clearing is abrupt, unlike an empty state: no lingering row, hide delay or fade. The viewed
    // channel id is kept.
    void clear_state_keeps_the_viewed_channel()
    {
        VoiceWindow v(short_delay);
        ActiveSpeakerOverlay& o = *v.window->active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW", 2));
        o.clear_state();
        QVERIFY(o.isHidden());
        QVERIFY(!o.active_row().has_value());
        QVERIFY(o.waiting().isEmpty());
        QVERIFY(!o.animation_timer()->isActive());
        QCOMPARE(o.viewing_channel_id(), QString("chn_a"));
    }

    void reset_puts_it_bottom_right_of_the_primary_screen()
    {
        VoiceWindow v(short_delay);
        TarvexWindow& w = *v.window;
        ActiveSpeakerOverlay& o = *w.active_speaker_overlay;
        o.set_screen_provider([] { return QList<OverlayScreen>{SCREEN}; });
        o.set_state(queue_state("chn_a", "W1AW"));
        // Moves it away from the corner first, so the reset has something to undo.
        o.move(20, 20);
        w._reset_active_speaker_overlay_position();
        QCOMPARE(o.width(), scaled_px(420));
        // The right and bottom gaps are a scaled 18 px. With scaling at 1, x is 1600 - 420 - 18 =
        // 1162.
        QCOMPARE(o.pos(), QPoint(1600 - o.width() - scaled_px(18), 900 - o.height() - scaled_px(18)));
        QCOMPARE(w.settings->value(keys::OVERLAY_X).toInt(), o.x());
        QCOMPARE(w.settings->value(keys::OVERLAY_SCREEN_NAME).toString(), QString("Main"));
    }

private:
    // Private and not a slot, so QtTest does not run it as a test. No row and a row without a
    // station both give an empty string, so tests for a dropped row ask has_value() instead.
    static QString text_of(const std::optional<QVariantMap>& row)
    {
        return row ? row->value("station").toString() : QString();
    }
};

TARVEX_TEST_MAIN(TestActiveSpeakerOverlay)
#include "tst_active_speaker_overlay.moc"
