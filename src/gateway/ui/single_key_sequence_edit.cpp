#include "gateway/ui/single_key_sequence_edit.h"

#include <QKeyEvent>

namespace tarvex {

void SingleKeySequenceEdit::keyPressEvent(QKeyEvent* event)
{
    QKeySequenceEdit::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
        return;  // a modifier alone records nothing yet
    default:
        break;
    }
    const QKeySequence recorded = keySequence();
    if (recorded.isEmpty()) {
        return;
    }
    // Setting the sequence ends the recording (no timer, no ", ..." text); the next
    // press starts a new one.
    const QKeySequence first(recorded[0]);
    setKeySequence(first);
    emit keySequenceChanged(first);
    emit editingFinished();
}

}  // namespace tarvex
