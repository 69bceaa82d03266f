/*
 * Puts modal questions, notices and file choosers on screen through Qt's stock dialogs and hands
 * the answers back as plain values. The message boxes live on the stack for a single modal run,
 * and nothing is kept between calls. Their texts are set to plain text before the box runs, so
 * markup in a message is shown as typed. A choice among buttons or list items comes back as an
 * index into the caller's own list, or as nothing when the box was dismissed. For button prompts
 * without an escape button, a message box subclass changes what Escape and the close box do.
 */
#include "window/ui/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace tarvex {

namespace {
// QMessageBox guesses the format by default and would render a text that looks like HTML, so the
// format is set before the box runs.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// QMessageBox makes a lone reject-role button its Escape button and ignores Escape and the
// close box when it finds none; a prompt whose Escape stands for no answer must close
// without a button instead.
class PromptBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set by button_prompt when the prompt names no usable escape button; while false, both
    // handlers below behave as in QMessageBox.
    bool escape_is_none = false;

protected:
    // Rejecting the dialog ends exec() without a clicked button, which button_prompt reads as no
    // answer.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (escape_is_none && event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // Skips QMessageBox's handler, which wants an escape button, and goes straight to QDialog's,
    // which rejects the dialog.
    void closeEvent(QCloseEvent* event) override
    {
        if (escape_is_none) {
            QDialog::closeEvent(event);
            return;
        }
        QMessageBox::closeEvent(event);
    }
};
}  // namespace

// Has a body in the base class, and QtPrompts uses it as it is. The dialog stays the caller's to
// read and delete after the call.
int Prompts::exec_dialog(QDialog* dialog)
{
    return dialog->exec();
}

void QtPrompts::information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Information, title, text);
}

void QtPrompts::warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Warning, title, text);
}

void QtPrompts::critical(QWidget* parent, const QString& title, const QString& text)
{
    show_box(parent, QMessageBox::Critical, title, text);
}

// Only a click on Yes gives true; Escape and the close box count as No. The default button decides
// what Enter does.
bool QtPrompts::question(QWidget* parent, const QString& title, const QString& text, bool default_yes)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The caller's string is written only on OK and is left alone on cancel; a null result is allowed.
// An empty text confirmed with OK still returns true.
bool QtPrompts::get_text(QWidget* parent, const QString& title, const QString& label, const QString& initial,
                         QString* result)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (ok && result) {
        *result = text;
    }
    return ok;
}

// An empty string means the dialog was cancelled, here and in the two choosers below.
QString QtPrompts::open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompts::save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtPrompts::existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

// True tells that the desktop accepted the request, not that the page or folder was opened in the
// end.
bool QtPrompts::open_url(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

void QtPrompts::beep()
{
    QApplication::beep();
}

// Builds the box from the prompt, runs it and turns the clicked button back into its position in
// prompt.buttons.
std::optional<int> QtPrompts::button_prompt(QWidget* parent, const ButtonPrompt& prompt)
{
    PromptBox box(prompt.icon, prompt.title, prompt.text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    if (!prompt.informative_text.isEmpty()) {
        box.setInformativeText(prompt.informative_text);
        // The text format does not reach the informative label.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    // Kept in the prompt's order, because the platform may lay the buttons out differently
    // according to their roles.
    QList<QPushButton*> buttons;
    for (const PromptButton& button : prompt.buttons) {
        buttons.append(box.addButton(button.text, button.role));
    }
    // An index outside the list is treated like -1, here and for the escape button.
    if (prompt.default_button >= 0 && prompt.default_button < buttons.size()) {
        box.setDefaultButton(buttons.at(prompt.default_button));
    }
    if (prompt.escape_button >= 0 && prompt.escape_button < buttons.size()) {
        box.setEscapeButton(buttons.at(prompt.escape_button));
    } else {
        box.escape_is_none = true;
    }
    box.exec();
    // With buttons Keep, Discard and Cancel, a click on Discard gives 1. A box closed without a
    // button has a null clickedButton(), which is not in the list, so indexOf gives -1 and the
    // result is empty.
    const int index = buttons.indexOf(static_cast<QPushButton*>(box.clickedButton()));
    if (index < 0) {
        return std::nullopt;
    }
    return index;
}

std::optional<int> QtPrompts::list_choice(QWidget* parent, const QString& title, const QString& label,
                                          const QStringList& items, int current)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    // A current index out of range leaves the combo box on its first item.
    if (current >= 0 && current < items.size()) {
        dialog.setTextValue(items.at(current));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The dialog returns a text, not a position, so the items need distinct texts: for a repeated
    // one the first index is returned.
    const int index = items.indexOf(dialog.textValue());
    if (index < 0) {
        return std::nullopt;
    }
    return index;
}

bool QtPrompts::information_with_check(QWidget* parent, const QString& title, const QString& text,
                                       const QString& check_text, const QIcon& window_icon)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (!window_icon.isNull()) {
        box.setWindowIcon(window_icon);
    }
    // The box owns the check box, so its state has to be read before the function returns. It is
    // read however the box was closed.
    auto* check = new QCheckBox(check_text, &box);
    box.setCheckBox(check);
    box.exec();
    return check->isChecked();
}

}  // namespace tarvex
