/*
 * Adds a search field to the popup of a QComboBox and hides list rows that do not match. showPopup
 * opens the plain popup and notes its height, then _prepare_search_popup inserts or resets the
 * field on the next turn of the event loop. Filtering touches only the view, so model rows and the
 * current index keep their numbers.
 */
#include "channels/ui/searchable_popup_combo_box.h"

#include "session/ui_scale.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QTimer>

namespace tarvex {

namespace {
// Unscaled on purpose: the field's own sheet keeps its look at any interface scale.
constexpr const char* kSearchFieldStyle =
    "QLineEdit { background: white; color: #1a1f35; border: 1px solid #cbd5e1;"
    " border-radius: 7px; padding-left: 9px; padding-right: 9px; margin: 5px; }"
    "QLineEdit:focus { border-color: #2563eb; }";
}  // namespace

SearchablePopupComboBox::SearchablePopupComboBox(const QString& search_placeholder, QWidget* parent,
                                                 int matched_role)
    : QComboBox(parent),
      _search_placeholder(search_placeholder.isEmpty() ? QStringLiteral("Search...") : search_placeholder),
      _matched_role(matched_role)
{
}

void SearchablePopupComboBox::showPopup()
{
    // The list's height is measured over its visible rows: show them all before it opens.
    _filter_popup_items(QString());
    QComboBox::showPopup();
    QWidget* container = view() ? view()->window() : nullptr;
    // -1 means that there is no separate popup window to measure, and the later resize is skipped.
    _list_height = container && container != window() ? container->height() : -1;
    QTimer::singleShot(0, this, &SearchablePopupComboBox::_prepare_search_popup);
}

void SearchablePopupComboBox::_prepare_search_popup()
{
    QWidget* container = view() ? view()->window() : nullptr;
    if (!container || container == window() || !container->layout()) {
        return;
    }
    // Made on first use and kept for later openings. The guarded pointer turns null if the
    // container is destroyed, so a new field is then made.
    if (!_search_field) {
        auto* box = qobject_cast<QBoxLayout*>(container->layout());
        if (!box) {
            return;
        }
        _search_field = new QLineEdit(container);
        _search_field->setObjectName(QStringLiteral("popup_search_field"));
        _search_field->setPlaceholderText(_search_placeholder);
        _search_field->setClearButtonEnabled(true);
        _search_field->setMinimumHeight(scaled_px(36));
        _search_field->setStyleSheet(QString::fromLatin1(kSearchFieldStyle));
        connect(_search_field, &QLineEdit::textChanged, this, &SearchablePopupComboBox::_filter_popup_items);
        box->insertWidget(0, _search_field);
    }
    _search_field->clear();
    _search_field->show();
    // Clearing an already empty field emits no textChanged, so the filter is reset explicitly.
    _filter_popup_items(QString());
    // The popup was sized for the list alone: grow it by the field so no entry is lost.
    if (container->isVisible() && _list_height > 0) {
        const int spacing = qMax(0, container->layout()->spacing());
        // A 200 px popup with a 40 px field and 2 px spacing becomes 242 px. The stored height is
        // then dropped so the same opening is not enlarged twice.
        container->resize(container->width(), _list_height + _search_field->sizeHint().height() + spacing);
        _list_height = -1;
    }
    _search_field->setFocus(Qt::PopupFocusReason);
}

void SearchablePopupComboBox::_filter_popup_items(const QString& text)
{
    auto* list = qobject_cast<QListView*>(view());
    QAbstractItemModel* items = model();
    if (!list || !items) {
        return;
    }
    // " PHO " becomes "pho" and matches "Phoenix"; an empty needle shows every row.
    const QString needle = text.trimmed().toCaseFolded();
    for (int row = 0; row < items->rowCount(rootModelIndex()); ++row) {
        const QString shown =
            items->index(row, modelColumn(), rootModelIndex()).data(_matched_role).toString().toCaseFolded();
        list->setRowHidden(row, !needle.isEmpty() && !shown.contains(needle));
    }
}

}  // namespace tarvex
