#pragma once
// The Public Profile's picture when the operating identity has no photo.

#include <QImage>

namespace tarvex {

// A head-and-shoulders silhouette in a light circle on a transparent side x side square;
// outline_width is the circle's pen.
QImage profile_avatar_silhouette(int side, int outline_width);

}  // namespace tarvex
