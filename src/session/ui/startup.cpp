/*
 * Parses the command line and runs the client from application set-up to exit. After set-up, a
 * loop gets an account and a token, from a restored session or from the sign-in dialog, and runs
 * one main window with them. A window that ends with a logout request leads to another pass; a
 * cancelled sign-in or any other end of the window returns 0. The instance guard comes before all
 * of this and can end the start early.
 */
#include "session/ui/startup.h"

#include "session/constants.h"
#include "session/session_keys.h"
#include "session/session_restore.h"
#include "session/settings.h"
#include "session/web_api.h"
#include "session/ui/brand.h"
#include "session/ui/dialog_style.h"
#include "session/ui/login_dialog.h"
#include "session/ui/single_instance.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace tarvex {

// Help returns as soon as it is met, even after an unknown argument: "x -h" gives 0, while "x y"
// gives 2 and names both. The text goes to out for help and to err for an error, so both pointers
// must be valid.
std::optional<int> parse_command_line(const QStringList& arguments, QString* out, QString* err)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("tarvex") : QFileInfo(arguments.first()).fileName();
    const QString usage = QStringLiteral("usage: %1 [-h]\n").arg(program);
    QStringList unknown;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            *out = usage + QStringLiteral("\nTarvex, the modern desktop client for Tarvex push-to-talk voice.\n\n"
                                          "options:\n  -h, --help  show this help message and exit\n");
            return 0;
        }
        unknown << arg;
    }
    if (!unknown.isEmpty()) {
        *err = usage + QStringLiteral("%1: error: unrecognized arguments: %2\n").arg(program, unknown.join(' '));
        return 2;
    }
    return std::nullopt;
}

void configure_ui_scale(QApplication& app)
{
    Q_UNUSED(app);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen UI_SCALE keeps the value it had.
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    UI_SCALE = ui_scale_for_available(available.width(), available.height());
}

int run_desktop_client(QApplication& app, const StartupHooks& hooks)
{
    // The sign-in dialog closes before the main window exists, and after a logout one window goes
    // before the next appears. Quitting with the last closed window could end the program in
    // between.
    app.setQuitOnLastWindowClosed(false);
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1, so it gets a real one here.
    if (font.pointSizeF() <= 0) {
        font.setPointSizeF(9.0);
        QApplication::setFont(font);
    }
    // scaled_px() multiplies by UI_SCALE, so the scale must be set before the icon below asks for
    // its size.
    configure_ui_scale(app);
    QCoreApplication::setApplicationName(APP_NAME);
    QCoreApplication::setOrganizationName(APP_NAME);
    QApplication::setWindowIcon(QIcon(_build_brand_pixmap(scaled_px(64))));

    // Before anything reads a setting: an unreadable file is then never written over.
    const std::optional<SettingsFileProblem> settings_problem = check_settings_file();
    // The application owns the guard, so its listener lives through every pass of the loop.
    auto guard = new SingleInstanceGuard(&app);
    const bool allow_multiple = open_settings()->value(keys::ALLOW_MULTIPLE_APP_INSTANCES, false).toBool();
    if (guard->start(allow_multiple) == SingleInstanceGuard::Outcome::ActivatedOther) {
        return 0;
    }
    QApplication::setStyle(new InstantTooltipStyle(QApplication::style()->name()));
    app.setStyleSheet(dialog_style_sheet());
    warn_once_about_insecure_api_base();
    // Shown only after the guard has decided, so a start that merely activates another instance
    // opens no box.
    if (settings_problem) {
        QtPrompts qt_prompts;
        Prompts* prompts = hooks.prompts ? hooks.prompts : &qt_prompts;
        prompts->warning(nullptr, APP_NAME, settings_file_problem_text(*settings_problem));
    }

    for (;;) {
        std::optional<RestoredSession> restored;
        // A secondary instance skips the stored session and signs in through the dialog.
        if (!guard->is_secondary()) {
            restored = _restore_secure_session();
        }
        QVariantMap account;
        QString token;
        if (restored) {
            account = restored->account;
            token = restored->session_token;
        } else {
            LoginDialog dialog(hooks.prompts);
            if (hooks.on_login_dialog) {
                // The zero timer fires once exec() runs its event loop, so the hook sees an open
                // dialog. With the dialog as context, the call is dropped if the dialog is
                // destroyed first.
                QTimer::singleShot(0, &dialog, [&dialog, &hooks]() { hooks.on_login_dialog(dialog); });
            }
            if (dialog.exec() != QDialog::Accepted) {
                return 0;
            }
            account = dialog.signed_in_account;
            token = dialog.session_token;
        }
        bool logout = false;
        {
            // Each pass's window is gone before the next pass begins.
            WindowServices services;
            services.prompts = hooks.prompts;
            auto window = std::make_unique<TarvexWindow>(account, token, services);
            window->show();
            if (hooks.on_window_shown) {
                TarvexWindow* raw = window.get();
                QTimer::singleShot(0, raw, [raw, &hooks]() { hooks.on_window_shown(*raw); });
            }
            app.exec();
            // Read here because the window is destroyed at the end of this block.
            logout = window->logout_requested;
        }
        if (!logout) {
            return 0;
        }
    }
}

}  // namespace tarvex
