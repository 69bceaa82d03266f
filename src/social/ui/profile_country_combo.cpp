#include "social/ui/profile_country_combo.h"

namespace tarvex {

ProfileCountryComboBox::ProfileCountryComboBox(QWidget* parent) : QComboBox(parent) {}

void ProfileCountryComboBox::confirm_current_country() {}

}  // namespace tarvex
