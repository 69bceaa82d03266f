// PTT commands and CAT on the gateway page: pushing the page into the controller, the
// method's help and cards, the command checks, the PTT Method Guide, the CAT dialog and
// the CAT test.

#include "gateway/ui/gateway_panel.h"
#include "gateway/ui/gateway_state.h"

#include "gateway/cat_profiles.h"
#include "gateway/gateway_error.h"
#include "gateway/gateway_settings.h"
#include "gateway/ui/gateway_cat_dialog.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "window/ui/prompts.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarvex {

namespace {
// Returns the item's data, which is the method name the code compares against. With text_fallback
// an item without data yields its visible text; without it the result is empty and matches no
// method. A null combo also gives an empty string, so callers may run before the page is built.
QString method_value(const QComboBox* combo, bool text_fallback)
{
    if (!combo) return QString();
    const QString data = combo->currentData().toString();
    return data.isEmpty() && text_fallback ? combo->currentText() : data;
}

// Looks the profile up from the stored settings; a missing key goes in as an empty string.
CatRadioProfile profile_of(const QVariantMap& cat)
{
    return cat_radio_profile(cat.value(QStringLiteral("manufacturer")).toString(),
                             cat.value(QStringLiteral("model")).toString());
}

QMargins dialog_margins()
{
    return {scaled_px(22), scaled_px(20), scaled_px(22), scaled_px(18)};
}

// Adjacent literals join without a separator, so a piece that breaks off in mid-sentence has to
// end in its own space. The five sections cover the same methods as the short texts in
// _update_gateway_method_help_text(), so a change to the methods concerns both.
const char* const GUIDE_HTML =
    "<h3>RTS &mdash; Ready To Send</h3>"
    "<p>Keys the radio by changing the RTS control line on a serial or USB-to-serial interface.</p>"
    "<p class=\"flow\">Tarvex &rarr; RTS &rarr; PTT interface &rarr; radio PTT</p>"
    "<p>Common with simple hardware PTT cables and transistor or optocoupler interfaces.</p>"
    "<h3>DTR &mdash; Data Terminal Ready</h3>"
    "<p>Similar to RTS, but Tarvex changes the DTR control line instead.</p>"
    "<p class=\"flow\">Tarvex &rarr; DTR &rarr; PTT interface &rarr; radio PTT</p>"
    "<p>Use this when the interface documentation specifies DTR.</p>"
    "<h3>Serial Controller &mdash; Arduino / Custom</h3>"
    "<p>Tarvex sends configurable bytes or ASCII commands through the selected COM port. For example: "
    "<b>HEX 01 &rarr; PTT ON</b> and <b>HEX 00 &rarr; PTT OFF</b>.</p>"
    "<p>An Arduino, microcontroller, or custom serial interface receives the command and electrically keys or "
    "releases the radio. The serial byte itself does <b>not</b> directly key the radio.</p>"
    "<p class=\"flow\">Tarvex &rarr; COM port &rarr; Arduino/controller &rarr; radio PTT</p>"
    "<h3>CAT Command</h3>"
    "<p>Uses the radio's computer-control protocol to switch the radio between transmit and receive. This can "
    "include CAT, CI-V, or a manufacturer-specific serial control protocol.</p>"
    "<p class=\"flow\">Tarvex &rarr; CAT/CI-V command &rarr; radio &rarr; TX/RX</p>"
    "<p>Requires a compatible radio and correct CAT configuration.</p>"
    "<h3>Audio-Triggered Interface (VOX)</h3>"
    "<p>Tarvex does not send a physical PTT command. Instead, Tarvex outputs the remote user's transmit audio to "
    "the configured radio audio device. An external interface, such as a <b>SignaLink USB</b>, detects the audio "
    "and keys the radio automatically.</p>"
    "<p class=\"flow\">Remote Tarvex audio<br>&darr;<br>Tarvex audio output<br>&darr;<br>SignaLink / VOX "
    "interface<br>&darr;<br>Radio PTT</p>"
    "<p><b>No RTS, DTR, serial command, or CAT PTT command is required from Tarvex in this mode.</b></p>";
}  // namespace

// Copies the page into the controller. Method, format and commands come from the widgets, but the
// CAT values come from gateway_state, so the CAT dialog has to store its values there before
// calling this. Commands are trimmed and otherwise passed on as typed; checking them is the job of
// _validate_gateway_serial_commands(). Until the method combo exists nothing is pushed.
void GatewayPanel::_apply_gateway_controls()
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_method_combo) {
        return;
    }
    gateway->set_method(method_value(w.gateway_method_combo, true));
    const QString mode = w.gateway_cmd_mode ? w.gateway_cmd_mode->currentData().toString() : QString();
    // An empty format counts as HEX, the same default that the command check uses, so both read
    // the fields alike.
    gateway->set_command_mode(mode.isEmpty() ? QStringLiteral("HEX") : mode);
    gateway->set_on_command(w.gateway_on_cmd->text().trimmed());
    gateway->set_off_command(w.gateway_off_cmd->text().trimmed());
    const QVariantMap& cat = gateway_state.gateway_cat_settings;
    gateway->set_cat_manufacturer(cat.value(QStringLiteral("manufacturer")).toString());
    gateway->set_cat_model(cat.value(QStringLiteral("model")).toString());
    gateway->set_cat_protocol(cat.value(QStringLiteral("protocol")).toString());
    gateway->set_civ_radio_address(cat.value(QStringLiteral("civ_radio_address")).toString());
    gateway->set_civ_controller_address(cat.value(QStringLiteral("civ_controller_address")).toString());
}

// Switches the help line and both placeholders together, so that the examples fit the chosen
// format. Whatever is not ASCII is described as HEX, in line with the HEX default used elsewhere.
void GatewayPanel::_update_gateway_command_format_help()
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_cmd_mode || !w.gateway_cmd_mode_help) return;
    const bool ascii = w.gateway_cmd_mode->currentData().toString() == QLatin1String("ASCII");
    w.gateway_cmd_mode_help->setText(ascii ? QStringLiteral("Text commands \u00B7 Example: ON sends the text \u201CON\u201D.")
                                           : QStringLiteral("Raw byte commands \u00B7 Example: 01 sends byte 0x01."));
    w.gateway_on_cmd->setPlaceholderText(ascii ? QStringLiteral("Example: ON") : QStringLiteral("Example: 01"));
    w.gateway_off_cmd->setPlaceholderText(ascii ? QStringLiteral("Example: OFF") : QStringLiteral("Example: 00"));
}

// Returns true when the commands are acceptable or the method does not use them, and false after a
// refusal has been shown. The fields matter for Serial Bytes and for a CAT profile with raw
// commands; for RTS, for example, leftover text in them is ignored.
bool GatewayPanel::_validate_gateway_serial_commands()
{
    const GatewayPageWidgets& w = gateway_ui;
    const QString method = method_value(w.gateway_method_combo, false);
    // The profile is read from gateway_state and not from an open dialog, so new CAT settings have
    // to be stored before this check can judge them.
    const bool raw_cat = method == QLatin1String("CAT Command")
                         && profile_of(gateway_state.gateway_cat_settings).uses_raw_commands;
    if (method != QLatin1String("Serial Bytes") && !raw_cat) {
        return true;
    }
    QString format = w.gateway_cmd_mode->currentData().toString();
    if (format.isEmpty()) format = QStringLiteral("HEX");
    const std::pair<QString, QLineEdit*> fields[] = {
        {QStringLiteral("PTT ON command"), w.gateway_on_cmd},
        {QStringLiteral("PTT OFF command"), w.gateway_off_cmd},
    };
    for (const auto& [label, field] : fields) {
        // Stops at the first refused field and puts the focus there, so the user sees one warning
        // at a time, ON before OFF.
        if (const std::optional<CommandRefusal> refusal = check_gateway_command(label, field->text(), format)) {
            prompts->warning(parent_window(), refusal->title, refusal->text);
            field->setFocus();
            return false;
        }
    }
    return true;
}

// The keys are the combo's data values, not its visible texts. An empty method is explained as
// RTS, and a name missing from the table clears the help text, because value() then returns an
// empty string.
void GatewayPanel::_update_gateway_method_help_text()
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_method_help_text) return;
    QString method = method_value(w.gateway_method_combo, false);
    if (method.isEmpty()) method = QStringLiteral("RTS");
    static const QMap<QString, QString> texts = {
        {QStringLiteral("RTS"), QStringLiteral("Uses the serial port RTS control line to key the radio.")},
        {QStringLiteral("DTR"), QStringLiteral("Uses the serial port DTR control line to key the radio.")},
        {QStringLiteral("Serial Bytes"),
         QStringLiteral("Sends configurable commands to an Arduino or other serial PTT controller.")},
        {QStringLiteral("CAT Command"), QStringLiteral("CAT/CI-V control connection to switch between TX/RX.")},
        {QStringLiteral("VOX"), QStringLiteral("No PTT command is sent. An audio-triggered interface such as SignaLink "
                                               "USB keys the radio when transmit audio is detected.")},
    };
    w.gateway_method_help_text->setText(texts.value(method));
}

QDialog* GatewayPanel::_build_gateway_ptt_method_dialog()
{
    auto* dialog = new QDialog(parent_window());
    dialog->setObjectName(QStringLiteral("GatewayPTTMethodDialog"));
    dialog->setWindowTitle(QStringLiteral("PTT Method Guide"));
    dialog->resize(scaled_px(660), scaled_px(700));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(dialog_margins());
    column->setSpacing(scaled_px(14));
    auto* heading = new QLabel(QStringLiteral("PTT Method Guide"), dialog);
    heading->setObjectName(QStringLiteral("GatewayHelpDialogTitle"));
    column->addWidget(heading);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("GatewayHelpScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent because setWidget() below hands the label over to the scroll area.
    auto* body = new QLabel(QString::fromUtf8(GUIDE_HTML));
    body->setObjectName(QStringLiteral("GatewayHelpDialogBody"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(close);
    column->addLayout(row);
    // Taller than a small screen at scale 2.
    fit_dialog_to_screen(dialog, DialogSizing::Resizable);
    return dialog;
}

void GatewayPanel::_show_gateway_ptt_method_help()
{
    QDialog* dialog = _build_gateway_ptt_method_dialog();
    dialog->exec();
    // The dialog is a child of the main window, so without this each opening would leave a hidden
    // dialog behind until that window goes.
    dialog->deleteLater();
}

// Builds the dialog and returns pointers to its widgets. The caller runs it and must delete
// d.dialog, which takes the other widgets with it. Choosing a manufacturer refills the models, and
// choosing a model refreshes the protocol, the addresses and the visible rows. Nothing reaches the
// page or the controller until Save or Test CAT calls _collect_gateway_cat_dialog().
GatewayCatDialog GatewayPanel::_build_gateway_cat_dialog()
{
    GatewayCatDialog d;
    d.dialog = new QDialog(parent_window());
    QDialog* dialog = d.dialog;
    dialog->setObjectName(QStringLiteral("GatewayPTTMethodDialog"));
    dialog->setWindowTitle(QStringLiteral("Radio CAT Configuration"));
    dialog->setMinimumWidth(scaled_px(580));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(dialog_margins());
    column->setSpacing(scaled_px(14));
    auto* heading = new QLabel(QStringLiteral("Radio CAT Configuration"), dialog);
    heading->setObjectName(QStringLiteral("GatewayHelpDialogTitle"));
    column->addWidget(heading);
    auto* form = new QFormLayout();
    form->setHorizontalSpacing(scaled_px(16));
    form->setVerticalSpacing(scaled_px(10));
    d.gateway_cat_manufacturer = new QComboBox(dialog);
    for (const CatRadioManufacturer& maker : CAT_RADIO_PROFILES()) {
        d.gateway_cat_manufacturer->addItem(maker.manufacturer);
    }
    d.gateway_cat_model = new QComboBox(dialog);
    d.gateway_cat_protocol = new QComboBox(dialog);
    d.gateway_civ_address = new QLineEdit(dialog);
    d.gateway_civ_address->setMaxLength(2);
    d.gateway_civ_controller_address = new QLineEdit(dialog);
    d.gateway_civ_controller_address->setMaxLength(2);
    d.gateway_cat_raw_format = new QComboBox(dialog);
    d.gateway_cat_raw_format->addItem(QStringLiteral("HEX \u2014 Raw byte commands"), QStringLiteral("HEX"));
    d.gateway_cat_raw_format->addItem(QStringLiteral("ASCII \u2014 Text commands"), QStringLiteral("ASCII"));
    // Raw commands are not part of the CAT settings map. They live in the page's own command
    // fields, so the dialog starts from those and writes back to them.
    _select_combo_data(d.gateway_cat_raw_format, gateway_ui.gateway_cmd_mode->currentData());
    d.gateway_cat_raw_on = new QLineEdit(gateway_ui.gateway_on_cmd->text(), dialog);
    d.gateway_cat_raw_off = new QLineEdit(gateway_ui.gateway_off_cmd->text(), dialog);
    form->addRow(QStringLiteral("Manufacturer"), d.gateway_cat_manufacturer);
    form->addRow(QStringLiteral("Radio Model"), d.gateway_cat_model);
    form->addRow(QStringLiteral("Protocol"), d.gateway_cat_protocol);
    form->addRow(QStringLiteral("CI-V Radio Address"), d.gateway_civ_address);
    form->addRow(QStringLiteral("CI-V Controller Address"), d.gateway_civ_controller_address);
    form->addRow(QStringLiteral("Raw Command Format"), d.gateway_cat_raw_format);
    form->addRow(QStringLiteral("Raw PTT ON Command"), d.gateway_cat_raw_on);
    form->addRow(QStringLiteral("Raw PTT OFF Command"), d.gateway_cat_raw_off);
    column->addLayout(form);
    auto* actions = new QHBoxLayout();
    d.test_button = new QPushButton(QStringLiteral("Test CAT"), dialog);
    d.test_button->setObjectName(QStringLiteral("SecondaryButton"));
    d.save_button = new QPushButton(QStringLiteral("Save"), dialog);
    d.cancel_button = new QPushButton(QStringLiteral("Cancel"), dialog);
    actions->addWidget(d.test_button);
    actions->addStretch(1);
    actions->addWidget(d.save_button);
    actions->addWidget(d.cancel_button);
    column->addLayout(actions);

    // A copy taken at opening. The lambdas below keep filling from it, even after Test CAT has
    // replaced the settings in gateway_state.
    const QVariantMap stored = gateway_state.gateway_cat_settings;
    // The lambdas copy d, so every widget pointer has to be set before this point; one assigned
    // later would still be null in their copies.
    const auto update_profile_rows = [this, d, form, stored]() {
        const QString manufacturer = d.gateway_cat_manufacturer->currentText();
        const QString model = d.gateway_cat_model->currentText();
        const CatRadioProfile profile = cat_radio_profile(manufacturer, model);
        d.gateway_cat_protocol->clear();
        d.gateway_cat_protocol->addItem(profile.protocol.isEmpty() ? QStringLiteral("CAT") : profile.protocol);
        const bool icom = manufacturer == QLatin1String("Icom");
        // setRowVisible() hides the label along with its field, so no orphaned captions remain for
        // other makers.
        form->setRowVisible(d.gateway_civ_address, icom);
        form->setRowVisible(d.gateway_civ_controller_address, icom);
        for (QWidget* raw : std::initializer_list<QWidget*>{d.gateway_cat_raw_format, d.gateway_cat_raw_on,
                                                             d.gateway_cat_raw_off}) {
            form->setRowVisible(raw, profile.uses_raw_commands);
        }
        if (icom) {
            // A stored radio address belongs to the stored model. With 5A stored, picking that
            // model shows 5A, while picking another shows the address from its profile. The
            // controller address does not depend on the model and is kept, with E0 when none is
            // stored.
            const bool stored_model = stored.value(QStringLiteral("model")).toString() == model;
            const QString radio = stored_model ? stored.value(QStringLiteral("civ_radio_address")).toString()
                                               : profile.civ_address;
            QString controller = stored.value(QStringLiteral("civ_controller_address")).toString();
            if (controller.isEmpty()) controller = QStringLiteral("E0");
            d.gateway_civ_address->setText(radio.toUpper());
            d.gateway_civ_controller_address->setText(controller.toUpper());
        }
    };
    const auto fill_models = [d, stored, update_profile_rows]() {
        {
            // Clearing and filling would fire currentIndexChanged on a half-built list. Signals
            // are held back until the model is chosen, and the rows are then refreshed once by the
            // direct call below.
            const QSignalBlocker blocker(d.gateway_cat_model);
            d.gateway_cat_model->clear();
            for (const CatRadioManufacturer& maker : CAT_RADIO_PROFILES()) {
                if (maker.manufacturer != d.gateway_cat_manufacturer->currentText()) continue;
                for (const CatRadioModel& model : maker.models) {
                    d.gateway_cat_model->addItem(model.model);
                }
            }
            const int index = d.gateway_cat_model->findText(stored.value(QStringLiteral("model")).toString());
            // The stored model is usually absent after a change of manufacturer; findText() then
            // gives -1 and the first model is taken.
            d.gateway_cat_model->setCurrentIndex(index >= 0 ? index : 0);
        }
        update_profile_rows();
    };
    connect(d.gateway_cat_manufacturer, &QComboBox::currentIndexChanged, dialog, fill_models);
    connect(d.gateway_cat_model, &QComboBox::currentIndexChanged, dialog, update_profile_rows);
    {
        // The first addItem() has already made entry 0 current, so choosing entry 0 here would
        // send no signal and choosing another would send one. Blocking and then calling
        // fill_models() directly gives exactly one fill in both cases.
        const QSignalBlocker blocker(d.gateway_cat_manufacturer);
        const int maker = d.gateway_cat_manufacturer->findText(
            stored.value(QStringLiteral("manufacturer"), QStringLiteral("Icom")).toString());
        d.gateway_cat_manufacturer->setCurrentIndex(maker >= 0 ? maker : 0);
    }
    fill_models();

    // The order matters: the values are collected and checked first, and only accepted ones are
    // persisted and close the dialog. After a refusal the dialog stays open for correction.
    connect(d.save_button, &QPushButton::clicked, dialog, [this, d]() {
        if (_collect_gateway_cat_dialog(d)) {
            _persist_gateway_cat_settings();
            d.dialog->accept();
        }
    });
    // The test reads gateway_state and the controller, so the entered values have to be collected
    // into them first. Persisting is left to Save.
    connect(d.test_button, &QPushButton::clicked, dialog, [this, d]() {
        if (_collect_gateway_cat_dialog(d)) {
            _test_gateway_cat_connection();
        }
    });
    connect(d.cancel_button, &QPushButton::clicked, dialog, &QDialog::reject);
    fit_dialog_to_screen(dialog);
    return d;
}

// Moves the dialog's values into gateway_state, the page's command fields and the controller, in
// that order. Returns false once a warning has been shown; the controller is updated only if all
// checks pass.
bool GatewayPanel::_collect_gateway_cat_dialog(const GatewayCatDialog& d)
{
    const QString manufacturer = d.gateway_cat_manufacturer->currentText();
    const QString model = d.gateway_cat_model->currentText();
    QString radio;
    // Makers other than Icom are stored with an empty radio address and this default, whatever the
    // hidden address fields contain.
    QString controller = QStringLiteral("E0");
    if (manufacturer == QLatin1String("Icom")) {
        static const QRegularExpression two_hex(QStringLiteral("^[0-9A-F]{2}$"));
        radio = d.gateway_civ_address->text().trimmed().toUpper();
        controller = d.gateway_civ_controller_address->text().trimmed().toUpper();
        // The pattern accepts capitals only, which is why the input is converted first: "5a"
        // becomes "5A" and passes, while "5" and "5G" are refused. The check comes before the
        // first assignment, so a bad address leaves the stored settings as they were.
        if (!two_hex.match(radio).hasMatch() || !two_hex.match(controller).hasMatch()) {
            prompts->warning(d.dialog, QStringLiteral("Invalid CI-V address"),
                             QStringLiteral("Enter two hexadecimal digits for each CI-V address."));
            return false;
        }
    }
    const CatRadioProfile profile = cat_radio_profile(manufacturer, model);
    gateway_state.gateway_cat_settings = {
        {QStringLiteral("manufacturer"), manufacturer},
        {QStringLiteral("model"), model},
        {QStringLiteral("protocol"), profile.protocol.isEmpty() ? QStringLiteral("CAT") : profile.protocol},
        {QStringLiteral("civ_radio_address"), radio},
        {QStringLiteral("civ_controller_address"), controller},
    };
    // An earlier successful test says nothing about the new settings, so the PTT test has to be
    // locked again until Test CAT succeeds.
    _invalidate_gateway_cat_verification();
    if (profile.uses_raw_commands) {
        // The check below reads the profile from gateway_state and the commands from the page, not
        // from the dialog. Both have to be written before it runs, or it would judge the previous
        // values.
        _select_combo_data(gateway_ui.gateway_cmd_mode, d.gateway_cat_raw_format->currentData());
        gateway_ui.gateway_on_cmd->setText(d.gateway_cat_raw_on->text().trimmed());
        gateway_ui.gateway_off_cmd->setText(d.gateway_cat_raw_off->text().trimmed());
        if (!_validate_gateway_serial_commands()) {
            return false;
        }
    }
    _apply_gateway_controls();
    _update_gateway_cat_profile_label();
    return true;
}

void GatewayPanel::_show_gateway_cat_configuration()
{
    const GatewayCatDialog d = _build_gateway_cat_dialog();
    d.dialog->exec();
    d.dialog->deleteLater();
}

void GatewayPanel::_update_gateway_cat_profile_label()
{
    if (gateway_ui.gateway_cat_profile_label) {
        gateway_ui.gateway_cat_profile_label->setText(cat_profile_label(gateway_state.gateway_cat_settings));
    }
}

// Clears the flag even when the page has no test button yet; the button is only refreshed if it
// exists. Clearing the flag alone would leave an enabled PTT test on screen.
void GatewayPanel::_invalidate_gateway_cat_verification()
{
    gateway_state.gateway_cat_verified = false;
    if (gateway_ui.gateway_ptt_test) {
        _update_gateway_button_visibility();
    }
}

// Opens the port with the current page values and, for Icom, asks the radio for a response. The
// flag that unlocks the CAT PTT test becomes true only after such a response; an open port alone
// does not count.
void GatewayPanel::_test_gateway_cat_connection()
{
    const GatewayPageWidgets& w = gateway_ui;
    if (method_value(w.gateway_method_combo, false) != QLatin1String("CAT Command")) {
        prompts->information(parent_window(), QStringLiteral("CAT Test"), QStringLiteral("Select CAT Command first."));
        return;
    }
    const auto status = [&w](const QString& text) {
        if (w.gateway_cat_status) w.gateway_cat_status->setText(text);
    };
    // A copy, so the maker check and the log lines describe the settings as they were when the
    // test began.
    const QVariantMap cat = gateway_state.gateway_cat_settings;
    try {
        // Cleared before the first step that can fail, so each early return below leaves the radio
        // unverified without having to reset anything.
        gateway_state.gateway_cat_verified = false;
        _update_gateway_button_visibility();
        // The controller has to hold the page's method and CAT values before the connection is
        // made, so this comes before the call that opens the port.
        _apply_gateway_controls();
        _ensure_gateway_serial_connection();
        // Other makers have no response test here. The result stays at "port open", the flag stays
        // false, and the PTT test button therefore remains disabled for them.
        if (cat.value(QStringLiteral("manufacturer")).toString() != QLatin1String("Icom")) {
            status(QStringLiteral("Port open / radio not verified"));
            log_line(QStringLiteral("CAT port opened; this profile has no safe radio-response test"));
            prompts->information(parent_window(), QStringLiteral("CAT Test"),
                                 QStringLiteral("The COM port opened successfully, but Tarvex could not verify that a "
                                                "radio is connected for this profile."));
            return;
        }
        if (!gateway->test_civ_radio_response()) {
            status(QStringLiteral("Port open / no radio response"));
            log_line(QStringLiteral("CAT port opened, but no valid CI-V response was received"));
            prompts->warning(parent_window(), QStringLiteral("CAT Test"),
                             QStringLiteral("The COM port opened, but no response was received from the configured "
                                            "radio.\n\nCheck that the radio is connected, powered on, and using the "
                                            "selected CI-V address and baud rate."));
            return;
        }
        // The flag is set before the refresh below, since the refresh reads it to decide whether
        // the PTT test is enabled.
        gateway_state.gateway_cat_verified = true;
        status(QStringLiteral("Radio responded / CAT verified"));
        _update_gateway_button_visibility();
        log_line(QStringLiteral("CAT profile: %1 %2 / %3 / CI-V address 0x%4")
                     .arg(cat.value(QStringLiteral("manufacturer")).toString(),
                          cat.value(QStringLiteral("model")).toString(),
                          cat.value(QStringLiteral("protocol")).toString(),
                          cat.value(QStringLiteral("civ_radio_address")).toString()));
        log_line(
            QStringLiteral("CAT serial connection established on %1 at %2 baud")
                .arg(w.gateway_port_combo->currentData().toString().trimmed(), w.gateway_baud_combo->currentText()));
        prompts->information(parent_window(), QStringLiteral("CAT Test"), QStringLiteral("The radio responded. CAT connection verified."));
    } catch (const GatewayError& error) {
        gateway_state.gateway_cat_verified = false;
        _update_gateway_button_visibility();
        status(QStringLiteral("Configuration error"));
        log_line(QStringLiteral("CAT connection test failed: %1").arg(error.text()));
        prompts->warning(parent_window(), QStringLiteral("CAT Test"), error.text());
    }
}

// Derives the state of the test button and the cards from the method, the CAT profile and the
// verified flag. It does not watch these itself, so it has to be called again after one of them
// changes. It returns early while the test button or method combo is missing, but takes the cards
// for granted once both exist.
void GatewayPanel::_update_gateway_button_visibility()
{
    const GatewayPageWidgets& w = gateway_ui;
    if (!w.gateway_ptt_test || !w.gateway_method_combo) {
        return;
    }
    const QString method = method_value(w.gateway_method_combo, true);
    const bool cat_method = method == QLatin1String("CAT Command");
    // Serial Bytes and VOX get no test button at all; RTS, DTR and CAT Command do.
    w.gateway_ptt_test->setVisible(method == QLatin1String("RTS") || method == QLatin1String("DTR") || cat_method);
    if (cat_method) {
        const CatRadioProfile profile = profile_of(gateway_state.gateway_cat_settings);
        const bool verified = gateway_state.gateway_cat_verified;
        w.gateway_ptt_test->setEnabled(verified && profile.supports_ptt);
        // Missing PTT support is reported before missing verification, because a successful Test
        // CAT would not help with such a profile.
        if (!profile.supports_ptt) {
            set_gateway_ptt_test_text(w.gateway_ptt_test, QStringLiteral("ptt-test"),
                                      QStringLiteral("CAT PTT NOT SUPPORTED\nThis radio profile cannot key through CAT"));
            w.gateway_ptt_test->setToolTip(QStringLiteral("This radio profile does not support PTT through CAT."));
        } else if (!verified) {
            set_gateway_ptt_test_text(w.gateway_ptt_test, QStringLiteral("ptt-test"),
                                      QStringLiteral("VERIFY CAT FIRST\nUse Test CAT before testing PTT"));
            w.gateway_ptt_test->setToolTip(QStringLiteral("Verify the radio with Test CAT before testing PTT."));
        } else {
            // This refresh can also run while the radio is keyed, so the text follows the
            // controller and does not fall back to "PTT TEST" during a transmission.
            if (gateway->ptt_active()) {
                set_gateway_ptt_test_text(w.gateway_ptt_test, QStringLiteral("on-air"),
                                          QStringLiteral("CAT PTT ON\nRelease to stop transmitting"));
            } else {
                set_gateway_ptt_test_text(w.gateway_ptt_test, QStringLiteral("ptt-test"),
                                          QStringLiteral("PTT TEST\nPress and hold to transmit through CAT"));
            }
            w.gateway_ptt_test->setToolTip(QStringLiteral("Press and hold to key the verified radio through CAT."));
        }
    } else {
        // The same button serves all methods, so the disabled state and tooltip left over from CAT
        // have to be undone when another method is chosen.
        w.gateway_ptt_test->setEnabled(true);
        w.gateway_ptt_test->setToolTip(QString());
        set_gateway_ptt_test_text(w.gateway_ptt_test, QStringLiteral("ptt-test"),
                                  QStringLiteral("PTT TEST\nPress and hold to transmit"));
    }
    const bool serial_bytes = method == QLatin1String("Serial Bytes");
    // The port and baud cards are greyed out but stay in place, while the cards below disappear
    // when not needed. With RTS, for example, the port is enabled, the baud rate is disabled, and
    // the command and CAT cards are hidden.
    w.gateway_com_port_card->setEnabled(method != QLatin1String("VOX"));
    w.gateway_baud_rate_card->setEnabled(serial_bytes || cat_method);
    // The command cards stay hidden for CAT even when the profile uses raw commands, as those are
    // entered in the CAT dialog.
    w.gateway_command_format_card->setVisible(serial_bytes);
    w.gateway_on_command_card->setVisible(serial_bytes);
    w.gateway_off_command_card->setVisible(serial_bytes);
    w.gateway_cat_radio_card->setVisible(cat_method);
    w.gateway_cat_status_card->setVisible(cat_method);
    w.gateway_cat_test_card->setVisible(cat_method);
}

// Matches the data first and then the visible text, so either form of a method name works. An
// empty name selects RTS, and an unknown one leaves the present choice alone.
void GatewayPanel::_select_gateway_method(const QString& method)
{
    QComboBox* combo = gateway_ui.gateway_method_combo;
    if (!combo) return;
    const QString value = method.isEmpty() ? QStringLiteral("RTS") : method;
    int index = combo->findData(value);
    if (index < 0) index = combo->findText(value);
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace tarvex
