// The Active Speaker Overlay card on the Behavior tab of the desktop settings, and the
// window's calls into the overlay that it makes.

#include "session/ui_scale.h"
#include "voice/ui/active_speaker_overlay.h"
#include "voice/voice_settings.h"
#include "window/ui/tarvex_window.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Whole seconds of a stored delay; outside the box's range the default shows.
int hide_delay_seconds(const QVariant& stored_ms)
{
    const int seconds = stored_ms.toInt() / 1000;
    return seconds >= 1 && seconds <= 10 ? seconds : keys::OVERLAY_HIDE_DELAY_DEFAULT_MS / 1000;
}
}  // namespace

QWidget* TarvexWindow::_build_active_speaker_overlay_card()
{
    SettingsPageWidgets& w = settings_ui;
    auto [card, layout] = _profile_card(QStringLiteral("Active Speaker Overlay"),
                                        QStringLiteral("Controls the floating active speaker and held-PTT queue display."));
    w.active_speaker_overlay_check = new QCheckBox(QStringLiteral("Show Active Speaker Overlay"), card);
    w.active_speaker_overlay_check->setChecked(settings->value(keys::ACTIVE_SPEAKER_OVERLAY, true).toBool());
    w.show_ptt_queue_check = new QCheckBox(QStringLiteral("Show PTT Waiting Queue"), card);
    w.show_ptt_queue_check->setChecked(settings->value(keys::SHOW_PTT_QUEUE, true).toBool());
    layout->addWidget(w.active_speaker_overlay_check);
    layout->addWidget(w.show_ptt_queue_check);

    w.overlay_hide_delay = new QSpinBox(card);
    w.overlay_hide_delay->setRange(1, 10);
    w.overlay_hide_delay->setSingleStep(1);
    w.overlay_hide_delay->setButtonSymbols(QAbstractSpinBox::NoButtons);
    w.overlay_hide_delay->setFixedWidth(scaled_px(62));
    w.overlay_hide_delay->setToolTip(
        QStringLiteral("Choose how many seconds the overlay remains visible after activity ends."));
    w.overlay_hide_delay->setValue(
        hide_delay_seconds(settings->value(keys::OVERLAY_HIDE_DELAY_MS, keys::OVERLAY_HIDE_DELAY_DEFAULT_MS)));
    auto* steps = new QVBoxLayout();
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(scaled_px(2));
    QSpinBox* box = w.overlay_hide_delay;
    // The style draws the triangles (no text): a "\u25B2" glyph came from whichever fallback
    // font the desktop had, at whatever width that font gave it.
    // The steps are the box's right end: its face and border, no gap, the box's outer
    // corners rounded on them, so they read as one control and not as two beside a field.
    box->setStyleSheet(QStringLiteral("QSpinBox { border-top-right-radius: 0px; border-bottom-right-radius: 0px; }"));
    const auto step_button = [card, steps](Qt::ArrowType arrow, const QString& accessible, const QString& tip) {
        auto* button = new QToolButton(card);
        const QString corner = arrow == Qt::UpArrow ? QStringLiteral("top") : QStringLiteral("bottom");
        button->setStyleSheet(QStringLiteral("QToolButton { background: #ffffff; border: 1px solid #d1d5db; "
                                             "border-left: none; border-%1-right-radius: %2px; padding: 0px; }"
                                             "QToolButton:hover { background: #eff6ff; }"
                                             "QToolButton:pressed { background: #dbeafe; }")
                                  .arg(corner)
                                  .arg(scaled_px(9)));
        button->setArrowType(arrow);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(scaled_px(12), scaled_px(12)));
        button->setAccessibleName(accessible);
        button->setToolTip(tip);
        button->setFixedSize(scaled_px(28), scaled_px(19));
        steps->addWidget(button);
        return button;
    };
    QToolButton* up =
        step_button(Qt::UpArrow, QStringLiteral("Increase overlay hide delay"), QStringLiteral("Increase seconds"));
    QToolButton* down =
        step_button(Qt::DownArrow, QStringLiteral("Decrease overlay hide delay"), QStringLiteral("Decrease seconds"));
    connect(up, &QToolButton::clicked, box, &QSpinBox::stepUp);
    connect(down, &QToolButton::clicked, box, &QSpinBox::stepDown);
    // The buttons stand against the box, level with it: the style's spacing set them apart
    // as if they were another control.
    auto* delay_row = new QHBoxLayout();
    delay_row->setContentsMargins(0, 0, 0, 0);
    delay_row->setSpacing(0);
    delay_row->addWidget(box, 0, Qt::AlignVCenter);
    delay_row->addLayout(steps);
    delay_row->setAlignment(steps, Qt::AlignVCenter);
    delay_row->addStretch(1);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Hide after (seconds):"), delay_row);
    layout->addLayout(form);

    auto* reset = new QPushButton(QStringLiteral("Reset Overlay Position"), card);
    reset->setObjectName(QStringLiteral("SecondaryButton"));
    connect(reset, &QPushButton::clicked, this, &TarvexWindow::_reset_active_speaker_overlay_position);
    layout->addWidget(reset, 0, Qt::AlignLeft);

    // Connected once the controls hold their stored values: building the card stores nothing.
    connect(w.active_speaker_overlay_check, &QCheckBox::toggled, this, &TarvexWindow::_save_overlay_settings);
    connect(w.show_ptt_queue_check, &QCheckBox::toggled, this, &TarvexWindow::_save_overlay_settings);
    connect(box, &QSpinBox::valueChanged, this, &TarvexWindow::_save_overlay_settings);
    return card;
}

void TarvexWindow::_save_overlay_settings()
{
    const SettingsPageWidgets& w = settings_ui;
    settings->setValue(keys::ACTIVE_SPEAKER_OVERLAY, w.active_speaker_overlay_check->isChecked());
    settings->setValue(keys::SHOW_PTT_QUEUE, w.show_ptt_queue_check->isChecked());
    settings->setValue(keys::OVERLAY_HIDE_DELAY_MS, w.overlay_hide_delay->value() * 1000);
    settings->sync();
    if (active_speaker_overlay) {
        active_speaker_overlay->apply_settings();
    }
}

void TarvexWindow::_reset_active_speaker_overlay_position()
{
    if (active_speaker_overlay) {
        active_speaker_overlay->reset_position();
    }
}

}  // namespace tarvex
