/*
 * Holds two dashboard widget pointers, both null until something sets them.
 */
#pragma once
class QPushButton;
class QLabel;

namespace tarvex {
struct DashboardWidgets {
    QPushButton* ptt_button = nullptr;
    QLabel* transmitter_detail = nullptr;
};
}  // namespace tarvex
