// The real prompts offscreen: custom-button boxes show both texts as plain text, answer
// with the chosen index, and honour "Escape stands for none"; the list choice answers an
// index or none. The fake's scripting is checked here too, since every window test
// relies on it.
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "window/ui/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using namespace tarvex;

namespace {
// Runs `act` on the modal dialog once it is shown.
void when_modal(std::function<void(QWidget*)> act)
{
    // The pending timer holds the only strong reference, so the retries end without a
    // cycle that would keep the closure alive for ever.
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [act, weak = std::weak_ptr<std::function<void()>>(attempt)] {
        // Null until the prompt's box is open. A box that exists but is not yet visible is also
        // retried, so key events are not sent too early.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            act(modal);
            return;
        }
        // The running timer's closure still owns the function, so lock() succeeds and the next
        // timer takes over ownership. Once `act` has run no timer is queued, and the function is
        // freed.
        if (auto again = weak.lock())
            QTimer::singleShot(10, [again] { (*again)(); });
    };
    // The first attempt waits for an event loop, normally the one the prompt starts. Arm this
    // before calling the prompt, which blocks.
    QTimer::singleShot(0, [attempt] { (*attempt)(); });
}

// Button 0 is Deny and button 1 is Accept Once. `escape` is the index that Escape answers with,
// and -1 means it answers none.
ButtonPrompt link_prompt(int escape)
{
    ButtonPrompt prompt;
    prompt.title = QStringLiteral("Manual Link Request");
    prompt.text = QStringLiteral("<b>x</b>");
    prompt.informative_text = QStringLiteral("<b>x</b>");
    prompt.buttons = {{QStringLiteral("Deny"), QMessageBox::RejectRole},
                      {QStringLiteral("Accept Once"), QMessageBox::AcceptRole}};
    // Differs from the Deny index used for Escape, so a Return answer (1) cannot be confused with
    // an Escape answer (0).
    prompt.default_button = 1;
    prompt.escape_button = escape;
    return prompt;
}

// Matches the whole label and returns null if no button has it. In the answers test a null would
// click nothing and leave the box open, so the table's action must equal a label exactly.
QPushButton* button_named(QWidget* box, const QString& text)
{
    for (auto* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}
}  // namespace

// Qt Test runs the slots in the order they are declared, which is why the test that quits the
// application has to stay at the end.
class PromptsTest : public QObject {
    Q_OBJECT

private slots:
    void button_prompt_shows_both_texts_plain()
    {
        QtPrompts prompts;
        QString main_text;
        QString informative;
        bool plain = false;
        bool informative_plain = false;
        when_modal([&](QWidget* box) {
            // These are the object names QMessageBox gives its two labels. If one is not found,
            // its text stays empty and the comparison below fails, but the Escape key is still
            // sent and the box closes.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            if (label) {
                main_text = label->text();
                plain = label->textFormat() == Qt::PlainText;
            }
            if (info) {
                informative = info->text();
                informative_plain = info->textFormat() == Qt::PlainText;
            }
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const std::optional<int> answer = prompts.button_prompt(nullptr, link_prompt(-1));
        QCOMPARE(main_text, QString("<b>x</b>"));
        QCOMPARE(informative, QString("<b>x</b>"));
        // QLabel::text() returns the markup unchanged whether or not it is rendered, so the equal
        // strings prove little. The text format is what shows that the tags appear literally.
        QVERIFY(plain);
        QVERIFY(informative_plain);
        // The lone reject-role button would be Qt's own Escape button; here Escape is none.
        QVERIFY(!answer.has_value());
    }

    void button_prompt_answers_data()
    {
        QTest::addColumn<int>("escape");
        QTest::addColumn<QString>("action");  // "escape", "close" or a button's text
        QTest::addColumn<int>("expected");    // -1: none

        // The first four rows pair each way of dismissing the box with each meaning of Escape: -1
        // must give no answer, 0 must give Deny.
        QTest::newRow("escape is none") << -1 << "escape" << -1;
        QTest::newRow("close box is none") << -1 << "close" << -1;
        QTest::newRow("escape stands for deny") << 0 << "escape" << 0;
        QTest::newRow("close box stands for deny") << 0 << "close" << 0;
        QTest::newRow("accept clicked") << -1 << "Accept Once" << 1;
        QTest::newRow("deny clicked") << -1 << "Deny" << 0;
        // Escape stands for 0 here, yet Return must answer 1, the default button.
        QTest::newRow("return takes the default") << 0 << "return" << 1;
    }

    void button_prompt_answers()
    {
        QFETCH(int, escape);
        QFETCH(QString, action);
        QFETCH(int, expected);
        QtPrompts prompts;
        when_modal([action](QWidget* box) {
            if (action == "escape") {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (action == "close") {
                // Closes the box as its title bar button would, without a key event.
                box->close();
            } else if (action == "return") {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (QPushButton* button = button_named(box, action)) {
                button->click();
            }
        });
        const std::optional<int> answer = prompts.button_prompt(nullptr, link_prompt(escape));
        // Button indexes start at 0, so -1 can stand for "no answer" without hiding a real one.
        QCOMPARE(answer.value_or(-1), expected);
    }

    void list_choice_answers_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("expected");

        // A pick of -1 leaves the combo box alone, so the answer is the start index 0 passed to
        // list_choice(). The next row picks 4, the last of the five items.
        QTest::newRow("preselected first confirmed") << true << -1 << 0;
        QTest::newRow("last item confirmed") << true << 4 << 4;
        // An item is picked before Escape, to show that a selection without confirmation still
        // gives no answer.
        QTest::newRow("cancelled") << false << 2 << -1;
    }

    void list_choice_answers()
    {
        QFETCH(bool, confirm);
        QFETCH(int, pick);
        QFETCH(int, expected);
        const QStringList items{"1 hour", "24 hours", "7 days", "30 days", "Until I unblock it"};
        QtPrompts prompts;
        // Starts as true so that a dialog without a combo box fails the check below.
        bool editable = true;
        when_modal([&](QWidget* dialog) {
            auto* combo = dialog->findChild<QComboBox*>();
            if (combo) {
                editable = combo->isEditable();
                if (pick >= 0) {
                    combo->setCurrentIndex(pick);
                }
            }
            QTest::keyClick(dialog, confirm ? Qt::Key_Return : Qt::Key_Escape);
        });
        const std::optional<int> answer =
            prompts.list_choice(nullptr, QStringLiteral("Block Link Requests"), QStringLiteral("Block for:"), items, 0);
        QVERIFY(!editable);
        QCOMPARE(answer.value_or(-1), expected);
    }

    void fake_prompts_take_scripted_answers()
    {
        test::FakePrompts fake;
        // Three kinds of scripted answer, used up in order: a label that is looked up among the
        // buttons ("Accept Once" gives 1), a plain index, and an empty QVariant for no answer.
        fake.button_answers << QVariant(QStringLiteral("Accept Once")) << QVariant(0) << QVariant();
        QCOMPARE(fake.button_prompt(nullptr, link_prompt(-1)).value_or(-1), 1);
        QCOMPARE(fake.button_prompt(nullptr, link_prompt(-1)).value_or(-1), 0);
        QVERIFY(!fake.button_prompt(nullptr, link_prompt(-1)).has_value());  // scripted Escape
        QCOMPARE(fake.button_prompt(nullptr, link_prompt(0)).value_or(-1), 0);  // queue empty: Escape
        // The last record belongs to the fourth call, the one made with link_prompt(0), hence the
        // escape index 0 below.
        const auto* call = fake.last(QStringLiteral("button_prompt"));
        QVERIFY(call);
        QCOMPARE(call->informative, QString("<b>x</b>"));
        QCOMPARE(call->options, QStringList({"Deny", "Accept Once"}));
        QCOMPARE(call->roles.value(0), QMessageBox::RejectRole);
        QCOMPARE(call->default_index, 1);
        QCOMPARE(call->escape_index, 0);

        const QStringList items{"1 hour", "24 hours"};
        fake.choice_answers << QVariant(QStringLiteral("24 hours"));
        // The scripted text is found at position 1 of the items. The next call has no script left
        // and gives none, not the start index 0.
        QCOMPARE(fake.list_choice(nullptr, "Block Link Requests", "Block for:", items, 0).value_or(-1), 1);
        QVERIFY(!fake.list_choice(nullptr, "Block Link Requests", "Block for:", items, 0).has_value());
        // The unanswered call is recorded as well.
        QCOMPARE(fake.count(QStringLiteral("list_choice")), 2);
        QCOMPARE(fake.last(QStringLiteral("list_choice"))->text, QString("Block for:"));
    }

    // Last: quitting leaves the application unable to run further dialogs.
    void button_prompt_ended_by_quitting_is_none()
    {
        QtPrompts prompts;
        // Ends the event loop while the box is open and no button has been chosen. Escape stands
        // for Deny in this prompt, yet quitting must not be reported as a Deny.
        when_modal([](QWidget*) { QCoreApplication::exit(0); });
        QVERIFY(!prompts.button_prompt(nullptr, link_prompt(0)).has_value());
    }
};

TARVEX_TEST_MAIN(PromptsTest)
#include "tst_prompts.moc"
