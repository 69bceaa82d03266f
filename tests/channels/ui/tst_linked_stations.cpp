/*
 * Drives the linked-channel side of the station list on a real window: the row menu, the dialog of
 * connected stations it opens, that dialog's polling timer and the replies that fill it. Each test
 * calls open() first, which puts the window in channel chn_a with two linked channels listed. The
 * tests then call window methods directly and read the results from the window's shared dialog
 * state map, which is empty whenever no dialog is open. Only the polling test goes online; the
 * others hand replies to the window themselves.
 */
#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/ui/station_row_delegate.h"
#include "support/test_main.h"
#include "support/ui/channel_window_fixture.h"
#include "support/wire_harness.h"
#include "window/ui/tarvex_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace tarvex;

namespace {
// The smallest channel record these tests need; a record without a name is written out by hand
// where that case matters.
QVariantMap channel(const QString& id, const QString& name)
{
    return QVariantMap{{"channel_id", id}, {"name", name}};
}

// Looks up one object of the open dialog by its key in the state map. A missing key or an object
// of another type gives null, so helpers that dereference the result, such as status(), may be
// called only while the dialog is open.
template <typename T>
T* state_object(const TarvexWindow& window, const QString& key)
{
    return qobject_cast<T*>(window.channels.linked_stations_dialog_state.value(key).value<QObject*>());
}

// Matches the whole text exactly and returns null when no action has it; callers that trigger the
// result at once rely on the action being there.
QAction* action_named(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}
}  // namespace

// QObject has to stay the first base, since moc expects it there; the fixture is a plain second
// base.
class LinkedStationsTest : public QObject, private test::ChannelWindowFixture {
    Q_OBJECT

private:
    // A window joined to Alpha, whose station list names two linked channels; with the
    // client swapped for one logged in to the answering fake server when `online`.
    void open(bool online)
    {
        make_window(QVariantMap{{"callsign", "k1abc"}});
        // chn_near is left out on purpose: it is known only from the linked channels of the
        // station list below, while chn_far is also an ordinary channel that can be selected in
        // the table.
        window->server.available_channels = {channel("chn_worldwide", "Worldwide Channel"), channel("chn_a", "Alpha"),
                                             channel("chn_far", "Far Net")};
        window->channels.dashboard_channel_ids = {"chn_worldwide", "chn_a", "chn_far"};
        window->server.current_channel_id = "chn_a";
        window->channels.dashboard_joined_channel_ids = {"chn_a"};
        if (online) {
            QVERIFY(go_online([](test::WireHarness& w) { w.voice.answer_requests(); }));
        }
        window->_populate_phase1_dashboard_tables();
        // The second linked channel carries no name, which the default dialog title is later
        // checked with. Linked channels become rows whose text is "linked-channel:" followed by
        // the id, and row_of() finds them by it.
        window->_update_station_lists(QVariantMap{
            {"channel_id", "chn_a"},
            {"stations", QVariantList{"K1ABC"}},
            {"linked_channels", QVariantList{QVariantMap{{"channel_id", "chn_far"}, {"name", "Far Net"}},
                                             QVariantMap{{"channel_id", "chn_near"}}}}});
    }

    QModelIndex row_of(const QString& text)
    {
        StationListModel* model = window->dashboard_ui.station_list_model;
        return model->index(static_cast<int>(model->texts().indexOf(text)), 0);
    }

    // The server's answers reach the window through its own queue and dispatcher.
    void deliver(const QString& type)
    {
        // The wait comes first because data_of() reads an event that must already have arrived.
        // Processing the queue here, not in the event loop, lets the caller check the window on
        // its next line.
        QVERIFY(wire->wait_for_event(type));
        window->events->put(ClientEvent{type, wire->data_of(type)});
        window->_process_network_events();
    }

    QString status() { return state_object<QLabel>(*window, "status")->text(); }
    QStringList dialog_rows()
    {
        // The dialog's list has a model of its own, separate from the Online Users model that
        // row_of() searches.
        return qobject_cast<StationListModel*>(state_object<QListView>(*window, "list")->model())->texts();
    }

private slots:
    // Qt Test runs this pair around each test function, so no dialog, timer or cached profile
    // carries over to the next.
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void linked_row_menu_opens_the_dialog_which_polls_until_closed()
    {
        open(true);
        QVERIFY(!window->_linked_channel_context_menu(row_of("K1ABC"), window.get()));  // a station row
        // The menu has the window as parent but is owned here; it is destroyed at the end of the
        // test, before cleanup() tears the window down.
        std::unique_ptr<QMenu> menu(window->_linked_channel_context_menu(row_of("linked-channel:chn_far"), window.get()));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        QVERIFY(action_named(menu.get(), "View Channel"));
        // Triggering the action runs its handler at once without showing the menu, so the dialog
        // state can be read straight away.
        action_named(menu.get(), "View Connected Stations")->trigger();

        auto* dialog = state_object<QDialog>(*window, "dialog");
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QString("Far Net - Connected Stations"));
        QCOMPARE(dialog->findChild<QLabel*>("PageTitle")->text(), QString("Far Net"));
        QCOMPARE(window->channels.linked_stations_dialog_state.value("channel_id").toString(), QString("chn_far"));
        auto* list = state_object<QListView>(*window, "list");
        QCOMPARE(list->objectName(), QString("StationList"));
        QCOMPARE(list->itemDelegate(), state_object<StationProfileDelegate>(*window, "delegate"));
        // A guarded pointer, because closing the dialog may delete the timer; it then reads as
        // null instead of dangling.
        QPointer<QTimer> timer = state_object<QTimer>(*window, "timer");
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
        QCOMPARE(timer->interval(), 2000);

        // One request at once, for the channel being viewed and the linked one.
        QVERIFY(wire->voice.wait_for_message("linked_channel_stations"));
        // Compared byte for byte, so the order of the keys counts too.
        const QByteArray expected(
            "{\"type\":\"linked_channel_stations\",\"channel_id\":\"chn_a\",\"linked_channel_id\":\"chn_far\"}");
        QVERIFY(wire->voice.lines().contains(expected));
        // Still loading even if the server has already answered, because the answer is not handed
        // to the window until deliver().
        QCOMPARE(status(), QString("Loading connected stations..."));
        deliver("linked_channel_station_list");
        QCOMPARE(dialog_rows(), QStringList({"W1XYZ"}));
        QCOMPARE(status(), QString("1 connected station"));

        // The next tick asks again (the interval shortened to keep the test quick).
        timer->setInterval(10);
        // The request sent on opening counts as the first, so a second one proves that a tick sent
        // it. More ticks may have passed by then, hence "at least".
        QTRY_VERIFY(wire->voice.count("linked_channel_stations") >= 2);

        dialog->findChild<QPushButton*>()->click();
        QVERIFY(window->channels.linked_stations_dialog_state.isEmpty());
        QVERIFY(timer.isNull() || !timer->isActive());
        // The count is taken after closing and compared 60 ms later. At an interval of 10 ms a
        // timer still running would have fired about six times in between.
        const int asked = wire->voice.count("linked_channel_stations");
        QTest::qWait(60);
        QCOMPARE(wire->voice.count("linked_channel_stations"), asked);
    }

    void right_click_on_a_linked_row_offers_its_menu()
    {
        open(false);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QListView* list = window->dashboard_ui.dashboard_station_list;
        QStringList offered;
        // Queued before the menu is asked for, because the call below does not return while the
        // menu is open. The timer fires inside it, notes the actions, picks one and closes the
        // menu, which lets the call return.
        QTimer::singleShot(0, this, [&offered]() {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) {
                    offered << action->text();
                }
                action_named(menu, "View Connected Stations")->trigger();
                menu->close();
            }
        });
        window->_show_station_list_context_menu(list, list->visualRect(row_of("linked-channel:chn_near")).center());
        QCOMPARE(offered, QStringList({"View Channel", "View Connected Stations"}));
        QCOMPARE(window->channels.linked_stations_dialog_state.value("channel_id").toString(), QString("chn_near"));
        // A linked channel without a name is shown under the default one.
        QCOMPARE(state_object<QDialog>(*window, "dialog")->windowTitle(), QString("Linked Channel - Connected Stations"));
        // Empty space opens nothing (a menu opened there would be closed and noted).
        bool opened = false;
        // The 100 ms delay runs out within the 150 ms wait below, so the check happens even when
        // the call returns at once. Had a menu opened, this would also close it and keep the test
        // from hanging.
        QTimer::singleShot(100, this, [&opened]() {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened = true;
                popup->close();
            }
        });
        window->_show_station_list_context_menu(list, QPoint(2, list->viewport()->height() - 2));
        QTest::qWait(150);
        QVERIFY(!opened);
    }

    void replies_fill_only_the_open_channels_list()
    {
        open(false);
        window->_show_linked_channel_stations("chn_far", "Far Net", "chn_a");
        // Offline the request cannot go out; the dialog says so and keeps trying.
        QCOMPARE(status(), QString("Connect to Tarvex to view connected stations."));
        QVERIFY(state_object<QTimer>(*window, "timer")->isActive());

        // Profiles are cached under the lower-case callsign. This entry shows whether a reply was
        // applied: "Kept" must survive a reply for another channel and give way to one for the
        // open channel.
        window->channels.station_profiles.insert("k2bbb", QVariantMap{{"callsign", "K2BBB"}, {"display_name", "Kept"}});
        const QVariantMap profiles{
            {"k2bbb", QVariantMap{{"callsign", "k2bbb-L"}, {"display_name", ""}, {"country", "uk"}}},
            {"K3CCC", QVariantMap{{"display_name", "Carol"}}},
        };
        window->_apply_linked_channel_station_list(
            QVariantMap{{"channel_id", "chn_other"}, {"stations", QStringList{"X1"}}, {"profiles", profiles}});
        QVERIFY(dialog_rows().isEmpty());
        QCOMPARE(window->channels.station_profiles.value("k2bbb").value("display_name").toString(), QString("Kept"));

        window->_apply_linked_channel_station_list(
            QVariantMap{{"channel_id", "chn_far"}, {"stations", QStringList{"K2BBB", "K3CCC"}}, {"profiles", profiles}});
        QCOMPARE(status(), QString("2 connected stations"));
        QCOMPARE(dialog_rows(), QStringList({"K2BBB", "K3CCC"}));
        // The reply's profile replaces the cached one whole: its own callsign, no name fallback.
        const QVariantMap cached = window->channels.station_profiles.value("k2bbb");
        // Traced for this reply: callsign "k2bbb-L" is stored in upper case, the empty display
        // name stays empty instead of keeping "Kept", and country "uk" becomes country_code "GB".
        QCOMPARE(cached.value("callsign").toString(), QString("K2BBB-L"));
        QCOMPARE(cached.value("display_name").toString(), QString());
        QCOMPARE(cached.value("country_code").toString(), QString("GB"));
        auto* model = qobject_cast<StationListModel*>(state_object<QListView>(*window, "list")->model());
        QCOMPARE(model->row(1).value(STATION_NAME_ROLE).toString(), QString("Carol"));
        // The Online Users list is not touched.
        QCOMPARE(window->dashboard_ui.station_list_model->texts().first(), QString("K1ABC"));

        // An empty station list is a valid answer: it clears the two rows shown before.
        window->_apply_linked_channel_station_list(QVariantMap{{"channel_id", "chn_far"}, {"stations", QStringList()}});
        QCOMPARE(status(), QString("No connected stations"));
        QVERIFY(dialog_rows().isEmpty());

        // After the dialog closed a late reply changes nothing.
        state_object<QDialog>(*window, "dialog")->close();
        // With the dialog gone there is no list to look at, so the profile cache is what would
        // betray a reply that was still applied.
        window->_apply_linked_channel_station_list(
            QVariantMap{{"channel_id", "chn_far"}, {"profiles", QVariantMap{{"z9late", QVariantMap{}}}}});
        QVERIFY(!window->channels.station_profiles.contains("z9late"));
    }

    void a_second_dialog_replaces_the_first()
    {
        open(false);
        window->_show_linked_channel_stations("chn_far", "Far Net", "chn_a");
        QPointer<QDialog> first = state_object<QDialog>(*window, "dialog");
        QPointer<QTimer> first_timer = state_object<QTimer>(*window, "timer");
        window->_show_linked_channel_stations("chn_near", "Near Net", "chn_a");
        // The first dialog must be hidden and its timer stopped as soon as the second opens,
        // though the object itself may live until the event loop deletes it.
        QVERIFY(first.isNull() || !first->isVisible());
        QVERIFY(first_timer.isNull() || !first_timer->isActive());
        QCOMPARE(window->channels.linked_stations_dialog_state.value("channel_id").toString(), QString("chn_near"));
        QVERIFY(state_object<QDialog>(*window, "dialog") != first.data());
        QTRY_VERIFY(first.isNull());  // deleted on close
        // Checked once the first dialog has been deleted, so that its teardown is known not to
        // take the second one's state with it.
        QVERIFY(state_object<QDialog>(*window, "dialog")->isVisible());
    }

    void talker_ripple_animates_the_open_dialog()
    {
        open(false);
        window->_show_linked_channel_stations("chn_far", "Far Net", "chn_a");
        auto* delegate = state_object<StationProfileDelegate>(*window, "delegate");
        window->_tick_talker_ripple();
        window->_tick_talker_ripple();
        // The dialog's delegate must keep the same phase as the dashboard's. The next check rules
        // out the case where both are equal only because neither has moved.
        QCOMPARE(delegate->phase(), window->dashboard_ui.dashboard_ripple_delegate->phase());
        QVERIFY(delegate->phase() > 0.1);
        window->_set_talker_ripple_active(false);
        QCOMPARE(delegate->phase(), 0.0);
        state_object<QDialog>(*window, "dialog")->close();
        window->_tick_talker_ripple();  // no dialog left to reach
        QVERIFY(window->channels.linked_stations_dialog_state.isEmpty());
    }

    void view_channel_selects_and_shows_the_linked_channel()
    {
        open(false);
        std::unique_ptr<QMenu> menu(window->_linked_channel_context_menu(row_of("linked-channel:chn_far"), window.get()));
        action_named(menu.get(), "View Channel")->trigger();
        // A row number in the table is also an index into the visible channels, which is how the
        // selection is turned back into a channel id.
        const QModelIndexList selected =
            window->dashboard_ui.dashboard_channels_table->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(window->channels._dashboard_visible_channels.at(selected.first().row()).toMap().value("channel_id").toString(),
                 QString("chn_far"));
        QVERIFY(window->dashboard_ui.transmitter_label->text().contains("Far Net"));
        QCOMPARE(window->server.current_channel_id, QString("chn_a"));  // viewing is not joining
        QVERIFY(window->channels.linked_stations_dialog_state.isEmpty());
    }
};

// The class is declared with Q_OBJECT in a source file, so the moc output has to be included after
// it, or its meta-object code would be missing at link time.
TARVEX_TEST_MAIN(LinkedStationsTest)
#include "tst_linked_stations.moc"
