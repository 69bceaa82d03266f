#include "social/ui/line_icons.h"

namespace tarvex {

QIcon line_icon(const QString& kind, const QString& color, int size)
{
    return {};
}

}  // namespace tarvex
