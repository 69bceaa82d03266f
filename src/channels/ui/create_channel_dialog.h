#pragma once
// The channel dialog; in management mode the window keeps it as its management dialog
// and feeds it the server's management state, errors and staff search results. The
// window relies only on the members below; the dialog's own pages build on them.

#include <QDialog>
#include <QVariantList>
#include <QVariantMap>

class QLineEdit;
class QTimer;

namespace tarvex {

class CreateChannelDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateChannelDialog(QWidget* parent = nullptr);

    // Single shot; runs while a staff candidate search waits for its answer.
    QTimer* staff_search_timeout = nullptr;
    // The text of the candidate search; replies for any other text are dropped.
    QLineEdit* staff_callsign_input = nullptr;

    // Asks the server for the channel's management state again.
    virtual void _request_channel_management();
    // A management record; records of other channels are ignored.
    virtual void apply_management_state(const QVariantMap& record);
    // One unselectable message row in the candidate table.
    virtual void _show_staff_search_message(const QString& text);
    // Stops the search timer and shows the candidates.
    virtual void apply_verified_account_search_results(const QVariantList& records);
};

}  // namespace tarvex
