#pragma once
// The JOIN switch of a channel row: on while the channel is joined or its join is
// pending; green only while the client is connected.

#include <QAbstractButton>

namespace tarvex {

class ChannelJoinToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChannelJoinToggle(QWidget* parent = nullptr);

    void setConnected(bool connected);
    bool isConnected() const { return connected_; }

    // Track, knob and knob outline colours of the present state.
    struct Colours {
        const char* track;
        const char* knob;
        const char* outline;
    };
    Colours colours() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool connected_ = false;
};

}  // namespace tarvex
