/*
 * Builds a fixed table of radios grouped by maker and looks one up by exact, case-sensitive maker
 * and model name. The table is made once, on first use, and handed out by reference, while a
 * lookup returns a copy, so a caller may alter its profile without touching the table.
 */
#include "gateway/cat_profiles.h"

namespace tarvex {

const std::vector<CatRadioManufacturer>& CAT_RADIO_PROFILES()
{
    static const std::vector<CatRadioManufacturer> table = [] {
        CatRadioProfile id5100;
        id5100.protocol = CAT_PROTOCOL_CIV;
        id5100.civ_address = QStringLiteral("B2");

        CatRadioProfile ic9700;
        ic9700.protocol = CAT_PROTOCOL_CIV;
        ic9700.civ_address = QStringLiteral("A2");
        ic9700.supports_ptt = true;
        // The length of 3 is given because the command holds zero bytes: without it QByteArray
        // would stop at the first one and keep a single byte.
        ic9700.ptt_on = QByteArray("\x1C\x00\x01", 3);
        ic9700.ptt_off = QByteArray("\x1C\x00\x00", 3);

        CatRadioProfile custom_icom;
        custom_icom.protocol = CAT_PROTOCOL_CIV;

        CatRadioProfile kenwood;
        kenwood.protocol = QStringLiteral("Kenwood CAT");

        CatRadioProfile yaesu;
        yaesu.protocol = QStringLiteral("Yaesu CAT");

        // PTT is supported yet ptt_on and ptt_off stay empty, because uses_raw_commands leaves the
        // keying to the user's own commands.
        CatRadioProfile raw;
        raw.protocol = QStringLiteral("Raw CAT");
        raw.supports_ptt = true;
        raw.uses_raw_commands = true;

        return std::vector<CatRadioManufacturer>{
            {QStringLiteral("Icom"),
             {{QStringLiteral("ID-5100"), id5100},
              {QStringLiteral("IC-9700"), ic9700},
              {QStringLiteral("Custom Icom CI-V"), custom_icom}}},
            {QStringLiteral("Kenwood"), {{QStringLiteral("Generic Kenwood CAT"), kenwood}}},
            {QStringLiteral("Yaesu"), {{QStringLiteral("Generic Yaesu CAT"), yaesu}}},
            {QStringLiteral("Custom / Other"), {{QStringLiteral("Advanced Raw CAT"), raw}}},
        };
    }();
    return table;
}

CatRadioProfile cat_radio_profile(const QString& manufacturer, const QString& model)
{
    for (const CatRadioManufacturer& maker : CAT_RADIO_PROFILES()) {
        if (maker.manufacturer != manufacturer) {
            continue;
        }
        for (const CatRadioModel& entry : maker.models) {
            if (entry.model == model) {
                return entry.profile;
            }
        }
    }
    return {};
}

}  // namespace tarvex
