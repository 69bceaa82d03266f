/*
 * Creates the search timer and the callsign input as children of the dialog and gives the virtual
 * management calls empty bodies for subclasses to override; arriving search results stop the
 * single-shot timer.
 */
#include "channels/ui/create_channel_dialog.h"

#include <QLineEdit>
#include <QTimer>

namespace tarvex {

CreateChannelDialog::CreateChannelDialog(QWidget* parent)
    : QDialog(parent), staff_search_timeout(new QTimer(this)), staff_callsign_input(new QLineEdit(this))
{
    staff_search_timeout->setSingleShot(true);
}

void CreateChannelDialog::_request_channel_management() {}

void CreateChannelDialog::apply_management_state(const QVariantMap&) {}

void CreateChannelDialog::_show_staff_search_message(const QString&) {}

void CreateChannelDialog::apply_verified_account_search_results(const QVariantList&)
{
    staff_search_timeout->stop();
}

}  // namespace tarvex
