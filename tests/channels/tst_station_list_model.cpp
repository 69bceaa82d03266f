/*
 * Checks how station rows are ordered: station_order_key() turns a row's standing into a number,
 * stable_order() turns those numbers into a list of present rows in their new order, and
 * apply_order() moves the model's rows to match. The tests take each step separately, with orders
 * written out by hand.
 */
#include "channels/station_list_model.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tarvex;

class StationListModelTest : public QObject {
    Q_OBJECT

private slots:
    void order_keys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<int>>("order");
        // Equal keys keep their present order: queued stations stay as they are.
        QTest::newRow("already ordered") << QList<int>{0, 100, 1000} << QList<int>{0, 1, 2};
        QTest::newRow("talker moves up") << QList<int>{1000, 1001, 0} << QList<int>{2, 0, 1};
        // Rows 1 and 3 tie at 100 and stay in that order, then come row 2 with 1002 and row 0 with
        // 11000.
        QTest::newRow("queued keep their place") << QList<int>{11000, 100, 1002, 100} << QList<int>{1, 3, 2, 0};
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
    }

    void order_keys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, order);
        QCOMPARE(stable_order(keys), order);
    }

    void order_key_values()
    {
        // The lowest key comes first: the first flag outweighs the second, and with neither set
        // the number decides, -1 landing behind 5.
        QCOMPARE(station_order_key(true, true, 5), 0);
        QCOMPARE(station_order_key(false, true, 5), 100);
        QCOMPARE(station_order_key(false, false, 5), 1005);
        QCOMPARE(station_order_key(false, false, -1), 11000);
    }

    void rows_move_only_when_the_order_changes()
    {
        StationListModel model;
        for (const char* text : {"A", "B", "C"}) {
            model.append({{Qt::DisplayRole, QString::fromLatin1(text)}, {Qt::UserRole, QString::fromLatin1(text) + "!"}});
        }
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        QVERIFY(!model.apply_order({0, 1, 2}));
        QCOMPARE(layouts.count(), 0);
        // Taken before the move, this index has to follow C from row 2 to row 0.
        const QPersistentModelIndex c(model.index(2));
        QVERIFY(model.apply_order({2, 0, 1}));
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(model.texts(), QStringList({"C", "A", "B"}));
        QCOMPARE(model.data(model.index(0), Qt::UserRole).toString(), QString("C!"));  // data moves with its row
        QCOMPARE(c.row(), 0);
        QVERIFY(!model.apply_order({0, 1}));  // not a permutation of the rows
        // Row numbers mean present places: after the move row 1 is A, no longer B.
        model.set_value(1, Qt::UserRole, "changed");
        QCOMPARE(model.row(1).value(Qt::UserRole).toString(), QString("changed"));
    }
};

QTEST_GUILESS_MAIN(StationListModelTest)
#include "tst_station_list_model.moc"
