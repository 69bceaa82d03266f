// Station profiles for display, country codes, avatar pictures and their downloads:
// the photo cache under ~/.tarvex/avatars with its back-off and retries, the drawn
// initials, the channel artwork and the refresh of visible rows when a photo arrives.

#include "channels/avatar_rules.h"
#include "channels/channel_settings.h"
#include "channels/dashboard_rows.h"
#include "channels/item_roles.h"
#include "channels/photo_file_writer.h"
#include "channels/station_list_model.h"
#include "session/constants.h"
#include "session/profile_photo.h"
#include "session/record_fields.h"
#include "session/session_keys.h"
#include "session/settings.h"
#include "session/ui_scale.h"
#include "session/web_api_requests.h"
#include "session/identity.h"
#include "session/ui/brand.h"
#include "window/ui/tarvex_window.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QRandomGenerator>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>

namespace tarvex {

QVariantMap TarvexWindow::_overlay_station_profile(const QString& callsign, bool with_avatar)
{
    QVariantMap result;
    const auto cached = channels.station_profiles.constFind(callsign.trimmed().toCaseFolded());
    if (cached != channels.station_profiles.constEnd()) {
        const QVariantMap& profile = *cached;
        QString own = text_field(profile, QStringLiteral("callsign"), callsign).trimmed();
        const bool is_account = own.compare(signed_in_username, Qt::CaseInsensitive) == 0;
        if (is_account) {
            own = _current_station_name();
        }
        own = own.toUpper();
        QString name = text_field(profile, QStringLiteral("display_name")).trimmed();
        if (name.isEmpty()) {
            name = _identity_display_name(own);
        }
        if (name.isEmpty()) {
            const QString base = station_identity_parts(own).first;
            name = text_field(channels.station_profiles.value(base.toCaseFolded()), QStringLiteral("display_name"))
                       .trimmed();
        }
        QString code = text_field(profile, QStringLiteral("country_code")).trimmed().toUpper();
        if (code.isEmpty()) {
            code = _profile_country_code(is_account ? settings->value(keys::ACCOUNT_COUNTRY).toString()
                                                    : text_field(profile, QStringLiteral("country")));
        }
        result.insert(QStringLiteral("callsign"), own);
        result.insert(QStringLiteral("display_name"), name);
        result.insert(QStringLiteral("country_code"), code);
    } else {
        QString cleaned;
        for (const QChar c : callsign.toUpper()) {
            if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || c == QLatin1Char('/') || c == QLatin1Char('-')) {
                cleaned += c;
            }
        }
        cleaned = cleaned.left(32);
        result.insert(QStringLiteral("callsign"), cleaned.isEmpty() ? QStringLiteral("USER") : cleaned);
        result.insert(QStringLiteral("display_name"), first_characters(callsign, 35));
        result.insert(QStringLiteral("country_code"), QString());
    }
    if (with_avatar) {
        QPixmap picture;
        const QString path = _profile_photo_path(callsign);
        // From the picture cache: bounded in size, read once per file version.
        picture = channels._avatar_pictures.photo(path);
        if (picture.isNull()) {
            const int size = scaled_px(64);
            picture = _avatar_icon_for_user(callsign).pixmap(size, size);
        }
        result.insert(QStringLiteral("avatar_pixmap"), picture);
    }
    return result;
}

QString TarvexWindow::_profile_country_code(const QString& country)
{
    const QString value = country.trimmed();
    static const QHash<QString, QString> names = {
        {QStringLiteral("australia"), QStringLiteral("AU")},
        {QStringLiteral("canada"), QStringLiteral("CA")},
        {QStringLiteral("philippines"), QStringLiteral("PH")},
        {QStringLiteral("united arab emirates"), QStringLiteral("AE")},
        {QStringLiteral("uae"), QStringLiteral("AE")},
        {QStringLiteral("united kingdom"), QStringLiteral("GB")},
        {QStringLiteral("uk"), QStringLiteral("GB")},
        {QStringLiteral("united states"), QStringLiteral("US")},
        {QStringLiteral("united states of america"), QStringLiteral("US")},
        {QStringLiteral("usa"), QStringLiteral("US")},
    };
    const QString folded = value.toCaseFolded();
    if (folded.isEmpty()) {
        return {};
    }
    // The names come first: "uk" is two letters but not a country code.
    const auto known = names.constFind(folded);
    if (known != names.constEnd()) {
        return *known;
    }
    if (value.size() == 2 && value.at(0).isLetter() && value.at(1).isLetter()) {
        return value.toUpper();
    }
    // Scanning every locale is slow: each country text is looked up once per run.
    static QHash<QString, QString> looked_up;
    const auto cached = looked_up.constFind(folded);
    if (cached != looked_up.constEnd()) {
        return *cached;
    }
    QString code;
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, _qlocale_any_region());
    for (const QLocale& locale : locales) {
        if (QLocale::territoryToString(locale.territory()).compare(value, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString candidate = locale.name().section(QLatin1Char('_'), -1).toUpper();
        const QString file = flag_file_name(candidate);
        if (!file.isEmpty() && QFileInfo::exists(asset_path(QStringLiteral("country_flags/") + file))) {
            code = candidate;
            break;
        }
    }
    looked_up.insert(folded, code);
    return code;
}

namespace {
// Check times of finished downloads wait this long to be written together.
constexpr int PROFILE_PHOTO_CHECKS_WRITE_DELAY_MS = 1000;
// A channel of thousands whose downloads all fail has thousands of retries due close
// together: a few go each turn, a moment apart, each put off by up to a tenth of its
// delay so that failures of the same moment do not all come due in the same one.
constexpr int PROFILE_PHOTO_RETRIES_PER_TURN = 8;
constexpr int PROFILE_PHOTO_RETRY_SPACING_MS = 100;
constexpr double PROFILE_PHOTO_RETRY_JITTER = 0.1;
// How long one turn may spend showing photos that were written.
constexpr qint64 PROFILE_PHOTOS_SHOWN_BUDGET_NS = 3'000'000;
}  // namespace

QString TarvexWindow::_profile_photo_cache_folder() const
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".tarvex/avatars"));
}

QIcon TarvexWindow::_avatar_icon_for_user(const QString& username)
{
    const int size = std::max(scaled_px(96), 64);
    const QString identity = avatar_account_callsign(username);
    AvatarPictureCache& pictures = channels._avatar_pictures;
    if (identity.compare(APP_NAME, Qt::CaseInsensitive) == 0) {
        return pictures.brand_icon(size);
    }
    const QIcon photo = pictures.photo_icon(_profile_photo_path(identity));
    // With a photo the back-off usually turns this down; without one it fetches it.
    _request_profile_photo(username);
    if (!photo.isNull()) {
        return photo;
    }
    return pictures.initials_icon(avatar_initials(username), size);
}

QIcon TarvexWindow::_friend_status_avatar_icon(const QString& username, const QString& status)
{
    const int logical = scaled_px(30);
    const double ratio = std::max(1.0, devicePixelRatioF());
    const int size = std::max(logical, static_cast<int>(std::nearbyint(logical * ratio)));
    const QIcon base = _avatar_icon_for_user(username);
    const QString folded = status.trimmed().toCaseFolded();
    const QColor dot(folded == QLatin1String("available") || folded == QLatin1String("online") ? QStringLiteral("#22c55e")
                     : folded == QLatin1String("busy")                                          ? QStringLiteral("#f59e0b")
                                                                                                : QStringLiteral("#94a3b8"));
    const QString key = QString::number(base.cacheKey()) + QLatin1Char('\n') + dot.name() + QLatin1Char('\n')
                        + QString::number(size) + QLatin1Char('@') + QString::number(ratio);
    return channels._avatar_pictures.composite(key, [&]() {
        QPixmap canvas(size, size);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(0, 0, base.pixmap(QSize(size, size), 1.0));
            const int diameter = std::max(static_cast<int>(std::nearbyint(scaled_px(8) * ratio)),
                                          static_cast<int>(size * 0.3));
            const int margin = std::max(0, static_cast<int>(std::nearbyint(scaled_px(1) * ratio)));
            QPen pen(QColor(QStringLiteral("#ffffff")));
            pen.setWidth(std::max(1, static_cast<int>(std::nearbyint(scaled_px(2) * ratio))));
            painter.setPen(pen);
            painter.setBrush(dot);
            painter.drawEllipse(QRect(size - diameter - margin, size - diameter - margin, diameter, diameter));
        }
        canvas.setDevicePixelRatio(ratio);
        return QIcon(canvas);
    });
}

void TarvexWindow::_request_profile_photo(const QString& username)
{
    const QString callsign = avatar_account_callsign(username);
    if (session_token.isEmpty() || !profile_photo_callsign_eligible(callsign)
        || channels._profile_photo_requests.contains(callsign) || channels._profile_photo_waiting_set.contains(callsign)) {
        return;
    }
    const int failures = channels._profile_photo_retry_counts.value(callsign, 0);
    const bool has_photo =
        !channels._avatar_pictures.photo(_profile_photo_path(callsign)).isNull();
    const double quiet = profile_photo_quiet_window(failures, has_photo);
    if (profile_photo_check_blocks(_profile_photo_checked(callsign), clock->wall_time(), quiet)) {
        return;
    }
    // While the server is left alone, one download at a time goes, and none before the end
    // of its quiet time.
    const bool server_suspect = channels._profile_photo_server_failures > 0;
    if (channels._profile_photo_requests.size() >= (server_suspect ? 1 : MAX_PROFILE_PHOTO_DOWNLOADS)
        || (server_suspect && clock->monotonic() < channels._profile_photo_server_quiet_until)) {
        channels._profile_photo_waiting.append(callsign);
        channels._profile_photo_waiting_set.insert(callsign);
        return;
    }
    auto* request = new ProfilePhotoDownloadRequest(callsign, session_token);
    request->setParent(this);
    channels._profile_photo_requests.insert(callsign, request);
    connect(request, &ProfilePhotoDownloadRequest::succeeded, this, &TarvexWindow::_profile_photo_downloaded);
    connect(request, &ProfilePhotoDownloadRequest::finished, this, &TarvexWindow::_profile_photo_download_finished);
    request->start();
}

void TarvexWindow::_profile_photo_downloaded(const QString& callsign, const QByteArray& png_bytes)
{
    channels._profile_photo_retry_counts.remove(callsign);
    std::unique_ptr<PhotoFileWriter>& writer = channels._profile_photo_writer;
    if (!writer) {
        writer = std::make_unique<PhotoFileWriter>(AvatarPictureCache::PHOTO_SIDE);
        connect(writer.get(), &PhotoFileWriter::written, this, &TarvexWindow::_profile_photo_written);
    }
    // Checked and written off the UI thread; shown once the file is in place.
    writer->write(callsign, QDir(_profile_photo_cache_folder()).filePath(avatar_safe_file_name(callsign)), png_bytes);
}

void TarvexWindow::_profile_photo_written(const QString& callsign, const QString& path, const QImage& picture)
{
    channels._profile_photos_written.append({callsign, path, picture});
    QTimer*& timer = channels._profile_photo_show_timer;
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("profile_photo_show_timer"));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &TarvexWindow::_show_written_profile_photos);
    }
    if (!timer->isActive()) {
        timer->start(0);
    }
}

void TarvexWindow::_show_written_profile_photos()
{
    // Photos written close together arrive in one turn: what does not fit its budget
    // waits for the next, so the rows repaint in between.
    QElapsedTimer spent;
    spent.start();
    while (!channels._profile_photos_written.isEmpty()) {
        const auto [callsign, path, picture] = channels._profile_photos_written.takeFirst();
        channels._avatar_pictures.put_photo(path, picture);
        // Written with the check times a moment later, off the UI thread: a sync of the whole
        // settings for each photo took 15-36 ms of the UI thread in a channel of thousands.
        _set_profile_photo_path(callsign, path, false);
        _refresh_visible_avatar_icons(callsign);
        if (callsign.compare(identity.active_station_callsign, Qt::CaseInsensitive) == 0) {
            _restore_avatar();
        }
        if (spent.nsecsElapsed() >= PROFILE_PHOTOS_SHOWN_BUDGET_NS) {
            break;
        }
    }
    if (!channels._profile_photos_written.isEmpty()) {
        channels._profile_photo_show_timer->start(0);
    }
}

void TarvexWindow::_profile_photo_download_finished(const QString& callsign, bool downloaded)
{
    bool answered = true;
    if (QObject* request = channels._profile_photo_requests.take(callsign)) {
        if (const auto* download = qobject_cast<ProfilePhotoDownloadRequest*>(request)) {
            answered = download->server_answered();
        }
        request->deleteLater();
    }
    // A server that does not answer would fail every one of a long queue the same way, each
    // costing a thread's connection and a turn here: it is left alone for the retry delay of
    // its failures in a row (15 s, then 30, ... up to 300), then asked by one download.
    // Downloads that were under way when it began fail within it and do not lengthen it.
    const double now = clock->monotonic();
    if (answered) {
        channels._profile_photo_server_failures = 0;
    } else if (channels._profile_photo_server_failures == 0 || now >= channels._profile_photo_server_quiet_until) {
        const int failures = ++channels._profile_photo_server_failures;
        channels._profile_photo_server_quiet_until = now + profile_photo_retry_delay(failures);
    }
    _set_profile_photo_checked(callsign, clock->wall_time());
    if (!downloaded) {
        const int failures = channels._profile_photo_retry_counts.value(callsign, 0) + 1;
        channels._profile_photo_retry_counts.insert(callsign, failures);
        const double delay = profile_photo_retry_delay(failures);
        const double jitter = delay * PROFILE_PHOTO_RETRY_JITTER * QRandomGenerator::global()->generateDouble();
        channels._profile_photo_retries.schedule(callsign, clock->monotonic() + delay + jitter);
        _arm_profile_photo_retries();
    }
    _start_waiting_profile_photos();
}

void TarvexWindow::_start_waiting_profile_photos()
{
    if (channels._profile_photo_server_failures > 0) {
        const double wait_s = channels._profile_photo_server_quiet_until - clock->monotonic();
        if (wait_s > 0.0) {
            QTimer*& timer = channels._profile_photo_resume_timer;
            if (!timer) {
                timer = new QTimer(this);
                timer->setObjectName(QStringLiteral("profile_photo_resume_timer"));
                timer->setSingleShot(true);
                connect(timer, &QTimer::timeout, this, &TarvexWindow::_start_waiting_profile_photos);
            }
            timer->start(static_cast<int>(std::ceil(std::min(wait_s, 3600.0) * 1000.0)));
            return;
        }
    }
    // A freed slot goes to the next waiting callsign that may still be fetched. One that
    // went back to the queue (the server left alone) ends the turn.
    while (channels._profile_photo_requests.size() < MAX_PROFILE_PHOTO_DOWNLOADS
           && !channels._profile_photo_waiting.isEmpty()) {
        const QString next = channels._profile_photo_waiting.takeFirst();
        channels._profile_photo_waiting_set.remove(next);
        _request_profile_photo(next);
        if (channels._profile_photo_waiting_set.contains(next)) {
            // Back at the end: it goes first next time.
            channels._profile_photo_waiting.removeLast();
            channels._profile_photo_waiting.prepend(next);
            break;
        }
    }
}

void TarvexWindow::_retry_visible_profile_photo(const QString& callsign)
{
    channels._profile_photo_retries.cancel(callsign);
    if (!_is_member_identity(callsign)) {
        return;
    }
    // Forgotten with the other check times: each write rewrites their whole file, which
    // holds a check time for every station seen.
    _set_profile_photo_checked(callsign, QVariant(), false);
    _request_profile_photo(callsign);
}

bool TarvexWindow::_is_member_identity(const QString& callsign)
{
    // The set is made as the rows are built; the same members in another list keep it.
    if (!channels._member_identities_of.isSharedWith(channels.connected_stations)
        && channels._member_identities_of == channels.connected_stations) {
        channels._member_identities_of = channels.connected_stations;
    }
    if (!channels._member_identities_of.isSharedWith(channels.connected_stations)) {
        channels._member_identities_of = channels.connected_stations;
        channels._member_identities.clear();
        channels._member_identities.reserve(channels.connected_stations.size());
        for (const QString& station : std::as_const(channels.connected_stations)) {
            channels._member_identities.insert(avatar_account_callsign(station).toCaseFolded());
        }
    }
    return channels._member_identities.contains(avatar_account_callsign(callsign).toCaseFolded());
}

void TarvexWindow::_run_profile_photo_retries()
{
    for (const QString& callsign :
         channels._profile_photo_retries.take_due(clock->monotonic(), PROFILE_PHOTO_RETRIES_PER_TURN)) {
        _retry_visible_profile_photo(callsign);
    }
    _arm_profile_photo_retries(PROFILE_PHOTO_RETRY_SPACING_MS);
}

void TarvexWindow::_arm_profile_photo_retries(int at_least_ms)
{
    QTimer*& timer = channels._profile_photo_retry_timer;
    const std::optional<double> next = channels._profile_photo_retries.next_due();
    if (!next) {
        if (timer) {
            timer->stop();
        }
        return;
    }
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("profile_photo_retry_timer"));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &TarvexWindow::_run_profile_photo_retries);
    }
    const double wait_ms = std::ceil((*next - clock->monotonic()) * 1000.0);
    const int ms = std::max(at_least_ms, static_cast<int>(std::clamp(wait_ms, 0.0, 3.6e6)));
    // A timer already due sooner stays; one due later is brought forward.
    if (!timer->isActive() || timer->remainingTime() > ms) {
        timer->start(ms);
    }
}

PhotoCheckFile& TarvexWindow::_profile_photo_check_file() const
{
    std::unique_ptr<PhotoCheckFile>& file = channels._profile_photo_check_file;
    if (!file) {
        file = std::make_unique<PhotoCheckFile>(default_photo_check_file_path());
        // Check times and photo paths an earlier version kept in the settings move over,
        // the file's own winning; the settings are rewritten once without them.
        bool moved = false;
        for (const QString& prefix : photo_check_file_prefixes()) {
            const QString group = prefix.chopped(1);
            settings->beginGroup(group);
            const QStringList stored = settings->allKeys();  // a callsign with a slash is a group
            for (const QString& name : stored) {
                if (!file->contains(prefix + name)) {
                    file->set(prefix + name, settings->value(name));
                }
            }
            settings->endGroup();
            if (!stored.isEmpty()) {
                settings->remove(group);
                moved = true;
            }
        }
        if (moved) {
            file->write();
        }
    }
    return *file;
}

QVariant TarvexWindow::_profile_photo_checked(const QString& callsign) const
{
    const QString key = profile_avatar_checked_key(callsign);
    const auto pending = channels._profile_photo_checks_pending.constFind(key);
    if (pending != channels._profile_photo_checks_pending.constEnd()) {
        return *pending;
    }
    const QVariant kept = _profile_photo_check_file().value(key);
    return kept.isValid() ? kept : settings->value(key);
}

QString TarvexWindow::_profile_photo_path(const QString& callsign) const
{
    const QString key = profile_avatar_key(callsign);
    const QVariant kept = _profile_photo_check_file().value(key);
    // The settings only hold a path set there since the file was read (an earlier version).
    return kept.isValid() ? kept.toString() : settings->value(key).toString();
}

void TarvexWindow::_set_profile_photo_path(const QString& callsign, const QString& path, bool write_now)
{
    const QString key = profile_avatar_key(callsign);
    PhotoCheckFile& file = _profile_photo_check_file();
    file.set(key, path);
    remove_setting(*settings, key);
    if (write_now) {
        file.write();
    } else {
        _queue_profile_photo_checks_flush();
    }
}

void TarvexWindow::_queue_profile_photo_checks_flush()
{
    if (!channels._profile_photo_checks_flush_queued) {
        channels._profile_photo_checks_flush_queued = true;
        QTimer::singleShot(PROFILE_PHOTO_CHECKS_WRITE_DELAY_MS, this, [this]() { _flush_profile_photo_checks(); });
    }
}

void TarvexWindow::_set_profile_photo_checked(const QString& callsign, const QVariant& wall_time, bool removed_now)
{
    const QString key = profile_avatar_checked_key(callsign);
    if (!wall_time.isValid() && removed_now) {
        channels._profile_photo_checks_pending.remove(key);
        PhotoCheckFile& file = _profile_photo_check_file();
        file.set(key, QVariant());
        file.write();
        if (settings->contains(key)) {  // set there by an earlier version since
            settings->remove(key);
        }
        return;
    }
    // An invalid value waiting here is a removal.
    channels._profile_photo_checks_pending.insert(key, wall_time);
    _queue_profile_photo_checks_flush();
}

void TarvexWindow::_flush_profile_photo_checks()
{
    channels._profile_photo_checks_flush_queued = false;
    if (channels._profile_photo_checks_pending.isEmpty() && !channels._profile_photo_check_file) {
        return;
    }
    PhotoCheckFile& file = _profile_photo_check_file();  // photo paths set since wait in it too
    for (auto it = channels._profile_photo_checks_pending.cbegin(); it != channels._profile_photo_checks_pending.cend();
         ++it) {
        file.set(it.key(), it.value());
    }
    channels._profile_photo_checks_pending.clear();
    file.write();
}

void TarvexWindow::_refresh_visible_avatar_icons(const QString& callsign)
{
    if (!channels._dashboard_page_built) {
        return;
    }
    const QString path = _profile_photo_path(callsign);
    const QPixmap master = channels._avatar_pictures.photo(path);
    if (StationListModel* model = dashboard_ui.station_list_model) {
        const auto station_of = [model](int i) {
            const StationListModel::Row& row = model->row(i);
            const QString station = row.value(STATION_CALLSIGN_ROLE).toString();
            return station.isEmpty() ? row.value(Qt::DisplayRole).toString() : station;
        };
        if (channels._station_rows_by_identity_model != model
            || channels._station_rows_by_identity_revision != model->revision()) {
            channels._station_rows_by_identity.clear();
            for (int i = 0; i < model->rowCount(); ++i) {
                if (!model->row(i).value(LINKED_CHANNEL_ROLE).toBool()) {
                    channels._station_rows_by_identity[avatar_account_callsign(station_of(i)).toCaseFolded()].append(i);
                }
            }
            channels._station_rows_by_identity_model = model;
            channels._station_rows_by_identity_revision = model->revision();
        }
        const QList<int> rows =
            channels._station_rows_by_identity.value(avatar_account_callsign(callsign).toCaseFolded());
        for (const int i : rows) {
            const QString station = station_of(i);
            // Each change repaints its own row where it is in view; the whole list, repainted
            // for every photo of a busy channel, took a paint of the list each.
            model->set_value(i, Qt::DecorationRole, _avatar_icon_for_user(station));
            model->set_value(i, STATION_AVATAR_MASTER_ROLE, master);
        }
    }
    // The FRIENDS rows take their pictures from the table model on each paint.
    if (channels.dashboard_active_tab == QLatin1String("FRIENDS") && dashboard_ui.dashboard_channels_table) {
        dashboard_ui.dashboard_channels_table->viewport()->update();
    }
}

namespace {
bool has_artwork_text(const QVariantMap& channel)
{
    return !channel.value(QStringLiteral("avatar_data")).toString().isEmpty()
           || !channel.value(QStringLiteral("avatar_full_data")).toString().isEmpty();
}
}  // namespace

QPixmap TarvexWindow::channel_avatar_source_pixmap(const QVariantMap& channel, int size) const
{
    using Field = AvatarPictureCache::ArtworkField;
    AvatarPictureCache& pictures = channels._avatar_pictures;
    const QString full = channel.value(QStringLiteral("avatar_full_data")).toString();
    const QPixmap picture = full.isEmpty()
                                ? pictures.artwork(channel.value(QStringLiteral("avatar_data")).toString(), Field::Square)
                                : pictures.artwork(full, Field::Full);
    if (!picture.isNull()) {
        return picture;
    }
    if (channel.value(QStringLiteral("official")).toBool()) {
        const QPixmap brand = pictures.brand_pixmap(size);
        if (!brand.isNull()) {
            return brand;
        }
    }
    return pictures.initials_square(channel_initials(channel.value(QStringLiteral("name"))), size);
}

QPixmap TarvexWindow::channel_avatar_thumbnail_pixmap(const QVariantMap& channel, int size) const
{
    const QPixmap square = channels._avatar_pictures.artwork(channel.value(QStringLiteral("avatar_data")).toString(),
                                                             AvatarPictureCache::ArtworkField::Square);
    return square.isNull() ? channel_avatar_source_pixmap(channel, size) : square;
}

bool TarvexWindow::_channel_artwork_pending(const QVariantMap& channel) const
{
    using Field = AvatarPictureCache::ArtworkField;
    const AvatarPictureCache& pictures = channels._avatar_pictures;
    if (pictures.artwork_settled()) {
        return false;
    }
    const QString square = channel.value(QStringLiteral("avatar_data")).toString();
    const QString full = channel.value(QStringLiteral("avatar_full_data")).toString();
    return pictures.artwork_pending(square, Field::Square) || pictures.artwork_pending(full, Field::Full);
}

void TarvexWindow::_show_decoded_channel_artwork()
{
    if (!channels._dashboard_page_built) {
        return;
    }
    // The channel table asks for its pictures as it paints, and keeps no icon made while
    // its artwork was on the way.
    if (QTableView* table = dashboard_ui.dashboard_channels_table) {
        table->viewport()->update();
    }
    // The card and the linked channel rows hold their pictures: those drawn while the
    // artwork was on the way are made again (the cache gives a kept picture the same key).
    const QVariantMap& card = channels._card_channel_record;
    if (QLabel* avatar = dashboard_ui.channel_info_avatar; avatar && has_artwork_text(card)
                                                           && !_channel_artwork_pending(card)) {
        const int size = avatar->width();
        avatar->setPixmap(_channel_avatar_icon(card, size).pixmap(size, size));
    }
    StationListModel* model = dashboard_ui.station_list_model;
    if (!model) {
        return;
    }
    const auto same = [](const QVariant& shown, const QPixmap& made) {
        return qvariant_cast<QPixmap>(shown).cacheKey() == made.cacheKey();
    };
    for (int i = 0; i < model->rowCount(); ++i) {
        const StationListModel::Row& row = model->row(i);
        if (!row.value(LINKED_CHANNEL_ROLE).toBool()) {
            continue;
        }
        const QVariantMap linked = row.value(LINKED_CHANNEL_DATA_ROLE).toMap();
        if (!has_artwork_text(linked) || _channel_artwork_pending(linked)) {
            continue;
        }
        const QPixmap thumbnail = channel_avatar_thumbnail_pixmap(linked, scaled_px(32));
        const QPixmap master = channel_avatar_source_pixmap(linked);
        if (!same(row.value(Qt::DecorationRole), thumbnail)) {
            model->set_value(i, Qt::DecorationRole, thumbnail);
        }
        if (!same(model->row(i).value(STATION_AVATAR_MASTER_ROLE), master)) {
            model->set_value(i, STATION_AVATAR_MASTER_ROLE, master);
        }
    }
}

}  // namespace tarvex
