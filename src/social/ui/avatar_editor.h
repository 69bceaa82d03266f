#pragma once
// The avatar crop widget and the two editors built on it: the own profile photo
// (circle, 1024 x 1024) and a channel picture (square, 512 x 512).

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QSlider;

class QSettings;

namespace tarvex {

class Prompts;

class AvatarCropWidget : public QWidget {
    Q_OBJECT
public:
    explicit AvatarCropWidget(bool circular = true, QWidget* parent = nullptr);

    // Holds the picture, centred at zoom 1.
    void set_pixmap(const QPixmap& picture);
    // value in per cent (the slider's 100 to 300); never below 1x.
    void set_zoom(int value);
    // What the frame shows at size x size; a null picture when none is held.
    QPixmap cropped_pixmap(int size = 512) const;

    const QPixmap& pixmap() const { return _picture; }
    QPoint offset() const { return _offset; }
    double zoom() const { return _zoom; }
    bool circular() const { return _circular; }
    // The frame square in widget pixels.
    QRect crop_square() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& display_copy(const QSize& drawn_size, int side);

    QPixmap _picture;
    QImage _picture_image;  // the original, cropped from at full resolution
    QPoint _offset;
    QPoint _drag_origin;
    QPoint _offset_origin;
    double _zoom = 1.0;
    bool _circular = true;
    // Painting works on copies: one shrunk once to what the largest zoom needs at the
    // current frame, and one at the drawn size, so a drag only blits.
    QPixmap _preview_source;
    int _preview_side = -1;
    QPixmap _display;
};

class AvatarEditorDialog : public QDialog {
    Q_OBJECT
public:
    // `settings`, when given, keeps the folder the photo was chosen from for next time.
    AvatarEditorDialog(Prompts* prompts, QWidget* parent = nullptr, QSettings* settings = nullptr);

    // The framed photo at 1024 x 1024; null when no photo was chosen.
    QPixmap result_pixmap() const;
    // Opens the picture at path into the frame; false (with a warning) when it does not
    // read as a picture, keeping what the editor had.
    bool load_photo(const QString& path);
    void _choose_photo();

    AvatarCropWidget* crop_widget = nullptr;
    QPushButton* choose_button = nullptr;
    QSlider* zoom_slider = nullptr;
    QLabel* hint = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    Prompts* _prompts = nullptr;
    QSettings* _settings = nullptr;
};

class ChannelAvatarEditorDialog : public QDialog {
    Q_OBJECT
public:
    ChannelAvatarEditorDialog(const QPixmap& picture, QWidget* parent = nullptr);

    // The framed picture at 512 x 512.
    QPixmap result_pixmap() const;

    AvatarCropWidget* crop_widget = nullptr;
    QSlider* zoom_slider = nullptr;
    QLabel* hint = nullptr;
    QDialogButtonBox* buttons = nullptr;
};

}  // namespace tarvex
