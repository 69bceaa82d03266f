#include "channels/ui/search_users_dialog.h"

#include <QLineEdit>

namespace tarvex {

SearchUsersDialog::SearchUsersDialog(QWidget* parent) : QDialog(parent), query(new QLineEdit(this)) {}

void SearchUsersDialog::apply_results(const QVariantList&, const QString&) {}

}  // namespace tarvex
