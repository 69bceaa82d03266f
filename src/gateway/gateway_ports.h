#pragma once
// The entries of the gateway page's two port lists (radio TX and dedicated COS), built
// from both port listings and the previous selection, and the names present now.

#include "gateway/serial_port.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tarvex {

struct PortListEntry {
    QString text;
    QString data;  // the device name that opening accepts; empty for "No COM ports found"
};

// Qt's port information as entries: the name opening accepts (the device path here; the
// port name with "COM" in front on Windows) and the description, else the manufacturer.
QList<SerialPortEntry> qt_port_info_list();

// The TX list: the facility's ports, then Qt's (each name once, the first label wins),
// the previous port as waiting when it vanished, "No COM ports found" when empty.
QList<PortListEntry> gateway_tx_port_entries(const QList<SerialPortEntry>& facility,
                                             const QList<SerialPortEntry>& port_info, const QString& previous_port);

// "RTS in use for Radio TX" and the like, by the TX method.
QString gateway_cos_usage(const QString& tx_method);

// The COS list: "Use Radio TX port ...", then every TX entry with a port.
QList<PortListEntry> gateway_cos_port_entries(const QList<PortListEntry>& tx_entries, const QString& shared_tx_port,
                                              const QString& tx_method);

// The trimmed, non-empty names of both listings.
QSet<QString> gateway_present_port_names(const QList<SerialPortEntry>& facility,
                                         const QList<SerialPortEntry>& port_info);

// The COS port note: which port carries the COS line and how it is shared with Radio TX.
// `state` is shown as given ("High"); an empty COS port shares the TX port.
QString cos_port_guidance(const QString& tx_port, const QString& tx_method, const QString& cos_port,
                          const QString& signal, const QString& state);

}  // namespace tarvex
