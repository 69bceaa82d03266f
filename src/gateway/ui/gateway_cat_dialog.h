#pragma once
// The unshown dialogs of the PTT method and CAT setup: built by the window, run by its
// handlers and driven directly by tests.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvex {

struct GatewayCatDialog {
    QDialog* dialog = nullptr;
    QComboBox* gateway_cat_manufacturer = nullptr;
    QComboBox* gateway_cat_model = nullptr;
    QComboBox* gateway_cat_protocol = nullptr;
    QLineEdit* gateway_civ_address = nullptr;
    QLineEdit* gateway_civ_controller_address = nullptr;
    QComboBox* gateway_cat_raw_format = nullptr;
    QLineEdit* gateway_cat_raw_on = nullptr;
    QLineEdit* gateway_cat_raw_off = nullptr;
    QPushButton* test_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;
};

}  // namespace tarvex
