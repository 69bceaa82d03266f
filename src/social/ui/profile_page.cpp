// The profile page (page 1), the profile card frame and the sidebar's profile button.

#include "session/identity.h"
#include "session/record_fields.h"
#include "session/session_keys.h"
#include "session/ui/brand.h"
#include "session/ui_scale.h"
#include "session/wire_senders.h"
#include "social/ui/profile_country_combo.h"
#include "social/ui/profile_page.h"
#include "window/connection_rules.h"
#include "window/ui/tarvex_window.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvex {

namespace {

// Builds the profile form for the active station identity and supplies the helpers it rests on:
// length-limited fields with counters, and a country list whose flags load late. Values come first
// from the matching station record, then from the settings, and pass through the limiter before a
// counter is attached. The limiter, the counters and the upper-casing slot all hang on the same
// textChanged signal, so each reads the field again instead of relying on the text it was sent.
// The widgets are kept in profile_ui, where the avatar and save handlers find them; the avatar is
// drawn last, once its label exists.
constexpr int CALLSIGN_LIMIT = 16;
constexpr int NAME_LIMIT = 35;
constexpr int EMAIL_LIMIT = 254;

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair adds one:
// fifteen letters and one such character read "16/16" although the string holds 17 units.
QString counter_text(const QString& text, int limit)
{
    return QStringLiteral("%1/%2").arg(code_point_count(text)).arg(limit);
}

// Keeps a field within `limit` code points; a pasted surrogate pair is never split.
void limit_code_points(QLineEdit* field, int limit)
{
    // A hard bound in UTF-16 units keeps a huge paste cheap; the exact one follows.
    field->setMaxLength(2 * limit);
    // The limiter is connected when the field is made, so it runs before slots connected later.
    // Text of exactly `limit` code points passes untouched; only the excess at the end is cut.
    QObject::connect(field, &QLineEdit::textChanged, field, [field, limit](const QString& text) {
        if (code_point_count(text) <= limit) {
            return;
        }
        const int cursor = field->cursorPosition();
        const QString kept = first_characters(text, limit);
        {
            // Signals are held back while the field is rewritten, so that the listeners are not
            // told of the cut before the cursor is back in place. The cursor may have stood beyond
            // the new end, hence the clamp.
            const QSignalBlocker blocker(field);
            field->setText(kept);
            field->setCursorPosition(std::min<int>(cursor, kept.size()));
        }
        // The silenced setText told nobody about the cut, so the signal is sent by hand. It
        // re-enters this handler once, where `kept` is within the limit and returns at once. Later
        // listeners then hear twice: first with the cut text, then with the original, longer text
        // of the outer signal.
        emit field->textChanged(kept);
    });
}

QLabel* make_counter(QWidget* parent)
{
    auto* counter = new QLabel(parent);
    counter->setObjectName(QStringLiteral("PageSubtitle"));
    counter->setMinimumWidth(scaled_px(42));
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return counter;
}

// The field with its "<n>/<limit>" counter after it, following every change.
// A plain widget that holds a field and its note: named so it takes the card's colour
// instead of the application sheet's page grey.
QWidget* field_row(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("FieldRow"));
    return holder;
}

// Adding the field to the row's layout moves it from the card to the holder, so the holder owns
// both widgets and is what the form must receive.
QWidget* with_counter(QLineEdit* field, QLabel* counter, int limit, QWidget* parent)
{
    auto* holder = field_row(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(scaled_px(8));
    row->addWidget(field, 1);
    row->addWidget(counter);
    // Text set before this call raised no signal the counter could hear, so the first count is
    // written directly.
    counter->setText(counter_text(field->text(), limit));
    // The field's own text: a limited field may have cut the text a signal carried.
    QObject::connect(field, &QLineEdit::textChanged, counter,
                     [field, counter, limit] { counter->setText(counter_text(field->text(), limit)); });
    return holder;
}

// Stacks the help text under the field in one holder, so the form's label column treats the two as
// a single field.
QWidget* with_help(QLineEdit* field, const QString& help, QWidget* parent)
{
    auto* holder = field_row(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(scaled_px(3));
    column->addWidget(field);
    auto* label = new QLabel(help, holder);
    label->setObjectName(QStringLiteral("PageSubtitle"));
    label->setWordWrap(true);
    column->addWidget(label);
    return holder;
}

// A flag read from its file when it is first drawn. The country list holds about 250
// SVG flags; reading them all while the window was built cost every start about a
// fifth of a second, for a list most starts never open.
class DeferredFileIconEngine : public QIconEngine {
public:
    explicit DeferredFileIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // A scalable picture fills the size asked for: the list lays out every row with
        // this, and reading each flag for it would read them all again.
        return loaded_ ? icon_.actualSize(size, mode, state) : size;
    }
    // The file was there when the list was made; it is not read to say so.
    bool isNull() override { return loaded_ && icon_.isNull(); }
    // The copy takes the loaded icon along with the path, so an engine copied after its first
    // drawing does not read the file again.
    QIconEngine* clone() const override { return new DeferredFileIconEngine(*this); }
    QString key() const override { return QStringLiteral("DeferredFileIconEngine"); }

private:
    // Both drawing paths come through here, which makes this the one place where the file is
    // opened. The flag is set whatever the result, so a file that cannot be read is tried once and
    // not at every repaint.
    const QIcon& icon()
    {
        if (!loaded_) {
            icon_ = QIcon(path_);
            loaded_ = true;
        }
        return icon_;
    }

    QString path_;
    QIcon icon_;
    bool loaded_ = false;
};

}  // namespace

QIcon deferred_file_icon(const QString& path)
{
    return QIcon(new DeferredFileIconEngine(path));
}

QList<CountryEntry> profile_country_entries(const QString& flag_folder)
{
    // One entry per code; a later locale replaces the name of an earlier one.
    QMap<QString, QString> name_of_code;
    // Asks for every language and script in every region, so one territory turns up once for each
    // of its locales; the map folds these into one entry.
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, _qlocale_any_region());
    const QDir flags(flag_folder);
    for (const QLocale& locale : locales) {
        const QString name = _qlocale_region_name(locale).trimmed();
        const QString locale_name = locale.name();
        // Takes what follows the last underscore: "en_US" gives "US". "C" has no underscore, so
        // lastIndexOf gives -1 and the whole name is kept; its length of one then drops it, as the
        // three digits of "es_419" are dropped below.
        const QString code = locale_name.mid(locale_name.lastIndexOf(QLatin1Char('_')) + 1).toUpper();
        if (name.isEmpty() || code.size() != 2) {
            continue;
        }
        // The disk is asked only until a code is accepted; further locales of that territory skip
        // the check. A code without a flag file never enters the map.
        if (!name_of_code.contains(code) && !QFileInfo::exists(flags.filePath(code.toLower() + QStringLiteral(".svg")))) {
            continue;
        }
        name_of_code.insert(code, name);
    }
    QList<CountryEntry> entries;
    for (auto it = name_of_code.cbegin(); it != name_of_code.cend(); ++it) {
        entries.append({it.value(), it.key(), flags.filePath(it.key().toLower() + QStringLiteral(".svg"))});
    }
    // The map hands the entries over in code order, and the stable sort keeps that order for names
    // that compare equal, so the list is the same on every run.
    std::stable_sort(entries.begin(), entries.end(), [](const CountryEntry& a, const CountryEntry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

// Creates the page anew from the current identity, account and settings, and overwrites the
// pointers in profile_ui. Each text field gets its limit first, then its value, then its counter,
// so an over-long stored value is already cut when it is first counted.
QWidget* TarvexWindow::_build_profile_page()
{
    const PageShell shell = _page_shell(QStringLiteral("My Profile"),
                                        QStringLiteral("Manage your Tarvex identity and amateur-radio information."));
    ProfilePageWidgets& w = profile_ui;
    const QString callsign = identity.active_station_callsign.toUpper();
    // The settings keys use the case-folded callsign while the field shows it in capitals, so one
    // identity has one set of stored values however its callsign was typed.
    const QString folded = identity.active_station_callsign.toCaseFolded();
    QVariantMap record;
    // The first record whose callsign matches, ignoring case, is used. Without a match `record`
    // stays empty and every lookup below falls through to the settings.
    for (const QVariantMap& entry : station_identities) {
        if (entry.value(QStringLiteral("callsign")).toString().compare(callsign, Qt::CaseInsensitive) == 0) {
            record = entry;
            break;
        }
    }
    // A field the record has wins even when empty; the stored value fills a missing one.
    const auto field = [&](const QString& name, const QString& fallback = QString()) {
        if (record.contains(name)) {
            return record.value(name).toString();
        }
        return settings->value(keys::PROFILE_IDENTITY_PREFIX + folded + QLatin1Char('/') + name, fallback).toString();
    };

    auto* tab = new QWidget(shell.page);
    auto* tab_layout = new QVBoxLayout(tab);
    tab_layout->setContentsMargins(0, scaled_px(8), 0, 0);
    // The card comes back without a parent, so it is handed to the tab, which then owns it and
    // everything inside it.
    auto [card, card_layout] = _profile_card(QStringLiteral("Public Profile"),
                                             QStringLiteral("Manage the details shown with your Tarvex identity."));
    card->setParent(tab);
    tab_layout->addWidget(card);
    tab_layout->addStretch(1);

    auto* row = new QHBoxLayout();
    card_layout->addLayout(row);

    auto* avatar_column = new QVBoxLayout();
    w.profile_avatar = new QLabel(card);
    w.profile_avatar->setObjectName(QStringLiteral("Logo"));
    // The fixed size takes effect at once, so _restore_avatar can read the label's width and
    // height before any layout has run.
    w.profile_avatar->setFixedSize(scaled_px(118), scaled_px(118));
    w.profile_avatar->setAlignment(Qt::AlignCenter);
    avatar_column->addWidget(w.profile_avatar, 0, Qt::AlignHCenter);
    w.profile_edit_avatar_button = new QPushButton(QStringLiteral("Edit Avatar"), card);
    connect(w.profile_edit_avatar_button, &QPushButton::clicked, this, &TarvexWindow::_edit_profile_avatar);
    avatar_column->addWidget(w.profile_edit_avatar_button, 0, Qt::AlignHCenter);
    avatar_column->addStretch(1);
    row->addLayout(avatar_column);

    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    row->addLayout(form, 1);

    w.profile_amateur_callsign = new QLineEdit(card);
    // Read-only stops typing, not setText, so the code can still fill the field.
    w.profile_amateur_callsign->setReadOnly(true);
    limit_code_points(w.profile_amateur_callsign, CALLSIGN_LIMIT);
    w.profile_amateur_callsign->setToolTip(QStringLiteral("Your verified callsign cannot be changed from Public Profile."));
    w.profile_amateur_callsign->setText(callsign);
    w.profile_callsign_counter = make_counter(card);
    form->addRow(QStringLiteral("Amateur Callsign *"),
                 with_counter(w.profile_amateur_callsign, w.profile_callsign_counter, CALLSIGN_LIMIT, card));
    // Connected after the limiter and the counter, so it sees text that has already been cut.
    connect(w.profile_amateur_callsign, &QLineEdit::textChanged, this,
            &TarvexWindow::_uppercase_profile_amateur_callsign);

    w.profile_account_email = new QLineEdit(card);
    limit_code_points(w.profile_account_email, EMAIL_LIMIT);
    w.profile_account_email->setPlaceholderText(QStringLiteral("Required"));
    // An e-mail key in the account data wins even when its value is empty; the stored address is
    // used only when the key is absent.
    const QString email = signed_in_account.contains(QStringLiteral("email"))
                              ? signed_in_account.value(QStringLiteral("email")).toString()
                              : settings->value(keys::ACCOUNT_EMAIL).toString();
    w.profile_account_email->setText(email.trimmed().toLower());
    form->addRow(QStringLiteral("Account E-Mail *"),
                 with_help(w.profile_account_email, QStringLiteral("Used privately for sign-in and password recovery."),
                           card));

    w.profile_display_name = new QLineEdit(card);
    limit_code_points(w.profile_display_name, NAME_LIMIT);
    w.profile_display_name->setPlaceholderText(QStringLiteral("Required"));
    w.profile_display_name->setText(field(QStringLiteral("display_name")));
    w.profile_display_name_counter = make_counter(card);
    form->addRow(QStringLiteral("Display Name *"),
                 with_counter(w.profile_display_name, w.profile_display_name_counter, NAME_LIMIT, card));

    w.profile_city_state = new QLineEdit(card);
    limit_code_points(w.profile_city_state, NAME_LIMIT);
    w.profile_city_state->setPlaceholderText(QStringLiteral("Required"));
    w.profile_city_state->setText(field(QStringLiteral("city_state")));
    w.profile_city_state_counter = make_counter(card);
    form->addRow(QStringLiteral("City / State *"),
                 with_counter(w.profile_city_state, w.profile_city_state_counter, NAME_LIMIT, card));

    w.profile_country = new ProfileCountryComboBox(card);
    w.profile_country->setIconSize(QSize(scaled_px(24), scaled_px(18)));
    for (const CountryEntry& entry : profile_country_entries(asset_path(QStringLiteral("country_flags")))) {
        // The name serves as both the shown text and the item's data; the two-letter code goes
        // under its own role on the item just appended, which is the last one.
        w.profile_country->addItem(deferred_file_icon(entry.flag_path), entry.name, entry.name);
        w.profile_country->setItemData(w.profile_country->count() - 1, entry.code, COUNTRY_CODE_ROLE);
    }
    // Three sources in order: the station record, the identity's stored value, then the account's
    // country.
    const QString country = field(QStringLiteral("country"), settings->value(keys::ACCOUNT_COUNTRY).toString()).trimmed();
    // MatchFixedString compares whole names without regard to case. A blank country is not
    // searched for, and a name the list does not hold also gives -1.
    const int found = country.isEmpty() ? -1 : w.profile_country->findText(country, Qt::MatchFixedString);
    // A combo box may select its first item by itself while being filled, so -1 is set explicitly
    // to show that no country was chosen.
    w.profile_country->setCurrentIndex(found);
    if (found >= 0) {
        w.profile_country->confirm_current_country();
    } else {
        // Clears the text while the box may still be editable; once setEditable(false) has run
        // there is no line edit for setEditText to act on.
        w.profile_country->setEditText(QString());
    }
    w.profile_country->setEditable(false);
    // The placeholder is seen only while the current index is -1, the state left above when no
    // country was found.
    w.profile_country->setPlaceholderText(QStringLiteral("Select a Country"));
    w.profile_country->setMaxVisibleItems(18);
    w.profile_country->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(QStringLiteral("Country *"), w.profile_country);

    w.profile_public_email = new QLineEdit(card);
    limit_code_points(w.profile_public_email, EMAIL_LIMIT);
    w.profile_public_email->setPlaceholderText(QStringLiteral("Optional"));
    w.profile_public_email->setText(field(QStringLiteral("public_email")));
    form->addRow(QStringLiteral("Public E-Mail"),
                 with_help(w.profile_public_email,
                           QStringLiteral("Optional. Shown on this public profile when other users look for you."), card));

    w.profile_save_button = new QPushButton(QStringLiteral("Save Profile"), card);
    w.profile_save_button->setObjectName(QStringLiteral("PrimaryButton"));
    connect(w.profile_save_button, &QPushButton::clicked, this, &TarvexWindow::_save_profile_settings);
    card_layout->addWidget(w.profile_save_button, 0, Qt::AlignRight);

    // Lists what the identity refresh switches on and off together; a new account field belongs
    // here too, or it will not follow the others.
    w.profile_account_controls = {w.profile_edit_avatar_button, w.profile_amateur_callsign, w.profile_account_email,
                                  w.profile_display_name,       w.profile_city_state,       w.profile_country,
                                  w.profile_public_email,       w.profile_save_button};
    for (QWidget* control : w.profile_account_controls) {
        control->setEnabled(true);
    }
    shell.layout->addWidget(tab, 1);
    // Needs the avatar label made above. It also redraws the sidebar's profile button.
    _restore_avatar();
    return shell.page;
}

// Rewrites only when capitals differ from the text, so a field already in upper case keeps its
// cursor and selection.
void TarvexWindow::_uppercase_profile_amateur_callsign(const QString&)
{
    // The field's text rather than the signal's: the length limit may have cut it since.
    QLineEdit* edit = profile_ui.profile_amateur_callsign;
    if (!edit) {
        return;
    }
    const QString text = edit->text();
    const QString upper = text.toUpper();
    if (upper == text) {
        return;
    }
    const int cursor = edit->cursorPosition();
    {
        // With signals on, setText would call this slot and the counter again. The blocker
        // prevents that, which is why the counter is updated by hand afterwards.
        const QSignalBlocker blocker(edit);
        edit->setText(upper);
        edit->setCursorPosition(std::min<int>(cursor, upper.size()));
    }
    if (profile_ui.profile_callsign_counter) {
        profile_ui.profile_callsign_counter->setText(counter_text(upper, CALLSIGN_LIMIT));
    }
}

// Returns the card with its layout so the caller can append its own rows under the heading. The
// frame has no parent yet: the caller must give it one. An empty subtitle leaves out that label
// altogether.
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


}  // namespace tarvex
