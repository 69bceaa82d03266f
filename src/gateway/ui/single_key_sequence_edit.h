#pragma once
// A key-sequence editor that records one key combination: the first combination ends the
// recording at once, so a sequence such as "Ctrl+A, B" is never held.

#include <QKeySequenceEdit>

namespace tarvex {

class SingleKeySequenceEdit : public QKeySequenceEdit {
    Q_OBJECT
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tarvex
