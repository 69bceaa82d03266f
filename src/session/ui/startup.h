#pragma once
// The program's entry and outer loop: command line, application set-up, single
// instance, then sign-in (or a restored session) and one main window per pass.

#include <QStringList>
#include <functional>
#include <optional>

class QApplication;

namespace tarvex {

class LoginDialog;
class Prompts;
class TarvexWindow;

// Parses the command line before any window system is touched. Returns the exit
// status when the program must end now (help: 0; anything unknown: 2).
std::optional<int> parse_command_line(const QStringList& arguments, QString* out, QString* err);

// Sets UI_SCALE from the primary screen's available geometry.
void configure_ui_scale(QApplication& app);

// Seams for tests: see the dialog and window of each pass as they appear.
struct StartupHooks {
    Prompts* prompts = nullptr;
    std::function<void(LoginDialog&)> on_login_dialog;
    std::function<void(TarvexWindow&)> on_window_shown;
};

// Everything after the application object exists; always returns 0.
int run_desktop_client(QApplication& app, const StartupHooks& hooks = {});

}  // namespace tarvex
