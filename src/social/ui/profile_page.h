#pragma once
// Widgets of the profile page (page 1) and the profile popup.

#include <QIcon>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tarvex {

class ProfileCountryComboBox;
class ProfilePopup;

// A country of the profile's list: its name, two-letter code and flag file.
struct CountryEntry {
    QString name;
    QString code;
    QString flag_path;
};

// Every territory of Qt's locale database that has a flag "<code>.svg" (lower case) in
// flag_folder, one per code, sorted by name ignoring case.
QList<CountryEntry> profile_country_entries(const QString& flag_folder);

// The icon of a picture file, read from the file when the icon is first drawn.
QIcon deferred_file_icon(const QString& path);

// The address form of the profile's e-mail fields: non-blank, non-"@" text, an "@",
// then such text holding a full stop with something on both sides of it.
bool profile_email_address_form(const QString& text);

struct ProfilePageWidgets {
    // The account widgets of the public profile card, which the identity refresh enables.
    QList<QWidget*> profile_account_controls;
    QLabel* profile_avatar = nullptr;  // 118 x 118, drawn by _restore_avatar
    QPushButton* profile_edit_avatar_button = nullptr;
    QPushButton* profile_save_button = nullptr;
    QLabel* profile_callsign_counter = nullptr;  // "<n>/16"
    QLabel* profile_display_name_counter = nullptr;
    QLabel* profile_city_state_counter = nullptr;
    QLineEdit* profile_amateur_callsign = nullptr;
    QLineEdit* profile_account_email = nullptr;
    QLineEdit* profile_display_name = nullptr;
    QLineEdit* profile_city_state = nullptr;
    ProfileCountryComboBox* profile_country = nullptr;
    QLineEdit* profile_public_email = nullptr;
    ProfilePopup* profile_popup = nullptr;
};

}  // namespace tarvex
