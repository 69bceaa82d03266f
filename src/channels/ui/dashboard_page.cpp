// The channel console (page 0). Its contents are laid out by the console's own code;
// here are the widgets the rest of the window reads and wires.

#include "gateway/ui/detection_method_selector.h"
#include "gateway/ui/vox_threshold_meter.h"
#include "voice/ui/level_meter.h"
#include "window/ui/tarvex_window.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTableView>

namespace tarvex {

namespace {
QSlider* level_slider(QWidget* parent, const QString& object_name, int value, const QString& tooltip)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(object_name);
    slider->setRange(0, 100);
    slider->setValue(value);
    slider->setToolTip(tooltip);
    return slider;
}
}  // namespace

QWidget* TarvexWindow::_build_dashboard_page()
{
    const PageShell shell = _page_shell(QStringLiteral("Channel Console"),
                                        QStringLiteral("Browse, join, create, and manage your communication channels."));
    DashboardWidgets& w = dashboard_ui;
    QWidget* page = shell.page;

    w.dashboard_channels_table = new QTableView(page);
    w.dashboard_channels_table->setModel(new QStandardItemModel(0, 5, w.dashboard_channels_table));
    w.dashboard_channels_table->verticalHeader()->hide();

    w.dashboard_station_list = new QListView(page);
    w.full_station_list = w.dashboard_station_list;

    w.transmitter_label = new QLabel(page);
    w.transmitter_label->setTextFormat(Qt::PlainText);  // channel names come from the server
    w.transmitter_detail = new QLabel(page);
    w.transmitter_detail->setTextFormat(Qt::PlainText);

    w.ptt_button = new QPushButton(QStringLiteral("TX PTT"), page);
    w.ptt_button->setObjectName(QStringLiteral("PttButton"));
    w.ptt_button->setIcon(_microphone_button_icon());
    w.ptt_button->setEnabled(false);
    connect(w.ptt_button, &QPushButton::pressed, this, &TarvexWindow::_ptt_pressed);
    connect(w.ptt_button, &QPushButton::released, this, &TarvexWindow::_ptt_released);

    w.dashboard_mic_input = level_slider(page, QStringLiteral("MicrophoneInputSlider"), 100,
                                         QStringLiteral("Adjust microphone transmit level."));
    connect(w.dashboard_mic_input, &QSlider::valueChanged, this, &TarvexWindow::_microphone_input_strength_changed);
    w.dashboard_mic_percentage = new QLabel(QStringLiteral("100%"), page);
    w.dashboard_mic_meter = new AudioLevelMeter(QStringLiteral("Microphone input level"), page);

    w.dashboard_speaker_level = level_slider(page, QStringLiteral("SpeakerLevelSlider"), 70,
                                             QStringLiteral("Adjust received Tarvex audio volume."));
    connect(w.dashboard_speaker_level, &QSlider::valueChanged, this, &TarvexWindow::_speaker_level_changed);
    w.dashboard_speaker_percentage = new QLabel(QStringLiteral("70%"), page);
    w.dashboard_speaker_meter = new AudioLevelMeter(QStringLiteral("Received audio level"), page);

    w.dashboard_rx_method = new DetectionMethodSelector(page);
    // Lives on the RX popup, which the console builds; hidden until then.
    w.dashboard_vox_meter = new VoxThresholdMeter(page);
    w.dashboard_vox_meter->hide();

    auto* grid = new QGridLayout();
    grid->addWidget(w.transmitter_label, 0, 0, 1, 3);
    grid->addWidget(w.transmitter_detail, 1, 0, 1, 3);
    grid->addWidget(w.dashboard_channels_table, 2, 0, 1, 2);
    grid->addWidget(w.dashboard_station_list, 2, 2);
    grid->addWidget(w.dashboard_mic_input, 3, 0);
    grid->addWidget(w.dashboard_mic_percentage, 3, 1);
    grid->addWidget(w.dashboard_mic_meter, 3, 2);
    grid->addWidget(w.dashboard_speaker_level, 4, 0);
    grid->addWidget(w.dashboard_speaker_percentage, 4, 1);
    grid->addWidget(w.dashboard_speaker_meter, 4, 2);
    grid->addWidget(w.dashboard_rx_method, 5, 0, 1, 2);
    grid->addWidget(w.ptt_button, 5, 2);
    grid->setRowStretch(2, 1);
    shell.layout->addLayout(grid, 1);
    return page;
}

}  // namespace tarvex
