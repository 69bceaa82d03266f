/*
 * Checks the dialog that asks for a weekly link from one channel to another, working it through
 * its own widgets. The four tests each build a fresh dialog from the same source channel, with a
 * FakePrompts object that records warnings. The payload test fills the fields, clicks the send
 * button and compares the resulting JSON, while the refusal test expects one warning and a dialog
 * that stays open. Functions ending in _data supply rows to the slot of the same name without that
 * ending, which Qt Test runs once per row.
 */
#include "channels/ui/scheduled_link_dialog.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

using namespace tarvex;
using tarvex::test::FakePrompts;

namespace {
QVariantMap row(const QVariant& id, const QString& name)
{
    return QVariantMap{{"channel_id", id}, {"name", name}};
}

const QVariantMap kSource = row("c-own", "Own Net");
// Deliberately out of order, with the source itself, an empty id and an empty name mixed in. Of
// the six entries four can be targets: c9, c1, c2 and c3.
const QVariantList kChannels = {row("c3", "charlie"), row("c-own", "Own Net"), row("c1", "alpha"),
                                row("", "No Id"),     row("c2", "Bravo"),      row("c9", "")};

// Matches the exact label and returns null when no button carries it, which
// form_starts_as_described checks.
QPushButton* send_button(AddScheduledLinkDialog& dialog)
{
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == "Send Link Request") {
            return button;
        }
    }
    return nullptr;
}
}  // namespace

class ScheduledLinkTest : public QObject {
    Q_OBJECT
private slots:
    void form_starts_as_described();
    void targets_sorted_without_source_or_blank_ids();
    void payload_data();
    void payload();
    void refuses_without_name_or_target_data();
    void refuses_without_name_or_target();
};

void ScheduledLinkTest::form_starts_as_described()
{
    // The dialog gets a pointer to prompts, so prompts is declared first and destroyed last.
    FakePrompts prompts;
    AddScheduledLinkDialog dialog(kSource, kChannels, &prompts);
    QCOMPARE(dialog.windowTitle(), QString("Add Scheduled Link"));
    QCOMPARE(dialog.name_edit->maxLength(), 80);
    QCOMPARE(dialog.repeat_combo->count(), 1);
    QCOMPARE(dialog.repeat_combo->itemText(0), QString("Weekly"));
    QCOMPARE(dialog.day_combo->currentText(), QString("Monday"));
    QCOMPARE(dialog.day_combo->count(), 7);
    // The fields show a 12-hour clock, but the payload carries 24-hour times: 7:55 PM here is
    // "19:55" in the first payload row.
    QCOMPARE(dialog.start_edit->text(), QString("7:55 PM"));
    QCOMPARE(dialog.end_edit->text(), QString("10:00 PM"));
    QCOMPARE(dialog.timezone_combo->currentText(), QString("America/Phoenix"));
    QVERIFY(dialog.timezone_combo->isEditable());
    QVERIFY(send_button(dialog));
}

void ScheduledLinkTest::targets_sorted_without_source_or_blank_ids()
{
    FakePrompts prompts;
    AddScheduledLinkDialog dialog(kSource, kChannels, &prompts);
    QStringList texts;
    QStringList ids;
    for (int i = 0; i < dialog.target_combo->count(); ++i) {
        texts << dialog.target_combo->itemText(i);
        ids << dialog.target_combo->itemData(i).toString();
    }
    // The nameless channel sorts first (empty name) and shows its id.
    QCOMPARE(texts, (QStringList{"c9", "alpha", "Bravo", "charlie"}));
    // Ids must stay paired with their texts through the sort. Bravo between alpha and charlie
    // shows that case is ignored, since a plain character comparison would put the capital B
    // first.
    QCOMPARE(ids, (QStringList{"c9", "c1", "c2", "c3"}));
    // The first target is preselected. The payload test leaves this combo alone, which is why both
    // its rows expect c9.
    QCOMPARE(dialog.target_combo->currentIndex(), 0);
}

void ScheduledLinkTest::payload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("day");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QByteArray>("expected");
    // Outer spaces of the name are dropped and the inner one stays. The weekday is the index set
    // in day_combo, 0 here whatever the name says.
    QTest::newRow("defaults") << "  Sunday Net " << 0 << QTime(19, 55) << QTime(22, 0) << "America/Phoenix"
                              << QByteArray(R"({"type":"create_channel_link","link_name":"Sunday Net",)"
                                            R"("target_channel_id":"c9","schedule_type":"weekly","weekday":0,)"
                                            R"("start_time":"19:55","end_time":"22:00",)"
                                            R"("timezone_name":"America/Phoenix","link_mode":"two_way"})");
    // An end earlier than the start is accepted and sent as it stands, 23:05 to 01:00, without a
    // warning.
    QTest::newRow("sunday, start after end, typed zone")
        << "Late" << 6 << QTime(23, 5) << QTime(1, 0) << "  Europe/Berlin  "
        << QByteArray(R"({"type":"create_channel_link","link_name":"Late",)"
                      R"("target_channel_id":"c9","schedule_type":"weekly","weekday":6,)"
                      R"("start_time":"23:05","end_time":"01:00",)"
                      R"("timezone_name":"Europe/Berlin","link_mode":"two_way"})");
}

void ScheduledLinkTest::payload()
{
    QFETCH(QString, name);
    QFETCH(int, day);
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(QString, zone);
    QFETCH(QByteArray, expected);
    FakePrompts prompts;
    AddScheduledLinkDialog dialog(kSource, kChannels, &prompts);
    dialog.name_edit->setText(name);
    dialog.day_combo->setCurrentIndex(day);
    dialog.start_edit->setTime(start);
    dialog.end_edit->setTime(end);
    // Changes the edit text without choosing an item, so the payload has to take the zone from
    // what was typed, trimmed.
    dialog.timezone_combo->setEditText(zone);
    send_button(dialog)->click();
    QCOMPARE(prompts.count("warning"), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Compares bytes, so key order and spacing count as well as the values.
    QCOMPARE(dialog.payload().to_json(), expected);
}

void ScheduledLinkTest::refuses_without_name_or_target_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("channels");
    QTest::newRow("blank name") << "   " << kChannels;
    // The source and the entry without an id are both left out, so the target combo is empty
    // although two channels were passed.
    QTest::newRow("no other channel") << "Net" << QVariantList{kSource, row("", "No Id")};
}

void ScheduledLinkTest::refuses_without_name_or_target()
{
    QFETCH(QString, name);
    QFETCH(QVariantList, channels);
    FakePrompts prompts;
    AddScheduledLinkDialog dialog(kSource, channels, &prompts);
    // A dialog that was not shown is not visible, so without this the check below that it stayed
    // open could not pass.
    dialog.show();
    dialog.name_edit->setText(name);
    send_button(dialog)->click();
    QCOMPARE(prompts.count("warning"), 1);
    QCOMPARE(prompts.last("warning")->title, QString("Tarvex"));
    QCOMPARE(prompts.last("warning")->text, QString("Enter an event name and destination channel."));
    QVERIFY(dialog.isVisible());
    // Rejected is also the result a new dialog starts with, so this only proves it was not
    // accepted; the visibility check proves it did not close.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

TARVEX_TEST_MAIN(ScheduledLinkTest)
#include "tst_scheduled_link.moc"
