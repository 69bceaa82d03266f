#pragma once
// The main window's style sheet: the rule text in design pixels and its scaling.

#include <QString>

namespace tarvex {

// Every rule of the window, in order, in design pixels.
QString window_style_sheet_text();

// Each whole number written directly before "px" becomes round(number x scale) with
// halves to even, never below 1 ("0px" gives "1px"); a minus sign stays in front and
// outside the scaling; part of a decimal ("1.5px") or of a word is left alone. Then every
// "font-size:" in px is raised to at least 11.
QString scale_style_sheet(const QString& text, double scale);

// The sheet as the window sets it: the text scaled by UI_SCALE.
QString window_style_sheet();

}  // namespace tarvex
