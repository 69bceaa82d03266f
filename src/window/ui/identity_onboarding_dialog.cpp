/*
 * Greets the user by callsign, shows which identities the account can use and offers a button to
 * practise push-to-talk on. The text comes from introduction, which is static and touches no
 * widget, so it can be built without a dialog; the constructor puts it into a label and wires the
 * buttons with lambdas. Two buttons end the dialog through accept(), and view_identities_requested
 * tells the caller which of them it was. The third opens an information box and leaves the dialog
 * open.
 */
#include "window/ui/identity_onboarding_dialog.h"

#include "session/account_record.h"
#include "session/identity.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"
#include "window/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Shared by the first state of the practice label and the release handler, so letting go restores
// exactly the text shown at the start.
const QString kReady = QStringLiteral("READY");

}  // namespace

QString IdentityOnboardingDialog::introduction(const QString& callsign, const QList<QVariantMap>& identities)
{
    // Only the identities the account has: promising a -L or -R it lacks sends the user
    // to a sign-in that is refused.
    QStringList lines{
        QStringLiteral("Your Tarvex account has been validated and is ready to use."),
        QString(),
        QStringLiteral("You can now operate as:"),
        QString(),
    };
    bool badged = false;
    bool personal_listed = false;
    // Badged lines are held back until the loop ends, so that the Personal Station line comes
    // first even when a link or repeater precedes it in the list.
    QStringList badged_lines;
    for (const QVariantMap& entry : identities) {
        const StationIdentity identity(entry);
        const auto [base, letter] = station_identity_parts(identity.callsign());
        QString role = identity.role();
        // A role given by the identity wins; the letter counts only when the role is empty.
        // Without a role, L gives link, R gives repeater and everything else, an empty letter
        // included, gives user.
        if (role.isEmpty()) {
            role = letter == QLatin1String("L")   ? QStringLiteral("link")
                   : letter == QLatin1String("R") ? QStringLiteral("repeater")
                                                  : QStringLiteral("user");
        }
        const QString shown = station_identity_text(identity.callsign());
        if (role == QLatin1String("link")) {
            badged_lines << shown + QStringLiteral(" \u2014 Link");
            badged = true;
        } else if (role == QLatin1String("repeater")) {
            badged_lines << shown + QStringLiteral(" \u2014 Repeater");
            badged = true;
        } else if (!personal_listed && !base.isEmpty()) {
            // Roles other than link and repeater all arrive here, but only the first such identity
            // with a non-empty base gets a line; later ones are passed over.
            lines << shown + QStringLiteral(" \u2014 Personal Station");
            personal_listed = true;
        }
    }
    // Without a usable personal entry the callsign argument fills in. An empty list thus still
    // yields one Personal Station line, and a list holding only a link yields that line followed
    // by the Link one.
    if (!personal_listed) {
        lines << callsign + QStringLiteral(" \u2014 Personal Station");
    }
    lines << badged_lines;
    if (badged) {
        lines << QString()
              // The places named are the profile menu's "Operating As" choices (the sidebar
              // button that shows the callsign) and the "Display Name" field of the "My
              // Profile" page.
              << QStringLiteral("The -L and -R markers are Tarvex Station Role Badges, not part of your authority-issued "
                                "callsign. Link and Repeater identities use your verified name by default. Select -L or "
                                "-R under Operating As, in the menu of your callsign in the sidebar, to unlock Radio TX "
                                "and RX controls. To rename a Link or Repeater identity, change its Display Name on My "
                                "Profile while operating as it.");
    }
    // The empty strings in the list turn into blank lines here, which separate the paragraphs.
    return lines.join(QLatin1Char('\n'));
}

// The child widgets belong to the dialog through their parent, so the public pointers are valid
// only while it lives. prompts is kept as a bare pointer and used on a later click, so it must
// outlive the dialog.
IdentityOnboardingDialog::IdentityOnboardingDialog(const QString& callsign, const QList<QVariantMap>& identities,
                                                   Prompts* prompts, QWidget* parent)
    : QDialog(parent), prompts_(prompts)
{
    setObjectName(IDENTITY_ONBOARDING_OBJECT_NAME);
    setModal(true);
    const QString title = QStringLiteral("Congratulations, ") + callsign + QStringLiteral("!");
    setWindowTitle(title);
    setMinimumWidth(scaled_px(520));

    auto* layout = new QVBoxLayout(this);
    heading = plain_label(title, this);
    heading->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(heading);

    intro = plain_label(introduction(callsign, identities), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    practice_status = plain_label(kReady, this);
    practice_status->setObjectName(QStringLiteral("CardTitle"));
    practice_status->setAlignment(Qt::AlignCenter);
    layout->addWidget(practice_status);
    practice_button = new QPushButton(QStringLiteral("HOLD TO TALK"), this);
    practice_button->setMinimumHeight(58);
    // Push buttons in a QDialog are auto-default, and one with focus would take the Enter key.
    // Turning that off here and on the two side buttons keeps Enter on the start button.
    practice_button->setAutoDefault(false);
    practice_button->setToolTip(QStringLiteral("Local tutorial only \u2014 no audio, network PTT, serial, CAT, RTS, or DTR"));
    // A practice only: the label changes, nothing is keyed or sent.
    connect(practice_button, &QPushButton::pressed, this,
            [this] { practice_status->setText(QStringLiteral("TRANSMITTING...")); });
    // Qt also emits released when the pointer is dragged off the held button, so the label does
    // not stay on TRANSMITTING in that case.
    connect(practice_button, &QPushButton::released, this, [this] { practice_status->setText(kReady); });
    layout->addWidget(practice_button);

    auto* buttons = new QHBoxLayout;
    start_button = new QPushButton(QStringLiteral("Start Using Tarvex"), this);
    start_button->setObjectName(QStringLiteral("PrimaryButton"));
    start_button->setDefault(true);
    view_identities_button = new QPushButton(QStringLiteral("View Station Identities"), this);
    view_identities_button->setAutoDefault(false);
    learn_button = new QPushButton(QStringLiteral("Learn About Link Stations"), this);
    learn_button->setAutoDefault(false);
    buttons->addWidget(start_button);
    buttons->addWidget(view_identities_button);
    buttons->addWidget(learn_button);
    layout->addLayout(buttons);

    connect(start_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(view_identities_button, &QPushButton::clicked, this, [this] {
        // Set before accept(), because accept() emits its signals at once and gives the same
        // result code as the start button; a handler reading the flag then must find it set.
        view_identities_requested = true;
        accept();
    });
    connect(learn_button, &QPushButton::clicked, this, [this] {
        prompts_->information(this, QStringLiteral("Link Stations"),
                              QStringLiteral("The -L badge is for operating a link station: a radio bridged into the "
                                             "Tarvex network. The -R badge is for operating a repeater. Those two "
                                             "roles expose the hardware TX and RX controls."));
    });
    // Comes last, when the layout already holds all the widgets and the wrapped text that decide
    // the dialog's size.
    fit_dialog_to_screen(this);
}

}  // namespace tarvex
