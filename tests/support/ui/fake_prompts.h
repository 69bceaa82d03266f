#pragma once
// Scripted answers for every prompt; records each call so tests can assert on them.

#include "window/ui/prompts.h"

#include <QList>
#include <QQueue>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>

namespace tarvex::test {

class FakePrompts final : public Prompts {
public:
    struct Call {
        QString kind;  // "information", "warning", "critical", "question", "get_text", ...
        QString title;
        QString text;
        // Button prompts and list choices: the informative text (or the list's label), the
        // button texts or list items, the default (or preselected) and the Escape index.
        QString informative = {};
        QStringList options = {};
        QList<QMessageBox::ButtonRole> roles = {};
        int default_index = -1;
        int escape_index = -1;
        // Button prompts and information boxes with a check box: whether a parent was given.
        bool had_parent = false;
        // File dialogs: the folder (or the proposed path) the dialog opens at.
        QString dir = {};
    };

    void information(QWidget*, const QString& title, const QString& text) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    void critical(QWidget*, const QString& title, const QString& text) override;
    bool question(QWidget*, const QString& title, const QString& text, bool default_yes) override;
    bool get_text(QWidget*, const QString& title, const QString& label, const QString& initial,
                  QString* result) override;
    QString open_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter) override;
    QString save_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter) override;
    QString existing_directory(QWidget*, const QString& caption, const QString& dir) override;
    bool open_url(const QUrl& url) override;
    void beep() override;
    std::optional<int> button_prompt(QWidget*, const ButtonPrompt& prompt) override;
    std::optional<int> list_choice(QWidget*, const QString& title, const QString& label, const QStringList& items,
                                   int current) override;
    // Records "dialog" (title = window title, text = object name) and runs `run_dialog`
    // when set; otherwise the dialog is not shown and counts as rejected.
    int exec_dialog(QDialog* dialog) override;
    // Recorded as "information_with_check" (title, text, informative = the check box's text).
    bool information_with_check(QWidget* parent, const QString& title, const QString& text,
                                const QString& check_text, const QIcon& window_icon) override;

    int count(const QString& kind) const;
    const Call* last(const QString& kind) const;

    QList<Call> calls;
    // Runs inside every recorded call, as a real box's own event loop would run code
    // while the box is open (the drain of the window's queue, for instance).
    std::function<void(const Call&)> while_open;
    QList<QUrl> opened_urls;
    int beeps = 0;

    // Answers are taken in order; when a queue is empty the default applies.
    QQueue<bool> question_answers;
    bool default_question_answer = false;
    QQueue<QString> text_answers;  // a null QString means "cancelled"
    QQueue<QString> file_answers;
    bool open_url_result = true;
    // Button prompts ("button_prompt": title, text, informative, options = button texts):
    // an int answers that index, a QString the button with that text, a null QVariant
    // presses Escape (the escape button, or none), an index out of range ends the box
    // without a button (none, as when the application quits). Empty queue: Escape.
    QQueue<QVariant> button_answers;
    // List choices ("list_choice": title, text = label, options = items): an int or an
    // item's text chooses it, a null QVariant cancels. Empty queue: cancelled.
    QQueue<QVariant> choice_answers;
    std::function<int(QDialog*)> run_dialog;
    // Information boxes with a check box: whether it is ticked when the box closes.
    // Empty queue: unticked.
    QQueue<bool> check_answers;

private:
    void record(const Call& call);
};

}  // namespace tarvex::test
