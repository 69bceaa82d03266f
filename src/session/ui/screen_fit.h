#pragma once
// Dialogs that fit the screen: on a small screen or at a large scale a dialog taller
// than the screen's available height scrolls its contents instead of running off it.

class QDialog;
class QScrollArea;

namespace tarvex {

// Moves `dialog`'s layout into a scroll area and keeps the dialog (frame included) as
// tall as its contents while the screen has room for them, and no taller than the
// screen's available height when it has not; the contents then scroll. The dialog keeps
// its own width constraints; a vertical scroll bar widens it by its own width. The
// dialog's size follows its contents (the layout's size constraint is SetFixedSize).
// Returns the scroll area.
//
// A dialog the user resizes (a list, a guide) keeps its size and stays resizable: the
// minimum size it set becomes its contents' minimum, and the dialog's size and minimum are
// bounded by the available area (width too); its contents scroll when it is smaller.
enum class DialogSizing { FollowsContents, Resizable };
QScrollArea* fit_dialog_to_screen(QDialog* dialog, DialogSizing sizing = DialogSizing::FollowsContents);

}  // namespace tarvex
