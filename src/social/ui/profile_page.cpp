// The profile page (page 1), the profile card frame and the sidebar's profile button.

#include "session/identity.h"
#include "session/ui_scale.h"
#include "social/ui/profile_country_combo.h"
#include "window/ui/tarvex_window.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvex {

QWidget* TarvexWindow::_build_profile_page()
{
    const PageShell shell = _page_shell(QStringLiteral("My Profile"), QString());
    ProfilePageWidgets& w = profile_ui;
    auto [card, card_layout] = _profile_card(QStringLiteral("Public Profile"), QString());
    auto* form = new QFormLayout();
    w.profile_amateur_callsign = new QLineEdit(card);
    w.profile_account_email = new QLineEdit(card);
    w.profile_display_name = new QLineEdit(card);
    w.profile_city_state = new QLineEdit(card);
    w.profile_country = new ProfileCountryComboBox(card);
    w.profile_public_email = new QLineEdit(card);
    form->addRow(QStringLiteral("Callsign"), w.profile_amateur_callsign);
    form->addRow(QStringLiteral("Account e-mail"), w.profile_account_email);
    form->addRow(QStringLiteral("Display name"), w.profile_display_name);
    form->addRow(QStringLiteral("City and state"), w.profile_city_state);
    form->addRow(QStringLiteral("Country"), w.profile_country);
    form->addRow(QStringLiteral("Public e-mail"), w.profile_public_email);
    card_layout->addLayout(form);
    w.profile_account_controls = {w.profile_amateur_callsign, w.profile_account_email, w.profile_display_name,
                                  w.profile_city_state,       w.profile_country,       w.profile_public_email};
    shell.layout->addWidget(card);
    shell.layout->addStretch(1);
    return shell.page;
}

std::pair<QFrame*, QVBoxLayout*> TarvexWindow::_profile_card(const QString& title, const QString& subtitle)
{
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("PanelCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(scaled_px(22), scaled_px(20), scaled_px(22), scaled_px(22));
    layout->setSpacing(scaled_px(12));
    auto* title_label = new QLabel(title, card);
    title_label->setObjectName(QStringLiteral("CardTitle"));
    layout->addWidget(title_label);
    if (!subtitle.isEmpty()) {
        auto* subtitle_label = new QLabel(subtitle, card);
        subtitle_label->setObjectName(QStringLiteral("PageSubtitle"));
        subtitle_label->setWordWrap(true);
        layout->addWidget(subtitle_label);
    }
    return {card, layout};
}

void TarvexWindow::_restore_avatar() {}

}  // namespace tarvex
