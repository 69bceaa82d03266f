/*
 * Checks a combo box whose popup has a search field above the list and hides the entries that do
 * not match the typed text. Most tests put the box in a window, open it with open_popup, send key
 * events to the field and read the rows left with shown_entries. The field does not exist before
 * the first opening and is prepared through the event loop, so open_popup has to come before any
 * typing. The same field then serves later openings, cleared each time.
 */
#include "channels/ui/searchable_popup_combo_box.h"
#include "support/test_main.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QtTest>

using namespace tarvex;

namespace {
// The expected lists follow this order, and typed_text_never_becomes_an_entry relies on Germany
// being at index 3.
const QList<QPair<QString, QString>> kCountries = {
    {"Australia", "AU"},      {"Congo", "CG"},         {"DR Congo", "CD"},
    {"Germany", "DE"},        {"Tunisia", "TN"},       {"United Arab Emirates", "AE"},
    {"United Kingdom", "GB"}, {"United States", "US"}, {"Uruguay", "UY"},
};

void fill(QComboBox& box)
{
    for (const auto& [name, code] : kCountries) {
        box.addItem(name, code);
    }
}

// Searching hides rows in the view but keeps them in the model, so this walks all box.count() rows
// and asks the view about each. Texts come back in model order.
QStringList shown_entries(const SearchablePopupComboBox& box)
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

QStringList all_names()
{
    QStringList names;
    for (const auto& entry : kCountries) {
        names << entry.first;
    }
    return names;
}

// Opens the list and lets the deferred preparation of the field run.
QLineEdit* open_popup(SearchablePopupComboBox& box)
{
    box.showPopup();
    QCoreApplication::processEvents();  // the field is prepared 0 ms after the list opens
    // The null test comes first because there is no field before the first opening. On a timeout
    // the caller gets null, and its QVERIFY ends the test before the field is used.
    if (!QTest::qWaitFor([&] { return box.search_field() != nullptr && box.search_field()->isVisible(); })) {
        return nullptr;
    }
    return box.search_field();
}
}  // namespace

class SearchableComboTest : public QObject {
    Q_OBJECT
private slots:
    void field_sits_above_the_list_with_focus();
    void typing_narrows_by_shown_text_data();
    void typing_narrows_by_shown_text();
    void reopening_clears_and_shows_everything();
    void matched_role_is_a_parameter();
    void typed_text_never_becomes_an_entry();
};

void SearchableComboTest::field_sits_above_the_list_with_focus()
{
    QWidget window;
    // The window is the parent and deletes the box when it goes out of scope.
    auto* box = new SearchablePopupComboBox(QString(), &window);
    fill(*box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(box->search_field(), nullptr);
    QLineEdit* field = open_popup(*box);
    QVERIFY(field);
    QCOMPARE(field->placeholderText(), QString("Search..."));
    QVERIFY(field->isClearButtonEnabled());
    QWidget* container = box->view()->window();
    QCOMPARE(field->window(), container);
    auto* layout = qobject_cast<QBoxLayout*>(container->layout());
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(field), 0);
    // QRect::bottom() is top + height - 1: a field at y 0 with height 24 ends at 23, so a list
    // starting at 24 passes. Layout index 0 alone would not prove the field is on top, as a box
    // layout can run in other directions.
    QVERIFY(field->geometry().bottom() <= box->view()->geometry().top());
    // Focus may arrive through later events, so this retries instead of checking once.
    QTRY_COMPARE(QApplication::focusWidget(), field);

    // This box stays closed and has no field yet, so the text is read from the box itself.
    SearchablePopupComboBox named("Search countries...");
    QCOMPARE(named.search_placeholder(), QString("Search countries..."));
}

void SearchableComboTest::typing_narrows_by_shown_text_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("kept");
    // Matches anywhere in the name, not just at its start: Tunisia is kept for the "uni" after its
    // T.
    QTest::newRow("uni") << "uni"
                         << QStringList{"Tunisia", "United Arab Emirates", "United Kingdom", "United States"};
    QTest::newRow("congo") << "congo" << QStringList{"Congo", "DR Congo"};
    QTest::newRow("case and spaces") << "  CONGO " << QStringList{"Congo", "DR Congo"};
    // Trimmed to nothing, which means no filter. Taken literally, three spaces would match none of
    // the names.
    QTest::newRow("only spaces") << "   " << all_names();
    // Codes are values, not text: "us" finds names containing it, never United States by "US".
    QTest::newRow("us is not a code") << "us" << QStringList{"Australia"};
    QTest::newRow("nothing") << "zz" << QStringList{};
}

void SearchableComboTest::typing_narrows_by_shown_text()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, kept);
    QWidget window;
    auto* box = new SearchablePopupComboBox(QString(), &window);
    fill(*box);
    window.show();
    QLineEdit* field = open_popup(*box);
    QVERIFY(field);
    QTest::keyClicks(field, typed);
    // Trimming applies to the matching only; the field keeps the spaces as typed.
    QCOMPARE(field->text(), typed);
    QCOMPARE(shown_entries(*box), kept);
}

void SearchableComboTest::reopening_clears_and_shows_everything()
{
    QWidget window;
    auto* box = new SearchablePopupComboBox(QString(), &window);
    fill(*box);
    window.show();
    QLineEdit* field = open_popup(*box);
    QVERIFY(field);
    QTest::keyClicks(field, "congo");
    QCOMPARE(shown_entries(*box).size(), 2);
    box->hidePopup();
    // open_popup accepts a field that is already visible, so the popup must be gone first or the
    // second opening would prove nothing.
    QTRY_VERIFY(!box->view()->isVisible());

    QLineEdit* again = open_popup(*box);
    QVERIFY(again);
    QCOMPARE(again, field);  // created once, reused
    QCOMPARE(again->text(), QString());
    QCOMPARE(shown_entries(*box), all_names());
    // Counts by object name to catch a second field added on reopening, which comparing the two
    // pointers could miss.
    int fields = 0;
    for (auto* edit : box->view()->window()->findChildren<QLineEdit*>()) {
        fields += edit->objectName() == "popup_search_field" ? 1 : 0;
    }
    QCOMPARE(fields, 1);
    QTRY_COMPARE(QApplication::focusWidget(), again);
    // The popup grew by the field, so the list keeps its full height.
    QVERIFY(box->view()->window()->height() >= again->height() + box->view()->height());
}

void SearchableComboTest::matched_role_is_a_parameter()
{
    // Kept apart from Qt::UserRole itself, where addItem stores an entry's value.
    constexpr int kNameRole = Qt::UserRole + 7;
    QWidget window;
    auto* box = new SearchablePopupComboBox("Search...", &window, kNameRole);
    QCOMPARE(box->matched_role(), kNameRole);
    // Shown texts carry a code prefix the search must not see.
    box->addItem("US  United States");
    box->setItemData(0, "United States", kNameRole);
    box->addItem("DE  Germany");
    box->setItemData(1, "Germany", kNameRole);
    window.show();
    QLineEdit* field = open_popup(*box);
    QVERIFY(field);
    QTest::keyClicks(field, "us");
    // The shown text "US  United States" contains "us", but the name under kNameRole does not, so
    // nothing is left.
    QCOMPARE(shown_entries(*box), QStringList{});
    // Without this the next keys would be added to the old text and search for "usgerm".
    field->clear();
    QTest::keyClicks(field, "germ");
    // Found by the name role but listed by shown text, hence the prefix.
    QCOMPARE(shown_entries(*box), QStringList{"DE  Germany"});
}

void SearchableComboTest::typed_text_never_becomes_an_entry()
{
    QWidget window;
    auto* box = new SearchablePopupComboBox(QString(), &window);
    fill(*box);
    // Neither the first entry nor an empty selection, so a reset of the index to 0 or -1 would
    // show below.
    box->setCurrentIndex(3);
    window.show();
    QLineEdit* field = open_popup(*box);
    QVERIFY(field);
    QTest::keyClicks(field, "Atlantis");
    // "Atlantis" matches no entry, so Return is pressed with every row hidden. It must neither add
    // an item, as an editable combo box can on Return, nor move the selection away from Germany.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(box->count(), kCountries.size());
    QCOMPARE(box->currentText(), QString("Germany"));
}

TARVEX_TEST_MAIN(SearchableComboTest)
#include "tst_searchable_combo.moc"
