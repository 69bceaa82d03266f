// The channel editor's rules without widgets: vocabularies, filling, limits, checks,
// the update payload and its size on the wire, the chosen picture file, and the texts
// of the management tabs.
#include "channels/channel_update.h"
#include "session/constants.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvex;

namespace {
// Encodes in memory through a QBuffer that writes into the local array. If Qt has no writer for
// the format, save() fails and the array stays empty, so an optional format has to be looked up
// before it is asked for.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Width and height differ on purpose: picture_files expects exactly 40 by 30, so swapped sides
// would be noticed.
QImage sample_image()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor("#336699"));
    return image;
}

// Folds the eight filled fields into one line, so a table row can hold the full expectation. The
// country is shown by its code because a bare index would be unreadable and would shift with the
// list. The index goes straight to at(), so it must be a valid position even when no country
// matched.
QString fill_summary(const ChannelFormFill& fill)
{
    return QStringList{fill.name, fill.short_description, fill.welcome_message, fill.language, fill.scope, fill.city,
                       fill.region, channel_countries().at(fill.country_index).code}
        .join('|');
}

// A baseline that passes channel_details_problem, so that a test has to change only the field it
// is about. City and region stay empty, which is accepted because the scope is worldwide.
ChannelDetails valid_details()
{
    ChannelDetails details;
    details.name = "Net";
    details.short_description = "A net";
    details.scope = SCOPE_WORLDWIDE;
    details.language = "English";
    details.country = "United States";
    details.country_code = "US";
    return details;
}
}  // namespace

class ChannelUpdateTest : public QObject {
    Q_OBJECT

private:
    // The folder lives as long as the test object and is deleted with it, so files written for one
    // row are still there for later ones and names must not clash.
    QTemporaryDir dir;

    // Returns an empty path when the file cannot be opened or is written only in part, and the
    // caller checks for that. The local QFile is closed on return, so the bytes have been flushed
    // before the path is read.
    QString write_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return QString();
        }
        return path;
    }

private slots:
    void vocabularies()
    {
        const QList<ChannelCountry>& countries = channel_countries();
        QCOMPARE(countries.size(), 195);
        QCOMPARE(countries.first().code + countries.first().name, QString("AFAfghanistan"));
        QCOMPARE(countries.last().code + countries.last().name, QString("ZWZimbabwe"));
        // A repeated code would shrink the set, so 195 entries left in it prove that the codes in
        // the list are unique.
        QSet<QString> codes;
        for (const ChannelCountry& country : countries) {
            QCOMPARE(country.code.size(), 2);
            QCOMPARE(country.code, country.code.toUpper());
            codes.insert(country.code);
        }
        QCOMPARE(codes.size(), 195);
        // One lookup goes by code with an empty name, the next by name with an empty code, so each
        // way has to work by itself.
        QCOMPARE(countries.at(channel_country_index("CD", "")).name, QString("DR Congo"));
        QCOMPARE(countries.at(channel_country_index("", "Cote d'Ivoire")).code, QString("CI"));

        QCOMPARE(PRIMARY_LANGUAGES.size(), 132);
        QCOMPARE(PRIMARY_LANGUAGES.last(), QString("Other"));
        // "Other" closes the list and is outside the alphabet, so only the 131 languages before it
        // are compared with a sorted copy.
        QStringList sorted = PRIMARY_LANGUAGES.mid(0, 131);
        // The order ignores case, so a capital inside or at the start of a name does not affect
        // its place.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QCOMPARE(PRIMARY_LANGUAGES.mid(0, 131), sorted);
        QVERIFY(PRIMARY_LANGUAGES.contains("Haitian Creole"));
    }

    // Each row is a channel record and the summary the form must show for it. The empty record
    // gives the defaults: English, worldwide and US, with the text fields empty.
    void fill_rules_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("expected");  // name|description|welcome|language|scope|city|region|code
        QTest::newRow("empty row") << QVariantMap{} << "|||English|worldwide|||US";
        QTest::newRow("display description when short one is absent")
            << QVariantMap{{"name", "Net"}, {"description", "Amateur radio channel."}, {"language", "German"}}
            << "Net|Amateur radio channel.||German|worldwide|||US";
        // The presence of short_description decides, not its content: a description the owner left
        // empty must not be replaced by the display text.
        QTest::newRow("an empty short description wins over the display one")
            << QVariantMap{{"short_description", ""}, {"description", "Amateur radio channel."}} << "|||English|worldwide|||US";
        // Two rules in one row: the 45 letters are cut to 40, and primary_language is used before
        // language, so French beats German.
        QTest::newRow("name cut to 40, primary language first")
            << QVariantMap{{"name", QString(45, 'n')}, {"primary_language", "French"}, {"language", "German"}}
            << QString(40, 'n') + "|||French|worldwide|||US";
        // The language must match a listed name exactly. "french" is not listed, so the default
        // English is chosen instead of a corrected spelling.
        QTest::newRow("language in another case is not listed")
            << QVariantMap{{"primary_language", "french"}} << "|||English|worldwide|||US";
        QTest::newRow("unknown language") << QVariantMap{{"primary_language", "Klingon"}} << "|||English|worldwide|||US";
        // " Tucson " is trimmed, while the word "NULL" counts as no region at all.
        QTest::newRow("local with cleaned places")
            << QVariantMap{{"location_scope", "local"}, {"city", " Tucson "}, {"region", "NULL"}, {"country_code", "CA"}}
            << "|||English|local|Tucson||CA";
        // The words null and none are recognised in any case and with blanks around them, and a
        // country code that is a null variant falls back to US.
        QTest::newRow("null and none in any case")
            << QVariantMap{{"city", "nUlL"}, {"region", " None "}, {"country_code", QVariant()}} << "|||English|worldwide|||US";
        // A scope of "regional" is not kept; the form opens as worldwide, while the other fields
        // of the record are still filled.
        QTest::newRow("regional scope opens as worldwide")
            << QVariantMap{{"location_scope", "regional"}, {"welcome_message", "Hi"}} << "||Hi|English|worldwide|||US";
        QTest::newRow("country by name when no code")
            << QVariantMap{{"country", "Canada"}} << "|||English|worldwide|||CA";
        QTest::newRow("code beats name") << QVariantMap{{"country_code", "DE"}, {"country", "Canada"}}
                                         << "|||English|worldwide|||DE";
        // Codes and names of countries are both matched by exact case, so neither "ca" nor
        // "canada" finds Canada and the default US remains.
        QTest::newRow("lower-case code matches nothing")
            << QVariantMap{{"country_code", "ca"}, {"country", "canada"}} << "|||English|worldwide|||US";
    }

    void fill_rules()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, expected);
        QCOMPARE(fill_summary(channel_form_fill(row)), expected);
    }

    // The first characters of the first two words are taken in capitals, and a name without words
    // gives "CH". Any run of blanks or tabs separates words, so "\tdx   cluster " gives "DC".
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words") << "ham radio net" << "HR";
        QTest::newRow("one word") << "Net" << "N";
        QTest::newRow("blank") << "   " << "CH";
        QTest::newRow("empty") << "" << "CH";
        QTest::newRow("tabs and spaces") << "\tdx   cluster " << "DC";
        // This emoji takes two UTF-16 units. Both must be kept, since taking a single unit as the
        // first letter would leave half a character.
        QTest::newRow("emoji first") << QString::fromUtf8("\xF0\x9F\x93\xBB radio") << QString::fromUtf8("\xF0\x9F\x93\xBBR");
    }

    void initials()
    {
        QFETCH(QString, name);
        QTEST(channel_initials(name), "initials");
    }

    // The limit counts characters, while the cursor is a position in UTF-16 units, as QString
    // uses. An emoji is one character but two units, so the two numbers can differ.
    void text_limit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("kept_cursor");
        // Different letters in the two halves show which end of the text was cut.
        const QString full = QString(50, 'a') + QString(50, 'b');
        QTest::newRow("paste of 150") << QString(150, 'x') << 150 << QString(100, 'x') << 100;
        // The text has 101 characters with the cursor at 51, right after the typed Z. The cut
        // comes off the end, so one b goes, the Z stays and the cursor does not move.
        QTest::newRow("typing in the middle of a full text")
            << QString(50, 'a') + "Z" + QString(50, 'b') << 51 << QString(50, 'a') + "Z" + QString(49, 'b') << 51;
        // The new last character is the one that goes, so the cursor at 101 would point past the
        // text and is pulled back to 100.
        QTest::newRow("typing at the end of a full text") << full + "Z" << 101 << full << 100;
        QTest::newRow("at the limit is untouched") << full << 40 << full << 40;
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        // 99 letters and one emoji are 100 characters but 101 units, so nothing is cut and a
        // cursor of 101 is valid. A limit on size() would wrongly shorten this text.
        QTest::newRow("emoji as the hundredth character")
            << QString(99, 'a') + emoji << 101 << QString(99, 'a') + emoji << 101;
        // The emoji is character 101, so both of its units go, leaving 100 letters and the cursor
        // at 100.
        QTest::newRow("emoji past the limit is dropped whole")
            << QString(100, 'a') + emoji << 102 << QString(100, 'a') << 100;
        // The input has 101 characters in 103 units. The last emoji is dropped, leaving 100
        // characters in 101 units, and the cursor stays at 2, just behind the first emoji.
        QTest::newRow("emoji typed into a full text keeps whole pairs")
            << emoji + QString(99, 'a') + emoji << 2 << emoji + QString(99, 'a') << 2;
    }

    void text_limit()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        const LimitedText limited = limit_text(text, cursor, 100);
        QTEST(limited.text, "kept");
        QTEST(limited.cursor, "kept_cursor");
        QVERIFY(character_count(limited.text) <= 100);
        // A text ending in a high surrogate would hold the first half of a pair whose second half
        // was cut off.
        QVERIFY(limited.text.isEmpty() || !limited.text.back().isHighSurrogate());
    }

    // Only the first problem is reported, so rows with several faults fix the order: name,
    // description, language, then city and country for a local channel. The change column holds
    // "key=value" parts separated by semicolons, applied on top of valid_details().
    void validation_order_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("warning");
        QTest::newRow("valid") << "" << "";
        QTest::newRow("blank name before everything") << "name=   ;description=;language=" << "Enter a channel name.";
        QTest::newRow("name over 40") << "name=" + QString(41, 'n') << "Channel names are limited to 40 characters.";
        // The raw text has 44 characters, but blanks at the ends are removed before counting, so
        // the 40 that remain are allowed.
        QTest::newRow("name of 40 with blanks") << "name=  " + QString(40, 'n') + "  " << "";
        QTest::newRow("blank description before language") << "description=  ;language=" << "Enter a short description.";
        QTest::newRow("blank language") << "language=  " << "Select a primary language.";
        // City and country are both cleared here; neither is required while the scope is
        // worldwide.
        QTest::newRow("worldwide needs no city") << "city=;country=" << "";
        QTest::newRow("local needs a city first") << "scope=local;city= ;country=" << "Enter a city for this local channel.";
        QTest::newRow("local needs a country") << "scope=local;city=Tucson;country=" << "Select a country from the list.";
        // The country comes from valid_details(), so scope and city are all that has to be set.
        QTest::newRow("local complete") << "scope=local;city=Tucson" << "";
    }

    void validation_order()
    {
        QFETCH(QString, change);
        ChannelDetails details = valid_details();
        // Skipping empty parts lets the empty change of the "valid" row leave the baseline as it
        // is.
        for (const QString& part : change.split(';', Qt::SkipEmptyParts)) {
            const QString key = part.section('=', 0, 0);
            // Everything after the first equals sign is the value, so "city=" clears the field,
            // which is different from not naming it.
            const QString value = part.section('=', 1);
            if (key == "name") details.name = value;
            if (key == "description") details.short_description = value;
            if (key == "language") details.language = value;
            if (key == "scope") details.scope = value;
            if (key == "city") details.city = value;
            if (key == "country") details.country = value;
        }
        QTEST(channel_details_problem(details), "warning");
    }

    // The first half pins the complete payload byte by byte, the second the line built around it.
    // Byte comparison makes the field order, the trimming and the escaping part of the check.
    void payload_order_and_values()
    {
        ChannelDetails details = valid_details();
        details.name = "  Club Net ";
        details.short_description = "\n desc \n";
        details.welcome_message = "\t Hello\u00A0\n\n\r\n";
        // The scope is worldwide here, yet city and region are still sent, trimmed.
        details.city = " Tucson ";
        details.region = " AZ ";
        details.language = " English ";
        // Picture bytes travel as base64, so "png" becomes "cG5n" and "full" becomes "ZnVsbA==".
        details.avatar_bytes = "png";
        details.avatar_full_bytes = "full";
        details.ptt_override_enabled = true;
        details.ptt_override_users = true;
        QCOMPARE(channel_update_payload(details).to_json(),
                 QByteArray(R"({"name":"Club Net","short_description":"desc","welcome_message":"Hello\u00a0",)"
                            R"("location_scope":"worldwide","city":"Tucson","region":"AZ","country":"United States",)"
                            R"("country_code":"US","primary_language":"English","avatar_data":"cG5n",)"
                            R"("avatar_full_data":"ZnVsbA==","remove_avatar":false,"ptt_override_enabled":true,)"
                            R"("ptt_override_owner":false,"ptt_override_admins":false,"ptt_override_users":true})"));

        details = valid_details();
        details.remove_avatar = true;
        // The line opens with the type, continues with the payload, and ends with the trimmed
        // channel id and one line feed.
        const QByteArray line = update_channel_line(channel_update_payload(details), " chn_club ");
        QVERIFY(line.startsWith(R"({"type":"update_channel","name":"Net",)"));
        QVERIFY(line.endsWith(R"("remove_avatar":true,"ptt_override_enabled":false,"ptt_override_owner":false,)"
                              R"("ptt_override_admins":false,"ptt_override_users":false,"channel_id":"chn_club"})"
                              "\n"));
        // When the picture is removed, both picture fields are still present as empty strings
        // instead of being left out.
        QVERIFY(line.contains(R"("avatar_data":"","avatar_full_data":"")"));
    }

    // Builds a line of exactly the permitted size by padding the channel id. The two pictures
    // alone come to 2796204 and 1200000 characters of base64, because each started group of three
    // bytes becomes four characters.
    void a_line_at_the_wire_limit_fits_one_over_does_not()
    {
        ChannelDetails details = valid_details();
        details.avatar_full_bytes = QByteArray(2097152, 'x');
        details.avatar_bytes = QByteArray(900000, 'y');
        const JsonObject payload = channel_update_payload(details);
        // The size with an empty id already includes quotes, braces and the line feed, so each
        // further letter of the id adds exactly one byte.
        const qsizetype base = update_channel_line(payload, "").size();
        // Must hold before the subtraction below, because a negative length could not be filled
        // with letters.
        QVERIFY(base < MAX_MESSAGE_BYTES);
        const QString at_limit(MAX_MESSAGE_BYTES - base, 'c');
        QCOMPARE(update_channel_line(payload, at_limit).size(), qsizetype(MAX_MESSAGE_BYTES));
        QVERIFY(update_channel_fits(payload, at_limit));
        QVERIFY(!update_channel_fits(payload, at_limit + "c"));
        // Blanks around the id are not sent, so they do not count.
        QVERIFY(update_channel_fits(payload, " " + at_limit + " "));
    }

    // The status is stored as int, so the enum need not be known to Qt's type system to be used in
    // a column. The rows cover content, size and format; a path that cannot be read has its own
    // test.
    void picture_files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        const QByteArray png = encoded(sample_image(), "PNG");
        const QByteArray jpeg = encoded(sample_image(), "JPEG");
        QTest::newRow("png") << png << int(ChannelPictureFile::Status::Ok);
        QTest::newRow("jpeg") << jpeg << int(ChannelPictureFile::Status::Ok);
        // WebP support comes from an optional Qt plug-in, so the row exists only where the image
        // can be encoded at all.
        if (QImageWriter::supportedImageFormats().contains("webp")) {
            QTest::newRow("webp") << encoded(sample_image(), "WEBP") << int(ChannelPictureFile::Status::Ok);
        }
        // Zeros after the end of a PNG do not stop it from decoding, so this row and the next
        // differ in size alone. 2 * 1024 * 1024 = 2097152 bytes are still accepted and one more is
        // refused.
        QTest::newRow("png of exactly 2097152 bytes")
            << png + QByteArray(2097152 - png.size(), '\0') << int(ChannelPictureFile::Status::Ok);
        QTest::newRow("one byte more")
            << png + QByteArray(2097153 - png.size(), '\0') << int(ChannelPictureFile::Status::TooLarge);
        QTest::newRow("text") << QByteArray("not a picture") << int(ChannelPictureFile::Status::NotImage);
        QTest::newRow("empty") << QByteArray() << int(ChannelPictureFile::Status::NotImage);
        // Qt can decode BMP, so the refusal has to come from the list of allowed formats and not
        // from a failed decode.
        QTest::newRow("bmp is not offered") << encoded(sample_image(), "BMP") << int(ChannelPictureFile::Status::NotImage);
        // The PNG signature and header chunk take 33 bytes, so 40 bytes still announce a size and
        // a format but hold no complete pixel data. Reading the header alone is therefore not
        // enough to accept a file.
        QTest::newRow("truncated png") << png.left(40) << int(ChannelPictureFile::Status::NotImage);
    }

    void picture_files()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        // The row's tag becomes the file name, with underscores for blanks. None of these names
        // has an extension, so the format must be recognised from the content.
        const QString path = write_file(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'), bytes);
        QVERIFY(!path.isEmpty());
        const ChannelPictureFile file = read_channel_picture_file(path);
        QCOMPARE(int(file.status), status);
        // An accepted file hands back its bytes unchanged, padding included, along with the
        // decoded image. A refused one must leave both empty, so no caller can pick up a half-read
        // picture.
        if (file.status == ChannelPictureFile::Status::Ok) {
            QCOMPARE(file.bytes, bytes);
            QCOMPARE(file.image.size(), QSize(40, 30));
        } else {
            QVERIFY(file.bytes.isEmpty());
            QVERIFY(file.image.isNull());
        }
    }

    void picture_problems()
    {
        QCOMPARE(read_channel_picture_file(dir.filePath("missing.png")).status, ChannelPictureFile::Status::Unreadable);
        // A folder exists but cannot be read as a file, and it must end as Unreadable just like a
        // missing path.
        QCOMPARE(read_channel_picture_file(dir.path()).status, ChannelPictureFile::Status::Unreadable);
        QCOMPARE(channel_picture_problem(ChannelPictureFile::Status::Unreadable),
                 QString("The selected avatar could not be read."));
        QCOMPARE(channel_picture_problem(ChannelPictureFile::Status::TooLarge),
                 QString("The selected avatar must be under 2 MB."));
        QCOMPARE(channel_picture_problem(ChannelPictureFile::Status::NotImage),
                 QString("Select a valid PNG, JPG, or WebP image."));
        // An empty text means there is no problem to show.
        QVERIFY(channel_picture_problem(ChannelPictureFile::Status::Ok).isEmpty());
    }

    void management_lines()
    {
        // Fields are joined by four blanks, and the role is trimmed and given a capital, so "OWNER
        // " reads "Owner".
        QCOMPARE(staff_line({{"callsign", "K1ABC"}, {"display_name", "Al"}, {"role", "OWNER "}}),
                 QString("K1ABC    Al    Owner"));
        // The missing display name keeps its place as an empty field, which is why eight blanks
        // stand between the callsign and the role.
        QCOMPARE(staff_line({{"callsign", "W2X"}, {"role", "admin"}}), QString("W2X        Admin"));
        // The tags in the name come through unescaped: the line is plain text, and a view that
        // interpreted markup would show it differently.
        QCOMPARE(invitation_line({{"callsign", "N3Y"}, {"display_name", "<b>Ny</b>"}}),
                 QString("N3Y    <b>Ny</b>    Invitation pending"));
        QCOMPARE(moderation_log_line({{"created_at", "2026-12-15 18:00"}, {"actor_callsign", "K1ABC"},
                                      {"action", "mute"}, {"target_callsign", " W2X "}}),
                 QString("2026-12-15 18:00  K1ABC: mute \u2014 W2X"));
        // A target made of blanks drops the dash along with it, while the missing time still
        // leaves its two separating blanks at the start.
        QCOMPARE(moderation_log_line({{"actor_callsign", "K1ABC"}, {"action", "clear_ptt"}, {"target_callsign", "  "}}),
                 QString("  K1ABC: clear_ptt"));
        // An empty record falls back to a default name and state. The caller passes the separator,
        // so the same function serves both the row and the state text.
        QCOMPARE(scheduled_link_line({}, SCHEDULED_LINK_ROW_SEPARATOR), QString("Scheduled Link \u00B7 Pending"));
        QCOMPARE(scheduled_link_line({{"link_name", "Sunday"}, {"status", "ACTIVE now"}}, SCHEDULED_LINK_STATE_SEPARATOR),
                 QString("Sunday \u2014 Active Now"));
    }

    // Turns the raw link state into rows as seen from chn_club. The three sections appear in a
    // fixed order, each under a heading that cannot be selected.
    void manual_link_sections()
    {
        // chn_club is the source in one record and the target in the other, so the function has to
        // work out which end is the far one. Some records lack names, where the id must stand in,
        // and the plain string in the first list must be skipped.
        const QVariantMap state{
            {"active_manual_links",
             QVariantList{QVariantMap{{"source_channel_id", "chn_club"}, {"source_channel_name", "Club"},
                                      {"target_channel_id", "chn_far"}, {"target_channel_name", "Far"}},
                          QVariantMap{{"source_channel_id", "chn_near"}, {"target_channel_id", "chn_club"}},
                          "not a record"}},
            {"pending_manual_links",
             QVariantList{QVariantMap{{"request_id", 5}, {"source_channel_id", "chn_club"}, {"target_channel_id", "chn_far"}},
                          QVariantMap{{"request_id", 6}, {"source_channel_id", "chn_near"},
                                      {"source_channel_name", "Near"}, {"target_channel_id", "chn_club"}}}},
            {"manual_link_policies",
             QVariantList{QVariantMap{{"source_channel_id", "chn_far"}, {"policy_type", "always_allow"}},
                          QVariantMap{{"source_channel_id", "chn_x"}, {"policy_type", "block"}, {"expires_at", "tomorrow"}},
                          QVariantMap{{"source_channel_id", "chn_y"}, {"policy_type", "temp_block"}, {"expires_at", ""}}}}};
        QStringList texts;
        QStringList kinds;
        for (const ManualLinkRow& row : manual_link_rows(state, "chn_club")) {
            texts << row.text;
            // The input records carry no manual_kind, so a value found here was added while the
            // rows were built. It tells which section a selected row belongs to.
            kinds << (row.selectable ? row.record.value("manual_kind").toString() : QString("-"));
        }
        // A request reads "Request sent" when chn_club is its source and "Awaiting response" when
        // it is the target. A policy gets "until" only if its expiry has text, so the empty one on
        // chn_y leaves just "Temp Block".
        QCOMPARE(texts, QStringList({"ACTIVE LINKS", "Club \u2194 Far \u2014 Active link to Far",
                                     "chn_near \u2194 chn_club \u2014 Active link to chn_near", "PENDING REQUESTS",
                                     "chn_far \u2014 Request sent", "Near \u2014 Awaiting response",
                                     "ALWAYS ALLOWED / BLOCKED", "chn_far \u2014 Always Allow",
                                     "chn_x \u2014 Block until tomorrow", "chn_y \u2014 Temp Block"}));
        QCOMPARE(kinds, QStringList({"-", "active", "active", "-", "pending", "pending", "-", "policy", "policy", "policy"}));

        QStringList empty;
        // A value that is not a list counts as an empty one, the same as the two keys that are
        // absent. Each section then shows "None", which cannot be selected either.
        for (const ManualLinkRow& row : manual_link_rows({{"active_manual_links", "none"}}, "chn_club")) {
            QVERIFY(!row.selectable);
            empty << row.text;
        }
        QCOMPARE(empty, QStringList({"ACTIVE LINKS", "None", "PENDING REQUESTS", "None", "ALWAYS ALLOWED / BLOCKED", "None"}));
    }

    // The trimmed query is searched in any case across a friend's fields joined by blanks. "tucson
    // united" therefore matches the end of the location followed by the start of the country. An
    // empty query keeps each record in its given order.
    void friend_filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty keeps all in order") << "  " << QStringList{"W1AB", "K2CD", "N3EF"};
        QTest::newRow("country only") << "CANADA" << QStringList{"K2CD"};
        QTest::newRow("display name, any case") << " ann " << QStringList{"W1AB"};
        QTest::newRow("across fields with the blank") << "tucson united" << QStringList{"W1AB"};
        QTest::newRow("no match") << "zz9" << QStringList{};
    }

    void friend_filter()
    {
        QFETCH(QString, query);
        // The plain string between the records must never reach the result, not even for the empty
        // query.
        const QVariantList friends{
            QVariantMap{{"name", "W1AB"}, {"display_name", "Ann"}, {"location", "Tucson"}, {"country", "United States"}},
            "not a record",
            QVariantMap{{"name", "K2CD"}, {"display_name", "Bo"}, {"country", "Canada"}},
            QVariantMap{{"name", "N3EF"}}};
        QStringList names;
        for (const QVariant& item : filter_friends(friends, query)) {
            names << item.toMap().value("name").toString();
        }
        QTEST(names, "names");
    }

    // Both buttons work for an admin, and a pending invitation can be cancelled but not used for a
    // transfer. For the owner, or with no row selected, both are off and the remove button keeps
    // its default text.
    void staff_buttons_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("transfer");
        QTest::newRow("no row") << "" << "Remove Admin" << false << false;
        QTest::newRow("owner") << "owner" << "Remove Admin" << false << false;
        QTest::newRow("admin") << "admin" << "Remove Admin" << true << true;
        QTest::newRow("pending") << "pending" << "Cancel Invitation" << true << false;
        // The role is compared exactly as it arrives, unlike in staff_line, which evens out case:
        // "Admin" with a capital enables nothing.
        QTest::newRow("role as carried") << "Admin" << "Remove Admin" << false << false;
    }

    void staff_buttons()
    {
        QFETCH(QString, role);
        const StaffButtons buttons = staff_buttons_for_role(role);
        QTEST(buttons.remove_text, "text");
        QTEST(buttons.remove_enabled, "remove");
        QTEST(buttons.transfer_enabled, "transfer");
    }

    void location_cleaning_and_trims()
    {
        QCOMPARE(optional_location_text(QVariant()), QString());
        QCOMPARE(optional_location_text(QVariant(12)), QString("12"));
        // Only the whole word null is treated as absent, so "nulls" survives and is merely
        // trimmed.
        QCOMPARE(optional_location_text(" nulls "), QString("nulls"));
        QCOMPARE(trim_line_breaks(" \t\r\n a\u00A0b \n\n"), QString("a\u00A0b"));
        // QString::trimmed() would strip these no-break spaces, so trim_line_breaks cannot be
        // replaced by it.
        QCOMPARE(trim_line_breaks("\u00A0x\u00A0"), QString("\u00A0x\u00A0"));
        QVERIFY(can_edit_channel_details({{"owner_callsign", " k1abc "}, {"owner", "W9X"}}, "K1ABC"));
        // owner_callsign takes precedence here too: owner names the account but does not help
        // while another callsign stands in the first field.
        QVERIFY(!can_edit_channel_details({{"owner_callsign", "W9X"}, {"owner", "K1ABC"}}, "K1ABC"));
        QVERIFY(can_edit_channel_details({{"owner", "K1abc"}}, "K1ABC"));
        // Editing is the owner's alone and callsigns are compared whole, so "K1ABC-L" is not let
        // in by a record that names K1ABC as owner and admin.
        QVERIFY(!can_edit_channel_details({{"owner", "K1ABC"}, {"admin_callsigns", QStringList{"K1ABC"}}}, "K1ABC-L"));
        // A missing owner and an empty account are both blank, and that must not count as a match.
        QVERIFY(!can_edit_channel_details({}, ""));
    }
};

// A QCoreApplication is enough because QImage, unlike QPixmap, works without a GUI application.
// The include below brings in the meta-object code for the Q_OBJECT class in this .cpp file.
QTEST_GUILESS_MAIN(ChannelUpdateTest)
#include "tst_channel_update.moc"
