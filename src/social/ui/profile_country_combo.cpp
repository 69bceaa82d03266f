/*
 * Tracks whether the current country was really chosen, and filters the popup's rows as the user
 * types. Both a user's pick and confirm_current_country end in _confirm, whose flag
 * selected_country needs before it returns a name.
 */
#include "social/ui/profile_country_combo.h"

#include <QListView>
#include <QTimer>

namespace tarvex {

ProfileCountryComboBox::ProfileCountryComboBox(QWidget* parent)
    : SearchablePopupComboBox(QStringLiteral("Search countries..."), parent, Qt::UserRole)
{
    // QComboBox emits activated for a user's choice only, not for setCurrentIndex.
    connect(this, &QComboBox::activated, this, &ProfileCountryComboBox::_confirm);
}

void ProfileCountryComboBox::_confirm(int index)
{
    // Choosing an item with blank data withdraws an earlier confirmation.
    _confirmed = index >= 0 && index < count() && !itemData(index).toString().trimmed().isEmpty();
}

void ProfileCountryComboBox::confirm_current_country()
{
    _confirm(currentIndex());
}

QString ProfileCountryComboBox::selected_country() const
{
    if (!_confirmed || currentIndex() < 0) {
        return {};
    }
    return itemData(currentIndex()).toString().trimmed();
}

void ProfileCountryComboBox::showPopup()
{
    SearchablePopupComboBox::showPopup();
    // Runs after the base class has put its search field into the popup.
    QTimer::singleShot(0, this, [this] {
        QLineEdit* field = search_field();
        if (!field) {
            return;
        }
        // Connected once; otherwise each opening would add another filter run per keystroke.
        if (!_search_connected) {
            connect(field, &QLineEdit::textChanged, this, &ProfileCountryComboBox::_filter_countries);
            _search_connected = true;
        }
        // Text left in the field applies at once.
        _filter_countries(field->text());
    });
}

void ProfileCountryComboBox::_filter_countries(const QString& text)
{
    auto* list = qobject_cast<QListView*>(view());
    if (!list) {
        return;
    }
    const QString needle = text.trimmed().toCaseFolded();
    for (int row = 0; row < count(); ++row) {
        QString name = itemData(row).toString();
        if (name.isEmpty()) {
            name = itemText(row);
        }
        // An empty needle shows all rows; "fra" keeps "France".
        list->setRowHidden(row, !needle.isEmpty() && !name.toCaseFolded().contains(needle));
    }
}

}  // namespace tarvex
