#pragma once
// The one-time dialog that introduces an account's station identities: the callsigns
// it may operate as, the role badges and a practice button that only
// changes a label (no audio, PTT, serial or CAT). Its object name lets key filters
// of the main window tell its keys apart.

#include <QDialog>
#include <QList>
#include <QVariantMap>

class QLabel;
class QPushButton;

namespace tarvex {

class Prompts;

inline const QString IDENTITY_ONBOARDING_OBJECT_NAME = QStringLiteral("StationIdentityOnboarding");

class IdentityOnboardingDialog : public QDialog {
    Q_OBJECT
public:
    IdentityOnboardingDialog(const QString& callsign, const QList<QVariantMap>& identities, Prompts* prompts,
                             QWidget* parent);

    // The lines name the account's own identities; the badge sentence only with a -L or -R.
    static QString introduction(const QString& callsign, const QList<QVariantMap>& identities);

    QLabel* heading = nullptr;
    QLabel* intro = nullptr;
    QLabel* practice_status = nullptr;  // "READY" or "TRANSMITTING..."
    QPushButton* practice_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* view_identities_button = nullptr;
    QPushButton* learn_button = nullptr;
    // Set by "View Station Identities": the window shows the profile page afterwards.
    bool view_identities_requested = false;

private:
    Prompts* prompts_;
};

}  // namespace tarvex
