// The sign-in dialog as a user meets it on a 1280x800 laptop screen (the offscreen
// platform told that size), styled as start-up styles it: the dialog within the screen's
// available height with Create Account and Forgot within reach, the disabled "Keep me
// signed in" drawn as disabled with its tooltip wrapped, and the window's tooltips wrapped
// too. CTest runs it again at QT_SCALE_FACTOR=2, where the screen is 640x400 and the eye
// of the password field must be drawn at the screen's density. Every other dialog of the
// program, opened from a window as a user opens it, fits that screen as well.

#include "channels/ui/scheduled_link_dialog.h"
#include "gateway/ui/gateway_panel.h"
#include "session/constants.h"
#include "session/credential_store.h"
#include "session/ui/dialog_style.h"
#include "session/ui/login_dialog.h"
#include "session/ui/startup.h"
#include "session/web_api.h"
#include "social/ui/avatar_editor.h"
#include "support/fake_audio.h"
#include "support/fake_clock.h"
#include "support/fake_web_api.h"
#include "support/memory_credential_store.h"
#include "support/temp_settings.h"
#include "support/test_main.h"
#include "support/ui/fake_prompts.h"
#include "support/ui/test_window_services.h"
#include "support/ui/gateway_driver.h"
#include "window/ui/tarvex_window.h"
#include "window/window_style_sheet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <functional>

using namespace tarvex;

namespace {
bool at_scale_2()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2");
}

// Qt's tooltip label while one shows.
QLabel* shown_tooltip()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) {
            return qobject_cast<QLabel*>(top);
        }
    }
    return nullptr;
}

// Hovers `widget` as the mouse does and waits for its tooltip.
QLabel* hover_for_tooltip(QWidget* widget)
{
    QToolTip::hideText();
    [&] { QTRY_VERIFY(!shown_tooltip()); }();
    QTest::mouseMove(widget, QPoint(4, widget->height() / 2));
    QHelpEvent help(QEvent::ToolTip, QPoint(4, widget->height() / 2), widget->mapToGlobal(QPoint(4, widget->height() / 2)));
    QApplication::sendEvent(widget, &help);
    QLabel* tip = nullptr;
    [&] { QTRY_VERIFY((tip = shown_tooltip()) != nullptr); }();
    return tip;
}

// The darkest ink and the colour at the middle of the box's indicator.
struct BoxColours {
    int darkest_lightness = 255;
    QRgb indicator = 0;
};

BoxColours painted_colours(QCheckBox* box)
{
    const QImage image = box->grab().toImage();
    BoxColours colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.darkest_lightness = std::min(colours.darkest_lightness, QColor(image.pixel(x, y)).lightness());
        }
    }
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const double ratio = image.devicePixelRatio();
    colours.indicator = image.pixel(int(indicator.center().x() * ratio), int(indicator.center().y() * ratio));
    return colours;
}

// The dialog's buttons of its own column (not those of a list that scrolls inside it),
// in the order laid out.
QList<QPushButton*> own_buttons(QDialog* dialog)
{
    QList<QPushButton*> own;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(dialog)) {
            continue;
        }
        bool in_a_list = false;
        for (QWidget* up = button->parentWidget(); up && up != dialog; up = up->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(up);
            if (qobject_cast<QAbstractScrollArea*>(up)
                && !(area && area->widget() && area->widget()->objectName() == QLatin1String("DialogContents"))) {
                in_a_list = true;
            }
        }
        if (!in_a_list) {
            own.append(button);
        }
    }
    return own;
}

// Turns the wheel over every area around `widget`, one notch at a time from the top,
// until all of it shows; false when the end comes first.
bool wheel_into_sight(QWidget* widget, QDialog* dialog);

// Whether all of `widget` shows: inside the dialog and inside every area it scrolls in.
bool whole_in_sight(QWidget* widget, QDialog* dialog)
{
    if (!dialog->rect().contains(QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size()))) {
        return false;
    }
    for (QWidget* up = widget->parentWidget(); up && up != dialog; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            const QRect at(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
            if (!area->viewport()->rect().contains(at)) {
                return false;
            }
        }
    }
    return true;
}

bool wheel_into_sight(QWidget* widget, QDialog* dialog)
{
    QList<QAbstractScrollArea*> areas;
    for (QWidget* up = widget->parentWidget(); up && up != dialog; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
            area->verticalScrollBar()->setValue(0);
            areas.append(area);
        }
    }
    const auto notch = [](QAbstractScrollArea* area) {
        QWheelEvent wheel(QPointF(4, 4), area->viewport()->mapToGlobal(QPointF(4, 4)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
    };
    for (int i = 0; i < 100; ++i) {
        if (whole_in_sight(widget, dialog)) {
            return true;
        }
        QAbstractScrollArea* turning = nullptr;
        for (QAbstractScrollArea* area : areas) {
            if (area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum()) {
                turning = area;
                break;
            }
        }
        if (!turning) {
            return false;
        }
        notch(turning);
    }
    return whole_in_sight(widget, dialog);
}

// Checked while `dialog` is open, then rejected: its frame within the screen's available
// area, and each of its buttons, scrolled to with the wheel, whole in sight.
void check_open_dialog(QDialog* dialog, const QString& closing_text)
{
    if (!dialog->isVisible()) {
        dialog->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QApplication::processEvents();
    const QRect available = dialog->screen()->availableGeometry();
    QVERIFY2(available.contains(dialog->frameGeometry()),
             qPrintable(QStringLiteral("%1: frame %2x%3 at %4,%5; %6x%7 available")
                            .arg(dialog->windowTitle())
                            .arg(dialog->frameGeometry().width())
                            .arg(dialog->frameGeometry().height())
                            .arg(dialog->frameGeometry().x())
                            .arg(dialog->frameGeometry().y())
                            .arg(available.width())
                            .arg(available.height())));
    const QList<QPushButton*> buttons = own_buttons(dialog);
    QStringList texts;
    for (QPushButton* button : buttons) {
        texts.append(button->text());
        QVERIFY2(wheel_into_sight(button, dialog), qPrintable(dialog->windowTitle() + QLatin1String(": ") + button->text()));
    }
    QVERIFY2(texts.contains(closing_text), qPrintable(texts.join(QLatin1String(", "))));
}

// Runs `open` and checks the dialog it opens: one run through the prompts' seam, or one
// the opener runs itself (the modal widget that shows), or one left open.
void check_dialog_opened_by(test::FakePrompts& prompts, const std::function<void()>& open, const QString& closing_text)
{
    bool checked = false;
    const auto check = [&](QDialog* dialog) {
        checked = true;
        check_open_dialog(dialog, closing_text);
        dialog->reject();
    };
    prompts.run_dialog = [&](QDialog* dialog) {
        check(dialog);
        return int(QDialog::Rejected);
    };
    // A dialog run by its own exec is found as the modal widget once its loop turns.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && !checked) {
            poll.stop();
            check(dialog);
        }
    });
    poll.start();
    const QWidgetList tops = QApplication::topLevelWidgets();
    const QSet<QWidget*> before(tops.cbegin(), tops.cend());
    open();
    poll.stop();
    prompts.run_dialog = nullptr;
    if (!checked) {
        // Left open beside the window.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog && dialog->isVisible() && !before.contains(dialog)) {
                check(dialog);
                break;
            }
        }
    }
    QVERIFY2(checked, "no dialog opened");
}
}  // namespace

class DialogScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::primaryScreen()->geometry().width() * QGuiApplication::primaryScreen()->devicePixelRatio()
                     == 1280,
                 "the test runs on the 1280x800 screen of tests/data/screens");
        configure_ui_scale(*qApp);
        QApplication::setStyle(new InstantTooltipStyle(QApplication::style()->name()));
        qApp->setStyleSheet(dialog_style_sheet());
    }

    void init()
    {
        store = std::make_shared<test::MemoryCredentialStore>();
        set_credential_store(store);
        settings = std::make_unique<test::TempSettings>();
        api = std::make_unique<test::FakeWebApi>();
        QVERIFY(api->listen());
        api->install_default_endpoints();
        DEFAULT_PUBLIC_API_URL = api->base_url();
        prompts = std::make_unique<test::FakePrompts>();
    }
    void cleanup()
    {
        QToolTip::hideText();
        api.reset();
        settings.reset();
    }
    void cleanupTestCase() { set_credential_store(nullptr); }

    // At scale 2 the screen is 640x400 and the column is taller than that: the dialog
    // stays within the available height and scrolls to its last buttons.
    void dialog_fits_the_screen_and_every_button_is_reachable()
    {
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect available = dialog.screen()->availableGeometry();
        QVERIFY2(available.contains(dialog.frameGeometry()),
                 qPrintable(QStringLiteral("dialog %1 px tall, %2 available").arg(dialog.frameGeometry().height()).arg(available.height())));
        auto* area = dialog.findChild<QScrollArea*>();
        QVERIFY(area);
        if (at_scale_2()) {
            QVERIFY(area->verticalScrollBar()->isVisible());
        }
        // Nothing is cut at the sides: the check box's text is whole.
        QVERIFY(dialog.keep_signed_in->width() >= dialog.keep_signed_in->sizeHint().width());
        // Scrolled to the end as a user scrolls (the wheel over the dialog).
        for (int i = 0; i < 20 && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum(); ++i) {
            QWheelEvent wheel(QPointF(10, 10), area->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &wheel);
        }
        const QRect viewport(area->viewport()->mapTo(&dialog, QPoint(0, 0)), area->viewport()->size());
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() != QLatin1String("Create Account") && button != dialog.forgot_button) {
                continue;
            }
            const QRect at(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            QVERIFY2(viewport.contains(at), qPrintable(button->text()));
        }
        // Clicked where it shows, Create Account asks its question.
        QPushButton* create = nullptr;
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Create Account")) {
                create = button;
            }
        }
        QVERIFY(create);
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(prompts->count("question"), 1);
    }

    // Each dialog as a user opens it from the window: within the screen, its last
    // button reachable.
    void every_dialog_fits_the_screen_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("closing_button");  // the button that ends it, among those checked
        QTest::newRow("add channel") << "add channel" << "Close";
        QTest::newRow("search users") << "search users" << "Close";
        QTest::newRow("channel editor") << "channel editor" << "Cancel";
        QTest::newRow("scheduled link") << "scheduled link" << "Cancel";
        QTest::newRow("profile avatar") << "profile avatar" << "Cancel";
        QTest::newRow("channel avatar") << "channel avatar" << "Cancel";
        QTest::newRow("identity onboarding") << "identity onboarding" << "Start Using Tarvex";
        QTest::newRow("PTT method guide") << "PTT method guide" << "Close";
        QTest::newRow("CAT configuration") << "CAT configuration" << "Cancel";
        QTest::newRow("notifications") << "notifications" << "Close";
        QTest::newRow("linked stations") << "linked stations" << "Close";
    }

    void every_dialog_fits_the_screen()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, closing_button);
        test::FakeClock clock{1000.0, 1700000000.5};
        test::FakeAudioBackend audio;
        WindowServices services = test::test_window_services();
        services.prompts = prompts.get();
        services.clock = &clock;
        services.audio = &audio;
        services.schedule_first_connection = false;
        TarvexWindow window(QVariantMap{{"callsign", "k1abc"}, {"account_id", "42"}}, QStringLiteral("token"), services);
        window.server.event_timer->stop();
        const QVariantMap own{{"channel_id", "chn_club"}, {"name", "Club Net"}, {"owner_callsign", "K1ABC"},
                              {"short_description", "Evening net"}};
        window.server.available_channels = {own, QVariantMap{{"channel_id", "chn_other"}, {"name", "Other Net"},
                                                             {"owner_callsign", "W9OWN"}}};
        window.station_identities = {QVariantMap{{"callsign", "K1ABC"}, {"role", "user"}},
                                     QVariantMap{{"callsign", "K1ABC-L"}, {"role", "link"}},
                                     QVariantMap{{"callsign", "K1ABC-R"}, {"role", "repeater"}}};
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const std::map<QString, std::function<void()>> openers{
            {"add channel",
             [&] { QTest::mouseClick(window.dashboard_ui.dashboard_add_channel_button, Qt::LeftButton); }},
            {"search users",
             [&] { QTest::mouseClick(window.dashboard_ui.dashboard_search_users_button, Qt::LeftButton); }},
            {"channel editor", [&] { window._edit_dashboard_owned_channel(QStringLiteral("Club Net")); }},
            {"scheduled link",
             [&] {
                 AddScheduledLinkDialog link(own, window.server.available_channels, prompts.get(), &window);
                 prompts->exec_dialog(&link);
             }},
            {"profile avatar", [&] { window._edit_profile_avatar(); }},
            {"channel avatar",
             [&] {
                 QPixmap picture(800, 600);
                 picture.fill(QColor("#336699"));
                 ChannelAvatarEditorDialog editor(picture, &window);
                 prompts->exec_dialog(&editor);
             }},
            {"identity onboarding", [&] { window._show_station_identity_onboarding(); }},
            {"PTT method guide",
             [&] {
                 QPushButton* info = test::gateway_of(window).page().gateway_method_card->findChild<QPushButton*>(
                     QStringLiteral("GatewayInfoButton"));
                 QVERIFY(info);
                 info->click();
             }},
            {"CAT configuration", [&] { test::gateway_of(window).page().gateway_cat_configure_btn->click(); }},
            {"notifications", [&] { QTest::mouseClick(window.shell_ui.notification_bell, Qt::LeftButton); }},
            {"linked stations",
             [&] {
                 window._show_linked_channel_stations(QStringLiteral("chn_other"), QStringLiteral("Other Net"),
                                                      QStringLiteral("chn_club"));
             }},
        };
        check_dialog_opened_by(*prompts, openers.at(dialog), closing_button);
    }

    // The waiting line still takes room of its own, within the screen.
    void waiting_line_keeps_the_dialog_on_the_screen()
    {
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.sign_in_status->setVisible(true);
        QTRY_VERIFY(dialog.sign_in_status->isVisible());
        QApplication::processEvents();
        QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
    }

    // Without a credential store the box looks disabled, does not change on a click and
    // says why in a tooltip that wraps beside the dialog.
    void keep_signed_in_without_a_store_looks_disabled()
    {
        store->is_available = false;
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.credential_store_checked());
        QCheckBox* box = dialog.keep_signed_in;
        QVERIFY(!box->isEnabled());
        const BoxColours disabled = painted_colours(box);
        const BoxColours enabled = painted_colours(dialog.remember);
        // Grey text: its darkest ink is far lighter than the enabled box's.
        QVERIFY2(disabled.darkest_lightness > enabled.darkest_lightness + 60,
                 qPrintable(QStringLiteral("%1 against %2").arg(disabled.darkest_lightness).arg(enabled.darkest_lightness)));
        // A grey box, not the white one of an enabled box.
        QVERIFY2(disabled.indicator != enabled.indicator,
                 qPrintable(QColor(disabled.indicator).name() + QLatin1Char(' ') + QColor(enabled.indicator).name()));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QVERIFY(!box->isChecked());

        QLabel* tip = hover_for_tooltip(box);
        QVERIFY(tip);
        QVERIFY(tip->text().contains(QLatin1String("credential store")));
        // The sheet's width, with the tooltip's padding and border.
        QVERIFY2(tip->width() <= TOOLTIP_MAX_WIDTH_PX + 24, qPrintable(QString::number(tip->width())));
        // Wrapped, not cut: every line of the text fits its height.
        QVERIFY(tip->wordWrap());
        QVERIFY2(tip->height() >= tip->heightForWidth(tip->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(tip->height()).arg(tip->heightForWidth(tip->width()))));
        QVERIFY(dialog.screen()->geometry().contains(tip->geometry()));
    }

    // The window's sheet bounds its tooltips too, plain and rich text alike, and a
    // short one keeps its single line.
    void window_tooltips_wrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps");
        const QString long_text = QStringLiteral(
            "The link station keys the radio through the serial port's RTS line; choose another port or method "
            "when the radio does not transmit while PTT is held on this station.");
        QTest::newRow("long plain") << long_text << true;
        QTest::newRow("long rich") << QStringLiteral("<b>Link</b> ") + long_text << true;
        QTest::newRow("short plain") << QStringLiteral("Join channel") << false;
    }

    void window_tooltips_wrap()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        QWidget page;
        page.setStyleSheet(window_style_sheet());
        auto* button = new QPushButton(QStringLiteral("PTT"), &page);
        button->setToolTip(text);
        page.resize(300, 100);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QLabel* tip = hover_for_tooltip(button);
        QVERIFY(tip);
        const int bound = scale_style_sheet(QStringLiteral("360px"), UI_SCALE).chopped(2).toInt();
        // The sheet's width, with the tooltip's padding and border.
        QVERIFY2(tip->width() <= bound + 24, qPrintable(QStringLiteral("%1 > %2").arg(tip->width()).arg(bound)));
        QVERIFY(tip->height() >= tip->heightForWidth(tip->width()));
        // On more than one line exactly when one line would be wider.
        QCOMPARE(tip->width() < tip->fontMetrics().horizontalAdvance(text), wraps);
    }

    // At scale 2 the eye is drawn at the screen's density, not a smaller bitmap
    // enlarged (blurred), for both its states.
    void eye_icon_is_drawn_at_the_screen_density()
    {
        LoginDialog dialog(prompts.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QAction* eye = dialog.password->actions().value(0);
        QVERIFY(eye);
        auto* button = dialog.password->findChild<QToolButton*>();
        QVERIFY(button);
        const double ratio = button->devicePixelRatioF();
        QCOMPARE(ratio, at_scale_2() ? 2.0 : 1.0);
        for (int shown = 0; shown < 2; ++shown) {
            const QSize logical = button->iconSize().isValid() ? button->iconSize() : QSize(16, 16);
            const QPixmap pixels = eye->icon().pixmap(logical, ratio);
            QCOMPARE(pixels.width(), qRound(logical.width() * ratio));
            QCOMPARE(pixels.devicePixelRatio(), ratio);
            // Some ink, in the eye's colour.
            const QImage image = pixels.toImage();
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    ink += qAlpha(image.pixel(x, y)) > 200;
                }
            }
            QVERIFY(ink > 0);
            eye->trigger();
        }
        QCOMPARE(dialog.password->echoMode(), QLineEdit::Password);
    }

private:
    std::shared_ptr<test::MemoryCredentialStore> store;
    std::unique_ptr<test::TempSettings> settings;
    std::unique_ptr<test::FakeWebApi> api;
    std::unique_ptr<test::FakePrompts> prompts;
};

TARVEX_TEST_MAIN(DialogScreenTest)
#include "tst_dialog_screen.moc"
