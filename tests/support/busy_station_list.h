#pragma once
// Station lists of busy channels, as the server sends them.

#include "session/constants.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex::test {

inline QString station(int i)
{
    return QStringLiteral("K%1ABC").arg(i);
}

// `count` members of Worldwide from `first`; every third is a mobile in Canada and every
// seventh has no profile, so the rows differ from one another.
inline QVariantMap station_list(int count, int first = 0)
{
    QVariantList stations;
    QVariantMap profiles;
    QVariantList order;
    for (int i = first; i < first + count; ++i) {
        stations << station(i);
        if (i % 7 != 0) {
            profiles.insert(station(i), QVariantMap{{"display_name", QStringLiteral("Operator %1").arg(i)},
                                                    {"country", i % 3 == 0 ? "Canada" : "US"},
                                                    {"station_type", i % 3 == 0 ? "mobile" : "base"}});
        }
        // The order lists them back to front, so the live order is not the list order.
        order.prepend(QStringLiteral("station:") + station(i));
    }
    return {{"channel_id", WORLDWIDE_CHANNEL_ID},
            {"stations", stations},
            {"profiles", profiles},
            {"activity_order", order}};
}

}  // namespace tarvex::test
