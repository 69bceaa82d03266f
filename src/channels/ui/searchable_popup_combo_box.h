#pragma once
// A combo box whose drop-down list carries a search field above the entries; typing
// hides the entries whose text (at the matched role) does not contain the needle.

#include <QComboBox>
#include <QPointer>
#include <QString>

#include <QLineEdit>

namespace tarvex {

class SearchablePopupComboBox : public QComboBox {
    Q_OBJECT
public:
    // matched_role: the item data searched (the shown text by default). A box whose
    // shown text carries more than the name (a flag, a code) passes the role of the name.
    explicit SearchablePopupComboBox(const QString& search_placeholder = QString(),
                                     QWidget* parent = nullptr,
                                     int matched_role = Qt::DisplayRole);

    void showPopup() override;

    QString search_placeholder() const { return _search_placeholder; }
    int matched_role() const { return _matched_role; }

    // The field inside the popup; null until the list has opened once.
    QLineEdit* search_field() const { return _search_field; }

    // Hides every entry not containing the trimmed, case-folded needle.
    void _filter_popup_items(const QString& text);
    void _prepare_search_popup();

private:
    QString _search_placeholder;
    int _matched_role = Qt::DisplayRole;
    QPointer<QLineEdit> _search_field;
    int _list_height = -1;  // the popup's height as the plain box opened it
};

}  // namespace tarvex
