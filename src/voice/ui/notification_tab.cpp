// The Notifications tab of the desktop settings page: a switch, a tone choice, a
// preview and a custom file per event, one volume for all, and "Save Notifications".
// Nothing on the tab is stored or takes effect before the save.

#include "window/dialog_folders.h"
#include "session/constants.h"
#include "session/ui_scale.h"
#include "voice/notification_tones.h"
#include "voice/voice_settings.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Selected by object name: QLabel is a QFrame too, and a plain QFrame rule would put the border
// round the labels in the row as well.
const QString ROW_STYLE =
    QStringLiteral("QFrame#NotificationRow { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 6px; }");
const QString ICON_STYLE = QStringLiteral("border: none; background: transparent; font-size: 17px;");
// The extra padding at the top and left shifts the caption while the button is held down.
const QString SAVE_PRESSED_STYLE = QStringLiteral(
    "QPushButton#PrimaryButton:pressed { background: #172554; border: 2px solid #0f172a; padding-top: 3px; "
    "padding-left: 2px; }");
const QString PREVIEW_STYLE = QStringLiteral(
    "QToolButton { background: #f1f5f9; border: 1px solid #cbd5e1; border-radius: 6px; padding: 0; } "
    "QToolButton:hover { background: #dbeafe; border-color: #60a5fa; } "
    "QToolButton:pressed { background: #93c5fd; border: 2px solid #1d4ed8; padding-top: 3px; padding-left: 2px; }");
const QString BROWSE_TOOLTIP = QStringLiteral("Choose a custom WAV, MP3, or OGG file.");
const QString SAVED_ONLINE = QStringLiteral("Notification preferences saved.");
const QString SAVED_OFFLINE = QStringLiteral(
    "Notification preferences saved on this computer. They will be sent to the server when Tarvex connects.");

// Returns the frame and, through `layout`, the box to fill, so `layout` must not be null. The
// parent owns the row and the row owns its box.
QFrame* notification_row(QWidget* parent, QHBoxLayout** layout)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("NotificationRow"));
    row->setStyleSheet(ROW_STYLE);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(scaled_px(10), scaled_px(6), scaled_px(10), scaled_px(6));
    h->setSpacing(scaled_px(9));
    *layout = h;
    return row;
}

QLabel* icon_label(const QString& icon, QWidget* parent)
{
    auto* label = new QLabel(icon, parent);
    // A fixed square, so that the titles start in one column however wide each glyph is.
    label->setFixedSize(scaled_px(28), scaled_px(28));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(ICON_STYLE);
    return label;
}

// Gives the tone boxes of all rows the width of the widest, once the style sheet has given
// them their font, so they stand in one column whatever their tones' names.
class SameWidthBoxes : public QObject {
public:
    // Being a child of the tab, the filter lives as long as the tab and needs no other owner. The
    // boxes are only pointed to.
    SameWidthBoxes(QWidget* tab, QList<QComboBox*> boxes) : QObject(tab), boxes_(std::move(boxes))
    {
        tab->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange) {
            // The floor for narrow boxes. At a scale of 1, hints of 120 and 130 give 145 for both,
            // while hints of 130 and 170 give 170 for both.
            int widest = scaled_px(145);
            for (QComboBox* box : boxes_) {
                box->setMinimumWidth(0);
                widest = std::max(widest, box->sizeHint().width());
            }
            // A second pass, since the widest is known only after every box has been measured.
            for (QComboBox* box : boxes_) {
                box->setMinimumWidth(widest);
            }
        }
        // The base class returns false, so the tab still handles the event itself.
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QComboBox*> boxes_;
};

QLabel* bold_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // pointSize() is -1 for a font sized in pixels. The application's size is used then, or 9
    // points if that is given in pixels as well.
    if (font.pointSize() <= 0) {
        const int app_size = QApplication::font().pointSize();
        font.setPointSize(app_size > 0 ? app_size : 9);
    }
    font.setBold(true);
    label->setFont(font);
    return label;
}
}  // namespace

// Builds the rows from the stored settings and files their widgets in notifications_ui under each
// tone's key, where the save and browse handlers look them up. Writes no setting. The tab is
// returned without a parent, so the caller has to place it in one.
QWidget* TarvexWindow::_build_notifications_tab()
{
    NotificationTabWidgets& w = notifications_ui;
    auto* tab = new QWidget();
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, scaled_px(8), 0, 0);

    auto [card, layout] = _profile_card(QStringLiteral("Notifications"),
                                        QStringLiteral("Configure desktop, chat, and PTT notifications."));
    card->setParent(tab);
    // The card's title comes back as a header row with the save button beside it.
    QLayoutItem* title_item = layout->takeAt(0);
    // The card's first item must be a widget, its title. takeAt hands over the layout item, which
    // is deleted here; the title widget itself lives on and moves into the header.
    QWidget* title = title_item->widget();
    delete title_item;
    auto* header = new QHBoxLayout();
    header->addWidget(title);
    header->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("Save Notifications"), card);
    save->setObjectName(QStringLiteral("PrimaryButton"));
    save->setStyleSheet(SAVE_PRESSED_STYLE);
    connect(save, &QPushButton::clicked, this, &TarvexWindow::_save_notification_settings);
    header->addWidget(save);
    layout->insertLayout(0, header);

    for (const NotificationTone& tone : notification_tones()) {
        QHBoxLayout* h = nullptr;
        QFrame* row = notification_row(card, &h);
        auto* check = new QCheckBox(row);
        check->setAccessibleName(tone.title);
        check->setChecked(stored_notification_enabled(*settings, tone));
        h->addWidget(check);
        h->addWidget(icon_label(tone.icon, row));

        auto* text_column = new QVBoxLayout();
        text_column->setSpacing(0);
        text_column->addWidget(bold_label(tone.title, row));
        auto* description = new QLabel(tone.description, row);
        description->setObjectName(QStringLiteral("PageSubtitle"));
        description->setWordWrap(true);
        text_column->addWidget(description);
        // The stretch gives the text the row's spare width, which pushes the tone box and the
        // buttons to the right edge.
        h->addLayout(text_column, 1);

        const QString saved_path = stored_notification_custom_path(*settings, tone);
        auto* combo = new QComboBox(row);
        combo->setMinimumWidth(scaled_px(145));
        // The second argument is the value that gets saved; the label is only shown.
        combo->addItem(tone.tone_label, tone.tone_value);
        combo->addItem(QStringLiteral("Custom..."), CUSTOM_TONE_VALUE);
        // findData gives -1 for a stored value that neither entry has, and the box then falls back
        // to entry 0, the built-in tone.
        combo->setCurrentIndex(std::max(0, combo->findData(stored_notification_tone_value(*settings, tone))));
        if (!saved_path.isEmpty()) {
            combo->setToolTip(saved_path);
        }
        h->addWidget(combo);

        auto* preview = new QToolButton(row);
        preview->setText(QStringLiteral("\u25B6"));
        preview->setFixedSize(scaled_px(32), scaled_px(30));
        preview->setAccessibleName(QStringLiteral("Preview %1 tone").arg(tone.title));
        preview->setToolTip(QStringLiteral("Preview notification tone"));
        preview->setStyleSheet(PREVIEW_STYLE);
        h->addWidget(preview);

        auto* browse = new QPushButton(QStringLiteral("Browse..."), row);
        browse->setMinimumWidth(scaled_px(82));
        browse->setAccessibleName(QStringLiteral("Browse for %1 tone").arg(tone.title));
        browse->setToolTip(saved_path.isEmpty() ? BROWSE_TOOLTIP : saved_path);
        h->addWidget(browse);

        // The lambdas below run long after this loop, so they capture copies instead of a
        // reference to `tone`.
        const QString key = tone.key;
        const QString tone_title = tone.title;
        connect(preview, &QToolButton::clicked, this, [this, key]() { _preview_notification_tone(key); });
        connect(browse, &QPushButton::clicked, this,
                [this, key, tone_title]() { _browse_notification_tone(key, tone_title); });
        w.notify_checks.insert(key, check);
        w.notify_tone_combos.insert(key, combo);
        // The path as it stands on the tab. Browsing replaces it here, and only the save writes it
        // to the settings.
        w.notify_tone_paths.insert(key, saved_path);
        w.notify_browse_buttons.insert(key, browse);
        layout->addWidget(row);
    }

    // Made after the loop because it takes its list of boxes once, at construction.
    new SameWidthBoxes(tab, w.notify_tone_combos.values());

    QHBoxLayout* h = nullptr;
    QFrame* volume_row = notification_row(card, &h);
    h->addWidget(icon_label(QStringLiteral("\U0001F50A"), volume_row));
    h->addWidget(bold_label(QStringLiteral("Notification Volume"), volume_row));
    w.notification_master_volume = stored_notification_master_volume(*settings);
    w.notification_volume_slider = new QSlider(Qt::Horizontal, volume_row);
    // Set before the value: a slider's default range ends at 99, which would cut a stored 100 down
    // to 99.
    w.notification_volume_slider->setRange(0, 100);
    w.notification_volume_slider->setMinimumWidth(scaled_px(190));
    w.notification_volume_slider->setValue(w.notification_master_volume);
    h->addWidget(w.notification_volume_slider, 1);
    w.notification_volume_value =
        new QLabel(QString::number(w.notification_master_volume) + QLatin1Char('%'), volume_row);
    w.notification_volume_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room kept for the longer values, so the slider does not change length between, say, 5% and
    // 100%.
    w.notification_volume_value->setMinimumWidth(scaled_px(42));
    h->addWidget(w.notification_volume_value);
    // Connected after setValue, so filling in the stored volume does not run the handler.
    connect(w.notification_volume_slider, &QSlider::valueChanged, this,
            &TarvexWindow::_notification_master_volume_changed);
    layout->addWidget(volume_row);

    outer->addWidget(card);
    // Takes the height left over, keeping the card at the top.
    outer->addStretch(1);
    return tab;
}

// Writes the tab's choices to the local settings first and then tries the server, so a failed send
// loses nothing. The outcome decides the pending mark and the message shown.
void TarvexWindow::_save_notification_settings()
{
    NotificationTabWidgets& w = notifications_ui;
    // Collected in the order of the tones for the server message, which is built from these
    // switches alone.
    QList<QPair<QString, bool>> switches;
    for (const NotificationTone& tone : notification_tones()) {
        const QCheckBox* check = w.notify_checks.value(tone.key);
        // Without a check box for the tone, its stored state is kept and sent.
        const bool on = check ? check->isChecked() : stored_notification_enabled(*settings, tone);
        settings->setValue(keys::notify_enabled_key(tone.key), on);
        switches.append({tone.key, on});
    }
    for (const NotificationTone& tone : notification_tones()) {
        const QComboBox* combo = w.notify_tone_combos.value(tone.key);
        settings->setValue(keys::notify_tone_key(tone.key), combo ? combo->currentData().toString() : tone.tone_value);
    }
    for (const NotificationTone& tone : notification_tones()) {
        // Written whichever tone is selected, so a file chosen earlier is still there when the
        // user goes back to "Custom...". An empty path is written where no file was chosen.
        settings->setValue(keys::notify_custom_path_key(tone.key), w.notify_tone_paths.value(tone.key));
    }
    settings->setValue(keys::NOTIFY_MASTER_VOLUME, std::clamp(w.notification_master_volume, 0, 100));
    // Puts the choices in permanent storage before the send, whatever comes of it.
    settings->sync();

    // Offline the switches wait for the next connection; a later server copy must not undo them.
    const bool sent = client->send_station_action(QStringLiteral("update_client_preferences"),
                                                  notification_settings_values(switches))
                          .sent();
    if (sent) {
        // A successful send also clears a mark left by an earlier save made offline.
        settings->remove(keys::NOTIFY_SERVER_SYNC_PENDING);
    } else {
        settings->setValue(keys::NOTIFY_SERVER_SYNC_PENDING, true);
    }
    // Repeated because the pending mark changed after the first sync. Without it the mark could be
    // lost if the program ended abruptly.
    settings->sync();
    prompts->information(this, APP_NAME, sent ? SAVED_ONLINE : SAVED_OFFLINE);
}

// Runs for each value the slider reports while tracking, so it changes only the held number and
// its label. The stored volume waits for the save.
void TarvexWindow::_notification_master_volume_changed(int value)
{
    NotificationTabWidgets& w = notifications_ui;
    w.notification_master_volume = std::clamp(value, 0, 100);
    if (w.notification_volume_value) {
        w.notification_volume_value->setText(QString::number(w.notification_master_volume) + QLatin1Char('%'));
    }
}

void TarvexWindow::_browse_notification_tone(const QString& key, const QString& title)
{
    NotificationTabWidgets& w = notifications_ui;
    // An unknown key ends here, before a dialog opens.
    if (!find_notification_tone(key)) {
        return;
    }
    // The path held on the tab, not the stored one: browsing again before a save starts from the
    // file just chosen. A held C:/Sounds/ding.wav opens the dialog in C:/Sounds.
    const QString held = w.notify_tone_paths.value(key);
    const QString start =
        held.isEmpty() ? dialog_start_folder(*settings, DialogFolder::Music) : QFileInfo(held).absolutePath();
    const QString chosen = prompts->open_file_name(this, QStringLiteral("Choose %1 Tone").arg(title), start,
                                                   QStringLiteral("Audio files (*.wav *.mp3 *.ogg)"));
    // An empty name means the dialog was cancelled; path, tone and tooltips stay as they were.
    if (chosen.isEmpty()) {
        return;
    }
    // The folder is noted as soon as a file is chosen, while the tone itself waits for the save.
    remember_dialog_folder(*settings, DialogFolder::Music, chosen, false);
    w.notify_tone_paths.insert(key, chosen);
    if (QComboBox* combo = w.notify_tone_combos.value(key)) {
        // Selects "Custom..." as well; otherwise the save would store the new path but keep the
        // built-in tone selected.
        combo->setCurrentIndex(std::max(0, combo->findData(CUSTOM_TONE_VALUE)));
        combo->setToolTip(chosen);
    }
    if (QAbstractButton* browse = w.notify_browse_buttons.value(key)) {
        // Box and button both show the path, as they do when the tab is built with a stored file.
        browse->setToolTip(chosen);
    }
}

}  // namespace tarvex
