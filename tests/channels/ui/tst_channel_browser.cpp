// The channel browser "Add a Channel" on its own and from the window: what it offers,
// the order and its memory, the filter, choosing and adding channels, plain texts.
#include "channels/channel_settings.h"
#include "channels/item_roles.h"
#include "channels/ui/add_channel_dialog.h"
#include "channels/ui/channel_join_toggle.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "support/fake_audio.h"
#include "support/png_image.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/initials_ink.h"
#include "support/ui/join_switch.h"
#include "support/ui/test_window_services.h"
#include "support/ui/text_fit.h"
#include "window/ui/plain_tooltip.h"
#include "window/ui/tarvex_window.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QThread>
#include <QtTest>

using namespace tarvex;

namespace {
// Builds a channel record as the tests feed it to the browser or the window. The extra fields go
// in after the id and the name, and inserting into a QVariantMap replaces an existing key, so
// `extra` can also override either of those two.
QVariantMap channel(const QString& id, const QString& name, const QVariantMap& extra = {})
{
    QVariantMap record{{"channel_id", id}, {"name", name}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return record;
}

// Browser rows in list order; the system channels come last on purpose.
QVariantList browser_rows()
{
    // The values are picked so that competing orders give different results. The lower-case
    // "alpha" must still sort before "Bravo", the numbers 5, 99 and 100002 sort differently as
    // numbers than as text, and just one row has a location, so the others show what an empty cell
    // looks like. The two system channels have no owner.
    return {channel("chn_b", "Bravo", {{"channel_number", 99}, {"owner", "W9XYZ"}}),
            channel("chn_a", "alpha", {{"channel_number", 100002}, {"owner", "N0AAA"}}),
            channel("chn_c", "Charlie", {{"channel_number", 5}, {"owner", "K2CCC"}, {"location", "Austin"}}),
            channel(AUDIO_TEST_CHANNEL_ID, "Audio Test", {{"channel_number", 100001}}),
            channel(WORLDWIDE_CHANNEL_ID, "Worldwide Channel", {{"channel_number", 100000}})};
}

QModelIndex cell(const QTableView* table, int row, int column)
{
    return table->model()->index(row, column);
}

int row_count(const QTableView* table)
{
    return table->model()->rowCount();
}

// Reads the display texts from the model in row order. The tests compare such a list as a whole,
// which checks the set of rows and their order in one step.
QStringList column_texts(const QTableView* table, int column)
{
    QStringList texts;
    for (int row = 0; row < row_count(table); ++row) {
        texts << cell(table, row, column).data().toString();
    }
    return texts;
}

// Setting the current index of a single-selection view also selects there, so this stands in for a
// user's click without needing the cell to be scrolled into view.
void set_current(QTableView* table, int row, int column)
{
    table->setCurrentIndex(cell(table, row, column));
}

QIcon icon_of(const QModelIndex& index)
{
    return qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
}

// Clicks the middle of a header section, away from the edges where a press would start resizing
// the column. The position is in viewport coordinates, so it follows horizontal scrolling: a
// section at 100 that is 80 wide is clicked at x = 140. The event goes to the header's viewport
// because that is the widget which receives mouse input in a scroll area.
void click_header(AddChannelDialog& dialog, int column)
{
    QHeaderView* header = dialog.results_table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}
}  // namespace

// Qt Test runs each private slot as a test, except `init` and `cleanup`, which surround every run,
// and the `_data` slots, which supply the rows for the test of the same name. A test with rows
// gets a new `init` and `cleanup` for each row, so nothing may be carried from one row to the
// next.
class ChannelBrowserTest : public QObject {
    Q_OBJECT

private:
    // `store` comes from `temp` and is dropped before it. A QSettings object may still write
    // pending values when it is destroyed, so its backing has to exist until then.
    std::unique_ptr<test::TempSettings> temp;
    std::unique_ptr<QSettings> store;
    // The window and the dialogs receive the plain addresses of `prompts` and `audio`, so both
    // must outlive them. Members are destroyed in reverse order, which makes `window` go first
    // because it is declared last.
    test::FakePrompts prompts;
    test::FakeAudioBackend audio;
    std::unique_ptr<TarvexWindow> window;

    // Builds a window for the account "k1abc" with the fakes in place of real prompts and sound.
    // The callsign is lower case on purpose: the tests write it as "K1abc" or "K1ABC" in channel
    // records, so the ownership checks only hold if case is ignored.
    void make_window()
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        // No first connection is scheduled, and the event timer is stopped below. Several tests
        // spin the event loop, and a timer firing there could change the channel lists in the
        // middle of a comparison.
        services.schedule_first_connection = false;
        window = std::make_unique<TarvexWindow>(QVariantMap{{"callsign", "k1abc"}}, QStringLiteral("token"), services);
        window->server.event_timer->stop();
    }

    // Opens the dialog on its own, without a window. `show()` returns at once, unlike `exec()`, so
    // the test can go on to drive the dialog. A null `settings` is allowed and means that the sort
    // order is neither read nor stored.
    std::unique_ptr<AddChannelDialog> browser(QSettings* settings, const QVariantList& rows = browser_rows())
    {
        auto made = std::make_unique<AddChannelDialog>(rows, settings, &prompts);
        made->show();
        return made;
    }

    // Opens the browser from the window; `during` runs while it is open.
    void open_from_window(const std::function<void(AddChannelDialog&)>& during)
    {
        // The fake prompts call this function where a modal loop would otherwise run, so the whole
        // visit takes place inside `_open_add_channel_dialog()`. Dialogs of another type fail the
        // cast and are merely rejected. By default a failing QCOMPARE in `during` leaves just that
        // lambda, and the test function continues, which is why several tests copy their results
        // out and compare them afterwards.
        prompts.run_dialog = [during](QDialog* dialog) {
            auto* browser = qobject_cast<AddChannelDialog*>(dialog);
            if (browser) {
                browser->show();
                during(*browser);
            }
            return int(QDialog::Rejected);
        };
        window->_open_add_channel_dialog();
        // The callback may hold references to locals of the calling test, so it is removed before
        // they go out of scope.
        prompts.run_dialog = nullptr;
    }

private slots:
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        store = temp->settings();
        // Starts each run with fresh prompts, so that answers left in a queue or calls recorded by
        // an earlier test cannot count in this one.
        prompts = test::FakePrompts();
    }

    // Runs after each test, also after a failed one. The order matters: the window goes first,
    // while its settings and prompts still exist, then the settings object, and last the temporary
    // storage behind it.
    void cleanup()
    {
        window.reset();
        store.reset();
        temp.reset();
    }

    void layout_and_first_fill()
    {
        auto d = browser(store.get());
        QCOMPARE(d->windowTitle(), QString("Add a Channel"));
        QVERIFY(d->isModal());
        QCOMPARE(d->search_field->placeholderText(), QString("Search by ID#, channel details, or enter invite code..."));
        QTableView* table = d->results_table;
        QStringList headers;
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            headers << table->model()->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(headers, (QStringList{"ID#", "CHANNEL", "LOCATION", "COUNT", "LANGUAGE", "OWNER"}));
        // The table's own sorting must stay off although the sort arrow is shown. With it on, Qt
        // would sort the model itself on a header click, while here the dialog decides the order
        // and keeps the system channels on top.
        QVERIFY(!table->isSortingEnabled());
        QVERIFY(table->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 1);
        QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(d->add_button->text(), QString("Add / Open Channel"));
        QCOMPARE(d->close_button->text(), QString("Close"));
        // Default order: by name, system channels first.
        QCOMPARE(column_texts(table, 1), (QStringList{"Worldwide Channel", "Audio Test", "alpha", "Bravo", "Charlie"}));
        // Numbers are shown with at least six digits, so 99 becomes 000099 and 5 becomes 000005.
        // This padded text is for display; the sort test below shows that the order is taken from
        // the unpadded number.
        QCOMPARE(column_texts(table, 0), (QStringList{"100000", "100001", "100002", "000099", "000005"}));
        // The first row is current from the start, so the add button has something to act on
        // before the user touches the table.
        QCOMPARE(table->currentIndex().row(), 0);
        QVERIFY(table->selectionModel()->isRowSelected(0, {}));
        // Every cell carries its record and its text as tooltip.
        QCOMPARE(cell(table, 2, 5).data(Qt::UserRole).toMap().value("channel_id").toString(), QString("chn_a"));
        QCOMPARE(cell(table, 4, 2).data(Qt::ToolTipRole).toString(), QString("Austin"));
        // A field that the record lacks is shown as a dash instead of an empty cell.
        QCOMPARE(cell(table, 0, 2).data().toString(), QString("\u2014"));
    }

    void header_clicks_sort_and_are_remembered()
    {
        {
            // The first visit has a scope of its own so that its dialog is gone before the second
            // one opens. The second can then know the order only from the settings.
            auto d = browser(store.get());
            QTableView* table = d->results_table;
            click_header(*d, 1);  // the sorted column: reversed
            QCOMPARE(d->sort_descending(), true);
            QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
            // Reversing affects the ordinary channels alone. The two system channels stay on top
            // and in the same order between themselves.
            QCOMPARE(column_texts(table, 1), (QStringList{"Worldwide Channel", "Audio Test", "Charlie", "Bravo", "alpha"}));
            click_header(*d, 1);  // and back
            QCOMPARE(d->sort_descending(), false);
            QCOMPARE(column_texts(table, 1), (QStringList{"Worldwide Channel", "Audio Test", "alpha", "Bravo", "Charlie"}));
            // Puts the name column into descending order first. Without this step the next click
            // could not show that a newly chosen column starts ascending, since the order would
            // have been ascending anyway.
            click_header(*d, 1);
            click_header(*d, 0);  // another column: ascending, whatever the last order was
            QCOMPARE(d->sort_column(), 0);
            QCOMPARE(d->sort_descending(), false);
            QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 0);
            QCOMPARE(table->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
            // Numbers compare as text: 100002 before 5 before 99.
            QCOMPARE(column_texts(table, 0), (QStringList{"100000", "100001", "100002", "000005", "000099"}));
            click_header(*d, 0);
            // Descending by unpadded text gives "99", "5", "100002". A numeric sort would put
            // 100002 first.
            QCOMPARE(column_texts(table, 0), (QStringList{"100000", "100001", "000099", "000005", "100002"}));
            // Reads the values through a separate settings object, so the check does not depend on
            // the one the dialog was given.
            QCOMPARE(temp->settings()->value(keys::SEARCH_CHANNELS_SORT_COLUMN).toInt(), 0);
            QCOMPARE(temp->settings()->value(keys::SEARCH_CHANNELS_SORT_DESCENDING).toBool(), true);
        }
        // The next visit starts where this one ended.
        auto again = browser(store.get());
        QCOMPARE(again->sort_column(), 0);
        QVERIFY(again->sort_descending());
        QCOMPARE(again->results_table->horizontalHeader()->sortIndicatorSection(), 0);
        QCOMPARE(again->results_table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(column_texts(again->results_table, 0), (QStringList{"100000", "100001", "000099", "000005", "100002"}));
    }

    // Six columns make 0 to 5 the valid range. A number outside it moves to the nearer end, so 9
    // becomes 5 and -3 becomes 0. A value that is no number has no nearer end and falls back to
    // the default, column 1.
    void stored_sort_is_clamped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("column");
        QTest::newRow("in range") << QVariant(4) << 4;
        QTest::newRow("above") << QVariant(9) << 5;
        QTest::newRow("below") << QVariant(-3) << 0;
        QTest::newRow("not a number") << QVariant("owner") << 1;
    }

    void stored_sort_is_clamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, column);
        // The value has to be stored before the dialog is made, because the dialog takes its
        // starting order from the settings when it opens.
        store->setValue(keys::SEARCH_CHANNELS_SORT_COLUMN, stored);
        auto d = browser(store.get());
        QCOMPARE(d->sort_column(), column);
        QCOMPARE(d->results_table->horizontalHeader()->sortIndicatorSection(), column);
    }

    void without_settings_the_default_sort_is_kept_unsaved()
    {
        // Stores a column that differs from both the default and the one clicked later. If the
        // dialog found its way to these settings without being given them, it would either open
        // with column 3 or overwrite it with 5.
        store->setValue(keys::SEARCH_CHANNELS_SORT_COLUMN, 3);
        auto d = browser(nullptr);
        QCOMPARE(d->sort_column(), 1);
        QVERIFY(!d->sort_descending());
        click_header(*d, 5);
        QCOMPARE(d->sort_column(), 5);
        // The system channels have no owner and show dashes, yet they are on top because they are
        // system channels. The others follow by owner: K2CCC, N0AAA, W9XYZ.
        QCOMPARE(column_texts(d->results_table, 5), (QStringList{"\u2014", "\u2014", "K2CCC", "N0AAA", "W9XYZ"}));
        QCOMPARE(store->value(keys::SEARCH_CHANNELS_SORT_COLUMN).toInt(), 3);
    }

    void filter_refills_from_the_visit_list()
    {
        auto d = browser(store.get());
        // The leading blank and the mixed case are part of the test: " W9x" has to find the owner
        // "W9XYZ", which is trimmed and case-insensitive matching in a column other than the name.
        QTest::keyClicks(d->search_field, " W9x");
        QCOMPARE(column_texts(d->results_table, 1), QStringList{"Bravo"});
        // The filter narrows `filtered_channels` and leaves `channels` whole. The full list must
        // survive, because each change of the filter text starts from it again; otherwise clearing
        // the field could not bring rows back.
        QCOMPARE(d->filtered_channels.size(), 1);
        QCOMPARE(d->channels.size(), 5);
        QCOMPARE(d->results_table->currentIndex().row(), 0);
        // With no rows left there is no current row either, so the add button has to ask for a
        // selection instead of emitting an empty record.
        d->search_field->setText("nothing like it");
        QCOMPARE(row_count(d->results_table), 0);
        QVERIFY(d->filtered_channels.isEmpty());
        // Nothing to choose.
        QSignalSpy chosen(d.get(), &AddChannelDialog::channel_selected);
        QTest::mouseClick(d->add_button, Qt::LeftButton);
        QCOMPARE(chosen.count(), 0);
        QCOMPARE(prompts.count("information"), 1);
        QCOMPARE(prompts.last("information")->title, QString("Tarvex"));
        QCOMPARE(prompts.last("information")->text, QString("Select a channel first."));
        // A sort keeps the filter.
        d->search_field->setText("w");
        // "w" occurs in the name of the Worldwide Channel and, for Bravo, in the owner "W9XYZ".
        // None of the other three rows contains it.
        QCOMPARE(column_texts(d->results_table, 1), (QStringList{"Worldwide Channel", "Bravo"}));
        click_header(*d, 1);
        QCOMPARE(row_count(d->results_table), 2);
        QVERIFY(d->sort_descending());
        QVERIFY(d->isVisible());
    }

    void choosing_emits_and_stays_open()
    {
        auto d = browser(store.get());
        QSignalSpy chosen(d.get(), &AddChannelDialog::channel_selected);
        // Row 3 in the default order is Bravo. The current cell is in the ID# column, which shows
        // that the choice takes the record of the row whichever column is current.
        set_current(d->results_table, 3, 0);
        QTest::mouseClick(d->add_button, Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.last().first().toMap().value("channel_id").toString(), QString("chn_b"));
        QCOMPARE(d->selected_channel.value("name").toString(), QString("Bravo"));
        QVERIFY(d->isVisible());
        // A double click chooses its row.
        QTableView* table = d->results_table;
        const QRect rect = table->visualRect(cell(table, 4, 3));
        // A plain click comes first, as it does with a real mouse. The count goes from 1 to 2 over
        // the click and the double click together, so selecting a row does not emit and the double
        // click emits just once.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(d->selected_channel.value("channel_id").toString(), QString("chn_c"));
        QTest::mouseClick(d->close_button, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        // The result is Rejected even though channels were chosen. Choices travel through the
        // `channel_selected` signal during the visit, so callers must not read anything from the
        // dialog's result.
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    void markup_is_shown_as_text()
    {
        make_window();
        const QString name = "<b>x</b>";
        window->server.available_channels = {channel("chn_m", name, {{"owner_callsign", "<i>W9</i>"}})};
        // The answer has to be queued before the dialog opens, because the question is asked from
        // inside the visit when the add button is clicked.
        prompts.question_answers.enqueue(true);
        open_from_window([&](AddChannelDialog& d) {
            const QModelIndex item = cell(d.results_table, 0, 1);
            const QString tooltip = item.data(Qt::ToolTipRole).toString();
            QCOMPARE(item.data().toString(), name);
            // The cell shows the name as it is, but the tooltip needs escaping: Qt guesses whether
            // a tooltip is rich text, and a bare "<b>x</b>" would appear as a bold x without its
            // tags.
            QCOMPARE(tooltip, plain_tooltip(name));
            QVERIFY(tooltip != name);
            QVERIFY(tooltip.contains("&lt;b&gt;x&lt;/b&gt;"));
            QCOMPARE(cell(d.results_table, 0, 5).data().toString(), QString("<i>W9</i>"));
            QTest::mouseClick(d.add_button, Qt::LeftButton);
        });
        QCOMPARE(prompts.last("question")->text, QString("Add <b>x</b> to your Dashboard?"));
    }

    void window_offers_what_is_not_yet_on_the_dashboard()
    {
        make_window();
        // Seven channels go in and three are offered. The Worldwide Channel and "chn_dash" are on
        // the Dashboard already, "chn_owned" belongs to the account, and "chn_admin" names it as
        // an administrator in second place, so the whole list has to be searched.
        window->server.available_channels = {
            channel(WORLDWIDE_CHANNEL_ID, "Worldwide Channel"),
            channel(AUDIO_TEST_CHANNEL_ID, "Audio Test"),
            channel("chn_dash", "Dash"),
            channel("chn_owned", "Owned", {{"owner_callsign", "K1abc"}}),
            channel("chn_admin", "Admin", {{"admin_callsigns", QVariantList{"w9x", "K1ABC"}}}),
            channel("chn_open", "Open", {{"owner_callsign", "W9XYZ"}}),
            channel("chn_removed", "Removed"),
        };
        // The id is in upper case here and in lower case in the record, so the channel is left out
        // only if ids are compared without regard to case.
        window->channels.dashboard_channel_ids = {"CHN_DASH", WORLDWIDE_CHANNEL_ID};
        // Having been removed from the Dashboard does not hide a channel: it is offered again, so
        // the user can bring it back.
        window->channels.removed_channel_ids = {"chn_removed"};
        QStringList offered;
        open_from_window([&](AddChannelDialog& d) {
            QCOMPARE(d.parent(), window.get());
            offered = column_texts(d.results_table, 1);
        });
        QCOMPARE(offered, (QStringList{"Audio Test", "Open", "Removed"}));
        QCOMPARE(prompts.last("dialog")->title, QString("Add a Channel"));
    }

    // The rows a visit prepared are kept for the next; each later visit still shows the
    // channels as they are then: a renamed channel, a changed count (record or cached
    // members), a channel put on the Dashboard, a channel now owned by the account, a
    // new channel, and a filter typed in a later visit.
    void later_visits_show_what_changed_since_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("counts");
        const QStringList names{"Bravo", "Charlie", "Delta"};
        // The records carry no connection limit, and the count column then shows 50 as the limit.
        // Bravo and Charlie get their counts from `connected_count`, Delta from its three cached
        // members.
        const QStringList counts{"1/50", "2/50", "3/50"};
        QTest::newRow("nothing") << "nothing" << names << counts;
        // The new name also changes the place in the list: Charlie becomes Zulu and moves behind
        // Delta, and its count of 2 has to move with it.
        QTest::newRow("renamed") << "renamed" << QStringList{"Bravo", "Delta", "Zulu"} << QStringList{"1/50", "3/50", "2/50"};
        QTest::newRow("counted") << "counted" << names << QStringList{"1/50", "9/50", "3/50"};
        QTest::newRow("members cached") << "members cached" << names << QStringList{"1/50", "2/50", "4/50"};
        QTest::newRow("on the dashboard") << "on the dashboard" << QStringList{"Bravo", "Delta"} << QStringList{"1/50", "3/50"};
        QTest::newRow("now owned") << "now owned" << QStringList{"Charlie", "Delta"} << QStringList{"2/50", "3/50"};
        QTest::newRow("new channel") << "new channel" << QStringList{"Alpha", "Bravo", "Charlie", "Delta"}
                                     << QStringList{"0/50", "1/50", "2/50", "3/50"};
    }

    void later_visits_show_what_changed_since()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        QFETCH(QStringList, counts);
        make_window();
        window->server.available_channels = {channel("chn_b", "Bravo", {{"connected_count", 1}}),
                                             channel("chn_c", "Charlie", {{"connected_count", 2}}),
                                             channel("chn_d", "Delta", {{"owner_callsign", "W9XYZ"}})};
        // Delta has no `connected_count`, so its 3 can only come from this cached list. The
        // "members cached" row adds a fourth station here and expects 4/50 although the record
        // itself is unchanged.
        window->channels.station_lists_by_channel.insert("chn_d", {"W1A", "W2B", "W3C"});
        window->channels.dashboard_channel_ids = {};
        window->_populate_phase1_dashboard_tables();
        QStringList first;
        open_from_window([&](AddChannelDialog& d) {
            first = column_texts(d.results_table, BROWSER_CHANNEL_COLUMN);
            // Ends the first visit with a filter that hides Bravo and Delta. The second visit must
            // start with an empty filter and all its rows, even though rows are reused between
            // visits.
            d.search_field->setText("char");
        });
        QCOMPARE(first, (QStringList{"Bravo", "Charlie", "Delta"}));

        // Refers to the window's live list, so the edits below reach the second visit. `toMap()`
        // returns a copy, therefore a changed record has to be written back into the list to take
        // effect.
        QVariantList& records = window->server.available_channels;
        if (change == "renamed") {
            QVariantMap record = records.at(1).toMap();
            record.insert("name", "Zulu");
            records[1] = record;
        } else if (change == "counted") {
            QVariantMap record = records.at(1).toMap();
            record.insert("connected_count", 9);
            records[1] = record;
        } else if (change == "members cached") {
            window->channels.station_lists_by_channel["chn_d"] << "W4D";
        } else if (change == "on the dashboard") {
            window->channels.dashboard_channel_ids.insert("CHN_C");
        } else if (change == "now owned") {
            QVariantMap record = records.at(0).toMap();
            record.insert("owner_callsign", "k1abc");
            records[0] = record;
        } else if (change == "new channel") {
            records << channel("chn_a", "Alpha", {{"connected_count", 0}});
        }
        QStringList shown;
        QStringList shown_counts;
        QStringList filtered;
        open_from_window([&](AddChannelDialog& d) {
            shown = column_texts(d.results_table, BROWSER_CHANNEL_COLUMN);
            shown_counts = column_texts(d.results_table, BROWSER_COUNT_COLUMN);
            // Delta is left alone by every change except the one to its cached members, so this
            // filter ends with the same single row in all cases and shows that filtering works on
            // reused rows.
            d.search_field->setText("delta");
            filtered = column_texts(d.results_table, BROWSER_CHANNEL_COLUMN);
        });
        QCOMPARE(shown, names);
        QCOMPARE(shown_counts, counts);
        QCOMPARE(filtered, QStringList{"Delta"});
    }

    void adding_and_adding_again()
    {
        make_window();
        window->server.available_channels = {channel("chn_net", "Net"), channel("chn_two", "Two")};
        // Starts on another tab, so that the later check for "CHANNEL" proves that adding a
        // channel switches the tab.
        window->_set_dashboard_tab("FAVORITES");
        // Answers are used in the order they are queued: the first click is refused, the second
        // accepted. The third click needs no answer, since a channel already on the Dashboard
        // leads to a message and not to a question.
        prompts.question_answers.enqueue(false);
        prompts.question_answers.enqueue(true);
        open_from_window([&](AddChannelDialog& d) {
            set_current(d.results_table, 0, 1);
            QTest::mouseClick(d.add_button, Qt::LeftButton);  // answered No
            QVERIFY(!window->channels.dashboard_channel_ids.contains("chn_net"));
            QTest::mouseClick(d.add_button, Qt::LeftButton);  // Yes
            QVERIFY(window->channels.dashboard_channel_ids.contains("chn_net"));
            QCOMPARE(window->channels.dashboard_active_tab, QString("CHANNEL"));
            // Still listed during the visit; a second choice says it is already there.
            QCOMPARE(column_texts(d.results_table, 1), (QStringList{"Net", "Two"}));
            set_current(d.results_table, 0, 1);
            QTest::mouseClick(d.add_button, Qt::LeftButton);
        });
        // Three clicks on the button make two questions and one message.
        QCOMPARE(prompts.count("question"), 2);
        const auto* question = prompts.last("question");
        QCOMPARE(question->title, QString("Add Channel"));
        QCOMPARE(question->text, QString("Add Net to your Dashboard?"));
        QCOMPARE(prompts.count("information"), 1);
        QCOMPARE(prompts.last("information")->title, QString("Tarvex"));
        QCOMPARE(prompts.last("information")->text, QString("Net is already on your Dashboard."));
        // The Dashboard shows it selected, and the list is stored.
        QCOMPARE(window->channels.dashboard_active_tab, QString("CHANNEL"));
        // The table and `_dashboard_visible_channels` share their row numbers, so the current row
        // can be looked up directly in the list to find which channel is selected.
        const QModelIndex current = window->dashboard_ui.dashboard_channels_table->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(window->channels._dashboard_visible_channels.at(current.row()).toMap().value("channel_id").toString(),
                 QString("chn_net"));
        QVERIFY(temp->settings()->value(window->_dashboard_channels_settings_key()).toString().contains("chn_net"));
    }

    // Search Channels is opened from MY CHANNELS, whose section rows are lower than channel
    // rows; the Dashboard the added channel is shown on keeps its rows as high as they were
    // built, each JOIN switch whole inside its row.
    void rows_keep_their_height_after_adding()
    {
        make_window();
        window->server.available_channels = {channel("chn_net", "Net"), channel("chn_two", "Two"),
                                             channel("chn_three", "Three")};
        // Two of the three channels are already on the Dashboard, so the browser offers Net alone
        // and its row 0 is the one to add.
        window->channels.dashboard_channel_ids = {"chn_two", "chn_three"};
        window->resize(1280, 800);
        window->show();
        window->_set_dashboard_tab("CHANNEL");
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        QCOMPARE(table->model()->rowCount(), 2);
        // Remembers the height of a row from the first build. All rows are compared with it after
        // the tab has changed and a channel has been added.
        const int built = table->rowHeight(0);
        QCOMPARE(built, table->verticalHeader()->defaultSectionSize());

        QTest::mouseClick(window->dashboard_ui.dashboard_tab_buttons.value("MY CHANNELS"), Qt::LeftButton);
        QVERIFY(window->dashboard_ui.dashboard_add_channel_button->isVisible());
        prompts.question_answers.enqueue(true);
        // Sets the callback directly instead of using `open_from_window`, because here the browser
        // must be opened by the button on the MY CHANNELS tab, with that tab's row heights in
        // effect.
        prompts.run_dialog = [](QDialog* dialog) {
            auto* browser = qobject_cast<AddChannelDialog*>(dialog);
            if (browser) {
                browser->show();
                set_current(browser->results_table, 0, 1);
                QTest::mouseClick(browser->add_button, Qt::LeftButton);
            }
            return int(QDialog::Rejected);
        };
        QTest::mouseClick(window->dashboard_ui.dashboard_add_channel_button, Qt::LeftButton);
        prompts.run_dialog = nullptr;
        QCOMPARE(window->channels.dashboard_active_tab, QString("CHANNEL"));
        QCOMPARE(table->model()->rowCount(), 3);
        // Lets posted layout events run first, so that the heights measured below are the final
        // ones.
        QCoreApplication::processEvents();
        // Faults are collected and reported together, so one run names every wrong row instead of
        // stopping at the first.
        QStringList faults;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString id = window->channels._dashboard_visible_channels.at(row).toMap().value("channel_id").toString();
            if (table->rowHeight(row) != built) {
                faults << QStringLiteral("%1: %2 px high").arg(id).arg(table->rowHeight(row));
            }
            // Looks the switch up by channel id, because a missing switch is a fault of its own
            // and must be caught before its height is read.
            const ChannelJoinToggle* join = test::join_switch(*window, id);
            if (!join) {
                faults << id + QStringLiteral(": no JOIN switch");
            } else if (join->height() - 2 < join->sizeHint().height()) {
                // It draws inside a pixel of its cell; a lower cell squeezes its track.
                faults << QStringLiteral("%1: switch of %2 px in %3")
                              .arg(id)
                              .arg(join->sizeHint().height())
                              .arg(join->height());
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void rows_with_only_a_name_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("asked");
        // A system channel can be recognised by its name alone and is then added under its fixed
        // id.
        QTest::newRow("system channel by name") << QVariantMap{{"name", "Audio Test"}} << AUDIO_TEST_CHANNEL_ID
                                                << "Add Audio Test to your Dashboard?";
        // An id made of blanks counts as no id, so the name decides here too.
        QTest::newRow("blank id, system name") << QVariantMap{{"channel_id", " "}, {"name", "Worldwide Channel"}}
                                               << WORLDWIDE_CHANNEL_ID << "Add Worldwide Channel to your Dashboard?";
        // An unknown name gives no id to add, so the expected result is that nothing happens: no
        // question, no message and no change to the Dashboard.
        QTest::newRow("unknown name") << QVariantMap{{"name", "Elsewhere"}} << QString() << QString();
        QTest::newRow("id without a name") << QVariantMap{{"channel_id", "chn_x"}} << "chn_x"
                                           << "Add this channel to your Dashboard?";
    }

    void rows_with_only_a_name()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, added);
        QFETCH(QString, asked);
        make_window();
        // Starts from an empty Dashboard, so that the comparison with exactly one id below also
        // shows that nothing else was added.
        window->channels.dashboard_channel_ids.clear();
        prompts.question_answers.enqueue(true);
        window->_add_channel_from_browser(record);
        if (added.isEmpty()) {
            QCOMPARE(prompts.calls.size(), 0);
            QVERIFY(window->channels.dashboard_channel_ids.isEmpty());
            return;
        }
        QCOMPARE(prompts.last("question")->text, asked);
        QCOMPARE(window->channels.dashboard_channel_ids, QSet<QString>{added});
        // Again: already there, "This channel" when it has no name.
        window->_add_channel_from_browser(record);
        const QString name = record.value("name").toString();
        QCOMPARE(prompts.last("information")->text,
                 (name.isEmpty() ? QString("This channel") : name) + " is already on your Dashboard.");
    }

    void channel_initials_fit_their_circle_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("scale");
        for (const QString& family : test::desktop_families()) {
            // Covers an interface smaller than normal, normal and twice as large, each with every
            // font family, since both decide how much room the letters take up.
            for (const double scale : {0.75, 1.0, 2.0}) {
                QTest::addRow("%s, scale %.2f", qPrintable(family), scale) << family << scale;
            }
        }
    }

    // A channel without artwork shows its drawn initials whole: inside the circle of the
    // picture, with a margin, in the browser and in the dashboard table's round icons.
    void channel_initials_fit_their_circle()
    {
        QFETCH(QString, family);
        QFETCH(double, scale);
        test::use_font_family(family);
        // `UI_SCALE` is global and outlives this test. The guard puts it and the font back on
        // every way out, including the early return of a failed check.
        const double saved_scale = UI_SCALE;
        UI_SCALE = scale;
        const auto restore = qScopeGuard([saved_scale]() {
            UI_SCALE = saved_scale;
            test::use_font_family(QString());
        });
        make_window();
        // W and M are among the widest letters and so the likeliest to touch the circle. The list
        // also has a name of one word and one of three, beside the pairs.
        const QStringList names{"Whiskey Mike", "Mike Whiskey", "Oscar Golf", "Quebec", "Wide World Net"};
        QVariantList offered;
        for (int i = 0; i < names.size(); ++i) {
            offered << channel(QString("chn_%1").arg(i), names.at(i));
        }
        window->server.available_channels = offered;
        window->channels.dashboard_channel_ids = {};
        // Letters cut by the picture's edge or by the round clip would reach the circle.
        const auto check = [](const QImage& picture, const QString& what) {
            // A picture without any ink would pass the circle check below, so this first makes
            // sure that something was drawn.
            QVERIFY2(test::count_initials_ink(picture, picture.rect()) > 10, qPrintable(what + ": no initials"));
            // The permitted circle is 1.5 pixels smaller in radius than the picture: at a width of
            // 30 the ink must stay within 13.5 pixels of the centre.
            const QString outside = test::ink_outside_circle(picture, picture.rect(), QRectF(picture.rect()).center(),
                                                             picture.width() / 2.0 - 1.5);
            QVERIFY2(outside.isEmpty(), qPrintable(what + ": " + outside));
        };
        QStringList checked;
        open_from_window([&](AddChannelDialog& d) {
            // Pictures arrive in later turns of the event loop, so the check has to wait for them.
            // QTRY_VERIFY keeps the loop running while it waits.
            QTRY_VERIFY(!d.pictures_pending());
            const QSize side = d.results_table->iconSize();
            for (int row = 0; row < row_count(d.results_table); ++row) {
                const QModelIndex item = cell(d.results_table, row, BROWSER_CHANNEL_COLUMN);
                check(icon_of(item).pixmap(side, 1.0).toImage(), "browser, " + item.data().toString());
                checked << item.data().toString();
            }
        });
        // A failure inside the lambda ends the visit early. Comparing the counts makes sure that
        // every row was really looked at.
        QCOMPARE(checked.size(), names.size());
        for (const QVariant& record : std::as_const(offered)) {
            const QIcon icon = window->_channel_avatar_icon(record.toMap(), 30);
            check(icon.pixmap(QSize(30, 30), 1.0).toImage(), "table, " + record.toMap().value("name").toString());
        }
    }

    void sized_columns_fit_their_widest_text_data()
    {
        QTest::addColumn<QString>("family");
        for (const QString& family : test::desktop_families()) {
            QTest::newRow(qPrintable(family)) << family;
        }
    }

    // The ID#, COUNT, LANGUAGE and OWNER columns are as wide as their widest cell (or
    // their header), as Qt's own sizing to contents makes them, also when that cell
    // is far below the rows in view.
    void sized_columns_fit_their_widest_text()
    {
        QFETCH(QString, family);
        test::use_font_family(family);
        const auto restore = qScopeGuard([]() { test::use_font_family(QString()); });
        make_window();
        // A font set in a style sheet wins over the application's font, so the family has to be
        // put into the window's sheet as well. This comes before the browser opens, since a dialog
        // inherits the sheet of its parent.
        window->setStyleSheet(test::with_font_family(window->styleSheet(), family));
        QVariantList offered;
        for (int i = 0; i < 80; ++i) {
            // The two-digit numbers keep the order by name equal to the order by number. The owner
            // "K1AB" is close to the account's "k1abc" but not equal to it, so the rows are not
            // left out as the account's own channels.
            offered << channel(QString("chn_%1").arg(i), QString("Net %1").arg(i, 2, 10, QChar('0')),
                               {{"channel_number", i}, {"owner_callsign", "K1AB"}, {"primary_language", "English"}});
        }
        // Replaces one record in place with the widest text for each measured column. Its name
        // remains "Net 77", which puts it at row 77 of 80, far below the visible part.
        offered[77] = channel("chn_wide", "Net 77",
                              {{"channel_number", 1234567}, {"owner_callsign", "WWWWWW-WIDE-OWNER"},
                               {"primary_language", "Portugu\u00eas do Brasil"}, {"connected_count", 123456},
                               {"connection_limit", 999999}});
        window->server.available_channels = offered;
        window->channels.dashboard_channel_ids = {};
        open_from_window([&](AddChannelDialog& d) {
            // Column widths are settled once the dialog is laid out on screen, so measuring
            // earlier could give provisional values.
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QTableView* table = d.results_table;
            // Qt's own measure of a column over the rows (public on the base class).
            const QAbstractItemView* view = table;
            QHeaderView* header = table->horizontalHeader();
            QVERIFY(table->rowAt(table->viewport()->height() - 1) < 70);  // the wide row is out of view
            for (int column : {BROWSER_ID_COLUMN, BROWSER_COUNT_COLUMN, BROWSER_LANGUAGE_COLUMN, BROWSER_OWNER_COLUMN}) {
                // This is the rule Qt follows when it sizes a section to its contents: the widest
                // of the cell hints, the header's own hint and the smallest permitted section.
                const int contents = std::max({view->sizeHintForColumn(column), header->sectionSizeHint(column),
                                               header->minimumSectionSize()});
                QCOMPARE(header->sectionSize(column), contents);
            }
            // A filter that leaves narrower texts narrows the columns again.
            const int wide_owner = header->sectionSize(BROWSER_OWNER_COLUMN);
            // Matches the owner "K1AB" of the ordinary rows and not the wide owner, so the column
            // must shrink. A width that could only grow would fail here.
            d.search_field->setText("k1ab");
            QVERIFY(header->sectionSize(BROWSER_OWNER_COLUMN) < wide_owner);
            QCOMPARE(header->sectionSize(BROWSER_OWNER_COLUMN),
                     std::max({view->sizeHintForColumn(BROWSER_OWNER_COLUMN),
                               header->sectionSizeHint(BROWSER_OWNER_COLUMN), header->minimumSectionSize()}));
        });
    }

    // The browser opens without decoding any artwork and fills it in over later turns of
    // the event loop, a bounded slice at a time; refills while it does (typing, sorting)
    // still end with every row showing its own pictures, each made once.
    void pictures_come_in_after_the_dialog_opens()
    {
        // Gives each of the 300 channels its own colour, so a picture on the wrong row is noticed.
        // Red and green repeat after 256 numbers, and blue tells those apart: channel 3 gets (3,
        // 21, 103) and channel 259 gets (3, 21, 159).
        const auto colour_of = [](const QVariantMap& channel) {
            const int number = channel.value("channel_number").toInt();
            return QColor(number % 256, (number * 7) % 256, 100 + number % 100);
        };
        int thumbnails = 0;
        int sources = 0;
        ChannelBrowserPictures pictures;
        pictures.thumbnail = [&](const QVariantMap& channel, int size) {
            ++thumbnails;
            QThread::usleep(200);  // as a real picture's decoding takes a while
            QPixmap square(size, size);
            square.fill(colour_of(channel));
            return square;
        };
        pictures.source = [&](const QVariantMap& channel) {
            ++sources;
            QPixmap master(64, 48);
            master.fill(colour_of(channel));
            return master;
        };
        QVariantList offered;
        for (int i = 0; i < 300; ++i) {
            offered << channel(QString("chn_%1").arg(i), QString("Net %1").arg(i, 3, 10, QChar('0')),
                               {{"channel_number", i}});
        }
        AddChannelDialog d(offered, store.get(), &prompts, nullptr, pictures);
        // Neither callback may have run when the constructor returns; the work is merely pending.
        // This is what lets the dialog open without waiting for pictures.
        QCOMPARE(thumbnails, 0);
        QCOMPARE(sources, 0);
        QVERIFY(d.pictures_pending());
        QCOMPARE(row_count(d.results_table), 300);
        d.show();
        QCoreApplication::processEvents();
        // One turn of the loop has to make some progress but must not do it all. With the sleep
        // above, 300 thumbnails take at least 60 milliseconds, so handling them in a single turn
        // would be a visible delay.
        QVERIFY2(thumbnails > 0 && thumbnails < 300, qPrintable(QString::number(thumbnails)));
        // Refills while the pictures come in.
        QTest::keyClicks(d.search_field, "Net 2");
        QCOMPARE(row_count(d.results_table), 100);
        QCoreApplication::processEvents();
        click_header(d, 0);
        QVERIFY(d.sort_descending() == false);
        click_header(d, 0);
        QVERIFY(d.sort_descending());
        d.search_field->clear();
        QCOMPARE(row_count(d.results_table), 300);
        QTRY_VERIFY_WITH_TIMEOUT(!d.pictures_pending(), 20000);
        // One call for each channel in spite of the filter and the two sorts in between: pictures
        // already made are kept through a refill, and those still waiting are not queued twice.
        QCOMPARE(thumbnails, 300);
        QCOMPARE(sources, 300);
        for (int row = 0; row < row_count(d.results_table); ++row) {
            const QModelIndex item = cell(d.results_table, row, BROWSER_CHANNEL_COLUMN);
            // The expected colour comes from the record in the same row, not from the row number,
            // because the list is sorted descending by now.
            const QColor wanted = colour_of(item.data(Qt::UserRole).toMap());
            const QImage icon = icon_of(item).pixmap(QSize(10, 10), 1.0).toImage();
            QVERIFY2(!icon.isNull() && icon.pixelColor(5, 5) == wanted, qPrintable(item.data().toString()));
            const QPixmap master = qvariant_cast<QPixmap>(item.data(CHANNEL_AVATAR_MASTER_ROLE));
            QCOMPARE(master.toImage().pixelColor(3, 3), wanted);
        }
    }

    // With the window's setting the artwork is decoded on the worker; only channels
    // without artwork ask for drawn pictures, and every row ends with both pictures.
    void artwork_comes_from_the_worker()
    {
        const auto png = [](const QSize& size, const QColor& colour) {
            return QString::fromLatin1(test::png_bytes(size, colour).toBase64());
        };
        const QString small = png(QSize(64, 64), Qt::red);
        const QString full = png(QSize(800, 400), Qt::blue);
        QVariantList offered;
        for (int i = 0; i < 60; ++i) {
            QVariantMap extra{{"channel_number", i}};
            // Every third channel goes without artwork: 0, 3, 6 and so on up to 57, which is 20 of
            // the 60. The other 40 have a small and a full picture.
            if (i % 3 != 0) {
                extra.insert("avatar_data", small);
                extra.insert("avatar_full_data", full);
            }
            offered << channel(QString("chn_%1").arg(i), QString("Net %1").arg(i, 2, 10, QChar('0')), extra);
        }
        QStringList drawn;
        ChannelBrowserPictures pictures;
        // Both callbacks add to the same list and paint green, while the artwork is red and blue.
        // The list's length shows how often drawn pictures were asked for, and the colour shows
        // which way a picture came.
        pictures.thumbnail = [&drawn](const QVariantMap& channel, int size) {
            drawn << channel.value("channel_id").toString();
            QPixmap square(size, size);
            square.fill(Qt::green);
            return square;
        };
        pictures.source = [&drawn](const QVariantMap& channel) {
            drawn << channel.value("channel_id").toString();
            QPixmap square(50, 50);
            square.fill(Qt::green);
            return square;
        };
        pictures.decode_artwork = true;
        AddChannelDialog d(offered, store.get(), &prompts, nullptr, pictures);
        d.show();
        QTest::keyClicks(d.search_field, "Net 1");  // a refill while pictures are on the way
        d.search_field->clear();
        QTRY_VERIFY_WITH_TIMEOUT(!d.pictures_pending(), 20000);
        // The 20 channels without artwork ask once for a thumbnail and once for a source, 40 calls
        // in all. Any call for a channel with artwork would raise the number.
        QCOMPARE(drawn.size(), 2 * 20);
        // The preview box follows the interface scale. In a box of 210 by 160 the 800 by 400
        // artwork becomes 210 by 105, as its width is the limit, whereas a drawn picture of 50 by
        // 50 keeps its size.
        const QSize preview(scaled_px(210), scaled_px(160));
        for (int row = 0; row < row_count(d.results_table); ++row) {
            const QModelIndex item = cell(d.results_table, row, BROWSER_CHANNEL_COLUMN);
            const bool has_artwork = item.data(Qt::UserRole).toMap().contains("avatar_data");
            const QImage icon = icon_of(item).pixmap(QSize(10, 10), 1.0).toImage();
            QVERIFY2(!icon.isNull(), qPrintable(item.data().toString()));
            QCOMPARE(icon.pixelColor(5, 5), has_artwork ? QColor(Qt::red) : QColor(Qt::green));
            const QPixmap master = qvariant_cast<QPixmap>(item.data(CHANNEL_AVATAR_MASTER_ROLE));
            // The full picture as the preview shows it: fitted into its box.
            QCOMPARE(master.size(), has_artwork ? QSize(800, 400).scaled(preview, Qt::KeepAspectRatio) : QSize(50, 50));
            QCOMPARE(master.toImage().pixelColor(5, 5), has_artwork ? QColor(Qt::blue) : QColor(Qt::green));
        }
    }

    void pictures_are_made_once_per_visit()
    {
        int thumbnails = 0;
        int sources = 0;
        ChannelBrowserPictures pictures;
        pictures.thumbnail = [&thumbnails](const QVariantMap&, int size) {
            ++thumbnails;
            QPixmap square(size * 2, size * 2);
            square.fill(Qt::red);
            return square;
        };
        pictures.source = [&sources](const QVariantMap&) {
            ++sources;
            QPixmap master(200, 120);
            master.fill(Qt::blue);
            return master;
        };
        AddChannelDialog d(browser_rows(), store.get(), &prompts, nullptr, pictures);
        d.show();
        QTRY_VERIFY(!d.pictures_pending());
        // Five rows, so five calls of each kind.
        QCOMPARE(thumbnails, 5);
        QCOMPARE(sources, 5);
        const QModelIndex item = cell(d.results_table, 0, 1);
        QVERIFY(!icon_of(item).isNull());
        QCOMPARE(qvariant_cast<QPixmap>(item.data(CHANNEL_AVATAR_MASTER_ROLE)).size(), QSize(200, 120));
        QTest::keyClicks(d.search_field, "al");
        d.search_field->clear();
        click_header(d, 0);
        QCOMPARE(row_count(d.results_table), 5);
        // Checked straight after the refills, without waiting: a filter, its removal and a sort
        // must not put any picture back into the queue.
        QVERIFY(!d.pictures_pending());
        QCOMPARE(thumbnails, 5);
        QCOMPARE(sources, 5);
        QVERIFY(d.avatar_preview);
    }
};

TARVEX_TEST_MAIN(ChannelBrowserTest)
#include "tst_channel_browser.moc"
