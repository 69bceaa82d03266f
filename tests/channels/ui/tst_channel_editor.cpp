// The channel editor's frame and Details tab on a window: filling, limits, initials,
// the picture, the checks on Save, the payload and the opener's send.
#include "channels/channel_update.h"
#include "channels/ui/channel_editor_dialog.h"
#include "channels/ui/searchable_popup_combo_box.h"
#include "session/constants.h"
#include "social/ui/avatar_editor.h"
#include "support/ui/channel_window_fixture.h"
#include "support/ui/shown_text.h"
#include "support/hostile_pictures.h"
#include "support/png_image.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace tarvex;

namespace {
// The blanks around the owner callsign are deliberate: owner_frame only passes if the account
// signed in as "k1abc" is still recognised as the owner.
const QVariantMap kOwnRow{{"channel_id", "chn_club"}, {"name", "Club Net"}, {"owner_callsign", " k1abc "},
                          {"short_description", "Evening net"}};

// Keys in extra replace those of kOwnRow and the others keep their value, so a test names just
// what it changes. The row stays owned by the signed-in account unless extra replaces
// owner_callsign, which the Save tests rely on.
QVariantMap own_row(const QVariantMap& extra)
{
    QVariantMap row = kOwnRow;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        row.insert(it.key(), it.value());
    }
    return row;
}

// A single flat colour compresses to very few bytes. picture_outcomes needs that, because it pads
// the file up to an exact size and the padding length must stay positive.
QByteArray png_of(int width, int height, const QColor& colour = QColor("#336699"))
{
    return test::png_bytes(QSize(width, height), colour, QImage::Format_RGB32);
}

// Good for looking up values but not for checking order, since QJsonObject keeps its keys sorted.
// Tests that care about the order on the wire compare the raw to_json() bytes instead.
QJsonObject parsed(const JsonObject& payload)
{
    return QJsonDocument::fromJson(payload.to_json()).object();
}
}  // namespace

class ChannelEditorTest : public QObject, private test::ChannelWindowFixture {
    Q_OBJECT

private:
    // Lives as long as the test object, so files written by one test are still there for the next.
    // "gone.png" must therefore not be created by any test, as the unreadable-file case depends on
    // its absence.
    QTemporaryDir dir;

    // Call this first in a test, because editor() and the openers use the window it builds. The
    // two channels give one row that the account owns and one where it is merely listed as an
    // administrator, in capitals.
    void open(bool online = false)
    {
        make_window(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, {.fake_clock = true});
        window->server.available_channels = {kOwnRow,
                                             QVariantMap{{"channel_id", "chn_other"}, {"name", "Other Net"},
                                                         {"owner_callsign", "W9OWN"}, {"admin_callsigns", QStringList{"K1ABC"}}}};
        if (online) {
            QVERIFY(go_online());
        }
    }

    // The dialog holds on to the window, so it must go first. As a local of the test it is
    // destroyed when the test function returns, before cleanup() takes the fixture down.
    std::unique_ptr<CreateChannelDialog> editor(const QVariantMap& row = kOwnRow)
    {
        return std::make_unique<CreateChannelDialog>(window->signed_in_username, window.get(), row);
    }

    // WriteOnly truncates, so data rows that reuse a name start from an empty file. The QFile
    // closes and flushes when the function returns, before the caller can open the path.
    QString file_of(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // The crop editor: accepted unless told otherwise.
    void crop_answers(bool accept)
    {
        // The answer is captured by value because the lambda runs later, when the button is
        // clicked and this function has long returned. The dialog itself is not touched, so a crop
        // keeps its starting position.
        prompts.run_dialog = [accept](QDialog*) { return int(accept ? QDialog::Accepted : QDialog::Rejected); };
    }

    // Sends real key events one character at a time, so a limit is applied after every key.
    // text_limits uses insertPlainText() instead, where the whole text arrives in one change.
    static void type_into(QTextEdit* field, int position, const QString& text)
    {
        // textCursor() returns a copy, so moving it has no effect on the field until
        // setTextCursor() puts it back.
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(position);
        field->setTextCursor(cursor);
        QTest::keyClicks(field, text);
    }

private slots:
    // QtTest calls these around every test function and again for every data row, so each row
    // starts with a fresh fixture and no recorded prompts or window state from the row before.
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    // The owner's view: it starts on Details with every tab usable. an_admin_can_only_close checks
    // the opposite case with the second channel's row.
    void owner_frame()
    {
        open();
        auto d = editor();
        QCOMPARE(d->windowTitle(), QString("Edit Channel"));
        QVERIFY(d->isModal());
        QStringList tabs;
        for (int i = 0; i < d->tabs->count(); ++i) {
            tabs << test::shown_tab_text(d->tabs, i);
        }
        // As the tabs read: a lone "&" would underline the space after it and vanish.
        QCOMPARE(tabs, QStringList({"Details", "Staff", "Scheduled Links", "Manual Links", "Moderation", "PTT & Queue"}));
        QCOMPARE(d->tabs->currentWidget(), d->details_tab);
        QVERIFY(d->can_edit_details);
        QCOMPARE(d->save_button->text(), QString("Save Changes"));
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isHidden() reports only whether the button itself was hidden, which is what separates
        // the owner's frame from the administrator's.
        QVERIFY(!d->save_button->isHidden());
        QVERIFY(d->details_tab->isEnabled() && d->ptt_tab->isEnabled());
        QCOMPARE(d->plan_note->text(), QString("PUBLIC BETA \u2014 FREE"));
        QCOMPARE(d->plan_note->textFormat(), Qt::PlainText);
        QCOMPARE(d->country_combo->count(), 195);
        QCOMPARE(d->country_combo->placeholderText(), QString("Select a Country"));
        // Each country entry carries its two-letter code in the role after Qt::UserRole, next to
        // the name that is shown. The first entry is checked as a sample of the list's order and
        // of that role.
        QCOMPARE(d->country_combo->itemData(0, Qt::UserRole + 1).toString(), QString("AF"));
        QCOMPARE(d->language_combo->count(), 132);
        QCOMPARE(d->language_combo->maxVisibleItems(), 18);
        // The language box accepts typed text, as language_text_is_checked uses. NoInsert keeps
        // such text from being added to the list as a new language.
        QCOMPARE(d->language_combo->insertPolicy(), QComboBox::NoInsert);
    }

    void an_admin_can_only_close()
    {
        open();
        // Administrator by the row; the -L identity does not make the account an owner.
        window->identity.active_station_callsign = "K1ABC-L";
        // The row comes from the channel list made in open(): W9OWN owns it and K1ABC appears only
        // in admin_callsigns. That is enough to open the editor on Staff, but not to edit the
        // details.
        auto d = editor(window->server.available_channels.at(1).toMap());
        QVERIFY(!d->can_edit_details);
        QCOMPARE(d->tabs->currentWidget(), d->staff_tab);
        QVERIFY(d->save_button->isHidden());
        QCOMPARE(d->cancel_button->text(), QString("Close"));
        QVERIFY(!d->details_tab->isEnabled());
        QVERIFY(!d->ptt_tab->isEnabled());
        QCOMPARE(d->name_input->text(), QString("Other Net"));  // still filled
        QVERIFY(!d->owner_controls_shown());
        d->cancel_button->click();
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    // The form column packs nine fields into one string in the order given beside it, so a wrong
    // default in any of them fails the row. Its last part says whether city and country can be
    // edited.
    void fill_rules_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("form");  // name|description|welcome|language|scope|city|region|country|local
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QString>("preview");
        // This row uses the keys "description" and "language", while others use
        // "short_description" and "primary_language"; both spellings fill the same fields. With no
        // country or scope given, the form falls back to United States and worldwide.
        QTest::newRow("display description and language")
            << QVariantMap{{"name", "ham radio net"}, {"description", "Amateur radio channel."}, {"language", "German"}}
            << "ham radio net|Amateur radio channel.||German|worldwide|||United States|off"
            << "13/40 22/100 0/500" << "HR";
        // A city of "NULL" counts as no city, and the region loses its blanks. The lower-case
        // "french" does not select French, so English remains. The welcome counter includes the
        // line break: "Hi\n" is 3 characters. Local scope is what turns city and country on.
        QTest::newRow("local channel with null city")
            << QVariantMap{{"name", "Net"}, {"short_description", "d"}, {"welcome_message", "Hi\n"},
                           {"location_scope", "local"}, {"city", "NULL"}, {"region", " AZ "}, {"country", "Canada"},
                           {"primary_language", "french"}}
            << "Net|d|Hi\n|English|local||AZ|Canada|on" << "3/40 1/100 3/500" << "N";
        // Each text is cut to its own limit while filling: 45 to 40, 120 to 100 and 600 to 500. A
        // country code alone is enough to find Germany, and the unknown scope "area" becomes
        // worldwide.
        QTest::newRow("long texts are cut")
            << QVariantMap{{"name", QString(45, 'n')}, {"short_description", QString(120, 'd')},
                           {"welcome_message", QString(600, 'w')}, {"country_code", "DE"}, {"location_scope", "area"}}
            << QString(40, 'n') + "|" + QString(100, 'd') + "|" + QString(500, 'w') + "|English|worldwide|||Germany|off"
            << "40/40 100/100 500/500" << "N";
        // The empty map shows every default at once. "CH" is the preview for a channel without a
        // name.
        QTest::newRow("nothing") << QVariantMap{} << "|||English|worldwide|||United States|off" << "0/40 0/100 0/500" << "CH";
    }

    void fill_rules()
    {
        QFETCH(QVariantMap, row);
        open();
        // Without ownership the Details tab is disabled, and isEnabled() is false for any child of
        // a disabled widget. The last field would then read "off" for a local channel too.
        row.insert("owner_callsign", "K1ABC");
        auto d = editor(row);
        const QString shown = QStringList{d->name_input->text(),
                                          d->short_description_input->toPlainText(),
                                          d->welcome_input->toPlainText(),
                                          d->language_combo->currentText(),
                                          d->scope_combo->currentData().toString(),
                                          d->city_input->text(),
                                          d->region_input->text(),
                                          d->country_combo->currentText(),
                                          d->city_input->isEnabled() && d->country_combo->isEnabled() ? "on" : "off"}
                                  .join('|');
        QTEST(shown, "form");
        QTEST(QStringList({d->name_counter->text(), d->short_description_counter->text(), d->welcome_counter->text()})
                  .join(' '),
              "counters");
        QTEST(d->avatar_preview->text(), "preview");
    }

    // A stored picture replaces the initials in the preview. One that can't be used must leave the
    // initials in place and keep them following the name.
    void stored_pictures()
    {
        open();
        const QString good = QString::fromLatin1(png_of(80, 40).toBase64());
        auto shown = editor(own_row({{"avatar_data", good}}));
        QVERIFY(shown->avatar_preview->text().isEmpty());
        // The source is 80 by 40, yet the pixmap has to match the label's size exactly, so the
        // picture is fitted to the preview and not shown at its own size.
        QCOMPARE(shown->avatar_preview->pixmap().size(), shown->avatar_preview->size());
        // Shown only: the payload carries no picture.
        QCOMPARE(parsed(shown->payload()).value("avatar_data").toString(), QString());
        // Clearing the name would turn the initials into "CH"; the text must stay empty because
        // the picture is still shown.
        shown->name_input->clear();
        QVERIFY(shown->avatar_preview->text().isEmpty());

        // The stored square is a PNG: an SVG (which may name local files) or a JPEG is no picture.
        QImage jpeg_picture(40, 40, QImage::Format_RGB32);
        // A QImage made from a size and format has undefined contents until it is filled.
        jpeg_picture.fill(Qt::red);
        const QString svg = QString::fromLatin1(test::svg_of_circles(3).toBase64());
        const QString jpeg = QString::fromLatin1(test::picture_bytes(jpeg_picture, "jpeg").toBase64());
        // Some entries break the encoding: foreign characters, a length that is no multiple of
        // four, and one character swapped for a non-ASCII letter at the same length. The others
        // decode but are not a PNG. QByteArray::fromBase64() skips illegal characters by default,
        // so a lenient decode could let damaged data through.
        for (const QString& bad : {QString("not base64!"), good.left(good.size() - 2), QString("QUJD"),
                                   good.left(8) + QString::fromUtf8("\xC3\xA9") + good.mid(9), svg, jpeg}) {
            auto d = editor(own_row({{"avatar_data", bad}}));
            QCOMPARE(d->avatar_preview->text(), QString("CN"));
            // The initials moving from "CN" to "CH" shows that the rejected data left no picture
            // behind to block them.
            d->name_input->clear();
            QCOMPARE(d->avatar_preview->text(), QString("CH"));
        }
    }

    // The limit counts characters while the cursor position counts UTF-16 units, so the two
    // columns can differ: in the emoji row the text has 100 characters and the cursor stands at
    // 101.
    void text_limits_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("position");  // -1: paste into the field
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("cursor");
        // Two different letters make it visible which end loses a character. Typing "Z" at 60
        // pushes out the last "b", leaving 60 a, Z and 39 b with the cursor just after the Z at
        // 61.
        const QString full = QString(60, 'a') + QString(40, 'b');
        QTest::newRow("paste of 150 into an empty field") << "" << -1 << QString(150, 'p') << QString(100, 'p') << 100;
        QTest::newRow("typing in the middle of a full text")
            << full << 60 << "Z" << QString(60, 'a') + "Z" + QString(39, 'b') << 61;
        // At the end of a full text the typed character is itself the last one, so it is the one
        // removed and nothing changes.
        QTest::newRow("typing at the end of a full text") << full << 100 << "Z" << full << 100;
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("an emoji as the last character") << QString(99, 'a') << 99 << emoji << QString(99, 'a') + emoji << 101;
        // The emoji is two UTF-16 units and both must go. Cutting by units could leave half of a
        // surrogate pair in the text.
        QTest::newRow("an emoji past the limit") << QString(100, 'a') << 100 << emoji << QString(100, 'a') << 100;
    }

    void text_limits()
    {
        QFETCH(QString, start);
        QFETCH(int, position);
        QFETCH(QString, typed);
        open();
        // The starting text goes in through the row, so it passes through the normal filling
        // before the edit under test is made.
        auto d = editor(own_row({{"short_description", start}}));
        d->show();
        if (position < 0) {
            d->short_description_input->insertPlainText(typed);
        } else {
            QTextCursor cursor = d->short_description_input->textCursor();
            cursor.setPosition(position);
            d->short_description_input->setTextCursor(cursor);
            d->short_description_input->insertPlainText(typed);
        }
        QTEST(d->short_description_input->toPlainText(), "result");
        QTEST(d->short_description_input->textCursor().position(), "cursor");
        // character_count() and not size(): for the text ending in an emoji, size() would give 101
        // where the counter shows 100/100.
        QCOMPARE(d->short_description_counter->text(),
                 QStringLiteral("%1/100").arg(character_count(d->short_description_input->toPlainText())));
    }

    void welcome_limit_and_typing()
    {
        open();
        auto d = editor();
        d->show();
        d->welcome_input->setPlainText(QString(499, 'w'));
        // With 499 characters present, "x" fits and makes 500. "y" and "z" each make 501 and push
        // out one trailing "w", so 10 + 3 + 487 characters remain and the cursor ends at 13.
        type_into(d->welcome_input, 10, "xyz");
        // Each key past the limit still goes in, and the last character goes out.
        QCOMPARE(d->welcome_input->toPlainText(), QString(10, 'w') + "xyz" + QString(487, 'w'));
        QCOMPARE(d->welcome_counter->text(), QString("500/500"));
        QCOMPARE(d->welcome_input->textCursor().position(), 13);
        // The name field refuses more than 40.
        d->name_input->setText(QString(39, 'n'));
        // Here only "a" fits, as the 40th character, and "b" and "c" are refused. The name field
        // behaves differently from the text areas, which take the new key and drop the last
        // character.
        QTest::keyClicks(d->name_input, "abc");
        QCOMPARE(d->name_input->text(), QString(39, 'n') + "a");
        QCOMPARE(d->name_counter->text(), QString("40/40"));
        // Characters, not UTF-16 units: forty emoji fit, a forty-first is refused.
        QString emoji;
        // Each of these emoji takes two UTF-16 units, so the name is 80 units long. A plain limit
        // of 40 units would stop after twenty of them.
        for (int i = 0; i < 40; ++i) {
            emoji += QString::fromUtf8("\xF0\x9F\x93\xBB");
        }
        // The trailing "x" is the 41st character and is cut while filling. The city has its own
        // limit of 80.
        auto wide = editor(own_row({{"name", emoji + "x"}, {"city", QString(90, 'c')}}));
        QCOMPARE(wide->name_input->text(), emoji);
        QCOMPARE(wide->name_counter->text(), QString("40/40"));
        QCOMPARE(wide->city_input->text(), QString(80, 'c'));
        wide->show();
        // Moves the cursor to the end with nothing selected. With a selection the key would
        // replace text and not test the limit.
        wide->name_input->end(false);
        QTest::keyClicks(wide->name_input, "y");
        QCOMPARE(wide->name_input->text(), emoji);
    }

    // The initials come from the first two words, so "ham radio net" gives "HR" and not "HN". A
    // name of blanks is treated like an empty one.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("preview");
        QTest::newRow("three words") << "ham radio net" << "HR";
        QTest::newRow("one word") << "Net" << "N";
        QTest::newRow("cleared") << "" << "CH";
        QTest::newRow("blanks") << "   " << "CH";
    }

    void initials()
    {
        QFETCH(QString, name);
        open();
        auto d = editor();
        QCOMPARE(d->avatar_preview->text(), QString("CN"));
        // No save or refresh is asked for: the preview has to follow the name field as it changes.
        d->name_input->setText(name);
        QTEST(d->avatar_preview->text(), "preview");
    }

    // In the file column, "png" followed by a number means a valid PNG padded to that many bytes.
    void picture_outcomes_data()
    {
        QTest::addColumn<QString>("file");  // kind of file chosen; empty: the file dialog is cancelled
        QTest::addColumn<bool>("crop");     // the crop editor's answer
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("png") << "png" << true << "" << true;
        // The limit is inclusive: 2 * 1024 * 1024 = 2097152 bytes pass and 2097153 do not.
        QTest::newRow("exactly 2097152 bytes") << "png 2097152" << true << "" << true;
        QTest::newRow("one byte more") << "png 2097153" << true << "The selected avatar must be under 2 MB." << false;
        QTest::newRow("unreadable") << "missing" << true << "The selected avatar could not be read." << false;
        // The file is named a.webp but holds plain text, so its contents have to decide and not
        // its extension.
        QTest::newRow("no image") << "text" << true << "Select a valid PNG, JPG, or WebP image." << false;
        QTest::newRow("file dialog cancelled") << "" << true << "" << false;
        QTest::newRow("crop cancelled") << "png" << false << "" << false;
    }

    void picture_outcomes()
    {
        QFETCH(QString, file);
        QFETCH(bool, crop);
        QFETCH(bool, chosen);
        open();
        auto d = editor();
        // A picture chosen before stays as it was after a failure.
        d->remove_avatar = true;
        QString path;
        const QByteArray png = png_of(300, 200);
        if (file == "png") {
            path = file_of("a.png", png);
        } else if (file.startsWith("png ")) {
            // mid(4) reads the size after "png ". The zero bytes follow the PNG's end marker,
            // where decoding stops, so the picture stays valid while the file grows to the exact
            // size.
            path = file_of("padded.png", png + QByteArray(file.mid(4).toInt() - png.size(), '\0'));
        } else if (file == "missing") {
            path = dir.filePath("gone.png");
        } else if (file == "text") {
            path = file_of("a.webp", "plain text");
        }
        prompts.file_answers << path;
        crop_answers(crop);
        d->choose_avatar_button->click();
        const auto* dialog_call = prompts.last("open_file_name");
        QVERIFY(dialog_call);
        QCOMPARE(dialog_call->title, QString("Choose Channel Avatar"));
        QFETCH(QString, warning);
        if (warning.isEmpty()) {
            // last() gives null when no prompt of that kind was recorded, so this checks that
            // nothing was reported. Cancelling either dialog is silent.
            QVERIFY(!prompts.last("warning"));
        } else {
            QCOMPARE(prompts.last("warning")->text, warning);
            QCOMPARE(prompts.last("warning")->title, QString("Tarvex"));
            // A file that is refused must be stopped before the crop editor opens.
            QCOMPARE(prompts.count("dialog"), 0);
        }
        const QJsonObject payload = parsed(d->payload());
        if (chosen) {
            QCOMPARE(prompts.last("dialog")->title, QString("Position Channel Avatar"));
            QVERIFY(!d->remove_avatar);
            // The chosen file is kept byte for byte, padding included. The fixed 2097152 is enough
            // because the only padded row that succeeds has that size.
            QCOMPARE(d->avatar_full_bytes, file == "png" ? png : png + QByteArray(2097152 - png.size(), '\0'));
            QImage crop_image;
            QVERIFY(crop_image.loadFromData(d->avatar_bytes, "PNG"));
            // The 300 by 200 source becomes a 512 by 512 PNG. This square and the full file travel
            // separately in the payload.
            QCOMPARE(crop_image.size(), QSize(512, 512));
            QCOMPARE(payload.value("avatar_full_data").toString(), QString::fromLatin1(d->avatar_full_bytes.toBase64()));
            QCOMPARE(payload.value("avatar_data").toString(), QString::fromLatin1(d->avatar_bytes.toBase64()));
            QVERIFY(d->avatar_preview->text().isEmpty());
        } else {
            // The flag was set to true before choosing, so still finding it true shows that a
            // failure or a cancel changed nothing.
            QVERIFY(d->remove_avatar);
            QVERIFY(d->avatar_bytes.isEmpty() && d->avatar_full_bytes.isEmpty());
            QCOMPARE(d->avatar_preview->text(), QString("CN"));
        }
    }

    void remove_then_choose()
    {
        open();
        auto d = editor(own_row({{"avatar_data", QString::fromLatin1(png_of(10, 10).toBase64())}}));
        d->remove_avatar_button->click();
        QCOMPARE(d->avatar_preview->text(), QString("CN"));
        // The picture fields are empty for an untouched channel as well, so remove_avatar is the
        // part of the payload that tells removing from leaving alone.
        QJsonObject payload = parsed(d->payload());
        QCOMPARE(payload.value("avatar_data").toString(), QString());
        QCOMPARE(payload.value("avatar_full_data").toString(), QString());
        QCOMPARE(payload.value("remove_avatar").toBool(), true);

        prompts.file_answers << file_of("b.png", png_of(64, 64));
        bool square_editor = false;
        // Captures the local by reference, which works because the dialog is answered inside the
        // _choose_avatar() call below. The cast confirms which dialog class was opened.
        prompts.run_dialog = [&square_editor](QDialog* dialog) {
            square_editor = qobject_cast<ChannelAvatarEditorDialog*>(dialog) != nullptr;
            return int(QDialog::Accepted);
        };
        d->_choose_avatar();
        QVERIFY(square_editor);
        payload = parsed(d->payload());
        QVERIFY(!payload.value("avatar_data").toString().isEmpty());
        QVERIFY(!payload.value("avatar_full_data").toString().isEmpty());
        // Choosing a picture has to withdraw the earlier removal, or the payload would carry a new
        // picture and a request to delete it.
        QCOMPARE(payload.value("remove_avatar").toBool(), false);
        d->name_input->clear();
        QVERIFY(d->avatar_preview->text().isEmpty());  // the picture stays
    }

    void validation_on_save_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("warning");
        // Name and description are both blank here, and the warning is about the name: it is
        // checked first.
        QTest::newRow("blank name") << own_row({{"name", "   "}, {"short_description", ""}}) << "Enter a channel name.";
        QTest::newRow("blank description") << own_row({{"short_description", " \n "}}) << "Enter a short description.";
        // "none" counts as no city, just as "NULL" does when the form is filled. The check applies
        // to local channels only, as the last row shows.
        QTest::newRow("local without city")
            << own_row({{"location_scope", "local"}, {"city", "none"}}) << "Enter a city for this local channel.";
        QTest::newRow("local with city") << own_row({{"location_scope", "local"}, {"city", "Tucson"}}) << "";
        QTest::newRow("worldwide without city") << own_row({}) << "";
    }

    void validation_on_save()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, warning);
        open();
        auto d = editor(row);
        d->save_button->click();
        if (warning.isEmpty()) {
            QVERIFY(!prompts.last("warning"));
            QCOMPARE(d->result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(prompts.last("warning")->text, warning);
            // Rejected is also the result of a QDialog that was never closed, so this shows that
            // Save did not accept it.
            QCOMPARE(d->result(), int(QDialog::Rejected));
        }
    }

    void language_text_is_checked()
    {
        open();
        auto d = editor();
        d->language_combo->setEditText("  ");
        d->save_button->click();
        QCOMPARE(prompts.last("warning")->text, QString("Select a primary language."));
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    void an_oversized_line_keeps_the_dialog_open()
    {
        open();
        auto d = editor();
        // The bytes are set directly and are no picture at all; only their size matters here. In
        // base64 the two come to about 2.8 and 1.4 million characters, over the limit together.
        d->avatar_full_bytes = QByteArray(2097152, 'x');
        d->avatar_bytes = QByteArray(1048576, 'y');
        d->save_button->click();
        QCOMPARE(prompts.last("warning")->text, CHANNEL_PICTURE_TOO_LARGE_TEXT);
        QCOMPARE(d->result(), int(QDialog::Rejected));
        // The smaller square brings the total down to about 3.5 million characters. The same
        // dialog must accept it, so a refused save leaves it usable.
        d->avatar_bytes = QByteArray(500000, 'y');
        d->save_button->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    void payload_in_wire_order()
    {
        open();
        auto d = editor(own_row({{"name", "  Club Net "}, {"welcome_message", "Welcome!\n\n"}, {"city", "Tucson"},
                                 {"region", "AZ"}, {"country_code", "US"}, {"primary_language", "Spanish"},
                                 {"ptt_override_enabled", true}, {"ptt_override_admins", "yes"}}));
        // Compares raw bytes because the order of the keys matters. The name and welcome text are
        // trimmed, "yes" is read as true, and the override settings missing from the row are
        // written as false.
        QCOMPARE(d->payload().to_json(),
                 QByteArray(R"({"name":"Club Net","short_description":"Evening net","welcome_message":"Welcome!",)"
                            R"("location_scope":"worldwide","city":"Tucson","region":"AZ","country":"United States",)"
                            R"("country_code":"US","primary_language":"Spanish","avatar_data":"","avatar_full_data":"",)"
                            R"("remove_avatar":false,"ptt_override_enabled":true,"ptt_override_owner":false,)"
                            R"("ptt_override_admins":true,"ptt_override_users":false})"));
    }

    void the_opener_sends_the_update()
    {
        open(true);
        // Plays the user: changes the name, runs the editor's own check and hands its result back.
        // If the check refused, the opener would see the same answer as for a cancel.
        prompts.run_dialog = [](QDialog* dialog) {
            auto* editor = qobject_cast<CreateChannelDialog*>(dialog);
            editor->name_input->setText("Club Net 2");
            editor->_validate_preview();
            return editor->result();
        };
        window->_edit_dashboard_owned_channel("Club Net");
        QCOMPARE(prompts.last("dialog")->title, QString("Edit Channel"));
        // The line reaches the fake server through the event loop, so the count is polled and not
        // read once.
        QTRY_COMPARE(wire->voice.count("update_channel"), 1);
        QByteArray line;
        for (const QByteArray& sent : wire->voice.lines()) {
            if (sent.contains(R"("type":"update_channel")")) {
                line = sent.trimmed();
            }
        }
        // The opener puts the type before the editor's fields and the channel id after them.
        // Checking both ends covers this without repeating the whole payload.
        QVERIFY(line.startsWith(R"({"type":"update_channel","name":"Club Net 2","short_description":"Evening net",)"));
        QVERIFY(line.endsWith(R"("ptt_override_users":false,"channel_id":"chn_club"})"));
        QVERIFY(!prompts.last("warning"));

        // A line over the limit is not sent and says why.
        prompts.run_dialog = [](QDialog* dialog) {
            // Accepts without calling _validate_preview(), so the editor's size check is bypassed
            // and the opener has to catch it. 3200000 bytes become about 4.27 million base64
            // characters.
            qobject_cast<CreateChannelDialog*>(dialog)->avatar_full_bytes = QByteArray(3200000, 'x');
            return int(QDialog::Accepted);
        };
        window->_edit_dashboard_owned_channel("Club Net");
        QCOMPARE(prompts.last("warning")->text, CHANNEL_PICTURE_TOO_LARGE_TEXT);
        QCOMPARE(wire->voice.count("update_channel"), 1);

        // Cancelled: nothing.
        prompts.run_dialog = nullptr;
        // The count of 1 is the warning from the oversized attempt just before; cancelling must
        // not add another.
        window->_edit_dashboard_owned_channel("Club Net");
        QCOMPARE(prompts.count("warning"), 1);
    }

    void the_opener_offline()
    {
        open(false);
        prompts.run_dialog = [](QDialog*) { return int(QDialog::Accepted); };
        window->_edit_dashboard_owned_channel("Club Net");
        QCOMPARE(prompts.last("warning")->text, QString("Connect to Tarvex before saving changes."));
        // After the refusal the window must not still point to a dialog that has ended.
        QVERIFY(!window->channels.active_channel_management_dialog);
    }
};

TARVEX_TEST_MAIN(ChannelEditorTest)
#include "tst_channel_editor.moc"
