// The audio page (page 2): the microphone and speaker lists, what a change of device
// does to open audio, and the speaker volume shared with the channel console. The
// loopback test is in audio_test.cpp.

#include "session/constants.h"
#include "session/ui_scale.h"
#include "voice/audio_devices.h"
#include "voice/ui/level_meter.h"
#include "window/ui/tarvex_window.h"
#include "window/ui/plain_label.h"

#include <QAudioSink>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Builds an empty card and hands back two things: the frame as the return value and its column
// through layout. The out pointer is written without a check, so the caller must pass a real
// address. The column belongs to the card, and the card to parent, so the caller deletes neither.
QFrame* panel_card(QWidget* parent, QVBoxLayout** layout)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("PanelCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(scaled_px(22), scaled_px(20), scaled_px(22), scaled_px(22));
    column->setSpacing(scaled_px(12));
    *layout = column;
    return card;
}

// The range is set before the value because a new QSlider runs from 0 to 99: a starting value of
// 100 set first would be cut to 99. A value outside 0 to 100 is clamped by the slider itself.
QSlider* percent_slider(QWidget* parent, const QString& object_name, int value, const QString& tooltip)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(object_name);
    slider->setRange(0, 100);
    slider->setValue(value);
    slider->setToolTip(tooltip);
    return slider;
}

// Shows only the starting value. The label isn't tied to a slider, so the handler for that slider
// has to rewrite the text. The minimum width and right alignment limit how far the slider beside
// it shifts when "5%" grows to "100%".
QLabel* percentage_label(int value, QWidget* parent)
{
    QLabel* label = plain_label(QString::number(value) + QLatin1Char('%'), parent,
                                QStringLiteral("MicrophonePercentage"));
    label->setMinimumWidth(scaled_px(40));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The row has no parent until the caller adds it to a card's column, which then takes it over
// along with the two widgets' placement. The stretch of 1 gives the slider the spare width.
QHBoxLayout* slider_row(QSlider* slider, QLabel* percentage)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(scaled_px(8));
    row->addWidget(slider, 1);
    row->addWidget(percentage);
    return row;
}

// Appends without clearing, so the caller empties the combo first. A row whose device is null gets
// an invalid QVariant: _combo_device then returns a default AudioDevice for it and the id search
// passes over it, but it can still be chosen by its text.
void fill_device_combo(QComboBox* combo, const QList<AudioDeviceItem>& items)
{
    for (const AudioDeviceItem& item : items) {
        combo->addItem(item.text, item.device.is_null() ? QVariant() : QVariant::fromValue(item.device));
    }
}
}  // namespace

// Creates the widgets, stores the ones used later in audio_ui and connects them. Both device
// combos are left empty here; _refresh_audio_devices fills them and picks the rows.
QWidget* TarvexWindow::_build_audio_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Audio"),
                                        QStringLiteral("Manage audio devices and locally saved QSO recordings."));
    // A reference, not a copy: the other methods reach these widgets through audio_ui.
    AudioPageWidgets& w = audio_ui;

    auto* tabs = new QTabWidget(shell.page);
    tabs->setObjectName(QStringLiteral("AudioTabs"));
    // Created without a parent because addTab below hands it to the tab widget.
    auto* devices_tab = new QWidget();
    auto* devices_layout = new QVBoxLayout(devices_tab);
    devices_layout->setContentsMargins(0, scaled_px(8), 0, 0);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(scaled_px(16));
    grid->setVerticalSpacing(scaled_px(16));
    devices_layout->addLayout(grid);

    QVBoxLayout* left = nullptr;
    QFrame* input_card = panel_card(devices_tab, &left);
    left->addWidget(plain_label(QStringLiteral("MICROPHONE INPUT"), input_card, QStringLiteral("SectionEyebrow")));
    w.input_device_combo = new QComboBox(input_card);
    w.input_device_combo->setMinimumWidth(scaled_px(280));
    left->addWidget(w.input_device_combo);
    auto* refresh = new QPushButton(QStringLiteral("Refresh Devices"), input_card);
    refresh->setObjectName(QStringLiteral("SecondaryButton"));
    left->addWidget(refresh);
    left->addWidget(plain_label(QStringLiteral("Microphone input strength"), input_card));
    // The slider and its percentage label start from the same constant, so they agree before the
    // first valueChanged. The volume pair below does likewise.
    w.input_level = percent_slider(input_card, QStringLiteral("MicrophoneInputSlider"),
                                   MICROPHONE_INPUT_STRENGTH_DEFAULT,
                                   QStringLiteral("Adjust microphone transmit level."));
    w.input_level_percentage = percentage_label(MICROPHONE_INPUT_STRENGTH_DEFAULT, input_card);
    left->addLayout(slider_row(w.input_level, w.input_level_percentage));
    left->addWidget(plain_label(QStringLiteral("Live microphone level"), input_card));
    w.audio_mic_meter = new AudioLevelMeter(QStringLiteral("Microphone input level"), input_card);
    w.audio_mic_meter->setToolTip(QStringLiteral("Microphone input level."));
    left->addWidget(w.audio_mic_meter);
    left->addStretch(1);

    QVBoxLayout* right = nullptr;
    QFrame* output_card = panel_card(devices_tab, &right);
    right->addWidget(plain_label(QStringLiteral("SPEAKER OUTPUT"), output_card, QStringLiteral("SectionEyebrow")));
    w.output_device_combo = new QComboBox(output_card);
    w.output_device_combo->setMinimumWidth(scaled_px(280));
    right->addWidget(w.output_device_combo);
    right->addWidget(plain_label(QStringLiteral("Playback volume"), output_card));
    w.volume_slider = percent_slider(output_card, QStringLiteral("SpeakerLevelSlider"), DEFAULT_SPEAKER_VOLUME,
                                     QStringLiteral("Adjust received Tarvex audio volume."));
    w.volume_percentage = percentage_label(DEFAULT_SPEAKER_VOLUME, output_card);
    right->addLayout(slider_row(w.volume_slider, w.volume_percentage));
    w.audio_test_button = new QPushButton(QStringLiteral("Start Local Audio Test"), output_card);
    w.audio_test_button->setObjectName(QStringLiteral("PrimaryButton"));
    right->addWidget(w.audio_test_button);
    w.audio_test_status = plain_label(QStringLiteral("Use headphones before starting the loopback test."),
                                      output_card, QStringLiteral("PageSubtitle"));
    w.audio_test_status->setWordWrap(true);
    right->addWidget(w.audio_test_status);
    right->addStretch(1);

    grid->addWidget(input_card, 0, 0);
    grid->addWidget(output_card, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    devices_layout->addStretch(1);

    tabs->addTab(devices_tab, QStringLiteral("Audio Devices"));
    tabs->addTab(_build_recordings_page(), QStringLiteral("Recordings"));
    shell.layout->addWidget(tabs, 1);

    // The sliders already hold their starting values, so connecting runs no handler.
    connect(w.input_device_combo, &QComboBox::currentIndexChanged, this, &TarvexWindow::_on_input_device_changed);
    // A refill by _refresh_audio_devices runs with the combos' signals blocked, so the two device
    // handlers don't run for it.
    connect(w.output_device_combo, &QComboBox::currentIndexChanged, this, &TarvexWindow::_on_output_device_changed);
    connect(w.input_level, &QSlider::valueChanged, this, &TarvexWindow::_microphone_input_strength_changed);
    connect(w.volume_slider, &QSlider::valueChanged, this, &TarvexWindow::_speaker_level_changed);
    connect(w.audio_test_button, &QPushButton::clicked, this, &TarvexWindow::_toggle_audio_test);
    connect(refresh, &QPushButton::clicked, this, &TarvexWindow::_refresh_audio_devices);
    return shell.page;
}

// ---- Device lists

bool TarvexWindow::_is_valid_audio_device(const AudioDevice& device)
{
    return is_valid_audio_device(device);
}

// The text form in which saved ids are compared with listed devices. Changing it would stop ids
// already in the settings from matching.
QString TarvexWindow::_audio_device_id(const AudioDevice& device)
{
    return device.id_text();
}

// A null combo, no current row and a row without a device all give a default AudioDevice, so the
// caller can't tell these cases apart.
AudioDevice TarvexWindow::_combo_device(const QComboBox* combo)
{
    if (!combo) {
        return {};
    }
    const QVariant data = combo->currentData();
    return data.canConvert<AudioDevice>() ? data.value<AudioDevice>() : AudioDevice{};
}

// Selects the first row with the given id and returns true; otherwise the selection stays as it
// was. The wanted id is trimmed and case is ignored, so " ABC " finds "abc". An empty id returns
// false, which lets the caller go on to its next choice when nothing was saved.
bool TarvexWindow::_select_combo_device_id(QComboBox* combo, const QString& device_id)
{
    const QString wanted = device_id.trimmed();
    if (!combo || wanted.isEmpty()) {
        return false;
    }
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        const QString id = data.canConvert<AudioDevice>() ? _audio_device_id(data.value<AudioDevice>()) : QString();
        if (!id.isEmpty() && id.compare(wanted, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Matches the whole text exactly, including case and spaces. If two devices carry the same text
// the first one wins, which is why the refresh tries the id before the text.
bool TarvexWindow::_select_combo_text(QComboBox* combo, const QString& description)
{
    if (!combo || description.isEmpty()) {
        return false;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == description) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void TarvexWindow::_refresh_audio_devices()
{
    QComboBox* input = audio_ui.input_device_combo;
    QComboBox* output = audio_ui.output_device_combo;
    if (!input || !output || !audio_backend) {
        return;
    }
    // Read before clear(), which would leave the current text empty.
    const QString previous_input = input->currentText();
    const QString previous_output = output->currentText();
    // Clearing, adding the first row and reselecting all move the current index. Unblocked, each
    // move could run a device handler that saves the settings while the list is half built. The
    // blockers last until the method returns, so they cover the reselection too.
    const QSignalBlocker block_input(input);
    const QSignalBlocker block_output(output);
    input->clear();
    output->clear();
    fill_device_combo(input, audio_device_items(audio_backend->inputs(), audio_backend->default_input(),
                                                input_list_texts()));
    fill_device_combo(output, audio_device_items(audio_backend->outputs(), audio_backend->default_output(),
                                                 output_list_texts()));

    // Without a saved choice that is still there, the system's default: the first
    // device listed need not be the one the desktop plays to.
    const auto reselect = [this](QComboBox* combo, const QString& id_key, const QString& text_key,
                                 const QString& previous, const AudioDevice& system_default) {
        if (_select_combo_device_id(combo, settings->value(id_key, QString()).toString())) {
            return;
        }
        // The previous text counts only when no text was ever saved. With "USB Headset" saved but
        // unplugged and "Speakers" previously shown, only "USB Headset" is looked up; it fails and
        // the system default is tried next.
        if (_select_combo_text(combo, settings->value(text_key, previous).toString())) {
            return;
        }
        if (_select_combo_device_id(combo, _audio_device_id(system_default))) {
            return;
        }
        // Reached when the default has no id or isn't in the list. With no rows at all, the combo
        // stays without a selection.
        if (combo->count() > 0) {
            combo->setCurrentIndex(0);
        }
    };
    reselect(input, keys::AUDIO_INPUT_DEVICE_ID, keys::AUDIO_INPUT_DEVICE, previous_input,
             audio_backend->default_input());
    reselect(output, keys::AUDIO_OUTPUT_DEVICE_ID, keys::AUDIO_OUTPUT_DEVICE, previous_output,
             audio_backend->default_output());
    // The receive thread plays to the speaker listed now: after a sound server's return it
    // would otherwise wait for the next publish with none.
    _publish_receive_settings();
}

// ---- Changes made by the user

void TarvexWindow::_on_input_device_changed(int index)
{
    Q_UNUSED(index);
    // Saved whether or not audio is open; the steps below act only on capture that is already
    // running.
    _save_settings();
    if (_vox_monitor_running()) {
        // Stopping releases a transmission that VOX started.
        _stop_vox_monitor();
        _start_vox_monitor();
    }
    // Tested after the VOX restart, because that stop may just have ended a transmission. A
    // request still waiting for its grant also gets its capture reopened.
    if (tx.network_transmit_active && (ptt.is_transmitting || ptt.ptt_request_active)) {
        _reopen_network_transmit_audio();
        // Closing the capture marked the channel idle; the transmission goes on.
        if (tx.network_transmit_active && ptt.is_transmitting) {
            // The flags are read again after the reopen, so a transmission that didn't survive it
            // isn't shown as TX, nor is a request that isn't transmitting yet.
            _set_channel_activity_state(QStringLiteral("TX"));
        }
    }
}

void TarvexWindow::_on_output_device_changed(int index)
{
    Q_UNUSED(index);
    _save_settings();
    // The next accepted voice packet opens the new device.
    _publish_receive_settings();
    // The stop follows the publishing, so a packet that arrives straight after it finds the new
    // device. With a receive thread the playback is reached through _on_receiver; without one the
    // window stops its own, if active.
    if (receive_thread) {
        _on_receiver([](VoiceReceiver& r) { r.stop_if_active(); });
    } else if (rx.playback->network_receive_active) {
        _stop_network_receive_audio();
    }
}

// ---- Speaker volume

void TarvexWindow::_speaker_level_changed(int value)
{
    const int level = clamp_percent(value);
    // Keeps this page's slider and the console's in step, whichever was moved. With this one
    // dragged to 35 and the console at 80, the console is set to 35 with its signals blocked, so
    // the change doesn't come back as a second one. Either pointer may be null.
    for (QSlider* slider : {audio_ui.volume_slider, dashboard_ui.dashboard_speaker_level}) {
        if (slider && slider->value() != level) {
            const QSignalBlocker block(slider);
            slider->setValue(level);
        }
    }
    const QString text = QString::number(level) + QLatin1Char('%');
    for (QLabel* label : {audio_ui.volume_percentage, dashboard_ui.dashboard_speaker_percentage}) {
        if (label) {
            label->setText(text);
        }
    }
    const double volume = percent_to_volume(level);
    // A running loopback test has its own sink, which the receiver's volume doesn't reach.
    if (audio_test.audio_sink) {
        audio_test.audio_sink->set_volume(volume);
    }
    _publish_receive_settings();
    // The volume is captured by value, so it stays valid even if the call runs after this handler
    // has returned.
    _on_receiver([volume](VoiceReceiver& r) { r.set_volume(volume); });
    // Stores the percentage, not the converted volume, so it can go straight back to a slider.
    // This runs for every value change, including the steps of a drag, and sync() writes each one
    // out at once.
    settings->setValue(keys::VOLUME, level);
    settings->sync();
}

}  // namespace tarvex
