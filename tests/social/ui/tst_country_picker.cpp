// The profile's country picker: a country counts only once picked from the list or
// confirmed by the program, and the list's search matches the country name.
#include "social/ui/profile_country_combo.h"
#include "support/test_main.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QtTest>

using namespace tarvex;

namespace {

// Items as the profile page fills them: text and data the name, the code above it.
void fill(ProfileCountryComboBox& box)
{
    // Order matters here: the steps in confirmation_data name entries by row, so France is 0,
    // Germany 1, Ireland 2, United States 3 and the entry without data 4.
    const QList<QPair<QString, QString>> countries = {
        {"France", "FR"}, {"Germany", "DE"}, {"Ireland", "IE"}, {"United States", "US"}};
    for (const auto& [name, code] : countries) {
        box.addItem(name, name);
        // addItem appends, so count() - 1 is the row just added.
        box.setItemData(box.count() - 1, code, COUNTRY_CODE_ROLE);
    }
    box.addItem(QStringLiteral("Nowhere Land"));  // no item data
}

// Reads the view's hidden flags instead of the items, because the search hides rows and leaves the
// model alone. The result keeps item order, which the comparisons below rely on.
QStringList shown_entries(const ProfileCountryComboBox& box)
{
    auto* list = qobject_cast<QListView*>(box.view());
    QStringList shown;
    for (int row = 0; row < box.count(); ++row) {
        if (!list->isRowHidden(row)) {
            shown << box.itemText(row);
        }
    }
    return shown;
}

// Waits for the search field to exist and be visible; the null test comes first because there may
// be no field yet. Returns null on a timeout, so callers verify the result before use.
QLineEdit* open_popup(ProfileCountryComboBox& box)
{
    box.showPopup();
    if (!QTest::qWaitFor([&] { return box.search_field() != nullptr && box.search_field()->isVisible(); })) {
        return nullptr;
    }
    QCoreApplication::processEvents();  // the picker's own matching is connected next
    return box.search_field();
}

}  // namespace

class CountryPickerTest : public QObject {
    Q_OBJECT

private slots:
    // Steps: "s<i>" select programmatically, "a<i>" pick with the mouse or keyboard
    // (select and activated), "c" confirm_current_country.
    void confirmation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("selected");
        QTest::newRow("shown, not chosen") << QStringList{"s0"} << QString();
        QTest::newRow("preset confirmed") << QStringList{"s0", "c"} << QStringLiteral("France");
        QTest::newRow("picked") << QStringList{"a1"} << QStringLiteral("Germany");
        // Entry 4 has text but no item data, and the answer comes from the data, so even a real
        // pick leaves it empty.
        QTest::newRow("picked an entry without data") << QStringList{"a4"} << QString();
        QTest::newRow("confirmed an entry without data") << QStringList{"s4", "c"} << QString();
        QTest::newRow("picked, then nothing current") << QStringList{"a1", "s-1"} << QString();
        // Losing the current entry empties the answer but keeps the earlier pick in force: after
        // a1 and s-1, a plain s2 already counts as Ireland.
        QTest::newRow("nothing current, then back") << QStringList{"a1", "s-1", "s2"} << QStringLiteral("Ireland");
        QTest::newRow("picked, then moved by the program") << QStringList{"a1", "s3"} << QStringLiteral("United States");
        // Picking an entry without data withdraws the earlier choice, so the later s1 only shows
        // Germany and the answer stays empty.
        QTest::newRow("picked without data after a choice") << QStringList{"a1", "a4", "s1"} << QString();
        // Confirming while nothing is current is not remembered: the following s0 is shown but
        // does not count.
        QTest::newRow("confirm with nothing current") << QStringList{"s-1", "c", "s0"} << QString();
    }
    void confirmation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, selected);
        ProfileCountryComboBox box;
        fill(box);
        // A QComboBox makes its first added item current by itself. Going back to -1 makes s0 a
        // real index change.
        box.setCurrentIndex(-1);
        for (const QString& step : steps) {
            if (step == QLatin1String("c")) {
                box.confirm_current_country();
                continue;
            }
            // The number follows the one-letter prefix: "a4" gives 4 and "s-1" gives -1.
            const int index = step.mid(1).toInt();
            box.setCurrentIndex(index);
            if (step.startsWith(QLatin1Char('a'))) {
                // setCurrentIndex does not emit activated, which Qt keeps for user interaction, so
                // the test emits it after the index has changed, as in a real pick.
                emit box.activated(index);
            }
        }
        QCOMPARE(box.selected_country(), selected);
    }

    void selected_country_is_trimmed()
    {
        ProfileCountryComboBox box;
        box.addItem(QStringLiteral("Chile"), QStringLiteral("  Chile "));
        box.setCurrentIndex(0);
        emit box.activated(0);
        QCOMPARE(box.selected_country(), QStringLiteral("Chile"));
    }

    void search_matches_the_name()
    {
        QWidget window;
        auto* box = new ProfileCountryComboBox(&window);
        fill(*box);
        box->setCurrentIndex(2);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QLineEdit* field = open_popup(*box);
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), QStringLiteral("Search countries..."));
        QVERIFY(field->hasFocus());
        // Capitals match too: "an" occurs in France, Germany, Ireland and Nowhere Land, but not in
        // United States.
        QTest::keyClicks(field, QStringLiteral("AN"));
        QCOMPARE(shown_entries(*box), (QStringList{"France", "Germany", "Ireland", "Nowhere Land"}));
        // Blanks around the search text are ignored as well as case, so this searches for
        // "united".
        field->setText(QStringLiteral("  unITED "));
        QCOMPARE(shown_entries(*box), QStringList{"United States"});
        // An entry without data is found by its text.
        field->setText(QStringLiteral("where"));
        QCOMPARE(shown_entries(*box), QStringList{"Nowhere Land"});
        // Hiding rows changes neither the items nor the current one.
        QCOMPARE(box->count(), 5);
        QCOMPARE(box->currentIndex(), 2);
        field->clear();
        QCOMPARE(shown_entries(*box).size(), 5);

        // Closes the popup with a filter still set; the next opening must start with an empty
        // field and all five rows.
        field->setText(QStringLiteral("ger"));
        box->hidePopup();
        field = open_popup(*box);
        QVERIFY(field);
        QVERIFY(field->text().isEmpty());
        QCOMPARE(shown_entries(*box).size(), 5);
        // Filtering must also work on a second opening, not just on the first.
        field->setText(QStringLiteral("ire"));
        QCOMPARE(shown_entries(*box), QStringList{"Ireland"});
        box->hidePopup();
    }
};

TARVEX_TEST_MAIN(CountryPickerTest)
#include "tst_country_picker.moc"
