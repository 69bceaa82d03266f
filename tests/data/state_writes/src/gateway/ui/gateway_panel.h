#pragma once
// A closed part: three public methods (a default argument's braces and an inline body
// included), no public field; signals, constructors and the private part not counted.

#include <functional>

class GatewayPanel : public QObject {
    Q_OBJECT
public:
    explicit GatewayPanel(QObject* parent);
    ~GatewayPanel() override;
    void start(const std::function<void()>& done = {});
    bool running() const { return running_; }
    enum class Step { One, Two };
    void shut_down(Step step);

signals:
    void started();

private:
    friend class Driver;
    bool running_ = false;
    int _handler(int value);
};
