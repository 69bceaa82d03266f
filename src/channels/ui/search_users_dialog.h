#pragma once
// The station search dialog: asks the server for verified users and shows each with
// presence, location and friendship; the window hands it the replies to its query.

#include <QDialog>
#include <QVariantList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tarvex {

class TarvexWindow;

class SearchUsersDialog : public QDialog {
    Q_OBJECT
public:
    // A bare dialog (no window): searches go nowhere.
    explicit SearchUsersDialog(QWidget* parent = nullptr);
    // The window's client, settings, prompts and friend chat serve the dialog.
    explicit SearchUsersDialog(TarvexWindow* window);

    // The search text; replies for any other text are dropped.
    QLineEdit* query = nullptr;
    QPushButton* search_button = nullptr;
    QTableWidget* results_table = nullptr;
    QLabel* status_label = nullptr;
    QTimer* search_debounce_timer = nullptr;  // 220 ms single shot
    // Runs from a sent search to its answer; on expiry the status says none came.
    QTimer* search_answer_timer = nullptr;

    void search();
    void _query_changed(const QString& text);
    // Shows the result records, or the error text when it is not empty.
    virtual void apply_results(const QVariantList& records, const QString& error);
    void _save_sort_preference(int column, Qt::SortOrder order);
    void _send_friend_request(const QString& callsign, QPushButton* button);
    void _review_requests();

    static constexpr int SEARCH_ANSWER_TIMEOUT_MS = 5000;

private:
    void build();
    void _search_unanswered();
    TarvexWindow* window_ = nullptr;
};

}  // namespace tarvex
