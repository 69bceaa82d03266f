/*
 * Builds a modal form for a weekly link and turns its fields into a request record. The
 * constructor fills the choices, _accept_request lets the dialog close as accepted only when a
 * name and a target are present, and payload() then reads the widgets directly. Nothing is sent
 * from here, so the caller is expected to run the dialog first and ask for the payload after
 * acceptance.
 */
#include "channels/ui/scheduled_link_dialog.h"

#include "session/constants.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <algorithm>

namespace tarvex {

namespace {
constexpr int kEventNameLimit = 80;

// A missing key and a null value both read as empty text.
QString record_text(const QVariantMap& record, const QString& key)
{
    const QVariant value = record.value(key);
    return value.isNull() ? QString() : value.toString();
}
}  // namespace

AddScheduledLinkDialog::AddScheduledLinkDialog(const QVariantMap& source_channel, const QVariantList& channels,
                                               Prompts* prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts)
{
    setWindowTitle(QStringLiteral("Add Scheduled Link"));
    setModal(true);
    setMinimumWidth(scaled_px(520));
    auto* form = new QFormLayout(this);

    name_edit = new QLineEdit(this);
    name_edit->setMaxLength(kEventNameLimit);
    form->addRow(QStringLiteral("Net / Event Name"), name_edit);

    target_combo = new QComboBox(this);
    QVariantList sorted = channels;
    // Case folding puts "alpha" before "Bravo", where a plain comparison would put the capital
    // first. Channels with equal names keep their incoming order, and those without a name come
    // first because their key is empty.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariant& a, const QVariant& b) {
        return record_text(a.toMap(), QStringLiteral("name")).toCaseFolded()
               < record_text(b.toMap(), QStringLiteral("name")).toCaseFolded();
    });
    const QString source_id = record_text(source_channel, QStringLiteral("channel_id"));
    for (const QVariant& entry : sorted) {
        const QVariantMap row = entry.toMap();
        const QString id = record_text(row, QStringLiteral("channel_id"));
        // A row without an id could not be named in the request, and a channel is not offered as
        // its own target.
        if (id.isEmpty() || id == source_id) {
            continue;
        }
        const QString name = record_text(row, QStringLiteral("name"));
        // The id travels as item data, which payload() reads, so two channels with the same name
        // stay distinct.
        target_combo->addItem(name.isEmpty() ? id : name, id);
    }
    form->addRow(QStringLiteral("Connect To"), target_combo);

    repeat_combo = new QComboBox(this);
    // The only choice. payload() writes "weekly" itself and does not read this box, so a further
    // entry here needs a change there too.
    repeat_combo->addItem(QStringLiteral("Weekly"), QStringLiteral("weekly"));
    form->addRow(QStringLiteral("Repeats"), repeat_combo);

    day_combo = new QComboBox(this);
    const QStringList days = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < days.size(); ++i) {
        // payload() sends the row index, so the order of the names is part of the request: Monday
        // is 0 and Sunday is 6.
        day_combo->addItem(days[i], i);
    }
    form->addRow(QStringLiteral("Day"), day_combo);

    start_edit = new QTimeEdit(QTime(19, 55), this);
    start_edit->setDisplayFormat(QStringLiteral("h:mm AP"));
    form->addRow(QStringLiteral("Start"), start_edit);
    end_edit = new QTimeEdit(QTime(22, 0), this);
    end_edit->setDisplayFormat(QStringLiteral("h:mm AP"));
    form->addRow(QStringLiteral("End"), end_edit);

    timezone_combo = new QComboBox(this);
    timezone_combo->setEditable(true);
    timezone_combo->addItems({"America/Phoenix", "America/Los_Angeles", "America/Denver", "America/Chicago",
                              "America/New_York", "UTC"});
    timezone_combo->setCurrentIndex(0);
    form->addRow(QStringLiteral("Time Zone"), timezone_combo);

    form->addRow(QStringLiteral("Link Mode"), new QLabel(QStringLiteral("Two-way"), this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Save, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Send Link Request"));
    // Goes through the check instead of straight to accept(), so an incomplete form stays open
    // with its input kept.
    connect(buttons, &QDialogButtonBox::accepted, this, &AddScheduledLinkDialog::_accept_request);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    fit_dialog_to_screen(this);
}

void AddScheduledLinkDialog::_accept_request()
{
    // The index is negative when no target could be listed. A name of spaces counts as empty,
    // matching the trimming in payload().
    if (name_edit->text().trimmed().isEmpty() || target_combo->currentIndex() < 0) {
        if (prompts_) {
            prompts_->warning(this, APP_NAME, QStringLiteral("Enter an event name and destination channel."));
        }
        return;
    }
    accept();
}

// Times are sent in 24-hour form whatever the fields display: the default start, shown as 7:55 PM,
// goes out as "19:55". The zone is taken from the current text because the user may type one that
// is not listed.
JsonObject AddScheduledLinkDialog::payload() const
{
    return JsonObject{
        {QStringLiteral("type"), QStringLiteral("create_channel_link")},
        {QStringLiteral("link_name"), name_edit->text().trimmed()},
        {QStringLiteral("target_channel_id"),
         target_combo->currentIndex() < 0 ? QString() : target_combo->currentData().toString()},
        {QStringLiteral("schedule_type"), QStringLiteral("weekly")},
        {QStringLiteral("weekday"), std::max(0, day_combo->currentIndex())},
        {QStringLiteral("start_time"), start_edit->time().toString(QStringLiteral("HH:mm"))},
        {QStringLiteral("end_time"), end_edit->time().toString(QStringLiteral("HH:mm"))},
        {QStringLiteral("timezone_name"), timezone_combo->currentText().trimmed()},
        {QStringLiteral("link_mode"), QStringLiteral("two_way")},
    };
}

}  // namespace tarvex
