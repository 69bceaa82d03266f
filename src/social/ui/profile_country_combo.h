#pragma once
// The country picker of the profile page.

#include <QComboBox>

namespace tarvex {

class ProfileCountryComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ProfileCountryComboBox(QWidget* parent = nullptr);

    // Marks the selected entry as a country the user chose explicitly.
    void confirm_current_country();
};

}  // namespace tarvex
