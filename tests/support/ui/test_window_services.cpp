/*
 * Makes a new fake serial facility on each call, so windows built from separate calls share none.
 */
#include "support/ui/test_window_services.h"

#include "support/fake_serial_port.h"

namespace tarvex::test {

WindowServices test_window_services()
{
    WindowServices services;
    services.serial_facility = std::make_shared<FakeSerialFacility>();
    services.port_info_lister = []() { return QList<SerialPortEntry>(); };
    return services;
}

}  // namespace tarvex::test
