/*
 * Lets the user position a picture in a frame and hands back the part inside it, for a profile
 * photo (round) or a channel avatar (square). Both dialogs put the same AvatarCropWidget above a
 * zoom slider; dragging changes its offset, the slider its zoom, and both only ask for a repaint.
 * Painting uses scaled copies cached for speed, while cropped_pixmap works from the full picture
 * with the same frame, zoom and offset, so the saved part follows the preview. Callers read
 * result_pixmap from the dialog.
 */
#include "social/ui/avatar_editor.h"
#include "session/ui/screen_fit.h"
#include "window/dialog_folders.h"

#include "session/ui/image_file_filter.h"
#include "session/ui_scale.h"
#include "social/avatar_crop.h"
#include "window/ui/prompts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tarvex {

namespace {

constexpr int ZOOM_MIN_PERCENT = 100;
// This limit also sets the resolution of the preview in display_copy, so a larger zoom range
// brings a larger cached copy with it.
constexpr int ZOOM_MAX_PERCENT = 300;

QSlider* add_zoom_row(QVBoxLayout* column, AvatarCropWidget* crop, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Zoom"), parent));
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT);
    slider->setValue(ZOOM_MIN_PERCENT);
    // Connected after the starting value is set, so building the row does not call set_zoom. The
    // slider and the widget then agree because set_pixmap also starts at a zoom of 1.0.
    QObject::connect(slider, &QSlider::valueChanged, crop, &AvatarCropWidget::set_zoom);
    row->addWidget(slider, 1);
    column->addLayout(row);
    return slider;
}

QLabel* add_hint(QVBoxLayout* column, const QString& text, QWidget* parent)
{
    auto* hint = new QLabel(text, parent);
    hint->setObjectName(QStringLiteral("PageSubtitle"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    return hint;
}

QDialogButtonBox* add_save_cancel(QVBoxLayout* column, QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return buttons;
}

}  // namespace

// ---- AvatarCropWidget ----

AvatarCropWidget::AvatarCropWidget(bool circular, QWidget* parent)
    : QWidget(parent), _circular(circular)
{
    setMinimumSize(scaled_px(280), scaled_px(280));
}

void AvatarCropWidget::set_pixmap(const QPixmap& picture)
{
    _picture = picture;
    // The image copy is what cropped_pixmap cuts from; keeping it avoids converting the pixmap
    // again for each crop.
    _picture_image = picture.toImage();
    _offset = QPoint(0, 0);
    _zoom = 1.0;
    _preview_source = QPixmap();
    // The side of -1 makes display_copy rebuild its source. Without it, a new picture in a frame
    // of the same size would still be painted from the old copy.
    _preview_side = -1;
    _display = QPixmap();
    update();
}

void AvatarCropWidget::set_zoom(int value)
{
    // The slider gives percent: 250 becomes 2.5. Values under 100 are raised to 1.0.
    _zoom = std::max(1.0, value / 100.0);
    update();
}

QRect AvatarCropWidget::crop_square() const
{
    // Painting and cropping both take the frame from here. Were they to differ, the saved part
    // would not be the one shown inside the outline.
    return avatar_crop_square(size(), scaled_px(AVATAR_CROP_MARGIN));
}

QPixmap AvatarCropWidget::cropped_pixmap(int size) const
{
    // With no picture the result is null, even when the dialog was closed with Save, so callers of
    // result_pixmap must be ready for that.
    if (_picture.isNull()) {
        return {};
    }
    // The offset is in widget pixels, so the frame width goes along to relate it to the output
    // size.
    return QPixmap::fromImage(
        crop_avatar_image(_picture_image, crop_square().width(), _zoom, _offset, size, _circular));
}

void AvatarCropWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Both the pointer and the offset at the press are kept, and each move is measured from
        // them. From offset (10, 0), a drag from (100, 100) to (130, 90) gives (40, -10), without
        // rounding adding up along the way.
        _drag_origin = event->position().toPoint();
        _offset_origin = _offset;
    }
    QWidget::mousePressEvent(event);
}

void AvatarCropWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports held buttons through buttons(); its button() is empty.
    if (event->buttons() & Qt::LeftButton) {
        _offset = _offset_origin + (event->position().toPoint() - _drag_origin);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

// Caches in two stages. _preview_source is reduced once per frame size, and _display is scaled
// from it once per drawn size, so dragging repaints without scaling and a zoom step never scales
// the full photo again unless that is the smaller one.
const QPixmap& AvatarCropWidget::display_copy(const QSize& drawn_size, int side)
{
    if (_preview_side != side) {
        // Enough pixels for the largest zoom at this frame, never more than the original.
        const QSize most = avatar_crop_picture_rect(_picture.size(), side, ZOOM_MAX_PERCENT / 100.0,
                                                    QPoint(), side)
                               .size()
                               .toSize();
        // The copy is reduced only when both sides shrink; otherwise the original serves as the
        // source.
        _preview_source = (most.width() < _picture.width() && most.height() < _picture.height())
                              ? _picture.scaled(most, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              : _picture;
        _preview_side = side;
        // The old display copy came from the previous source. Its size could still match, so it
        // has to be cleared for the check below to rebuild it.
        _display = QPixmap();
    }
    if (_display.size() != drawn_size) {
        _display = _preview_source.size() == drawn_size
                       ? _preview_source
                       : _preview_source.scaled(drawn_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return _display;
}

void AvatarCropWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(QStringLiteral("#eef2f7")));

    const QRect square = crop_square();
    QPainterPath frame;
    if (_circular) {
        frame.addEllipse(QRectF(square));
    } else {
        frame.addRect(QRectF(square));
    }

    painter.save();
    painter.setClipPath(frame);
    if (!_picture.isNull()) {
        const int side = square.width();
        const QRectF drawn = avatar_crop_picture_rect(_picture.size(), side, _zoom, _offset, side)
                                 .translated(square.topLeft());
        // At least one pixel each way, since a very thin picture could round to 0 and leave
        // nothing to scale.
        const QSize drawn_px(std::max(1, int(std::lround(drawn.width()))),
                             std::max(1, int(std::lround(drawn.height()))));
        // The limit is 16 times the frame's area, multiplied in 64 bits so that long strips cannot
        // overflow. A picture drawn 3 by 3 frame sides has 9 times the area and is cached; one of
        // 30 by 3 has 90 times and is drawn directly.
        if (qint64(drawn_px.width()) * drawn_px.height() <= 16LL * side * side) {
            painter.drawPixmap(QPoint(int(std::lround(drawn.x())), int(std::lround(drawn.y()))),
                               display_copy(drawn_px, side));
        } else {
            // A very long strip zoomed in: no copy that size, the clip limits the work.
            display_copy(QSize(), side);
            // Here the painter does the scaling during the draw, so smooth scaling has to be
            // switched on; restore() below undoes it.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(drawn, _preview_source, QRectF(_preview_source.rect()));
        }
    } else {
        painter.fillPath(frame, QColor(QStringLiteral("#dbe4ef")));
        painter.setPen(QColor(QStringLiteral("#64748b")));
        painter.drawText(square, Qt::AlignCenter, QStringLiteral("Choose a photo"));
    }
    // Removes the clip before the outline is drawn. The pen straddles the frame's edge, and its
    // outer half would otherwise be cut off.
    painter.restore();

    painter.setPen(QPen(QColor(QStringLiteral("#2563eb")), scaled_px(3)));
    painter.setBrush(Qt::NoBrush);
    if (_circular) {
        painter.drawEllipse(QRectF(square));
    } else {
        painter.drawRect(QRectF(square));
    }
}

// ---- AvatarEditorDialog ----

AvatarEditorDialog::AvatarEditorDialog(Prompts* prompts, QWidget* parent, QSettings* settings)
    : QDialog(parent), _prompts(prompts), _settings(settings)
{
    setObjectName(QStringLiteral("AvatarEditorDialog"));
    setWindowTitle(QStringLiteral("Set Profile Avatar"));
    setMinimumWidth(scaled_px(380));
    auto* column = new QVBoxLayout(this);

    // The crop widget must exist before add_zoom_row connects the slider to it.
    crop_widget = new AvatarCropWidget(true, this);
    column->addWidget(crop_widget, 1);

    choose_button = new QPushButton(QStringLiteral("Choose Photo"), this);
    connect(choose_button, &QPushButton::clicked, this, &AvatarEditorDialog::_choose_photo);
    column->addWidget(choose_button);

    zoom_slider = add_zoom_row(column, crop_widget, this);
    hint = add_hint(column, QStringLiteral("Drag the photo inside the circle to position it."), this);
    buttons = add_save_cancel(column, this);
    fit_dialog_to_screen(this, DialogSizing::Resizable);
}

QPixmap AvatarEditorDialog::result_pixmap() const
{
    return crop_widget->cropped_pixmap(1024);
}

void AvatarEditorDialog::_choose_photo()
{
    const QString path = _prompts->open_file_name(
        this, QStringLiteral("Choose Profile Photo"),
        _settings ? dialog_start_folder(*_settings, DialogFolder::Pictures) : QDir::homePath(),
        image_file_filter(PROFILE_PHOTO_IMAGE_SUFFIXES));
    // An empty path means no file was picked; the current picture and its position then stay as
    // they are.
    if (!path.isEmpty()) {
        if (_settings) {
            remember_dialog_folder(*_settings, DialogFolder::Pictures, path, false);
        }
        load_photo(path);
    }
}

bool AvatarEditorDialog::load_photo(const QString& path)
{
    // Qt's allocation limit stays in force: a camera photo opens, a small file that
    // declares an enormous picture does not.
    QImageReader reader(path);
    // Applies the orientation stored in the file, without which many camera photos would appear on
    // their side.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // Returns before the widget is touched, so a file that cannot be read leaves the earlier photo
    // in place.
    if (image.isNull()) {
        _prompts->warning(this, QStringLiteral("Tarvex"), QStringLiteral("Unable to open that image."));
        return false;
    }
    crop_widget->set_pixmap(QPixmap::fromImage(image));
    // Moving the slider back emits a change only when it was elsewhere, which is why set_pixmap
    // resets the zoom itself. From 250 this calls set_zoom(100), giving the same 1.0.
    zoom_slider->setValue(ZOOM_MIN_PERCENT);
    return true;
}

// ---- ChannelAvatarEditorDialog ----

ChannelAvatarEditorDialog::ChannelAvatarEditorDialog(const QPixmap& picture, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ChannelAvatarEditorDialog"));
    setWindowTitle(QStringLiteral("Position Channel Avatar"));
    setMinimumWidth(scaled_px(380));
    auto* column = new QVBoxLayout(this);

    crop_widget = new AvatarCropWidget(false, this);
    // The picture is given from the start, so this dialog has no button for choosing one and its
    // slider already begins at the matching zoom.
    crop_widget->set_pixmap(picture);
    column->addWidget(crop_widget, 1);

    zoom_slider = add_zoom_row(column, crop_widget, this);
    hint = add_hint(column,
                    QStringLiteral("Drag the image to choose what appears in the channel avatar. "
                                   "The full logo is shown on hover."),
                    this);
    buttons = add_save_cancel(column, this);
    fit_dialog_to_screen(this, DialogSizing::Resizable);
}

QPixmap ChannelAvatarEditorDialog::result_pixmap() const
{
    return crop_widget->cropped_pixmap(512);
}

}  // namespace tarvex
