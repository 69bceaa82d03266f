#pragma once
// The CAT radio profiles offered for keying and testing a radio over its CAT port.

#include <QByteArray>
#include <QString>
#include <vector>

namespace tarvex {

inline const QString CAT_PROTOCOL_CIV = QStringLiteral("CI-V");

struct CatRadioProfile {
    QString protocol;            // "CI-V", "Kenwood CAT", "Yaesu CAT", "Raw CAT"; empty for an unknown radio
    QString civ_address;         // default CI-V address of the radio, two hex digits; may be empty
    bool supports_ptt = false;
    QByteArray ptt_on;           // CI-V command bytes (between the addresses and FD)
    QByteArray ptt_off;
    bool uses_raw_commands = false;  // key with the user's ON and OFF commands instead
};

struct CatRadioModel {
    QString model;
    CatRadioProfile profile;
};

struct CatRadioManufacturer {
    QString manufacturer;
    std::vector<CatRadioModel> models;
};

// Manufacturers and their models, in the order the CAT configuration lists them.
const std::vector<CatRadioManufacturer>& CAT_RADIO_PROFILES();

// The profile of one radio; an empty profile for a manufacturer or model not in the table.
CatRadioProfile cat_radio_profile(const QString& manufacturer, const QString& model);

}  // namespace tarvex
