#pragma once
// Every modal question, message box, file dialog, URL/folder opening and the system
// beep goes through this seam, so tests script the answers and nothing blocks.

#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QDialog;
class QWidget;

namespace tarvex {

// One button of a button prompt; the role orders it the platform's way.
struct PromptButton {
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
};

// A message box with custom buttons. Both texts are shown as plain text. Indices refer
// to `buttons`; -1 means none.
struct ButtonPrompt {
    QString title;
    QString text;
    QString informative_text;
    QList<PromptButton> buttons;
    int default_button = -1;
    // The button that Escape and the window's close box stand for; -1 makes them close
    // the box without an answer.
    int escape_button = -1;
    QMessageBox::Icon icon = QMessageBox::Question;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          bool default_yes = false) = 0;
    // Text input; empty optional result when cancelled.
    virtual bool get_text(QWidget* parent, const QString& title, const QString& label,
                          const QString& initial, QString* result) = 0;
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter) = 0;
    virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) = 0;
    virtual bool open_url(const QUrl& url) = 0;
    virtual void beep() = 0;
    // The index of the button chosen; none when the box closed without one (Escape or the
    // close box with no escape button, or the application quitting).
    virtual std::optional<int> button_prompt(QWidget* parent, const ButtonPrompt& prompt) = 0;
    // A non-editable choice among `items`, `current` preselected; the chosen index, or none
    // when cancelled.
    virtual std::optional<int> list_choice(QWidget* parent, const QString& title, const QString& label,
                                           const QStringList& items, int current = 0) = 0;
    // Runs one of the program's own modal dialogs; its result code (QDialog::DialogCode).
    virtual int exec_dialog(QDialog* dialog);
    // An information box with one OK button and an unticked check box labelled
    // `check_text`; true when the box closed with the box ticked.
    virtual bool information_with_check(QWidget* parent, const QString& title, const QString& text,
                                        const QString& check_text, const QIcon& window_icon = QIcon()) = 0;
};

// Qt's dialogs and services. Texts are always shown as plain text.
class QtPrompts final : public Prompts {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes) override;
    bool get_text(QWidget* parent, const QString& title, const QString& label, const QString& initial,
                  QString* result) override;
    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter) override;
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    bool open_url(const QUrl& url) override;
    void beep() override;
    std::optional<int> button_prompt(QWidget* parent, const ButtonPrompt& prompt) override;
    std::optional<int> list_choice(QWidget* parent, const QString& title, const QString& label,
                                   const QStringList& items, int current) override;
    bool information_with_check(QWidget* parent, const QString& title, const QString& text,
                                const QString& check_text, const QIcon& window_icon) override;
};

}  // namespace tarvex
