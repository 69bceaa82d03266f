// The Connected Stations dialog of a linked channel: a non-modal window that asks the
// server for the linked channel's stations at once and then every 2 s while it is open,
// and shows the latest answer.

#include "channels/item_roles.h"
#include "channels/station_list_model.h"
#include "channels/ui/station_row_delegate.h"
#include "session/record_fields.h"
#include "session/server_records.h"
#include "session/ui/screen_fit.h"
#include "session/ui_scale.h"
#include "window/ui/tarvex_window.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvex {

namespace {
constexpr int LINKED_STATIONS_REFRESH_MS = 2000;

// Keys of channels.linked_stations_dialog_state. _show_linked_channel_stations fills the map once
// for each dialog, and the request and reply methods reach the widgets only through it. An empty
// map means that no dialog is open.
const QString kDialog = QStringLiteral("dialog");
const QString kViewingChannelId = QStringLiteral("viewing_channel_id");
const QString kStatus = QStringLiteral("status");
const QString kList = QStringLiteral("list");
const QString kDelegate = QStringLiteral("delegate");
const QString kTimer = QStringLiteral("timer");

// Gives null for a missing key as well as for an object of another type, so callers need one null
// test. The map holds plain pointers that do not notice a deletion: entries have to be cleared
// before their widgets are destroyed.
template <typename T>
T* state_object(const QVariantMap& state, const QString& key)
{
    return qobject_cast<T*>(state.value(key).value<QObject*>());
}

// Stored as QObject* whatever the widget's class, because state_object reads that exact type back
// before it casts down.
QVariant object_value(QObject* object)
{
    return QVariant::fromValue(object);
}

// 0 gives "No connected stations", 1 gives "1 connected station" and 3 gives "3 connected
// stations".
QString connected_stations_text(qsizetype count)
{
    if (count == 0) {
        return QStringLiteral("No connected stations");
    }
    return QStringLiteral("%1 connected station%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}
}  // namespace

void TarvexWindow::_show_linked_channel_stations(const QString& linked_id, const QString& linked_name,
                                                 const QString& viewing_channel_id)
{
    // At most one dialog: closing the old one clears its state before the new one is made.
    if (auto* open = state_object<QDialog>(channels.linked_stations_dialog_state, kDialog)) {
        open->close();
    }
    // Closing normally clears the map through the finished handler below. A dialog that was
    // already hidden may close without that signal, so the map is emptied here as well.
    channels.linked_stations_dialog_state.clear();

    auto* dialog = new QDialog(this);
    // Closing frees the dialog and with it the labels, list, model, delegate and timer, which are
    // all its direct or indirect children.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->setWindowTitle(linked_name + QStringLiteral(" - Connected Stations"));
    dialog->setMinimumSize(scaled_px(520), scaled_px(340));
    auto* layout = new QVBoxLayout(dialog);

    auto* heading = new QLabel(linked_name, dialog);
    heading->setObjectName(QStringLiteral("PageTitle"));
    // A channel name that contains markup characters is shown literally.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto* status = new QLabel(QStringLiteral("Loading connected stations..."), dialog);
    status->setObjectName(QStringLiteral("PageSubtitle"));
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(status);

    auto* list = new QListView(dialog);
    list->setObjectName(QStringLiteral("StationList"));
    list->setIconSize(QSize(scaled_px(32), scaled_px(32)));
    list->setModel(new StationListModel(list));
    auto* delegate = new StationProfileDelegate(*this, list);
    // A new delegate does not know how far the window's ripple has run, so it is given the current
    // phase.
    delegate->set_phase(ptt._talk_ripple_phase);
    list->setItemDelegate(delegate);
    layout->addWidget(list, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("Close"), dialog);
    connect(close_button, &QPushButton::clicked, dialog, &QDialog::close);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    auto* timer = new QTimer(dialog);
    timer->setObjectName(QStringLiteral("linked_stations_timer"));
    timer->setInterval(LINKED_STATIONS_REFRESH_MS);
    // The receiver is the window, but the timer belongs to the dialog, so the ticks cannot outlive
    // it.
    connect(timer, &QTimer::timeout, this, &TarvexWindow::_request_linked_channel_stations);

    // Has to be filled before the first request below, which returns at once when the map holds no
    // dialog.
    channels.linked_stations_dialog_state = QVariantMap{
        {kDialog, object_value(dialog)},   {kChannelId, linked_id},         {kViewingChannelId, viewing_channel_id},
        {kStatus, object_value(status)},   {kList, object_value(list)},     {kDelegate, object_value(delegate)},
        {kTimer, object_value(timer)},
    };
    // Closing in any way (the button, the title bar, Escape) ends the polling; a later
    // dialog's state is left alone.
    const QPointer<QDialog> guarded(dialog);
    // The timer is still alive here because finished is emitted before the deferred deletion of
    // the dialog. The comparison protects the state of a newer dialog: only the dialog that the
    // map names may clear it.
    connect(dialog, &QDialog::finished, this, [this, guarded, timer]() {
        timer->stop();
        if (state_object<QDialog>(channels.linked_stations_dialog_state, kDialog) == guarded.data()) {
            channels.linked_stations_dialog_state.clear();
        }
    });

    fit_dialog_to_screen(dialog, DialogSizing::Resizable);
    timer->start();
    // The timer first fires after 2000 ms, so this call gets the first list without that wait.
    _request_linked_channel_stations();
    dialog->show();
}

// Does nothing without a dialog. A failed send changes only the status line: the rows stay and the
// timer keeps running, so the next tick tries again.
void TarvexWindow::_request_linked_channel_stations()
{
    const QVariantMap& state = channels.linked_stations_dialog_state;
    if (!state_object<QDialog>(state, kDialog)) {
        return;
    }
    const bool sent =
        client->send_station_action(QStringLiteral("linked_channel_stations"),
                                    JsonObject{{"channel_id", text_field(state, kViewingChannelId)},
                                               {"linked_channel_id", text_field(state, kChannelId)}})
            .sent();
    if (!sent) {
        if (auto* status = state_object<QLabel>(state, kStatus)) {
            status->setText(QStringLiteral("Connect to Tarvex to view connected stations."));
        }
    }
}

void TarvexWindow::_apply_linked_channel_station_list(const QVariantMap& record)
{
    const QVariantMap& state = channels.linked_stations_dialog_state;
    auto* dialog = state_object<QDialog>(state, kDialog);
    const LinkedChannelStationListPayload payload = read_linked_channel_station_list(record);
    // An answer can arrive after its dialog was closed or replaced by one for another channel. The
    // id test keeps the old channel's stations out of the new list.
    if (!dialog || !dialog->isVisible() || payload.channel_id != text_field(state, kChannelId)) {
        return;
    }
    StationProfileSource source;
    source.kind = StationProfileSource::Kind::LinkedChannelStationList;
    const QVariantMap profiles = read_station_profiles(payload.profiles, source);
    for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it) {
        QVariantMap profile = it.value().toMap();
        profile.insert(QStringLiteral("country_code"), _profile_country_code(text_field(profile, QStringLiteral("country"))));
        // The window's profile map outlives the dialog. The insert replaces the whole entry of
        // that station, so the country code is added to the profile first.
        channels.station_profiles.insert(it.key(), profile);
    }
    auto* list = state_object<QListView>(state, kList);
    auto* model = list ? qobject_cast<StationListModel*>(list->model()) : nullptr;
    if (model) {
        // Each answer is taken as the full list. Rebuilding the rows makes stations that have left
        // disappear without any comparison with the previous answer.
        model->clear();
        for (const QString& member : payload.stations) {
            _add_station_profile_item(model, member);
        }
    }
    if (auto* status = state_object<QLabel>(state, kStatus)) {
        status->setText(connected_stations_text(payload.stations.size()));
    }
}

}  // namespace tarvex
