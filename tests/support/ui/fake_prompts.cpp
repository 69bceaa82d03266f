/*
 * Stands in for the program's message boxes, file pickers and dialogs, so that a test never blocks
 * on one. Most methods record the call first and then take the next answer from a queue for that
 * kind of prompt, falling back to a fixed result when the queue is empty. Answers are used up in
 * the order they were queued, so a test has to queue them in the order the prompts will appear.
 */
#include "support/ui/fake_prompts.h"

#include <QDialog>

namespace tarvex::test {

// The hook runs while the caller is still waiting for its answer, so it can inspect the program as
// it stands with the prompt open, or even queue the answer, which is dequeued only afterwards. It
// gets the caller's own record and not the list's element, so further prompts recorded inside the
// hook do not invalidate it.
void FakePrompts::record(const Call& call)
{
    calls.append(call);
    if (while_open) {
        while_open(call);
    }
}

void FakePrompts::information(QWidget*, const QString& title, const QString& text)
{
    record({QStringLiteral("information"), title, text});
}

void FakePrompts::warning(QWidget*, const QString& title, const QString& text)
{
    record({QStringLiteral("warning"), title, text});
}

void FakePrompts::critical(QWidget*, const QString& title, const QString& text)
{
    record({QStringLiteral("critical"), title, text});
}

// The default offered by the caller is ignored; an empty queue gives default_question_answer.
bool FakePrompts::question(QWidget*, const QString& title, const QString& text, bool)
{
    record({QStringLiteral("question"), title, text});
    return question_answers.isEmpty() ? default_question_answer : question_answers.dequeue();
}

bool FakePrompts::get_text(QWidget*, const QString& title, const QString& label, const QString&, QString* result)
{
    record({QStringLiteral("get_text"), title, label});
    if (text_answers.isEmpty()) {
        return false;
    }
    const QString answer = text_answers.dequeue();
    // A null string scripts a cancel and leaves the result untouched. An empty but non-null string
    // counts as text the user accepted.
    if (answer.isNull()) {
        return false;
    }
    if (result) {
        *result = answer;
    }
    return true;
}

QString FakePrompts::open_file_name(QWidget*, const QString& caption, const QString& dir, const QString&)
{
    Call call{QStringLiteral("open_file_name"), caption, QString()};
    call.dir = dir;
    record(call);
    return file_answers.isEmpty() ? QString() : file_answers.dequeue();
}

QString FakePrompts::save_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter)
{
    // The proposed name and the filter, as "dir|filter".
    Call call{QStringLiteral("save_file_name"), caption, dir + QLatin1Char('|') + filter};
    call.dir = dir;
    record(call);
    return file_answers.isEmpty() ? QString() : file_answers.dequeue();
}

QString FakePrompts::existing_directory(QWidget*, const QString& caption, const QString& dir)
{
    Call call{QStringLiteral("existing_directory"), caption, QString()};
    call.dir = dir;
    record(call);
    return file_answers.isEmpty() ? QString() : file_answers.dequeue();
}

// Kept apart from the recorded calls: count() and last() do not see it and the hook does not run.
bool FakePrompts::open_url(const QUrl& url)
{
    opened_urls.append(url);
    return open_url_result;
}

void FakePrompts::beep()
{
    ++beeps;
}

namespace {
// Turns a scripted answer into an index. A string is matched against the labels, anything else is
// read as a number. With the options Keep and Discard, the string "Discard" gives 1, the number 0
// gives 0, and the number 2 or an unknown label gives no choice. The string "1" is looked up as a
// label, not as an index.
std::optional<int> scripted_index(const QVariant& answer, const QStringList& options)
{
    if (answer.typeId() == QMetaType::QString) {
        const int index = options.indexOf(answer.toString());
        return index < 0 ? std::nullopt : std::optional<int>(index);
    }
    bool ok = false;
    const int index = answer.toInt(&ok);
    if (!ok || index < 0 || index >= options.size()) {
        return std::nullopt;
    }
    return index;
}
}  // namespace

std::optional<int> FakePrompts::button_prompt(QWidget* parent, const ButtonPrompt& prompt)
{
    Call call{QStringLiteral("button_prompt"), prompt.title, prompt.text};
    call.had_parent = parent != nullptr;
    call.informative = prompt.informative_text;
    for (const PromptButton& button : prompt.buttons) {
        call.options.append(button.text);
        call.roles.append(button.role);
    }
    call.default_index = prompt.default_button;
    call.escape_index = prompt.escape_button;
    record(call);
    const QVariant answer = button_answers.isEmpty() ? QVariant() : button_answers.dequeue();
    // No scripted answer acts like closing the prompt: the escape button's index if it lies within
    // the buttons, otherwise no choice. A scripted answer that matches nothing gives no choice as
    // well, without falling back to the escape button.
    if (!answer.isValid() || answer.isNull()) {
        if (prompt.escape_button >= 0 && prompt.escape_button < prompt.buttons.size()) {
            return prompt.escape_button;
        }
        return std::nullopt;
    }
    return scripted_index(answer, call.options);
}

bool FakePrompts::information_with_check(QWidget* parent, const QString& title, const QString& text,
                                         const QString& check_text, const QIcon&)
{
    Call call{QStringLiteral("information_with_check"), title, text};
    call.informative = check_text;
    call.had_parent = parent != nullptr;
    record(call);
    return check_answers.isEmpty() ? false : check_answers.dequeue();
}

std::optional<int> FakePrompts::list_choice(QWidget*, const QString& title, const QString& label,
                                            const QStringList& items, int current)
{
    Call call{QStringLiteral("list_choice"), title, label};
    call.options = items;
    call.default_index = current;
    record(call);
    const QVariant answer = choice_answers.isEmpty() ? QVariant() : choice_answers.dequeue();
    // A list has no escape button, so a missing answer is simply a cancel. The current row is
    // recorded but never chosen by default.
    if (!answer.isValid() || answer.isNull()) {
        return std::nullopt;
    }
    return scripted_index(answer, items);
}

// The dialog is not executed here. The test's handler may fill it in and return its result code;
// without a handler it counts as rejected.
int FakePrompts::exec_dialog(QDialog* dialog)
{
    record({QStringLiteral("dialog"), dialog->windowTitle(), dialog->objectName()});
    return run_dialog ? run_dialog(dialog) : int(QDialog::Rejected);
}

int FakePrompts::count(const QString& kind) const
{
    int n = 0;
    for (const auto& c : calls) {
        if (c.kind == kind) {
            ++n;
        }
    }
    return n;
}

// Searches from the newest call backwards. The pointer leads into the list itself, so it is good
// only until the next prompt is recorded; null when there was no call of that kind.
const FakePrompts::Call* FakePrompts::last(const QString& kind) const
{
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (it->kind == kind) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace tarvex::test
