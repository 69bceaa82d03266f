#pragma once
// The station search dialog; the window hands it the server's replies to its query.
// The window relies only on the members below.

#include <QDialog>
#include <QVariantList>

class QLineEdit;

namespace tarvex {

class SearchUsersDialog : public QDialog {
    Q_OBJECT
public:
    explicit SearchUsersDialog(QWidget* parent = nullptr);

    // The search text; replies for any other text are dropped.
    QLineEdit* query = nullptr;

    // Shows the result records, or the error text when it is not empty.
    virtual void apply_results(const QVariantList& records, const QString& error);
};

}  // namespace tarvex
