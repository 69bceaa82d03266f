// Containers freed a piece each turn: every entry goes, over several turns, in a time
// that grows as the container does.
#include "channels/free_in_pieces.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QtTest>
#include <ctime>

using namespace tarvex;

namespace {
qint64 thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Every entry holds a reference to one token: the container is all gone when the token
// is the only one left.
using Token = std::shared_ptr<int>;

template <typename Container>
Container filled(int entries, const Token& token)
{
    Container c;
    for (int i = 0; i < entries; ++i) {
        if constexpr (requires { c.append(token); }) {
            c.append(token);
        } else {
            c.insert(QStringLiteral("K%1ABC").arg(i), token);
        }
    }
    return c;
}

// Runs the event loop until the token stands alone; the CPU time it took, or -1.
qint64 cpu_ns_to_free(const Token& token, int* turns)
{
    const qint64 start = thread_cpu_ns();
    QElapsedTimer wall;
    wall.start();
    *turns = 0;
    while (token.use_count() > 1 && wall.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        ++*turns;
    }
    return token.use_count() > 1 ? -1 : thread_cpu_ns() - start;
}

// Frees a container of `entries` in pieces: the CPU time it took, or -1 when an entry
// was never freed.
template <typename Container>
qint64 freed_in_pieces_ns(int entries)
{
    QObject context;
    auto token = std::make_shared<int>(0);
    free_in_pieces(&context, filled<Container>(entries, token));
    if (token.use_count() != entries + 1) {
        return -1;  // something was freed in the call itself
    }
    int turns = 0;
    const qint64 ns = cpu_ns_to_free(token, &turns);
    return turns >= entries / FREED_PER_TURN ? ns : -1;
}

// Four times the entries take about four times as long: erased from the first entry each
// time, a hash of 40000 took sixteen times as long as one of 10000 (and over two seconds).
template <typename Container>
void check_freed_in_linear_time()
{
    const qint64 small = freed_in_pieces_ns<Container>(10000);
    const qint64 big = freed_in_pieces_ns<Container>(40000);
    QVERIFY2(small > 0 && big > 0, "some entries were never freed, or all at once");
    QVERIFY2(big < 8 * small, qPrintable(QStringLiteral("10000 entries: %1 ms, 40000 entries: %2 ms")
                                             .arg(double(small) / 1e6)
                                             .arg(double(big) / 1e6)));
}
}  // namespace

class FreeInPiecesTest : public QObject {
    Q_OBJECT

private slots:
    void hash() { check_freed_in_linear_time<QHash<QString, Token>>(); }
    void map() { check_freed_in_linear_time<QMap<QString, Token>>(); }
    void list() { check_freed_in_linear_time<QList<Token>>(); }
};

QTEST_GUILESS_MAIN(FreeInPiecesTest)
#include "tst_free_in_pieces.moc"
