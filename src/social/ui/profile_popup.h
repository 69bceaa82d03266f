#pragma once
// The profile popup of the sidebar's profile button: a main card (header with the own
// avatar, presence dot and operating identity; rows Operating As, Status, Busy Mode and
// Log Out) and a side panel with the choices of the row last hovered, clicked or opened
// with the Right key.

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QRegion>
#include <QString>

class QEnterEvent;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarvex {

class TarvexWindow;

class PopupRow : public QPushButton {
    Q_OBJECT
public:
    PopupRow(const QString& text, const QString& icon_kind = QString(), bool chevron = false,
             const QString& icon_colour = QStringLiteral("#315b86"), QWidget* parent = nullptr);

signals:
    void hovered();

protected:
    void enterEvent(QEnterEvent* event) override;
};

class ProfilePopup : public QFrame {
    Q_OBJECT
public:
    explicit ProfilePopup(TarvexWindow* window);

    // Opens under the profile button with the main card alone.
    void popup();
    // "identity", "status", or for any other value the busy panel.
    void show_panel(const QString& panel);
    void _refresh_header();

    TarvexWindow* window;
    QList<PopupRow*> main_rows;   // Operating As, Status, Busy Mode, Log Out
    PopupRow* status_row = nullptr;  // its icon follows the status in force
    QList<PopupRow*> panel_rows;  // the choices of the panel now built
    QFrame* main_card = nullptr;
    QFrame* panel_card = nullptr;
    bool panel_opens_left = false;
    QLabel* header_avatar = nullptr;
    QLabel* header_status_dot = nullptr;
    QLabel* header_identity = nullptr;
    // See-through margins with soft shadows (a compositor blends them), else opaque and
    // masked to the cards: without a compositor the see-through parts show black.
    bool translucent = false;
    // The visible cards' rounded outlines in the shell's coordinates.
    QRegion cards_region() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Choice {
        QString label;
        bool selected = false;
        QString icon_kind;
        QString icon_colour;
        QIcon custom_icon;
    };
    QFrame* make_card(int width);
    QFrame* make_separator(QWidget* parent);
    void add_panel_title(const QString& title);
    PopupRow* add_choice(const Choice& choice);
    void build_identity_panel();
    void build_status_panel();
    void build_busy_panel();
    void clear_panel();
    // Cards in the shell in the order of the panel's side.
    void order_cards(bool panel_first);
    void choose_panel_side();
    void place();
    void update_mask();

    QHBoxLayout* shell_layout_ = nullptr;
    QVBoxLayout* panel_layout_ = nullptr;
};

}  // namespace tarvex
