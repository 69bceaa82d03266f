#pragma once
// The channel editor: the owner edits a channel's public details and picture (Details,
// PTT & Queue), owner and admins manage staff, links and moderation (the other tabs).
// The window keeps the dialog that last asked for a management state and hands it the
// server's answers only while it is visible; it relies only on the virtual members.

#include "session/json_writer.h"

#include <QByteArray>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTimer;

namespace tarvex {

class Prompts;
class SearchablePopupComboBox;
class TarvexWindow;

class CreateChannelDialog : public QDialog {
    Q_OBJECT
public:
    // `owner_name`: the account callsign; `window`: the parent, through which the dialog
    // reaches the wire client and the window's lists; `channel_row`: a display row.
    CreateChannelDialog(const QString& owner_name, TarvexWindow* window, const QVariantMap& channel_row);

    // The update_channel fields in wire order (without type and channel_id).
    JsonObject payload() const;

    // ---- Details (channel_editor_dialog.cpp) ----
    void _limit_text(QTextEdit* field, QLabel* counter, int limit);
    void _update_initials();
    void _choose_avatar();
    void _remove_avatar();
    void _scope_changed();
    // The checks on Save, then the size of the whole line; accepts when all pass.
    void _validate_preview();
    // The crop editor over a checked picture; its 512 x 512 result, none when cancelled.
    virtual std::optional<QPixmap> _crop_channel_picture(const QImage& picture);

    // ---- Management (channel_management.cpp) ----
    // Makes this the window's management dialog, asks for the state, refills the stations.
    virtual void _request_channel_management();
    // A management record; records of other channels are ignored.
    virtual void apply_management_state(const QVariantMap& record);
    // One unselectable message row in the candidate table.
    virtual void _show_staff_search_message(const QString& text);
    // Stops the filter timer and shows the candidates.
    virtual void apply_verified_account_search_results(const QVariantList& records);
    void _search_verified_accounts();
    void _select_staff_search_result(int row);
    void _add_channel_admin();
    void _update_staff_action_buttons();
    void _show_channel_permissions_info();
    void _remove_channel_admin();
    void _transfer_channel_owner();
    void _add_scheduled_link();
    void _manage_selected_manual_link();
    void _moderate_station(const QString& action);
    void _sync_ptt_override_controls();

    const QString owner_name;
    const QVariantMap channel_row;
    const QString channel_id;  // the row's channel_id as text
    const bool can_edit_details;

    // The picture chosen in this dialog; the stored one is only shown.
    QByteArray avatar_bytes;       // PNG of the crop
    QByteArray avatar_full_bytes;  // the file as read
    bool remove_avatar = false;
    // Unset until the first state arrives.
    std::optional<QString> channel_role;

    QTabWidget* tabs = nullptr;
    QDialogButtonBox* button_box = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

    QWidget* details_tab = nullptr;
    QLabel* avatar_preview = nullptr;
    QPushButton* choose_avatar_button = nullptr;
    QPushButton* remove_avatar_button = nullptr;
    QLineEdit* name_input = nullptr;
    QLabel* name_counter = nullptr;
    QTextEdit* short_description_input = nullptr;
    QLabel* short_description_counter = nullptr;
    QComboBox* scope_combo = nullptr;
    QLineEdit* city_input = nullptr;
    QLineEdit* region_input = nullptr;
    SearchablePopupComboBox* country_combo = nullptr;
    SearchablePopupComboBox* language_combo = nullptr;
    QTextEdit* welcome_input = nullptr;
    QLabel* welcome_counter = nullptr;
    QLabel* plan_note = nullptr;

    QWidget* staff_tab = nullptr;
    QPushButton* staff_info_button = nullptr;
    // The friend filter's text; single shot of 250 ms after each change.
    QLineEdit* staff_callsign_input = nullptr;
    QTimer* staff_search_timeout = nullptr;
    QPushButton* staff_invite_button = nullptr;
    QTableWidget* staff_search_table = nullptr;
    QListWidget* staff_list = nullptr;
    QPushButton* staff_remove_button = nullptr;
    QPushButton* staff_transfer_button = nullptr;

    QListWidget* scheduled_links_list = nullptr;
    QPushButton* add_scheduled_link_button = nullptr;
    QListWidget* manual_links_list = nullptr;
    QPushButton* manage_manual_link_button = nullptr;

    QComboBox* moderation_station_combo = nullptr;
    QPushButton* mute_button = nullptr;
    QPushButton* unmute_button = nullptr;
    QPushButton* bump_button = nullptr;
    QPushButton* clear_ptt_button = nullptr;
    QListWidget* moderation_log_list = nullptr;

    QWidget* ptt_tab = nullptr;
    QCheckBox* ptt_override_enabled_box = nullptr;
    QCheckBox* ptt_override_owner_box = nullptr;
    QCheckBox* ptt_override_admins_box = nullptr;
    QCheckBox* ptt_override_users_box = nullptr;

    // Whether the owner-only staff controls are shown (they may be hidden while the
    // dialog itself is not on screen yet).
    bool owner_controls_shown() const { return owner_controls_shown_; }

private:
    void build_details_tab();
    void fill_details();
    void show_preview_picture(const QPixmap& picture, bool cover);
    void build_staff_tab();
    void build_link_tabs();
    void build_moderation_tab();
    void build_ptt_tab();
    void set_owner_controls_visible(bool visible);
    Prompts* prompts() const;

    QPointer<TarvexWindow> window_;
    bool preview_has_picture_ = false;
    bool owner_controls_shown_ = false;
};

}  // namespace tarvex
