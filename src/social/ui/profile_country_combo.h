#pragma once
// The country picker of the profile page: a searchable list that reports a country only
// once the user picked it (or the program confirmed a preset one), so a profile is never
// saved with a country that was merely shown.

#include "channels/ui/searchable_popup_combo_box.h"

namespace tarvex {

// The two-letter code of a country item, in the role above the name's.
inline constexpr int COUNTRY_CODE_ROLE = Qt::UserRole + 1;

class ProfileCountryComboBox : public SearchablePopupComboBox {
    Q_OBJECT
public:
    explicit ProfileCountryComboBox(QWidget* parent = nullptr);

    // Confirms the current item as chosen (a programmatic selection does not).
    void confirm_current_country();
    // The confirmed current country's name, trimmed; empty without one.
    QString selected_country() const;

    void showPopup() override;

private:
    void _confirm(int index);
    // Rows match on their name (item data), else their text.
    void _filter_countries(const QString& text);

    bool _confirmed = false;
    bool _search_connected = false;
};

}  // namespace tarvex
