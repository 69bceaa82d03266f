#include "window/ui/tarvex_window.h"
namespace tarvex {

void TarvexWindow::_writes(TarvexWindow& w)
{
    server.current_channel_id = QStringLiteral("x");  // planted
    server.count += 2;  // planted
    ++server.count;  // planted
    server.count--;  // planted
    server.friends.append(1);  // planted
    server.friends  // planted
        .clear();
    server.by_channel[QStringLiteral("a")] = {1};  // planted
    server.by_channel[QStringLiteral("a")].removeAll(2);  // planted
    server.friends << 3 << 4;  // planted
    QList<int>& alias = server.friends;  // planted
    auto& whole = server;  // planted
    for (int& f : server.friends) {  // planted
        f = 0;
    }
    std::exchange(server.count, 0);  // planted
    int* where = &server.count;  // planted
    w.server.count = 1;  // planted
    window_.server.friends.insert(0, 1);  // planted
    (*window).server.count = 2;  // planted
    this->w.server.friends.clear();  // planted
    QList<int>& through = w.server.friends;  // planted
    ptt.latched = true;  // planted
    ptt.key.reset();  // planted
    server.hook = [](int a, int b) { return a == b; };  // planted
    server.nested.not_a_member_of_server = 1;  // planted
    // cross-write: this one says why
    server.count = 5;  // planted
}

void TarvexWindow::_no_writes()
{
    const QList<int>& read = server.friends;
    for (const int f : server.friends) {
        use(f);
    }
    if (server.count == 1 || server.count != 2 || server.count <= 3) {
        qDebug() << server.count << server.friends;
    }
    const int n = server.friends.size() + server.by_channel.value(QStringLiteral("a")).size();
    // server.count = 1; is only a comment
    /* server.friends.clear(); nor is this */
    const char* text = "server.count = 1;";
    channels.rows = 3;
    channels.pictures.fill(2);
    ptt.press(true);
    ptt.timer->start();
    server.yield();
    const QString ptt = QStringLiteral("a local that hides the member");
    other.server.count;
    dashboard_ui.ptt_button = nullptr;
}

}  // namespace tarvex

void TarvexWindow::_own_widgets()
{
    dashboard_ui.ptt_button->setEnabled(true);  // the owner's own widget: no call counted
}
