/*
 * Runs socat as a child process and learns the names of its two pseudo-terminals from what it logs
 * on standard error. A start succeeds once the transfer loop is announced and both names were
 * read; otherwise the error text is set. Stopping kills the child and removes the link, after
 * which it can be started again.
 */
#include "socat_pty_pair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace tarvex::test {

SocatPtyPair::~SocatPtyPair()
{
    stop();
}

bool SocatPtyPair::start(int timeout_ms, const QString& first_link)
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        error_ = QStringLiteral("socat is not installed (scripts/setup installs it)");
        return false;
    }
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardOutputFile(QProcess::nullDevice());
    link_ = first_link;
    QString first_address = QStringLiteral("pty,raw,echo=0");
    if (!link_.isEmpty()) {
        QFile::remove(link_);
        first_address += QStringLiteral(",link=") + link_;
    }
    process_.start(socat, {QStringLiteral("-d"), QStringLiteral("-d"), first_address, QStringLiteral("pty,raw,echo=0")});
    // The limit applies to the launch and then afresh to the reports below, so a failing start can
    // take about twice timeout_ms.
    if (!process_.waitForStarted(timeout_ms)) {
        error_ = QStringLiteral("socat did not start: ") + process_.errorString();
        return false;
    }
    process_.setReadChannel(QProcess::StandardError);  // waitForReadyRead watches this one
    // socat -d -d reports "... N PTY is /dev/pts/7" for each end, then the transfer loop.
    static const QRegularExpression pty_line(QStringLiteral("PTY is (\\S+)"));
    QString text;
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        // Accumulated, because one read may end in the middle of a line.
        text += QString::fromLocal8Bit(process_.readAllStandardError());
        if (text.contains(QStringLiteral("starting data transfer loop"))) {
            auto it = pty_line.globalMatch(text);
            QStringList names;
            while (it.hasNext()) {
                names << it.next().captured(1);
            }
            if (names.size() >= 2) {
                // The link stands in for the first reported name, while the second end keeps the
                // name socat reported, which can differ after a restart.
                first_ = link_.isEmpty() ? names.at(0) : link_;
                second_ = names.at(1);
                return true;
            }
            // Both names come before the loop message, so further waiting would not bring a
            // missing one.
            break;
        }
        if (process_.state() != QProcess::Running) {
            break;
        }
        // At least 1 ms, since a negative timeout would make waitForReadyRead wait without limit.
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    error_ = QStringLiteral("socat gave no pty pair: ") + text;
    stop();
    return false;
}

void SocatPtyPair::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
    if (!link_.isEmpty()) {
        QFile::remove(link_);  // a killed socat leaves its link behind
    }
}

}  // namespace tarvex::test
