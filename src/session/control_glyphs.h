#pragma once
// The small pictures the style sheets put on controls: the white tick of a ticked check
// box and the arrows of combo and spin boxes. A sheet that styles these controls paints
// them itself and never calls the widget style's own tick or arrows, so both sheets name
// pictures in image rules; the pictures are SVG written here and served from memory as Qt
// resources, scaled by the icon engine to whatever size the control has.

#include <QByteArray>
#include <QString>

namespace tarvex {

// The resource paths the sheets name in "image: url(...)".
QString check_mark_url();
QString arrow_down_url();
QString arrow_up_url();

// The pictures as SVG text on a transparent 16 x 16 view box: the tick in white, the
// arrows (open chevrons) in `ARROW_COLOUR`.
inline constexpr char ARROW_COLOUR[] = "#64748b";
QByteArray check_mark_svg();
QByteArray arrow_svg(bool up);

// Makes the three paths readable (once per process; later calls only report).
bool register_control_glyphs();

}  // namespace tarvex
