#pragma once
// Widgets of the profile page (page 1) and the profile popup.

#include <QList>

class QLineEdit;
class QWidget;

namespace tarvex {

class ProfileCountryComboBox;
class ProfilePopup;

struct ProfilePageWidgets {
    // The account widgets of the public profile card, which the identity refresh enables.
    QList<QWidget*> profile_account_controls;
    QLineEdit* profile_amateur_callsign = nullptr;
    QLineEdit* profile_account_email = nullptr;
    QLineEdit* profile_display_name = nullptr;
    QLineEdit* profile_city_state = nullptr;
    ProfileCountryComboBox* profile_country = nullptr;
    QLineEdit* profile_public_email = nullptr;
    ProfilePopup* profile_popup = nullptr;
};

}  // namespace tarvex
