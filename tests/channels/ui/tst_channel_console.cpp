/*
 * Checks the dashboard page of a TarvexWindow built on fake services: its channel, favourites and
 * friends rows, the card beside them, the stored lists and layouts, and the icons and switches it
 * paints. A typical test writes the window's server, channels or identity state directly, has the
 * window refill its table, then reads back the model, the cell widgets, the labels, the stored
 * settings or the messages a wire harness received. State written this way reaches the table
 * through _set_dashboard_tab() or _populate_phase1_dashboard_tables(), so one of these calls comes
 * between writing and reading. init() gives each run of a test a new settings store before its
 * window exists. The helpers at the top turn records, pictures and tooltips into values that can
 * be compared.
 */
#include "channels/channel_settings.h"
#include "channels/channel_table_model.h"
#include "channels/ui/channel_join_toggle.h"
#include "session/constants.h"
#include "session/server_records.h"
#include "session/ui_scale.h"
#include "support/fake_audio.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/initials_ink.h"
#include "support/ui/test_window_services.h"
#include "support/ui/text_fit.h"
#include "support/wire_harness.h"
#include "voice/ui/level_meter.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTextDocument>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

using namespace tarvex;

namespace {
// Builds a signed-in record. Each role becomes one identity with the upper-cased callsign, and the
// "link" role adds "-L": "k1abc" with {"user", "link"} gives K1ABC and K1ABC-L. Without roles the
// "station_identities" key is left out entirely rather than stored as an empty list.
QVariantMap account(const QString& callsign = "k1abc", const QStringList& roles = {})
{
    QVariantMap record{{"callsign", callsign}, {"full_name", "Ann Operator"}, {"account_id", "42"}};
    QVariantList identities;
    for (const QString& role : roles) {
        const QString badge = role == "link" ? "-L" : "";
        identities << QVariantMap{{"callsign", callsign.toUpper() + badge}, {"role", role}};
    }
    if (!identities.isEmpty()) {
        record.insert("station_identities", identities);
    }
    return record;
}

// The extra fields are inserted after the id and name, so an extra entry with the key "channel_id"
// or "name" replaces the argument of that name.
QVariantMap channel(const QString& id, const QString& name, const QVariantMap& extra = {})
{
    QVariantMap record{{"channel_id", id}, {"name", name}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return record;
}

// Reads the text that identifies each row, top to bottom, from the model rather than the view, so
// it works on a window that was never shown.
QStringList table_names(TarvexWindow& window)
{
    QStringList names;
    const ChannelTableModel* model = window.dashboard_ui.channel_table_model;
    for (int row = 0; row < model->rowCount(); ++row) {
        // Channel rows carry their name in column 1. Friend rows, section headings and the
        // placeholder of an empty section carry their text in column 0, so the choice is made for
        // each row and not once for the tab.
        const bool first_column = window.channels.dashboard_active_tab == "FRIENDS"
                                  || model->row_at(row).contains("_section_header")
                                  || model->row_at(row).contains("_section_empty");
        names << model->cell_text(row, first_column ? 0 : 1);
    }
    return names;
}

// Keeps the order of the array, so a comparison with a list also checks the order in which ids
// were sent. An entry that is not a string comes out as an empty string and makes the comparison
// fail instead of being skipped.
QStringList ids_of(const QJsonArray& array)
{
    QStringList ids;
    for (const QJsonValue& value : array) {
        ids << value.toString();
    }
    return ids;
}

// The box of a cell's dark text pixels, relative to the cell; null when it has none.
QRect text_ink(const QImage& image, const QRect& cell)
{
    // A null rectangle united with another gives that other one, so the first dark pixel sets the
    // box and later ones extend it. Coordinates are taken from the cell's corner, which lets cells
    // of different rows be compared directly.
    QRect box;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // All three components must be dark, so the paler pixels at smoothed glyph edges and
            // light cell backgrounds do not widen the box.
            if (c.red() < 110 && c.green() < 110 && c.blue() < 130) {
                box |= QRect(x - cell.left(), y - cell.top(), 1, 1);
            }
        }
    }
    return box;
}

// The darkest pixel of a cell: the colour its text is written in.
QColor darkest(const QImage& image, const QRect& cell)
{
    // White has the greatest lightness there is, so the first darker pixel replaces it. Of equally
    // dark pixels the first one met is kept, and an all-white cell gives white.
    QColor found(Qt::white);
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            found = c.lightness() < found.lightness() ? c : found;
        }
    }
    return found;
}

// Encodes a transparent picture with one painted rectangle as base64 PNG text. For {5, 6, 10, 4}
// the pixels x 5 to 14 and y 6 to 9 are painted, as right() and bottom() are inclusive. A default
// QRect has right and bottom at -1, so both loops are skipped and the picture stays wholly
// transparent.
QString base64_png(const QSize& size, const QRect& opaque)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = opaque.top(); y <= opaque.bottom(); ++y) {
        for (int x = opaque.left(); x <= opaque.right(); ++x) {
            image.setPixelColor(x, y, QColor(10, 20, 30, 200));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A text as a tooltip shows it: Qt takes one that looks like markup as rich text.
QString shown_as_tooltip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    // Parsing the markup drops tags and resolves entities, as the tooltip does. A bare
    // "<b>K9XX</b>" would come back as K9XX, while the same name escaped inside rich text comes
    // back with its tags readable.
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The box of the pixels that are not transparent; with `colour`, of those near it.
QRect painted_box(const QImage& image, const QColor& colour = QColor())
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A default QColor is invalid, which selects the plain test for visible pixels. With a
            // colour the alpha limit is higher and each component may differ by at most 23, so
            // half-transparent edge pixels and neighbouring colours stay outside the box.
            const bool wanted = colour.isValid()
                                    ? c.alpha() > 200 && std::abs(c.red() - colour.red()) < 24
                                          && std::abs(c.green() - colour.green()) < 24
                                          && std::abs(c.blue() - colour.blue()) < 24
                                    : c.alpha() > 60;
            if (wanted) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}
}  // namespace

// Each private slot is a test function that Qt Test finds through the meta-object, and a slot
// named like another with "_data" appended supplies its rows. The windows are locals of the test
// functions, so they are destroyed before cleanup() drops the settings store they were using.
class ChannelConsoleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempSettings> temp;
    // The windows get the address of this member, so init() renews it by assignment. The address
    // stays valid while the contents go back to a new object's.
    test::FakePrompts prompts;
    // Shared by all the test functions: init() does not renew it.
    test::FakeAudioBackend audio;

    // Builds a window for the given account on top of the fixture's fakes. The services hold plain
    // pointers to members of this object, so a window must not outlive it. Call it only after
    // init() has created the settings store, as the window already restores settings while it is
    // built.
    std::unique_ptr<TarvexWindow> make_window(const QVariantMap& signed_in = account())
    {
        WindowServices services = test::test_window_services();
        services.prompts = &prompts;
        services.audio = &audio;
        // With the first connection left unscheduled, a window stays offline unless a test gives
        // it a connected client.
        services.schedule_first_connection = false;
        return std::make_unique<TarvexWindow>(signed_in, QStringLiteral("token"), services);
    }

    // The channels of the list fixture, in server order.
    static QVariantList channel_fixture()
    {
        // The entries differ in why a tab lists them: by the user's lists, by "owner_callsign" or
        // by "admin_callsigns". The owner is written K1ABC and the admin k1abc, so both spellings
        // must match the account. Audio Test is on no list, and the last record has no channel id;
        // neither shows up in the rows that the tab test expects.
        return {
            channel("chn_worldwide", "Worldwide Channel", {{"channel_number", 100000}}),
            channel("chn_audio_test", "Audio Test"),
            channel("chn_dash", "Dash", {{"location_scope", "local"}, {"city", "Austin"}, {"country_code", "US"}}),
            channel("chn_fav", "Fav"),
            channel("chn_owned", "Owned", {{"owner_callsign", "K1ABC"}}),
            channel("chn_admin", "Admin", {{"admin_callsigns", QVariantList{"k1abc"}}}),
            QVariantMap{{"name", "No id"}},
        };
    }

    // Overwrites the window's lists in memory and neither stores them nor refills the table.
    // chn_dash is on both the dashboard and the favourites list, and chn_owned is marked as
    // removed although the account owns it. Several tests depend on these overlaps.
    static void load_fixture(TarvexWindow& window)
    {
        window.server.available_channels = channel_fixture();
        window.channels.dashboard_channel_ids = {"chn_worldwide", "chn_dash"};
        window.channels.favorite_channel_ids = {"chn_fav", "chn_dash"};
        window.channels.removed_channel_ids = {"chn_owned"};
    }

private slots:
    // Runs before each test function and again before each data row, so nothing stored by one run
    // is seen by the next.
    void init()
    {
        temp = std::make_unique<test::TempSettings>();
        prompts = test::FakePrompts();
    }

    // Qt Test also calls this after a failed test, so the settings store goes away even when a
    // check ended the function early.
    void cleanup() { temp.reset(); }

    // Checks a new window before any event, click or refill by the test. The window is never
    // shown, so the checks use isHidden(), which reports whether a widget itself was hidden;
    // isVisible() would be false for all of them here.
    void page_widgets_and_starting_states()
    {
        auto window = make_window();
        const DashboardWidgets& w = window->dashboard_ui;
        QCOMPARE(w.dashboard_tab_buttons.keys().size(), 4);
        // The map key is the tab's internal name, used by _set_dashboard_tab(), and can differ
        // from the text on the button.
        QCOMPARE(w.dashboard_tab_buttons.value("MY CHANNELS")->text(), QString("CHANNELS"));
        QVERIFY(w.dashboard_tab_buttons.value("CHANNEL")->isChecked());
        for (QAbstractButton* button : w.dashboard_tab_buttons) {
            QCOMPARE(button->objectName(), QString("SecondaryButton"));
            QVERIFY(button->isCheckable());
        }
        QCOMPARE(w.dashboard_page_title->text(), QString("Dashboard"));
        QCOMPARE(w.dashboard_page_subtitle->text(), QString("Browse and join available communication channels."));
        QVERIFY(w.dashboard_channel_actions->isHidden());
        QVERIFY(w.dashboard_identity_channel_notice->isHidden());
        QCOMPARE(w.dashboard_station_list->objectName(), QString("StationList"));
        // Pointer comparison: the two names must lead to the same widget, so that code using
        // either one changes the same list. The quick chat names further down are held to the same
        // rule.
        QCOMPARE(w.full_station_list, w.dashboard_station_list);
        QCOMPARE(w.transmitter_label->objectName(), QString("TransmitterTitle"));
        QCOMPARE(w.chat_input->maxLength(), 1000);  // UTF-16 units; 500 code points are kept
        QCOMPARE(w.quick_chat_input, w.chat_input);
        QCOMPARE(w.quick_chat_button, w.chat_send_button);
        QVERIFY(w.group_chat_tab->isChecked());
        QVERIFY(w.chat_status->isHidden());
        QCOMPARE(w.chat_scroll->widget(), w.chat_container);
        QCOMPARE(w.ptt_button->objectName(), QString("PttButton"));
        QVERIFY(!w.ptt_button->isEnabled());
        QCOMPARE(w.dashboard_speaker_level->value(), 70);
        QCOMPARE(w.dashboard_mic_input->value(), 100);
        QCOMPARE(w.dashboard_mic_percentage->text(), QString("100%"));
        QCOMPARE(w.dashboard_rx_trigger->text(), QString("Manual  \u25BE"));
        QCOMPARE(w.dashboard_rx_popup->objectName(), QString("DetectionMethodPopup"));
        QVERIFY(w.dashboard_rx_popup->windowFlags() & Qt::Popup);
        QVERIFY(w.dashboard_rx_popup->width() >= 292);
        QVERIFY(w.dashboard_vox_preview->isHidden());
        QCOMPARE(w.dashboard_vox_live_status->text(), QString("Live input: -60.0 dBFS  \u00B7  VOX IDLE"));
        QCOMPARE(w.dashboard_splitter->count(), 2);
        QCOMPARE(w.dashboard_right_splitter->count(), 2);
        QVERIFY(!w.dashboard_splitter->childrenCollapsible());
        // Building the page stored nothing: the starting values run no handler. (The settings
        // restore writes the microphone strength back unchanged.)
        auto settings = temp->settings();
        QVERIFY(!settings->contains("dashboard/channel_header_state_v2"));
        QVERIFY(!settings->contains("volume"));
        // The default of 100 lets this hold both when the key is missing and when the restore has
        // written 100 back; another stored value fails.
        QCOMPARE(settings->value("microphone_input_strength", 100).toInt(), 100);
    }

    void ripple_icons_beside_the_sliders_data()
    {
        QTest::addColumn<bool>("speaker");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("colour");
        QTest::newRow("speaker") << true << "speaker" << "#16a34a";
        QTest::newRow("mic") << false << "mic" << "#dc2626";
    }

    // Each row checks one slider and its icon: kind, colour, size and place. The icon must let
    // mouse events through, since it is decoration and not a control.
    void ripple_icons_beside_the_sliders()
    {
        QFETCH(bool, speaker);
        QFETCH(QString, kind);
        QFETCH(QString, colour);
        auto window = make_window();
        const DashboardWidgets& w = window->dashboard_ui;
        RippleAudioIcon* icon = speaker ? w.dashboard_speaker_icon : w.dashboard_mic_icon;
        QSlider* slider = speaker ? w.dashboard_speaker_level : w.dashboard_mic_input;
        QVERIFY(icon);
        QCOMPARE(icon->kind(), kind);
        QCOMPARE(icon->colour().name(), colour);
        QVERIFY(icon->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(icon->size(), QSize(scaled_px(20), scaled_px(20)));
        // The first item of the slider's own row.
        QHBoxLayout* row = nullptr;
        // Qt offers no direct way from a widget to the nested layout that holds it, so the layouts
        // under the parent are searched. indexOf() gives -1 for a layout that does not hold the
        // slider directly, which leaves the slider's own row as the match.
        for (QHBoxLayout* layout : slider->parentWidget()->findChildren<QHBoxLayout*>()) {
            if (layout->indexOf(slider) >= 0) {
                row = layout;
            }
        }
        QVERIFY(row);
        QCOMPARE(row->indexOf(icon), 0);
        QCOMPARE(row->indexOf(slider), 1);
    }

    // Relies on the empty settings store from init(): with no stored layout to restore, the header
    // has its built-in sizes. Columns 1 and 2 stretch over the width that the content-sized
    // columns and the fixed column 3 leave.
    void table_columns_on_first_start()
    {
        auto window = make_window();
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        QHeaderView* header = table->horizontalHeader();
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::ResizeToContents);
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(2), QHeaderView::Stretch);
        QCOMPARE(header->sectionResizeMode(3), QHeaderView::Fixed);
        QCOMPARE(header->sectionResizeMode(4), QHeaderView::ResizeToContents);
        QCOMPARE(header->sectionSize(3), scaled_px(74));
        QVERIFY(table->verticalHeader()->isHidden());
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->model()->headerData(4, Qt::Horizontal).toString(), QString("JOIN"));
    }

    // The expected names follow from load_fixture(). On the dashboard, Worldwide Channel and Dash
    // come from the dashboard list, while Owned and Admin come from the account's role in them,
    // Owned even though it is marked as removed. Favourites appear in server order, so Dash
    // precedes Fav. On the third tab the section headings are rows of their own.
    void tabs_list_the_right_channels_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("last_header");
        QTest::newRow("dashboard") << "CHANNEL" << QStringList{"Worldwide Channel", "Dash", "Owned", "Admin"} << "JOIN";
        QTest::newRow("favorites") << "FAVORITES" << QStringList{"Dash", "Fav"} << "JOIN";
        QTest::newRow("channels") << "MY CHANNELS"
                                  << QStringList{"CHANNELS YOU OWN", "Owned", "CHANNELS YOU ADMINISTER", "Admin"}
                                  << "EDIT";
    }

    void tabs_list_the_right_channels()
    {
        QFETCH(QString, tab);
        QFETCH(QStringList, names);
        QFETCH(QString, last_header);
        auto window = make_window();
        load_fixture(*window);
        window->_set_dashboard_tab(tab);
        QCOMPARE(table_names(*window), names);
        QCOMPARE(window->dashboard_ui.channel_table_model->headerData(4, Qt::Horizontal).toString(), last_header);
        // Headings are counted too: the "MY CHANNELS" row expects four entries for two channels.
        // Handlers that turn a table row into a channel by its index need this one-to-one match.
        QCOMPARE(window->channels._dashboard_visible_channels.size(), names.size());
        // Row i of the table is entry i of the visible rows.
        for (int row = 0; row < names.size(); ++row) {
            const QVariantMap entry = window->channels._dashboard_visible_channels.at(row).toMap();
            // A heading has no "name", so the fallback value is taken and the same line checks
            // both kinds of row.
            QCOMPARE(entry.value("name", entry.value("_section_header")).toString(), names.at(row));
        }
        for (auto it = window->dashboard_ui.dashboard_tab_buttons.begin();
             it != window->dashboard_ui.dashboard_tab_buttons.end(); ++it) {
            // Exactly the chosen tab's button is checked; a second button left checked fails here
            // as well.
            QCOMPARE(it.value()->isChecked(), it.key() == tab);
        }
    }

    // The last column changes its widget with the tab: a join switch on a channel tab, an Edit
    // button on the user's own channels. The widgets carry "mode" and "channel_id" properties that
    // tell which action and which channel they stand for.
    void action_widgets_follow_the_tab()
    {
        auto window = make_window();
        load_fixture(*window);
        window->_populate_phase1_dashboard_tables();
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        ChannelTableModel* model = window->dashboard_ui.channel_table_model;
        // Row 1 is Dash, the second dashboard channel of the fixture, and column 4 is the action
        // column.
        auto* toggle = qobject_cast<ChannelJoinToggle*>(table->indexWidget(model->index(1, 4)));
        QVERIFY(toggle);
        QCOMPARE(toggle->property("mode").toString(), QString("join"));
        QCOMPARE(toggle->property("channel_id").toString(), QString("chn_dash"));

        window->_set_dashboard_tab("MY CHANNELS");
        QVERIFY(table->indexWidget(model->index(0, 0)));  // the section heading
        // The heading takes up the whole row, so its cell spans all five columns.
        QCOMPARE(table->columnSpan(0, 0), 5);
        auto* edit = qobject_cast<QPushButton*>(table->indexWidget(model->index(1, 4)));
        QVERIFY(edit);
        QCOMPARE(edit->text(), QString("Edit"));
        QCOMPARE(edit->property("mode").toString(), QString("edit"));
        QVERIFY(!window->dashboard_ui.dashboard_channel_actions->isHidden());
        QVERIFY(!window->dashboard_ui.dashboard_create_channel_button->isHidden());
        QVERIFY(window->dashboard_ui.dashboard_search_users_button->isHidden());
    }

    void link_identity_sees_the_notice_on_the_channels_tab()
    {
        auto window = make_window(account("k1abc", {"user", "link"}));
        // Having the link role in the account is not enough; the identity must also be the active
        // one. It is set before the tab is chosen because the notice is expected as soon as
        // _set_dashboard_tab() returns.
        window->identity.active_station_role = "link";
        load_fixture(*window);
        window->_set_dashboard_tab("MY CHANNELS");
        const DashboardWidgets& w = window->dashboard_ui;
        QVERIFY(!w.dashboard_identity_channel_notice->isHidden());
        QVERIFY(w.dashboard_channels_table->isHidden());
        QVERIFY(!w.dashboard_add_channel_button->isHidden());
        QVERIFY(w.dashboard_create_channel_button->isHidden());
        // The fixture holds a channel owned by K1ABC and one administered by it, so the empty
        // table results from the active identity and not from missing data.
        QCOMPARE(w.channel_table_model->rowCount(), 0);
        QCOMPARE(w.transmitter_label->text(), QString("No channel selected"));
        // The account may own channels: the card says where they are managed.
        QCOMPARE(w.transmitter_notes->text(), QString("Description: Managed from your personal identity"));
    }

    void friends_tab_rows_widgets_and_card()
    {
        // K2OLD is both an open request and an approved friend. The rows must show it once, as a
        // friend with a Chat button, so only W1NEW keeps its request widget, in the row above.
        auto window = make_window();
        window->channels.pending_friend_requests = {QVariantMap{{"name", "W1NEW"}, {"request_id", "r1"}},
                                                  QVariantMap{{"name", "K2OLD"}, {"request_id", "r2"}}};
        window->channels.approved_friends = {QVariantMap{{"name", "K2OLD"}, {"status", "available"}}};
        window->_set_dashboard_tab("FRIENDS");
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        ChannelTableModel* model = window->dashboard_ui.channel_table_model;
        QCOMPARE(table_names(*window), QStringList({"W1NEW", "K2OLD"}));
        // Friends have four columns. Their action sits in column 3, the column that shows the
        // member counts on channel tabs, and column 4 is hidden.
        QVERIFY(table->isColumnHidden(4));
        QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QString("ACTION"));
        QWidget* request = table->indexWidget(model->index(0, 3));
        QVERIFY(request);
        QCOMPARE(request->property("mode").toString(), QString("friend_request"));
        QVERIFY(request->findChild<QPushButton*>("FriendAcceptButton"));
        auto* chat = qobject_cast<QPushButton*>(table->indexWidget(model->index(1, 3)));
        QVERIFY(chat);
        QCOMPARE(chat->text(), QString("Chat"));
        QVERIFY(!table->selectionModel()->hasSelection());
        QCOMPARE(window->dashboard_ui.transmitter_notes->text(), QString("Description: \u2014"));
        QCOMPARE(window->dashboard_ui.transmitter_detail->text(), QString("Owner: \u2014"));

        // The requests are still there, yet the note appears: it depends on the approved friends
        // alone. The refill is needed for the card to take up the cleared list.
        window->channels.approved_friends.clear();
        window->_populate_phase1_dashboard_tables();
        QCOMPARE(window->dashboard_ui.transmitter_notes->text(), QString("Description: No approved friends yet"));
        // Back on a channel tab the action column is visible again.
        window->_set_dashboard_tab("CHANNEL");
        QVERIFY(!table->isColumnHidden(4));
    }

    // One row for each font family the helper reports, since a misplaced cell widget may show with
    // one font's metrics and not with another's.
    void friend_location_lines_up_with_the_painted_cells_data()
    {
        QTest::addColumn<QString>("family");
        for (const QString& family : test::desktop_families()) {
            QTest::newRow(qPrintable(family)) << family;
        }
    }

    // A worldwide friend's location is a cell widget; its text stands where the table
    // paints the location of another friend and at the height of the names beside it.
    void friend_location_lines_up_with_the_painted_cells()
    {
        QFETCH(QString, family);
        test::use_font_family(family);
        // A failed check returns from the function at once, so the font is put back by a guard.
        // Otherwise the tests that follow would run with this family.
        const auto restore = qScopeGuard([]() { test::use_font_family(QString()); });
        auto window = make_window();
        // The family is also written into the window's style sheet, because a style sheet's font
        // takes precedence over the application's.
        window->setStyleSheet(test::with_font_family(window->styleSheet(), family));
        window->channels.approved_friends = {
            QVariantMap{{"name", "K2AAA"}, {"display_name", "Wendy"}, {"location", "Worldwide"}},
            QVariantMap{{"name", "K2BBB"}, {"display_name", "Wanda"}, {"location", "Wonderland"}}};
        window->resize(1280, 800);
        // This test needs real geometry: the window is shown and its pending events are processed
        // so that the layout is done before cells are measured and grabbed.
        window->show();
        window->_set_dashboard_tab("FRIENDS");
        QCoreApplication::processEvents();
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        ChannelTableModel* model = window->dashboard_ui.channel_table_model;
        // Makes sure that the two ways of drawing are really compared: row 0 has a cell widget,
        // and row 1 has none and is painted by the table.
        QVERIFY(table->indexWidget(model->index(0, 2)));
        QVERIFY(!table->indexWidget(model->index(1, 2)));
        QCOMPARE(model->cell_text(1, 2), QString("Wonderland"));
        // Cell widgets are children of the viewport, so a single grab holds both the painted text
        // and the widget's text, at the same scale.
        const QImage picture = table->viewport()->grab().toImage();
        // A cell in the picture's own pixels (two per point on a high-density screen).
        const auto cell = [&](int row, int column) {
            // visualRect() counts in logical points and the picture in device pixels. At a ratio
            // of 2, a cell at (10, 40) of 120 x 30 points becomes (20, 80) and 240 x 60 pixels.
            const QRect rect = table->visualRect(model->index(row, column));
            const double ratio = picture.devicePixelRatio();
            return QRect(QPoint(qRound(rect.left() * ratio), qRound(rect.top() * ratio)),
                         QSize(qRound(rect.width() * ratio), qRound(rect.height() * ratio)));
        };
        const auto ink = [&](int row, int column) { return text_ink(picture, cell(row, column)); };
        // Both texts start with a "W" and have no descenders: their ink boxes start alike.
        const QRect widget_text = ink(0, 2);
        const QRect painted_text = ink(1, 2);
        // Two null boxes would be equal and pass the comparisons below without any text having
        // been drawn.
        QVERIFY(!widget_text.isNull() && !painted_text.isNull());
        QCOMPARE(widget_text.left(), painted_text.left());
        QCOMPARE(widget_text.top(), painted_text.top());
        QCOMPARE(widget_text.bottom(), painted_text.bottom());
        // In the same colour.
        const QColor widget_colour = darkest(picture, cell(0, 2));
        const QColor painted_colour = darkest(picture, cell(1, 2));
        // Smoothing can leave the darkest pixel of two words slightly apart, so each component may
        // differ by up to 6.
        QVERIFY2(std::abs(widget_colour.red() - painted_colour.red()) <= 6
                     && std::abs(widget_colour.green() - painted_colour.green()) <= 6
                     && std::abs(widget_colour.blue() - painted_colour.blue()) <= 6,
                 qPrintable(widget_colour.name() + " against " + painted_colour.name()));
        // The names beside them ("Wendy", "Wanda") stand at the same height.
        QCOMPARE(ink(0, 1).top(), widget_text.top());
        // "Wendy" also starts with a "W", so its ink begins at the same distance from its cell's
        // left edge. Its "y" reaches below the baseline, which is why the bottoms are not
        // compared.
        QCOMPARE(ink(0, 1).left(), widget_text.left());
    }

    void empty_favorites_show_the_favorites_note()
    {
        // No fixture is loaded, so there is no favourite to list. The texts are read straight from
        // the labels, which works whether or not the card shows them at that moment.
        auto window = make_window();
        window->_set_dashboard_tab("FAVORITES");
        const DashboardWidgets& w = window->dashboard_ui;
        QCOMPARE(w.transmitter_label->text(), QString("No channel selected"));
        QCOMPARE(w.transmitter_detail->text(), QString("Owner: \u2014"));
        QCOMPARE(w.transmitter_meta->text(), QString("Type: \u2014"));
        QCOMPARE(w.transmitter_notes->text(), QString("Description: Right-click a channel to add favorite"));
    }

    // A tab without a channel shows no channel's card: no picture, no "No channel selected",
    // "Owner: —" or "Type: —"; only the tab's note when it says something. Choosing a
    // channel tab again brings the card back.
    void tabs_without_a_channel_show_no_channel_card()
    {
        auto window = make_window();
        window->channels.approved_friends = {QVariantMap{{"name", "K2OLD"}, {"status", "available"}}};
        const DashboardWidgets& w = window->dashboard_ui;
        const QList<QWidget*> channel_parts = {w.channel_info_avatar, w.transmitter_label, w.transmitter_detail,
                                               w.transmitter_meta};
        // isHidden() is used because the window is not shown: it reflects what the page decided
        // for the part itself, not whether the part is on screen.
        const auto shown = [](QWidget* part) { return !part->isHidden(); };

        window->_set_dashboard_tab("FAVORITES");
        QCOMPARE(w.channel_table_model->rowCount(), 0);
        QVERIFY(std::none_of(channel_parts.begin(), channel_parts.end(), shown));
        QVERIFY(shown(w.transmitter_notes));
        QCOMPARE(w.transmitter_notes->text(), QString("Description: Right-click a channel to add favorite"));

        window->_set_dashboard_tab("FRIENDS");
        QVERIFY(std::none_of(channel_parts.begin(), channel_parts.end(), shown));
        // With approved friends the note has nothing to say.
        QVERIFY(!shown(w.transmitter_notes));

        // Loaded only now, so that the favourites tab above was empty. Coming from the friends
        // tab, the card must bring back the parts that were hidden there.
        load_fixture(*window);
        window->_set_dashboard_tab("CHANNEL");
        QVERIFY(w.channel_table_model->rowCount() > 0);
        QVERIFY(std::all_of(channel_parts.begin(), channel_parts.end(), shown));
        QVERIFY(shown(w.transmitter_notes));
        QVERIFY(w.transmitter_label->text() != QString("No channel selected"));
    }

    // A change in member counts must alter the cells without rebuilding the table, since a rebuild
    // would replace the join switches in it. The test fills the table twice and compares what
    // survived.
    void counts_update_in_place()
    {
        auto window = make_window();
        load_fixture(*window);
        window->_populate_phase1_dashboard_tables();
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        ChannelTableModel* model = window->dashboard_ui.channel_table_model;
        QWidget* before = table->indexWidget(model->index(1, 4));
        QVERIFY(before);
        // Dash comes without counts, so nobody is connected and the limit is 50. Worldwide Channel
        // shows 0/100 further down, again with no limit in its record.
        QCOMPARE(model->cell_text(1, 3), QString("0/50"));
        // Created after the first fill, so it counts only the resets that the second fill causes.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        const auto counted = apply_channel_counts(
            window->server.available_channels,
            QVariantMap{{"chn_dash", QVariantMap{{"connected", 3}, {"limit", 25}}}});
        // The result may be empty, so it is checked before being dereferenced.
        QVERIFY(counted);
        window->server.available_channels = *counted;
        window->_populate_phase1_dashboard_tables();
        QCOMPARE(model->cell_text(1, 3), QString("3/25"));
        // The update names only chn_dash, so the other row must keep its own numbers.
        QCOMPARE(model->cell_text(0, 3), QString("0/100"));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(table->indexWidget(model->index(1, 4)), before);  // the switch was kept
    }

    void card_for_worldwide_and_located_channels()
    {
        auto window = make_window();
        load_fixture(*window);
        window->_populate_phase1_dashboard_tables();
        const DashboardWidgets& w = window->dashboard_ui;
        // Nothing joined and nothing selected before: the chat view's channel is chosen.
        QCOMPARE(w.dashboard_channels_table->currentIndex().row(), 0);
        QCOMPARE(w.transmitter_label->text(), QString("Worldwide Channel"));
        QCOMPARE(w.transmitter_detail->text(), QString("\U0001F30E Worldwide \u00B7 English"));
        QCOMPARE(w.transmitter_meta->text(), QString("Amateur radio channel."));
        // The ID part comes from the fixture's "channel_number". Dash has none, and its card below
        // ends after the owner.
        QCOMPARE(w.transmitter_notes->text(), QString("Owner: Tarvex \u00B7 ID: 100000"));

        // A click on a channel not joined changes the card and the chat view only.
        const QString current = window->server.current_channel_id;
        window->_dashboard_channel_selected(w.channel_table_model->index(1, 1));
        QCOMPARE(w.transmitter_label->text(), QString("Dash"));
        // The flag is a pair of regional indicator characters made from "country_code": U and S
        // become U+1F1FA and U+1F1F8, which are shown as one flag.
        QCOMPARE(w.transmitter_detail->text(), QString("\U0001F4CD Austin\U0001F1FA\U0001F1F8  \u00B7 English"));
        QCOMPARE(w.transmitter_notes->text(), QString("Owner: Tarvex"));
        QCOMPARE(window->server.current_channel_id, current);

        // After a refill the previously selected row stays selected.
        w.dashboard_channels_table->selectRow(1);
        window->_populate_phase1_dashboard_tables();
        QCOMPARE(w.dashboard_channels_table->currentIndex().row(), 1);
    }

    void joined_current_channel_stays_selected()
    {
        auto window = make_window();
        load_fixture(*window);
        window->server.current_channel_id = "chn_owned";
        window->channels.dashboard_joined_channel_ids = {"chn_owned"};
        window->_populate_phase1_dashboard_tables();
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        // The dashboard rows are Worldwide Channel, Dash, Owned and Admin, numbered from 0, so
        // chn_owned is row 2. Being the joined current channel, it is selected instead of the
        // first row.
        QCOMPARE(table->currentIndex().row(), 2);
        auto* toggle = qobject_cast<ChannelJoinToggle*>(table->indexWidget(table->model()->index(2, 4)));
        QVERIFY(toggle && toggle->isChecked());
        // A join that is still pending already shows the switch as on, before the channel is among
        // the joined ones.
        window->channels.dashboard_pending_channel_joins = {"chn_dash"};
        window->_refresh_channel_join_buttons();
        QVERIFY(qobject_cast<ChannelJoinToggle*>(table->indexWidget(table->model()->index(1, 4)))->isChecked());
        window->channels.dashboard_joined_channel_ids.clear();
        window->channels.dashboard_pending_channel_joins.clear();
        window->_refresh_channel_join_buttons();
        // The pointer was taken before both refreshes, so _refresh_channel_join_buttons() has to
        // update the switches already in the table and not replace them.
        QVERIFY(!toggle->isChecked());
    }

    void select_by_name_takes_the_first_match()
    {
        auto window = make_window();
        // Two channels share a name and differ only in id, which makes the name ambiguous.
        window->server.available_channels = {channel("chn_a", "Twin"), channel("chn_b", "Twin")};
        window->channels.dashboard_channel_ids = {"chn_a", "chn_b"};
        window->_populate_phase1_dashboard_tables();
        // Starting on the second row proves that the call moves the selection to the first match;
        // a call that did nothing would leave row 1 current. The name must match in case too, so
        // "twin" finds nothing.
        window->dashboard_ui.dashboard_channels_table->selectRow(1);
        QVERIFY(window->_select_dashboard_channel_by_name("Twin"));
        QCOMPARE(window->dashboard_ui.dashboard_channels_table->currentIndex().row(), 0);
        QVERIFY(!window->_select_dashboard_channel_by_name("twin"));
    }

    void list_keys_per_account_data()
    {
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("signed in") << "K1ABC" << "k1abc";
        QTest::newRow("before sign-in") << "" << "anonymous";
    }

    // Each account has its own stored lists: the key ends in the lower-cased callsign, so K1ABC
    // reads and writes "channels/favorites/k1abc".
    void list_keys_per_account()
    {
        QFETCH(QString, callsign);
        QFETCH(QString, suffix);
        auto window = make_window(account(callsign));
        QCOMPARE(window->_favorite_channels_settings_key(), "channels/favorites/" + suffix);
        QCOMPARE(window->_removed_channels_settings_key(), "channels/removed/" + suffix);
        QCOMPARE(window->_dashboard_channels_settings_key(), "channels/dashboard/" + suffix);
        // The blanks around the id are trimmed before it is stored; otherwise " chn_x " and
        // "chn_x" would count as two channels.
        window->_toggle_dashboard_favorite(" chn_x ");
        window->_restore_channel_to_list("chn_b");
        auto settings = temp->settings();
        // A list is stored as the text of a JSON array under its key. The dashboard list is
        // accompanied by a version number under a key of its own.
        QCOMPARE(settings->value("channels/favorites/" + suffix).toString(), QString("[\"chn_x\"]"));
        QCOMPARE(settings->value("channels/dashboard/" + suffix).toString(), QString("[\"chn_b\"]"));
        QCOMPARE(settings->value("channels/dashboard_state_version/" + suffix).toInt(), 1);
    }

    void list_changes_are_stored_and_sent()
    {
        auto window = make_window();
        test::WireHarness wire;
        QVERIFY(wire.login());
        // The window gets the harness's logged-in client, so the changes it sends arrive at the
        // harness's fake server. The fixture is loaded afterwards and directly into memory, so the
        // message counts below start at zero.
        std::swap(window->client, wire.client);
        load_fixture(*window);

        // On both lists: removing takes it off both and sends the two shorter lists.
        window->_remove_channel_from_lists(" chn_dash ");
        QVERIFY(wire.voice.wait_for_message("update_client_preferences", 1));
        QJsonObject sent = wire.voice.last("update_client_preferences");
        // From {chn_worldwide, chn_dash} and {chn_fav, chn_dash} the id is taken out of both. The
        // message carries the complete remaining lists, not just the change.
        QCOMPARE(ids_of(sent.value("dashboard_channel_ids").toArray()), QStringList({"chn_worldwide"}));
        QCOMPARE(ids_of(sent.value("favorite_channel_ids").toArray()), QStringList({"chn_fav"}));
        auto settings = temp->settings();
        // The removed id joins chn_owned from the fixture. The lists live in unordered sets, so
        // they are written in sorted order to make the stored text predictable.
        QCOMPARE(settings->value("channels/removed/k1abc").toString(), QString("[\"chn_dash\", \"chn_owned\"]"));
        QCOMPARE(settings->value("channels/favorites/k1abc").toString(), QString("[\"chn_fav\"]"));
        QVERIFY(!table_names(*window).contains("Dash"));

        // Putting back what is already there still stores and sends.
        window->_restore_channel_to_list("chn_worldwide");
        QVERIFY(wire.voice.wait_for_message("update_client_preferences", 2));
        window->_restore_channel_to_list("chn_dash");
        QVERIFY(wire.voice.wait_for_message("update_client_preferences", 3));
        QVERIFY(table_names(*window).contains("Dash"));
        QCOMPARE(temp->settings()->value("channels/removed/k1abc").toString(), QString("[\"chn_owned\"]"));

        // A favourite toggled twice is back as it was and was sent twice.
        window->_toggle_dashboard_favorite("chn_admin");
        window->_toggle_dashboard_favorite("chn_admin");
        // One message for the removal, two for the restores and two for the toggles make five.
        QVERIFY(wire.voice.wait_for_message("update_client_preferences", 5));
        QCOMPARE(ids_of(wire.voice.last("update_client_preferences").value("favorite_channel_ids").toArray()),
                 QStringList({"chn_fav"}));
        // A blank id does nothing at all.
        window->_remove_channel_from_lists("  ");
        window->_toggle_dashboard_favorite("");
        // A message that must not come cannot be waited for, so it is given a short time to arrive
        // before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(wire.voice.messages("update_client_preferences").size(), 5);
        // Swapped back so that the window and the harness each end with the client they started
        // with.
        std::swap(window->client, wire.client);
    }

    void server_preferences_merge_once()
    {
        auto window = make_window();
        test::WireHarness wire;
        QVERIFY(wire.login());
        std::swap(window->client, wire.client);
        load_fixture(*window);
        // chn_fav is marked as removed here while the server's dashboard list contains it. The
        // merge must settle this in favour of the list and take it off the removed ones.
        window->channels.removed_channel_ids = {"chn_fav", "chn_owned"};

        const QVariantMap server{{"dashboard_channel_ids", QVariantList{"chn_fav", " chn_admin "}},
                                 {"favorite_channel_ids", QVariantList{}}};
        // The first merge joins both sides: {chn_worldwide, chn_dash} with {chn_fav, chn_admin}
        // gives four dashboard ids, the blanks around chn_admin being trimmed. The server's empty
        // favourites do not clear the local ones.
        window->_apply_client_preferences(server);
        // The local ids join the server's, which lacked them: sent back once, after the merge.
        QVERIFY(wire.voice.wait_for_message("update_client_preferences", 1));
        const QJsonObject sent = wire.voice.last("update_client_preferences");
        QCOMPARE(ids_of(sent.value("dashboard_channel_ids").toArray()),
                 QStringList({"chn_admin", "chn_dash", "chn_fav", "chn_worldwide"}));
        QCOMPARE(ids_of(sent.value("favorite_channel_ids").toArray()), QStringList({"chn_dash", "chn_fav"}));
        QVERIFY(!window->channels.removed_channel_ids.contains("chn_fav"));
        QVERIFY(window->channels.removed_channel_ids.contains("chn_owned"));
        // This flag separates the first merge from later ones. The other one must be off again
        // after the call, as it marks only the time while server values are being applied.
        QVERIFY(window->channels._preferences_hydrated);
        QVERIFY(!window->channels._applying_server_preferences);
        auto settings = temp->settings();
        QCOMPARE(settings->value("channels/dashboard/k1abc").toString(),
                 QString("[\"chn_admin\", \"chn_dash\", \"chn_fav\", \"chn_worldwide\"]"));
        QVERIFY(table_names(*window).contains("Fav"));

        // Later merges take the server's lists as they are and send nothing back.
        window->_apply_client_preferences(QVariantMap{{"dashboard_channel_ids", QVariantList{"chn_worldwide"}},
                                                      {"favorite_channel_ids", QVariantList{"chn_fav"}}});
        QTest::qWait(50);
        QCOMPARE(wire.voice.messages("update_client_preferences").size(), 1);
        // chn_admin, chn_dash and chn_fav are gone, which shows that this call replaced the local
        // list instead of adding to it.
        QCOMPARE(window->channels.dashboard_channel_ids, QSet<QString>({"chn_worldwide"}));
        QCOMPARE(temp->settings()->value("channels/favorites/k1abc").toString(), QString("[\"chn_fav\"]"));
        std::swap(window->client, wire.client);
    }

    void server_preferences_event_switches_and_last_channel()
    {
        auto window = make_window();
        // The entries of "last_channel_ids" are keyed by upper-cased callsign, so this spelling is
        // needed for the window to find its own.
        const QString own = window->identity.active_station_callsign.toUpper();
        // Takes the path of a real server message: the event is queued and
        // _process_network_events() then hands it on. The event names only the "chat" switch, so
        // the other switches show their defaults.
        window->events->put(ClientEvent{
            "client_preferences",
            QVariantMap{{"notification_settings", QVariantMap{{"chat", false}}},
                        {"last_channel_ids", QVariantMap{{own, " chn_club "}, {"OTHER1", "chn_other"}}},
                        {"dashboard_channel_ids", QVariantList{"chn_worldwide"}},
                        {"favorite_channel_ids", QVariantList{}}}});
        window->_process_network_events();
        auto settings = temp->settings();
        // Missing switches count as on, except the end-of-reception tone.
        QCOMPARE(settings->value("notifications/desktop_chat/enabled").toBool(), false);
        QCOMPARE(settings->value("notifications/ptt_start/enabled").toBool(), true);
        QCOMPARE(settings->value("notifications/error/enabled").toBool(), true);
        QCOMPARE(settings->value("notifications/end_received/enabled").toBool(), false);
        // Only the entry of the window's own identity is taken, with its blanks trimmed. It is
        // stored under the general key and again under the key of this session.
        QCOMPARE(settings->value("presence/last_joined_channel_id").toString(), QString("chn_club"));
        QCOMPARE(settings->value(window->_channel_session_settings_key("joined_channel_id")).toString(),
                 QString("chn_club"));
        QVERIFY(window->channels._preferences_hydrated);

        // Another identity's entry only, and no switches: neither is touched.
        settings->remove("presence/last_joined_channel_id");
        window->events->put(ClientEvent{
            "client_preferences", QVariantMap{{"last_channel_ids", QVariantMap{{"OTHER1", "chn_other"}}}}});
        window->_process_network_events();
        QVERIFY(!temp->settings()->contains("presence/last_joined_channel_id"));
        // Had the missing switches been treated as in the first event, chat would be on again. It
        // stays off because an event without "notification_settings" leaves the stored switches
        // alone.
        QCOMPARE(temp->settings()->value("notifications/desktop_chat/enabled").toBool(), false);
    }

    void offline_changes_are_stored_without_sending()
    {
        auto window = make_window();
        // The window's client is not connected, so the change has nowhere to go, but it must still
        // be in the settings for the next start.
        window->_toggle_dashboard_favorite("chn_x");
        QCOMPARE(temp->settings()->value("channels/favorites/k1abc").toString(), QString("[\"chn_x\"]"));
        QVERIFY(!window->client->connected());
    }

    void layout_restore_forces_the_join_column()
    {
        // Declared outside the block because it is compared after the first window is gone.
        // Closing that window is what writes the last layout, so the window has to be destroyed
        // before the second one reads the settings.
        QByteArray last_state;
        {
            auto window = make_window();
            window->_set_dashboard_tab("FRIENDS");
            QHeaderView* header = window->dashboard_ui.dashboard_channels_table->horizontalHeader();
            // A user resize on the FRIENDS tab stores a layout whose column 4 is hidden.
            header->setSectionResizeMode(0, QHeaderView::Interactive);
            header->resizeSection(0, 133);
            // Written a moment later, once for a run of resizes.
            QVERIFY(!temp->settings()->contains("dashboard/channel_header_state_v2"));
            QTRY_VERIFY(temp->settings()->contains("dashboard/channel_header_state_v2"));
            QVERIFY(header->isSectionHidden(4));
            // One more, and the window closes before its write is due: it is written at close.
            header->resizeSection(0, 150);
            // Taken right after the last resize, when the settings still hold the layout with the
            // width of 133. The comparison after the block therefore fails if closing does not
            // write the pending one.
            last_state = header->saveState();
            window->dashboard_ui.dashboard_splitter->setSizes({500, 400});
            // setSizes() does not emit splitterMoved(), so the signal is sent by hand to stand for
            // a user's drag. The splitter state is stored at once, with no delay like the
            // header's.
            emit window->dashboard_ui.dashboard_splitter->splitterMoved(500, 1);
            QVERIFY(temp->settings()->contains("dashboard/splitter_state"));
        }
        QCOMPARE(temp->settings()->value("dashboard/channel_header_state_v2").toByteArray(), last_state);
        auto window = make_window();
        QTableView* table = window->dashboard_ui.dashboard_channels_table;
        // The stored layout came from the friends tab and has column 4 hidden. A new window starts
        // on a channel tab, which needs the join switches, so the restore must show the column
        // again and put back the resize modes and the fixed width.
        QVERIFY(!table->horizontalHeader()->isSectionHidden(4));
        QVERIFY(!table->isColumnHidden(4));
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(table->horizontalHeader()->sectionSize(3), scaled_px(74));
        // The saved state restores without error whatever it holds.
        auto settings = temp->settings();
        // Both keys get bytes that are not a valid saved state. The window must still be built,
        // with its join column visible.
        settings->setValue("dashboard/channel_header_state_v2", QByteArray("garbage"));
        settings->setValue("dashboard/right_splitter_state", QByteArray("garbage"));
        settings->sync();
        auto third = make_window();
        QVERIFY(!third->dashboard_ui.dashboard_channels_table->isColumnHidden(4));
    }

    void embedded_icons_are_cropped_to_their_drawing()
    {
        // An icon is cut down to the box of its painted pixels, so artwork with wide transparent
        // borders is not drawn too small. The 40 x 30 picture with a 10 x 4 drawing gives an icon
        // of 10 x 4.
        QVERIFY(!TarvexWindow::_icon_from_embedded_png(base64_png({40, 30}, {5, 6, 10, 4})).isNull());
        const QIcon cropped = TarvexWindow::_icon_from_embedded_png(base64_png({40, 30}, {5, 6, 10, 4}));
        QCOMPARE(cropped.availableSizes().value(0), QSize(10, 4));
        // A picture without a painted pixel has no box to crop to and keeps its full size.
        const QIcon whole = TarvexWindow::_icon_from_embedded_png(base64_png({40, 30}, {}));
        QCOMPARE(whole.availableSizes().value(0), QSize(40, 30));
        QVERIFY(TarvexWindow::_icon_from_embedded_png("not base64!").isNull());
        // This text decodes correctly as base64 but the bytes are no picture. A failure at either
        // stage gives a null icon, which callers can test for.
        QVERIFY(TarvexWindow::_icon_from_embedded_png(QString::fromLatin1(QByteArray("not a png").toBase64())).isNull());
        QVERIFY(TarvexWindow::_icon_from_embedded_png("").isNull());
        auto window = make_window();
        // The page's own button icons must be usable, as a null icon would leave a button without
        // its picture and without an error.
        QVERIFY(!window->_find_channel_button_icon().isNull());
        QVERIFY(!window->_create_channel_button_icon().isNull());
        QVERIFY(!window->dashboard_ui.dashboard_add_channel_button->icon().isNull());
    }

    // The expected text is the name as sent, a dash and the status with its words capitalised.
    // Capitals are put after any non-letter, so "<i>busy</i>" becomes "<I>Busy</I>". The entity
    // row must keep reading "A&amp;B"; showing "A&B" would mean the name had been taken as markup.
    void friend_tooltips_show_outside_texts_as_written_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "W1AW" << "available" << "W1AW - Available";
        QTest::newRow("markup in the name") << "<b>K9XX</b>" << "online" << "<b>K9XX</b> - Online";
        QTest::newRow("an entity in the name") << "A&amp;B" << "away" << "A&amp;B - Away";
        QTest::newRow("markup in the status") << "K2OLD" << "<i>busy</i>" << "K2OLD - <I>Busy</I>";
        QTest::newRow("a line break tag") << "N0<br>CALL" << "offline" << "N0<br>CALL - Offline";
    }

    // The avatar tooltip of a friend row shows the name and status the server sent,
    // whatever they look like.
    void friend_tooltips_show_outside_texts_as_written()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        auto window = make_window();
        window->channels.approved_friends = {QVariantMap{{"name", name}, {"status", status}}};
        window->_set_dashboard_tab("FRIENDS");
        const ChannelTableModel* model = window->dashboard_ui.channel_table_model;
        QCOMPARE(model->rowCount(), 1);
        // The raw tooltip may contain escapes, so it is turned into what a user would read before
        // it is compared.
        QCOMPARE(shown_as_tooltip(model->data(model->index(0, 0), Qt::ToolTipRole).toString()), shown);
    }

    // Each row changes one source of the picture: the official mark, the full artwork, the square
    // artwork or the name. The official mark is also taken away again, so that losing a field
    // counts as a change too.
    void channel_icon_follows_every_field_it_is_drawn_from_data()
    {
        const QString whole = base64_png({64, 64}, {0, 0, 64, 64});
        // The painted part covers pixels 20 to 43 in both directions, so this artwork cannot be
        // mistaken for the one that fills the picture.
        const QString dot = base64_png({64, 64}, {20, 20, 24, 24});
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QVariantMap>("after");
        const QVariantMap plain{{"channel_id", "chn_x"}, {"name", "Alpha"}};
        QVariantMap official = plain;
        official.insert("official", true);
        QVariantMap full = plain;
        full.insert("avatar_full_data", whole);
        QVariantMap other_full = plain;
        other_full.insert("avatar_full_data", dot);
        QVariantMap square = plain;
        square.insert("avatar_data", whole);
        QVariantMap renamed = plain;
        renamed.insert("name", "Bravo");
        QTest::newRow("made official") << plain << official;
        QTest::newRow("no longer official") << official << plain;
        QTest::newRow("full artwork added") << plain << full;
        QTest::newRow("full artwork replaced") << full << other_full;
        QTest::newRow("square artwork added") << plain << square;
        QTest::newRow("renamed") << plain << renamed;
    }

    // A channel whose picture changed in any of its sources shows the new picture, as a
    // window that never saw the old one would.
    void channel_icon_follows_every_field_it_is_drawn_from()
    {
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, after);
        auto window = make_window();
        const auto image = [&](const QVariantMap& channel) {
            // The first ask starts the artwork's decoding off the UI thread: the icon once it came.
            window->_channel_avatar_icon(channel, 30);
            // Waiting this way keeps the event loop running, which lets the finished artwork be
            // delivered to the window. After five seconds the test is marked as failed.
            if (!QTest::qWaitFor([&]() { return !window->_channel_artwork_pending(channel); }, 5000)) {
                QTest::qFail("the artwork is still being decoded", __FILE__, __LINE__);
            }
            return window->_channel_avatar_icon(channel, 30).pixmap(30, 30).toImage();
        };
        const QImage old_picture = image(before);
        // Asked for while the old picture is still cached. If the cache did not take the changed
        // field into account, the old picture would come back here.
        const QImage shown = image(after);
        // Emptying the cache forces the next picture to be drawn anew, which gives the reference
        // for the one before it.
        window->channels._channel_icon_cache.clear();
        const QImage fresh = image(after);
        QVERIFY(!fresh.isNull());
        // Guards the test itself: if both records gave the same picture, an outdated one would go
        // unnoticed.
        QVERIFY(fresh != old_picture);
        QVERIFY(shown == fresh);
    }

    void join_switch_keeps_its_design_proportions_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QSizeF>("track");
        // The track is capped at 56 x 30 design pixels; the knob's margin is a tenth of
        // the track's height, at least 2 pixels.
        QTest::newRow("0.75, a large cell") << 0.75 << QSize(100, 60) << false << QSizeF(42, 22);
        // At a scale of 0.75 the caps are 42 x 22.5, and the height is cut to 22. At 1.5 they are
        // 84 x 45. The 70 x 30 widget is larger than the caps as well, so its track has the same
        // size.
        QTest::newRow("0.75, a large cell, on") << 0.75 << QSize(100, 60) << true << QSizeF(42, 22);
        QTest::newRow("0.75, a row of 40") << 0.75 << QSize(70, 30) << false << QSizeF(42, 22);
        // Below the caps the track follows the widget with one pixel left free on each side: 40 x
        // 20 gives 38 x 18.
        QTest::newRow("0.75, smaller than the caps") << 0.75 << QSize(40, 20) << true << QSizeF(38, 18);
        QTest::newRow("1.0, a large cell") << 1.0 << QSize(100, 60) << false << QSizeF(56, 30);
        QTest::newRow("1.5, a large cell, on") << 1.5 << QSize(120, 80) << true << QSizeF(84, 45);
    }

    void join_switch_keeps_its_design_proportions()
    {
        QFETCH(double, scale);
        QFETCH(QSize, widget);
        QFETCH(bool, checked);
        QFETCH(QSizeF, track);
        const double saved_scale = UI_SCALE;
        // UI_SCALE is global, so it is restored by a guard that also runs when a check fails and
        // returns early. The new scale is set before the switch is constructed, so that sizes
        // taken in its constructor use it too.
        const auto restore = qScopeGuard([saved_scale]() { UI_SCALE = saved_scale; });
        UI_SCALE = scale;
        ChannelJoinToggle toggle;
        toggle.setChecked(checked);
        toggle.setFixedSize(widget);
        QImage picture(widget, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so pixels the switch does not paint
        // stay transparent and painted_box() finds the track.
        toggle.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // The outline's pen reaches about a pixel beyond the track on each side.
        const QRect drawn = painted_box(picture).adjusted(1, 1, -1, -1);
        QVERIFY2(std::abs(drawn.width() - track.width()) <= 1.5 && std::abs(drawn.height() - track.height()) <= 1.5,
                 qPrintable(QStringLiteral("track %1 x %2").arg(drawn.width()).arg(drawn.height())));
        const QRect knob = painted_box(picture, QColor(QString::fromLatin1(toggle.colours().knob)));
        // A track height of 22 gives a margin of 2.2 and a knob of 17.6. For a height of 18 a
        // tenth would be 1.8, so the minimum of 2 applies and the knob is 14.
        const double margin = std::max(2.0, 0.1 * track.height());
        const double diameter = track.height() - 2 * margin;
        // The fill inside the knob's outline: the diameter less about a pixel.
        QVERIFY2(std::abs(knob.width() + 1 - diameter) <= 1.5 && std::abs(knob.height() + 1 - diameter) <= 1.5,
                 qPrintable(QStringLiteral("knob %1 x %2").arg(knob.width()).arg(knob.height())));
        // The knob lies at the right end when on and at the left end when off, so the distance is
        // measured on that side. The tolerance of 1.5 pixels covers rounding and smoothed edges.
        const int gap = checked ? drawn.right() - knob.right() : knob.left() - drawn.left();
        QVERIFY2(std::abs(gap - margin) <= 1.5, qPrintable(QStringLiteral("gap %1").arg(gap)));
    }

    // What the switch paints says its state: off is grey with a white knob (no colour at all),
    // joining is blue, joined is green.
    void join_switch_colours()
    {
        ChannelJoinToggle toggle;
        QCOMPARE(toggle.minimumWidth(), scaled_px(52));
        toggle.setFixedSize(scaled_px(56), scaled_px(30));
        // Paints the switch in its present state each time it is called and returns the pixel at
        // this share of the width, halfway down. The state must therefore be set before the call.
        const auto painted = [&toggle](double x_ratio) {
            QImage picture(toggle.size(), QImage::Format_ARGB32);
            picture.fill(Qt::white);
            toggle.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            return picture.pixelColor(static_cast<int>(toggle.width() * x_ratio), toggle.height() / 2);
        };
        // The track's middle, and the knob's centre at the left end while off.
        const QColor off_track = painted(0.5);
        // A switch 56 wide has its knob centred near pixel 15 while off, so a quarter of the
        // width, pixel 14, hits it. The middle, pixel 28, lies on the track in both states,
        // because the knob ends before it when off and starts after it when on.
        const QColor off_knob = painted(0.25);
        QVERIFY2(off_track.hsvSaturationF() < 0.15, qPrintable(off_track.name()));
        QVERIFY2(off_knob.hsvSaturationF() < 0.1 && off_knob.valueF() > 0.9, qPrintable(off_knob.name()));
        toggle.setChecked(true);
        // Checked but not yet connected is the joining state. Setting connected on top of it gives
        // the joined colour, so the two calls follow the order of a real join.
        QCOMPARE(QString(toggle.colours().track), QString("#a7d3ff"));
        QVERIFY(painted(0.5).hsvSaturationF() > 0.3);
        toggle.setConnected(true);
        QCOMPARE(QString(toggle.colours().track), QString("#22c55e"));
    }
};

TARVEX_TEST_MAIN(ChannelConsoleTest)
#include "tst_channel_console.moc"
