#pragma once
// The form in which an owner or admin asks another channel for a weekly scheduled link.
// It yields the create_channel_link record; the editor adds the source channel and sends it.

#include "session/json_writer.h"

#include <QDialog>
#include <QVariantList>
#include <QVariantMap>

class QComboBox;
class QLineEdit;
class QTimeEdit;

namespace tarvex {

class Prompts;

class AddScheduledLinkDialog : public QDialog {
    Q_OBJECT
public:
    // `source_channel`: the edited row (only channel_id is read); `channels`: the window's
    // channel rows (channel_id and name). Boxes go through `prompts`.
    AddScheduledLinkDialog(const QVariantMap& source_channel, const QVariantList& channels, Prompts* prompts,
                           QWidget* parent = nullptr);

    // The request record without source_channel_id, in wire order.
    JsonObject payload() const;

    void _accept_request();

    QLineEdit* name_edit = nullptr;
    QComboBox* target_combo = nullptr;
    QComboBox* repeat_combo = nullptr;
    QComboBox* day_combo = nullptr;
    QTimeEdit* start_edit = nullptr;
    QTimeEdit* end_edit = nullptr;
    QComboBox* timezone_combo = nullptr;

private:
    Prompts* prompts_ = nullptr;
};

}  // namespace tarvex
