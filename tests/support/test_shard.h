#pragma once

#include <QString>
#include <QtGlobal>

namespace tarvex::test {

// A long table-driven test runs as several CTest entries side by side, each taking a
// share of the rows: TARVEX_TEST_SHARD="k/n" keeps rows k-1, k-1+n, k-1+2n, ... Without
// it every row runs.
inline bool in_test_shard(int row)
{
    const QString shard = qEnvironmentVariable("TARVEX_TEST_SHARD");
    const qsizetype slash = shard.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        return true;
    }
    bool k_ok = false;
    bool n_ok = false;
    const int k = shard.left(slash).toInt(&k_ok);
    const int n = shard.mid(slash + 1).toInt(&n_ok);
    if (!k_ok || !n_ok || n < 1 || k < 1 || k > n) {
        qFatal("TARVEX_TEST_SHARD must be k/n with 1 <= k <= n, not \"%s\"", qPrintable(shard));
    }
    return row % n == k - 1;
}

}  // namespace tarvex::test
