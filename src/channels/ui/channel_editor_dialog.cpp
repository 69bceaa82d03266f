// The editor's frame, its Details tab, the picture choice and the checks on Save. The
// management tabs are built and driven in channel_management.cpp.

#include "channels/ui/channel_editor_dialog.h"
#include "session/ui/screen_fit.h"
#include "window/dialog_folders.h"

#include "channels/channel_update.h"
#include "channels/dashboard_rows.h"
#include "channels/ui/searchable_popup_combo_box.h"
#include "session/constants.h"
#include "session/record_fields.h"
#include "session/profile_photo.h"
#include "session/ui/brand.h"
#include "session/ui/image_file_filter.h"
#include "session/ui_scale.h"
#include "social/ui/avatar_editor.h"
#include "window/ui/prompts.h"
#include "window/ui/tarvex_window.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {
// Holds a text box at its fixed design height, or at `lines` whole lines of its font when
// that is taller. The style sheet's min-height lowers the minimum again each time it polishes
// the box, and a dialog on a short screen then squeezed the box to one cut line; so the height
// is set again after every polish, style and font change.
class WholeLinesHeight : public QObject {
public:
    // The box is both watched and parent: it deletes this helper with itself, so callers need not
    // keep the pointer and edit_ stays valid for the helper's life.
    WholeLinesHeight(QTextEdit* edit, int design_height, int lines)
        : QObject(edit), edit_(edit), design_height_(design_height), lines_(lines)
    {
        edit->setFixedHeight(design_height);
        edit->installEventFilter(this);
    }

protected:
    // Looks on without taking events: the result is the base class's, so the box still handles
    // each event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == edit_ && (event->type() == QEvent::Show || event->type() == QEvent::Polish
                                 || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
            // What frame and padding take from the height. Added to the text height it gives the
            // outer height that setFixedHeight expects.
            const int chrome = edit_->height() - edit_->contentsRect().height();
            const int text = lines_ * edit_->fontMetrics().lineSpacing()
                             + 2 * static_cast<int>(std::ceil(edit_->document()->documentMargin()));
            // With 2 lines of 20, a margin of 4 and a chrome of 10, the text needs 2*20 + 8 + 10 =
            // 58, so a design height of 60 stands. With lines of 30 it needs 78, and the box grows
            // to that.
            const int wanted = std::max(design_height_, text + chrome);
            // Both limits are compared because a style sheet can lower the minimum alone. When
            // both are right nothing is set, which spares the layout another pass.
            if (edit_->minimumHeight() != wanted || edit_->maximumHeight() != wanted) {
                edit_->setFixedHeight(wanted);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTextEdit* edit_;
    int design_height_;
    int lines_;
};

// In design pixels; it is scaled where the label gets its size.
constexpr int kPreviewSide = 64;
// A second value for each country row: Qt::UserRole holds the name, this role the code.
constexpr int kCountryCodeRole = Qt::UserRole + 1;
const QStringList CHANNEL_PICTURE_SUFFIXES = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                              QStringLiteral("webp")};

constexpr const char* kPreviewStyle =
    "QLabel { background: #DBEAFE; color: #1D4ED8; border: 1px solid #BFDBFE; border-radius: 24px;"
    " font-weight: 700; font-size: 16px; }";
constexpr const char* kPlanNoteStyle =
    "QLabel { background: #EFF6FF; border: 1px solid #BFDBFE; border-radius: 8px; padding: 12px;"
    " color: #1E3A5F; }";

QString counter_text(int count, int limit)
{
    return QStringLiteral("%1/%2").arg(count).arg(limit);
}

// Keeps a counter 50 (scaled) wide, or as wide as its full count ("500/500") in the font the
// style sheet gives it, so the count never loses its first digit.
class CounterWidth : public QObject {
public:
    // Measures the limit against itself, as "500/500" is the longest text expected while the count
    // stays within the limit. The label owns this helper.
    CounterWidth(QLabel* label, int limit) : QObject(label), label_(label), widest_(counter_text(limit, limit))
    {
        label->setFixedWidth(scaled_px(50));
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && (event->type() == QEvent::Show || event->type() == QEvent::Polish
                                  || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
            // Text width plus what the style takes at the sides. If the text is 52 wide and a
            // label of 50 has 44 inside, 52 + 6 = 58 is needed, which beats a minimum of 50.
            const int needed = label_->fontMetrics().horizontalAdvance(widest_) + label_->width()
                               - label_->contentsRect().width();
            const int wanted = std::max(scaled_px(50), needed);
            if (label_->minimumWidth() != wanted || label_->maximumWidth() != wanted) {
                label_->setFixedWidth(wanted);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* label_;
    QString widest_;
};

// Starts at zero; the field's change signal keeps it up to date afterwards. The width helper is
// installed before the label is first shown, so it sees that event.
QLabel* counter_label(int limit, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(counter_text(0, limit), parent);
    label->setObjectName(QStringLiteral("PageSubtitle"));
    new CounterWidth(label, limit);
    label->setAlignment(alignment);
    return label;
}

// A line field's limit in characters: QLineEdit's own maximum counts UTF-16 units and
// could cut a surrogate pair, so it only bounds the units and this refuses the rest.
class CharacterLimitValidator : public QValidator {
public:
    CharacterLimitValidator(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    // Answers Invalid, never Intermediate, so a keystroke or paste that goes over the limit is
    // refused at once instead of being accepted for correction later.
    State validate(QString& input, int&) const override
    {
        return character_count(input) > limit_ ? Invalid : Acceptable;
    }

private:
    int limit_;
};

void limit_line(QLineEdit* field, int limit)
{
    // A character takes at most two UTF-16 units, so twice the limit leaves room for the widest
    // case. With a limit of 10, ten emoji of two units each fill all 20 units, while plain letters
    // are stopped at 10 by the validator.
    field->setMaxLength(2 * limit);
    field->setValidator(new CharacterLimitValidator(limit, field));
}

// Scaled smoothly to cover (overflow cut) or to fit the square.
QPixmap square_preview(const QPixmap& picture, int side, bool cover)
{
    // For a side of 64, a picture of 200x100 becomes 128x64 when it has to cover and 64x32 when it
    // has to fit.
    const QPixmap scaled = picture.scaled(side, side, cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation);
    if (!cover) {
        return scaled;
    }
    // Cuts the middle square: from 128x64 it starts at x = (128 - 64) / 2 = 32 and y = 0, so both
    // sides lose the same amount.
    return scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
}
}  // namespace

// Builds every tab before filling in the values, because filling and the rights checks below use
// widgets from several tabs. Filling comes after the signals are connected, so the counters and
// the initials follow from it without extra calls.
CreateChannelDialog::CreateChannelDialog(const QString& owner, TarvexWindow* window, const QVariantMap& row)
    : QDialog(window),
      owner_name(owner),
      channel_row(row),
      channel_id(text_field(row, QStringLiteral("channel_id"))),
      can_edit_details(can_edit_channel_details(row, owner)),
      window_(window)
{
    setWindowTitle(QStringLiteral("Edit Channel"));
    setModal(true);
    setMinimumWidth(scaled_px(600));

    staff_search_timeout = new QTimer(this);
    // Fires once per start, and a start while it is running begins the 250 ms anew.
    staff_search_timeout->setSingleShot(true);
    staff_search_timeout->setInterval(250);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(scaled_px(18), scaled_px(16), scaled_px(18), scaled_px(16));
    layout->setSpacing(scaled_px(8));
    auto* heading = new QLabel(QStringLiteral("Edit Tarvex Channel"), this);
    heading->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(heading);

    tabs = new QTabWidget(this);
    layout->addWidget(tabs, 1);
    build_details_tab();
    build_staff_tab();
    build_link_tabs();
    build_moderation_tab();
    build_ptt_tab();

    button_box = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Save, this);
    save_button = button_box->button(QDialogButtonBox::Save);
    save_button->setText(QStringLiteral("Save Changes"));
    cancel_button = button_box->button(QDialogButtonBox::Cancel);
    // Save runs the checks rather than accept(), so the form stays open with its contents until
    // they pass.
    connect(button_box, &QDialogButtonBox::accepted, this, &CreateChannelDialog::_validate_preview);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(button_box);
    // Taller than a small screen at scale 2: the tabs and buttons scroll there. Before
    // any button is hidden: the button box shows its buttons again when it moves.
    fit_dialog_to_screen(this);

    fill_details();

    // Until the first state, the staff controls follow the owner test.
    set_owner_controls_visible(can_edit_details);
    _update_staff_action_buttons();
    // Without the right to edit, the Details and PTT tabs can be read but not changed, Save is
    // gone and Cancel becomes "Close", as there is nothing to discard. The dialog then opens on
    // the staff tab.
    if (!can_edit_details) {
        details_tab->setEnabled(false);
        ptt_tab->setEnabled(false);
        save_button->hide();
        cancel_button->setText(QStringLiteral("Close"));
        tabs->setCurrentWidget(staff_tab);
    } else {
        tabs->setCurrentWidget(details_tab);
    }

    // Waits for the event loop, so the request goes out after construction is complete. With the
    // dialog as context, the call is dropped if the dialog is deleted first.
    QTimer::singleShot(0, this, [this]() { _request_channel_management(); });
}

// Null when the dialog has no window, so callers have to test the result before they use it.
Prompts* CreateChannelDialog::prompts() const
{
    return window_ ? window_->prompts : nullptr;
}

void CreateChannelDialog::build_details_tab()
{
    details_tab = new QWidget(tabs);
    auto* column = new QVBoxLayout(details_tab);

    auto* picture_row = new QHBoxLayout;
    avatar_preview = new QLabel(QStringLiteral("CH"), details_tab);
    avatar_preview->setFixedSize(scaled_px(kPreviewSide), scaled_px(kPreviewSide));
    avatar_preview->setAlignment(Qt::AlignCenter);
    avatar_preview->setStyleSheet(QString::fromLatin1(kPreviewStyle));
    choose_avatar_button = new QPushButton(QStringLiteral("Choose avatar"), details_tab);
    remove_avatar_button = new QPushButton(QStringLiteral("Remove"), details_tab);
    connect(choose_avatar_button, &QPushButton::clicked, this, &CreateChannelDialog::_choose_avatar);
    connect(remove_avatar_button, &QPushButton::clicked, this, &CreateChannelDialog::_remove_avatar);
    picture_row->addWidget(avatar_preview);
    picture_row->addWidget(choose_avatar_button);
    picture_row->addWidget(remove_avatar_button);
    picture_row->addStretch(1);
    column->addLayout(picture_row);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(scaled_px(12));
    form->setVerticalSpacing(scaled_px(6));
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* name_row = new QHBoxLayout;
    name_row->setSpacing(scaled_px(8));
    name_input = new QLineEdit(details_tab);
    limit_line(name_input, CHANNEL_NAME_LIMIT);
    name_counter = counter_label(CHANNEL_NAME_LIMIT, Qt::AlignRight | Qt::AlignVCenter, details_tab);
    // One change drives both the count and the initials in the preview; _update_initials() itself
    // stands back when a picture is shown.
    connect(name_input, &QLineEdit::textChanged, this, [this](const QString& text) {
        name_counter->setText(counter_text(character_count(text), CHANNEL_NAME_LIMIT));
        _update_initials();
    });
    name_row->addWidget(name_input, 1);
    name_row->addWidget(name_counter);
    form->addRow(QStringLiteral("Channel name"), name_row);

    auto* description_row = new QHBoxLayout;
    description_row->setSpacing(scaled_px(8));
    short_description_input = new QTextEdit(details_tab);
    short_description_input->setAcceptRichText(false);
    new WholeLinesHeight(short_description_input, scaled_px(60), 2);
    short_description_counter = counter_label(CHANNEL_DESCRIPTION_LIMIT,
                                              Qt::AlignRight | Qt::AlignBottom, details_tab);
    // A QTextEdit has no maximum length or validator, so the text is cut back after each change
    // instead of being refused beforehand as in the line fields.
    connect(short_description_input, &QTextEdit::textChanged, this,
            [this]() { _limit_text(short_description_input, short_description_counter, CHANNEL_DESCRIPTION_LIMIT); });
    description_row->addWidget(short_description_input, 1);
    description_row->addWidget(short_description_counter, 0, Qt::AlignBottom);
    form->addRow(QStringLiteral("Short description"), description_row);

    scope_combo = new QComboBox(details_tab);
    scope_combo->addItem(QStringLiteral("Worldwide"), SCOPE_WORLDWIDE);
    scope_combo->addItem(QStringLiteral("Local / specific location"), SCOPE_LOCAL);
    connect(scope_combo, &QComboBox::currentIndexChanged, this, &CreateChannelDialog::_scope_changed);
    form->addRow(QStringLiteral("Location"), scope_combo);

    auto* local_row = new QHBoxLayout;
    local_row->setSpacing(scaled_px(8));
    city_input = new QLineEdit(details_tab);
    limit_line(city_input, CHANNEL_LOCATION_LIMIT);
    city_input->setPlaceholderText(QStringLiteral("City"));
    // Wide enough for 20 digits in the current font plus space for the frame, so the city keeps a
    // fixed width while region and country share the rest.
    city_input->setFixedWidth(city_input->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('0'))) + scaled_px(28));
    region_input = new QLineEdit(details_tab);
    limit_line(region_input, CHANNEL_LOCATION_LIMIT);
    region_input->setPlaceholderText(QStringLiteral("State, province, or region"));
    country_combo = new SearchablePopupComboBox(QStringLiteral("Search countries..."), details_tab);
    country_combo->setEditable(false);
    country_combo->setInsertPolicy(QComboBox::NoInsert);
    country_combo->setIconSize(QSize(scaled_px(24), scaled_px(18)));
    // A country without a flag file is still added, with an empty icon. fill_details() picks the
    // row by its index, so leaving a country out would shift every later one.
    for (const ChannelCountry& country : channel_countries()) {
        const QString file = flag_file_name(country.code);
        const QString path = file.isEmpty() ? QString() : asset_path(QStringLiteral("country_flags/") + file);
        const QIcon flag = !path.isEmpty() && QFileInfo::exists(path) ? QIcon(path) : QIcon();
        // The name is both the text and the data, and payload() reads the data. The code goes into
        // its own role on the row just added, hence count() - 1.
        country_combo->addItem(flag, country.name, country.name);
        country_combo->setItemData(country_combo->count() - 1, country.code, kCountryCodeRole);
    }
    country_combo->setPlaceholderText(QStringLiteral("Select a Country"));
    // The first row added to an empty combo box becomes current by itself. Without this reset a
    // channel with no country would appear to be in the first one listed.
    country_combo->setCurrentIndex(-1);
    country_combo->setMinimumWidth(country_combo->fontMetrics().horizontalAdvance(QStringLiteral("United Arab Emirates"))
                                   + scaled_px(70));
    local_row->addWidget(city_input);
    local_row->addWidget(region_input, 1);
    local_row->addWidget(country_combo, 1);
    form->addRow(QStringLiteral("Local details"), local_row);

    language_combo = new SearchablePopupComboBox(QStringLiteral("Search languages..."), details_tab);
    language_combo->setEditable(true);
    // The field can be typed in, but NoInsert keeps what is typed from becoming a new row of the
    // list.
    language_combo->setInsertPolicy(QComboBox::NoInsert);
    language_combo->setMaxVisibleItems(18);
    language_combo->addItems(PRIMARY_LANGUAGES);
    language_combo->setCurrentIndex(static_cast<int>(PRIMARY_LANGUAGES.indexOf(DEFAULT_PRIMARY_LANGUAGE)));
    form->addRow(QStringLiteral("Primary language"), language_combo);

    auto* welcome_column = new QVBoxLayout;
    welcome_column->setSpacing(scaled_px(3));
    auto* welcome_row = new QHBoxLayout;
    welcome_row->setSpacing(scaled_px(8));
    welcome_input = new QTextEdit(details_tab);
    welcome_input->setAcceptRichText(false);
    new WholeLinesHeight(welcome_input, scaled_px(82), 3);
    welcome_counter = counter_label(CHANNEL_WELCOME_LIMIT, Qt::AlignRight | Qt::AlignBottom, details_tab);
    connect(welcome_input, &QTextEdit::textChanged, this,
            [this]() { _limit_text(welcome_input, welcome_counter, CHANNEL_WELCOME_LIMIT); });
    welcome_row->addWidget(welcome_input, 1);
    welcome_row->addWidget(welcome_counter, 0, Qt::AlignBottom);
    welcome_column->addLayout(welcome_row);
    auto* welcome_note = new QLabel(QStringLiteral("Shown in the chat when a user connects to your channel."), details_tab);
    welcome_note->setObjectName(QStringLiteral("PageSubtitle"));
    welcome_column->addWidget(welcome_note);
    form->addRow(QStringLiteral("Welcome message"), welcome_column);
    column->addLayout(form);

    // The note's second and third paragraphs are empty: the heading stands alone.
    plan_note = new QLabel(QStringLiteral("PUBLIC BETA \u2014 FREE"), details_tab);
    plan_note->setWordWrap(true);
    plan_note->setTextFormat(Qt::PlainText);
    plan_note->setStyleSheet(QString::fromLatin1(kPlanNoteStyle));
    column->addWidget(plan_note);
    column->addStretch(1);

    tabs->addTab(details_tab, QStringLiteral("Details"));
}

// Puts the channel's present values into the form. Setting the texts fires the change signals,
// which count the characters and draw the initials; the picture comes later, so it replaces those
// initials.
void CreateChannelDialog::fill_details()
{
    const ChannelFormFill fill = channel_form_fill(channel_row);
    name_input->setText(fill.name);
    short_description_input->setPlainText(fill.short_description);
    welcome_input->setPlainText(fill.welcome_message);
    // A language that is not in the list gives -1 and leaves the field without a choice instead of
    // showing a wrong one.
    language_combo->setCurrentIndex(static_cast<int>(PRIMARY_LANGUAGES.indexOf(fill.language)));
    {
        // The scope rule runs once below.
        const QSignalBlocker blocker(scope_combo);
        scope_combo->setCurrentIndex(scope_combo->findData(fill.scope));
    }
    city_input->setText(fill.city);
    region_input->setText(fill.region);
    country_combo->setCurrentIndex(fill.country_index);
    if (!fill.avatar_data.isEmpty()) {
        // With the abort flag one bad character fails the whole decoding. Otherwise Qt would skip
        // it and hand on damaged picture bytes.
        const auto bytes =
            QByteArray::fromBase64Encoding(fill.avatar_data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Latin-1 turns characters outside it into "?", which the strict decoding refuses;
        // a whole Base64 text is a multiple of four.
        if (bytes && fill.avatar_data.size() % 4 == 0) {
            const QImage image = decode_bounded_image(*bytes, CHANNEL_SQUARE_FORMATS);
            // A picture that cannot be decoded is passed over without a message, and the initials
            // drawn from the name stay.
            if (!image.isNull()) {
                show_preview_picture(QPixmap::fromImage(image), true);
            }
        }
    }
    // Needed because the signal was blocked above: it sets whether the location fields can be used
    // to match the scope just filled in.
    _scope_changed();
}

// The flag is what keeps later changes of the name from writing initials over the picture. Stored
// pictures are shown covering the square, while a fresh crop is shown whole.
void CreateChannelDialog::show_preview_picture(const QPixmap& picture, bool cover)
{
    preview_has_picture_ = true;
    avatar_preview->setText(QString());
    avatar_preview->setPixmap(square_preview(picture, avatar_preview->width(), cover));
}

void CreateChannelDialog::_limit_text(QTextEdit* field, QLabel* counter, int limit)
{
    const QString text = field->toPlainText();
    const LimitedText limited = limit_text(text, field->textCursor().position(), limit);
    if (limited.changed) {
        // Setting the text emits textChanged, which would call this method again from inside
        // itself. The blocker covers the replacement and the cursor and ends before the counter is
        // set.
        const QSignalBlocker blocker(field);
        field->setPlainText(limited.text);
        QTextCursor cursor = field->textCursor();
        // setPlainText moves the cursor to the start, so without this the user's next letter would
        // land at the beginning of the text.
        cursor.setPosition(limited.cursor);
        field->setTextCursor(cursor);
    }
    // Counts the limited text, not what was typed, so the counter agrees with what the field now
    // holds.
    counter->setText(counter_text(character_count(limited.text), limit));
}

void CreateChannelDialog::_update_initials()
{
    if (preview_has_picture_) {
        return;
    }
    avatar_preview->setText(channel_initials(name_input->text()));
}

// Picks a file, checks it, crops it and encodes the crop. The members change after the last step
// that can fail, so cancelling or an error at any point leaves the earlier choice and its preview
// as they were.
void CreateChannelDialog::_choose_avatar()
{
    Prompts* box = prompts();
    if (!box) {
        return;
    }
    // WebP is offered only where this Qt reads it.
    QSettings* settings = window_ ? window_->settings.get() : nullptr;
    const QString path = box->open_file_name(
        this, QStringLiteral("Choose Channel Avatar"),
        settings ? dialog_start_folder(*settings, DialogFolder::Pictures) : QString(),
        image_file_filter(CHANNEL_PICTURE_SUFFIXES));
    if (path.isEmpty()) {
        return;
    }
    // Remembered before the file is read, so the next attempt starts in the same folder even when
    // this picture is refused.
    if (settings) {
        remember_dialog_folder(*settings, DialogFolder::Pictures, path, false);
    }
    ChannelPictureFile file = read_channel_picture_file(path);
    if (file.status != ChannelPictureFile::Status::Ok) {
        box->warning(this, APP_NAME, channel_picture_problem(file.status));
        return;
    }
    const std::optional<QPixmap> crop = _crop_channel_picture(file.image);
    // No value means that cropping was cancelled, which needs no message. A null pixmap is
    // different: it is a failed result and is reported below.
    if (!crop) {
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    // The tests run in this order, so saving is tried just with a usable crop and an open buffer.
    // Saving writes the PNG through the buffer into png.
    if (crop->isNull() || !buffer.open(QIODevice::WriteOnly) || !crop->save(&buffer, "PNG")) {
        box->warning(this, APP_NAME, QStringLiteral("The selected avatar could not be prepared."));
        return;
    }
    // The crop and the whole chosen file are kept side by side and must belong to the same
    // picture. Clearing remove_avatar takes back an earlier press of Remove.
    avatar_bytes = png;
    avatar_full_bytes = file.bytes;
    remove_avatar = false;
    show_preview_picture(*crop, false);
}

// Runs the crop dialog through the prompts object and waits for it. The result is taken while the
// editor still exists, as it lives on this method's stack, and the caller has to check it for a
// null pixmap.
std::optional<QPixmap> CreateChannelDialog::_crop_channel_picture(const QImage& picture)
{
    Prompts* box = prompts();
    if (!box) {
        return std::nullopt;
    }
    ChannelAvatarEditorDialog editor(QPixmap::fromImage(picture), this);
    if (box->exec_dialog(&editor) != QDialog::Accepted) {
        return std::nullopt;
    }
    return editor.result_pixmap();
}

// Drops a new choice that has not been saved and marks the picture for removal; nothing is sent
// until Save.
void CreateChannelDialog::_remove_avatar()
{
    avatar_bytes.clear();
    avatar_full_bytes.clear();
    remove_avatar = true;
    // Has to be cleared before the initials are asked for, because _update_initials() does nothing
    // while it is set.
    preview_has_picture_ = false;
    avatar_preview->setPixmap(QPixmap());
    avatar_preview->clear();
    _update_initials();
}

// The fields are disabled but not emptied, so a switch to Worldwide and back finds the city,
// region and country still there.
void CreateChannelDialog::_scope_changed()
{
    const bool local = scope_combo->currentData().toString() == SCOPE_LOCAL;
    city_input->setEnabled(local);
    region_input->setEnabled(local);
    country_combo->setEnabled(local);
}

// Reads the form afresh on each call, so it gives what is on the screen at that moment. It uses
// the PTT boxes as well, so it needs every tab to have been built.
JsonObject CreateChannelDialog::payload() const
{
    ChannelDetails details;
    details.name = name_input->text();
    details.short_description = short_description_input->toPlainText();
    details.welcome_message = welcome_input->toPlainText();
    details.scope = scope_combo->currentData().toString();
    details.city = city_input->text();
    details.region = region_input->text();
    // With no country chosen, the name and the code keep their initial values together, so one is
    // never set without the other.
    if (country_combo->currentIndex() >= 0) {
        details.country = country_combo->currentData(Qt::UserRole).toString();
        details.country_code = country_combo->currentData(kCountryCodeRole).toString();
    }
    details.language = language_combo->currentText();
    details.avatar_bytes = avatar_bytes;
    details.avatar_full_bytes = avatar_full_bytes;
    details.remove_avatar = remove_avatar;
    details.ptt_override_enabled = ptt_override_enabled_box->isChecked();
    details.ptt_override_owner = ptt_override_owner_box->isChecked();
    details.ptt_override_admins = ptt_override_admins_box->isChecked();
    details.ptt_override_users = ptt_override_users_box->isChecked();
    return channel_update_payload(details);
}

// Checks the entered details first and the size of the whole message second. The user sees one
// problem at a time, and the form closes when neither check finds any.
void CreateChannelDialog::_validate_preview()
{
    ChannelDetails details;
    details.name = name_input->text();
    details.short_description = short_description_input->toPlainText();
    details.language = language_combo->currentText();
    details.scope = scope_combo->currentData().toString();
    details.city = city_input->text();
    if (country_combo->currentIndex() >= 0) {
        details.country = country_combo->currentData(Qt::UserRole).toString();
    }
    QString problem = channel_details_problem(details);
    // A line over the wire limit would be refused unsent: say so while the form is open.
    if (problem.isEmpty() && !update_channel_fits(payload(), channel_id)) {
        problem = CHANNEL_PICTURE_TOO_LARGE_TEXT;
    }
    if (!problem.isEmpty()) {
        // The missing prompts object takes away the message, not the refusal: the return below
        // still keeps the dialog open.
        if (Prompts* box = prompts()) {
            box->warning(this, APP_NAME, problem);
        }
        return;
    }
    accept();
}

}  // namespace tarvex
