#include "window/ui/tarvex_window.h"

void drive(tarvex::TarvexWindow& w, tarvex::TarvexWindow* other, EventRouter& router)
{
    w._on_ptt_ack(QVariant("transmitting"));  // handler call
    other->_on_event_tick();                  // handler call
    const int budget = 1'000;
    w._on_voice(QVariant(budget));  // handler call
    // w._on_chat(QVariantMap{{"text", "a comment"}});
    const char* text = "w._on_chat(x)";
    router.route("chat", &tarvex::TarvexWindow::_on_chat);  // a route, no call
    w.on_ptt_ack(QVariant());                               // no handler
}
