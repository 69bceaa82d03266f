#pragma once
// What the owner and admins of a development-server channel see and change: its
// management state (staff from the accounts; no invitations, links or moderation
// history, which this server does not keep) and the channel editor's update.

#include "support/dev_accounts.h"
#include "support/dev_channels.h"

#include <QJsonObject>
#include <QString>

namespace tarvex::test {

// channel_management_state for an account whose role there is `role` ("owner" or "admin").
QJsonObject dev_management_state(const DevChannel& channel, const DevAccounts& accounts, const QString& role);

// Applies the fields of an update_channel message; empty on success, else why not.
QString dev_update_channel(DevChannel& channel, const QJsonObject& update);

}  // namespace tarvex::test
