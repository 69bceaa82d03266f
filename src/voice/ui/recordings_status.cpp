// The Recordings tab's status line: what the recording store knows about its archive
// that the user must hear about once, not per over (a damaged index that was rebuilt,
// a folder that refuses writes, recordings that fail to save).

#include "session/constants.h"
#include "voice/recording_status.h"
#include "voice/recording_store.h"
#include "voice/ui/recordings_tab.h"
#include "window/ui/tarvex_window.h"
#include "window/window_style_sheet.h"

#include <QLabel>

namespace tarvex {

QLabel* make_recordings_status_line(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("RecordingStatus"));
    line->setTextFormat(Qt::PlainText);  // holds file names and system messages
    line->setWordWrap(true);
    line->setStyleSheet(scale_style_sheet(QStringLiteral("QLabel#RecordingStatus { color: #92400e; "
                                                         "background: #fffbeb; border: 1px solid #fcd34d; "
                                                         "border-radius: 8px; padding: 6px 10px; }"),
                                          UI_SCALE));
    line->setVisible(false);
    return line;
}

void TarvexWindow::_update_recordings_status()
{
    QLabel* line = recordings_ui.recording_status;
    if (!line) {
        return;
    }
    const QString text = recording_status_text(recording_store->status());
    if (text == line->text()) {
        return;
    }
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

}  // namespace tarvex
