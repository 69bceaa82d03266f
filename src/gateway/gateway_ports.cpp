/*
 * Gathers serial ports, merges them into the lists for the Radio TX and COS choices, and words the
 * guidance for a chosen pair. The TX list is built first, and the COS list is derived from its
 * entries. Each entry pairs a label with the bare port name as data, and later steps compare only
 * the data, so labels can be reworded freely. Empty data means no port in the TX list but sharing
 * the TX port in the COS list.
 */
#include "gateway/gateway_ports.h"

#include <QSerialPortInfo>

namespace tarvex {

namespace {
const QString DASH = QStringLiteral(" \u2014 ");
}

QList<SerialPortEntry> qt_port_info_list()
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        QString name = info.portName().trimmed();
        // A name of "7" becomes "COM7", while "com3" is left as it is. An empty name gets no
        // prefix, which lets the merging functions below recognise and drop it.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
            name.prepend(QLatin1String("COM"));
        }
#else
        const QString name = info.systemLocation().trimmed();
#endif
        QString extra = info.description().trimmed();
        if (extra.isEmpty()) extra = info.manufacturer().trimmed();
        ports.append({name, extra});
    }
    return ports;
}

QList<PortListEntry> gateway_tx_port_entries(const QList<SerialPortEntry>& facility,
                                             const QList<SerialPortEntry>& port_info, const QString& previous_port)
{
    QList<PortListEntry> entries;
    QSet<QString> added;
    // The facility's ports go first and win over duplicates: if it lists COM3 without a
    // description and port_info has COM3 as "USB Serial", the label is plain "COM3".
    for (const QList<SerialPortEntry>* source : {&facility, &port_info}) {
        for (const SerialPortEntry& port : *source) {
            const QString name = port.device.trimmed();
            if (name.isEmpty() || added.contains(name)) continue;
            added.insert(name);
            const QString extra = port.description.trimmed();
            entries.append({extra.isEmpty() ? name : name + DASH + extra, name});
        }
    }
    // A port chosen earlier stays in the list while it is unplugged, so the selection is not lost;
    // its data is the same bare name it has when present.
    if (!previous_port.isEmpty() && !added.contains(previous_port)) {
        entries.append({previous_port + DASH + QStringLiteral("disconnected; waiting to reconnect"), previous_port});
    }
    if (entries.isEmpty()) {
        entries.append({QStringLiteral("No COM ports found"), QString()});
    }
    return entries;
}

QString gateway_cos_usage(const QString& method)
{
    if (method == QLatin1String("RTS")) return QStringLiteral("RTS in use for Radio TX");
    if (method == QLatin1String("DTR")) return QStringLiteral("DTR in use for Radio TX");
    if (method == QLatin1String("CAT Command")) return QStringLiteral("CAT in use for Radio TX");
    if (method == QLatin1String("Serial Bytes")) return QStringLiteral("serial commands in use for Radio TX");
    if (method == QLatin1String("VOX")) return QStringLiteral("selected for Radio TX");
    return QStringLiteral("Radio TX configured");
}

QList<PortListEntry> gateway_cos_port_entries(const QList<PortListEntry>& tx_entries, const QString& shared_tx_port,
                                              const QString& tx_method)
{
    const QString usage = gateway_cos_usage(tx_method);
    const QString shared = shared_tx_port.isEmpty() ? QStringLiteral("Radio TX port") : shared_tx_port;
    QList<PortListEntry> entries;
    entries.append({QStringLiteral("Use Radio TX port") + DASH + shared + QStringLiteral(" \u00B7 ") + usage, QString()});
    for (const PortListEntry& tx : tx_entries) {
        // Drops the "No COM ports found" placeholder, whose empty data would otherwise clash with
        // the sharing entry added above.
        if (tx.data.isEmpty()) continue;
        if (tx.data == shared_tx_port) {
            entries.append({tx.data + DASH + QStringLiteral("Shared with Radio TX \u00B7 ") + usage, tx.data});
        } else {
            entries.append({tx.data + DASH + QStringLiteral("Available for dedicated COS"), tx.data});
        }
    }
    return entries;
}

// Unlike the TX entries, this set leaves out a remembered port that is unplugged, so it tells
// which names are really there. Names are trimmed as in the entries' data and can be compared with
// it.
QSet<QString> gateway_present_port_names(const QList<SerialPortEntry>& facility,
                                         const QList<SerialPortEntry>& port_info)
{
    QSet<QString> names;
    for (const QList<SerialPortEntry>* source : {&facility, &port_info}) {
        for (const SerialPortEntry& port : *source) {
            const QString name = port.device.trimmed();
            if (!name.isEmpty()) names.insert(name);
        }
    }
    return names;
}

QString cos_port_guidance(const QString& tx_port, const QString& tx_method, const QString& cos_port,
                          const QString& signal, const QString& state)
{
    // An empty cos_port stands for sharing the TX port, as in the first COS entry. The guidance
    // asks for a selection only when both are empty.
    const QString port = cos_port.isEmpty() ? tx_port : cos_port;
    if (port.isEmpty()) {
        return QStringLiteral("Select a Radio TX or dedicated COS COM port.");
    }
    if (cos_port.isEmpty()) {
        QString use;
        if (tx_method == QLatin1String("RTS")) use = QStringLiteral("RTS output");
        else if (tx_method == QLatin1String("DTR")) use = QStringLiteral("DTR output");
        else if (tx_method == QLatin1String("CAT Command")) use = QStringLiteral("CAT control");
        else if (tx_method == QLatin1String("Serial Bytes")) use = QStringLiteral("serial-controller commands");
        else if (tx_method == QLatin1String("VOX")) use = QStringLiteral("audio-triggered PTT");
        else if (tx_method.isEmpty()) use = QStringLiteral("Radio TX");
        else use = tx_method;
        // All four texts go into one arg() call, which replaces them in a single pass, so a
        // percent sign inside a port or method name is not taken for a placeholder.
        return QStringLiteral("%1 is shared: %2 handles Radio TX and %3 monitors COS (%4 = active).")
            .arg(port, use, signal, state);
    }
    if (cos_port == tx_port) {
        return QStringLiteral("%1 is the Radio TX port; %2 will share it as the COS input (%3 = active).")
            .arg(port, signal, state);
    }
    // tx_port may still be empty here: with COM5 for COS and no TX port, the text ends in "Radio
    // TX remains on its own port."
    return QStringLiteral("%1 is dedicated to %2 COS input (%3 = active); Radio TX remains on %4.")
        .arg(cos_port, signal, state, tx_port.isEmpty() ? QStringLiteral("its own port") : tx_port);
}

}  // namespace tarvex
