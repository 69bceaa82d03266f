#pragma once
// The white tick of a ticked check box. Style sheets paint the indicator themselves and
// never call the widget style's own tick, so both sheets name a picture in an image rule;
// the picture is an SVG written here and served from memory as a Qt resource.

#include <QByteArray>
#include <QString>

namespace tarvex {

// The resource path the sheets name in "image: url(...)".
QString check_mark_url();

// The tick as SVG text: round-capped white strokes on a transparent 16 x 16 view box,
// scaled by the icon engine to whatever size the indicator has.
QByteArray check_mark_svg();

// Makes check_mark_url() readable (once per process; later calls only report).
bool register_check_mark();

}  // namespace tarvex
