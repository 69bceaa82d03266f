/*
 * Pins the chat model's plain functions and its reaction tally by exact results, with no window or
 * event loop needed. Chat entries are built, appended to a bounded history, ordered into
 * conversations and cut to previews, while reactions are applied to a tally one report at a time
 * and read back as ordered lists and a summary line. Lengths are a shared concern: the emoji and
 * preview cases measure text in code points, not in UTF-16 units. Each test builds its own data,
 * so none depends on another having run.
 */
#include "session/constants.h"
#include "social/chat_model.h"

#include <QtTest>

using namespace tarvex;

namespace {
const QString kUp = QStringLiteral("\U0001F44D");
const QString kLaugh = QStringLiteral("\U0001F602");
// Two code points, the heart and a variation selector, whereas the thumb and the laugh are one
// code point held as a surrogate pair. Both kinds take two UTF-16 units, which is why emoji_fit
// needs one of each.
const QString kHeart = QStringLiteral("\u2764\uFE0F");
}  // namespace

class ChatModelTest : public QObject {
    Q_OBJECT

private slots:
    void vocabularies()
    {
        QCOMPARE(CHAT_EMOJIS().size(), 32);
        QCOMPARE(CHAT_EMOJIS().first(), QString("\U0001F600"));
        QCOMPARE(CHAT_EMOJIS().last(), QString("CQ"));
        QCOMPARE(CHAT_REACTIONS(), (QStringList{kUp, "\U0001F44E", kHeart, kLaugh, "\U0001F62D"}));
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(new_chat_message_id()).hasMatch());
    }

    void the_201st_line_drops_the_oldest()
    {
        QVariantList history;
        // One append more than the limit. The texts run from "0" to "200", so "0" must be the line
        // that goes and "1" becomes the first.
        for (int i = 0; i < CHAT_HISTORY_LIMIT + 1; ++i) {
            append_chat_line(history, chat_entry("W1AW", QString::number(i), i, QString()));
        }
        QCOMPARE(history.size(), CHAT_HISTORY_LIMIT);
        QCOMPARE(history.first().toMap().value("text").toString(), QString("1"));
        QCOMPARE(history.last().toMap().value("text").toString(), QString("200"));
        // The loop passed an empty id, so chat_entry made a 32-character one; the next check shows
        // that an id passed in is kept.
        QCOMPARE(history.first().toMap().value("message_id").toString().size(), 32);
        QCOMPARE(chat_entry("W1AW", "x", 1, "given").value("message_id").toString(), QString("given"));
    }

    void reactions_keep_one_per_actor_in_first_chosen_order()
    {
        ChatReactions r;
        r.apply(kLaugh, "W1AW", true);
        r.apply(kUp, "K1ABC", true);
        QCOMPARE(r.summary(), kLaugh + " 1 " + kUp + " 1");
        // Moving to another emoji.
        r.apply(kUp, "W1AW", true);
        QCOMPARE(r.summary(), kUp + " 2");
        QVERIFY(!r.has(kLaugh, "W1AW"));
        // The same report twice never counts the actor twice.
        r.apply(kUp, "W1AW", true);
        QCOMPARE(r.count(kUp), 2);
        // Withdrawing.
        r.apply(kUp, "K1ABC", false);
        QCOMPARE(r.count(kUp), 1);
        // A reaction that empties and gains an actor again moves to the end.
        r.apply(kHeart, "N0CALL", true);
        // W1AW was the last actor left under the thumb, so this empties it and the thumb loses its
        // place. Added back, it comes after the heart, which N0CALL chose in between.
        r.apply(kUp, "W1AW", false);
        r.apply(kUp, "W1AW", true);
        QCOMPARE(r.reactions(), (QStringList{kHeart, kUp}));
        QCOMPARE(r.summary(), kHeart + " 1 " + kUp + " 1");
        r.apply(kHeart, "N0CALL", false);
        r.apply(kUp, "W1AW", false);
        QVERIFY(r.empty());
    }

    void unlisted_reactions_count_but_are_not_summarised()
    {
        ChatReactions r;
        r.apply("+1", "W1AW", true);
        // A tally can be non-empty while its summary is blank, so an empty summary does not prove
        // that nobody reacted.
        QVERIFY(!r.empty());
        QCOMPARE(r.summary(), QString());
        r.apply(kLaugh, "K1ABC", true);
        QCOMPARE(r.summary(), kLaugh + " 1");
    }

    void reaction_actor()
    {
        // The -L and -R endings are dropped and the case is raised, so reports from "K1ABC-L" and
        // "K1ABC-R" count as one actor.
        QCOMPARE(chat_reaction_actor("K1ABC-L"), QString("K1ABC"));
        QCOMPARE(chat_reaction_actor("K1ABC-R"), QString("K1ABC"));
        QCOMPARE(chat_reaction_actor("w1aw"), QString("W1AW"));
    }

    void conversation_order()
    {
        QHash<QString, QVariantList> conversations;
        conversations["A"] = {chat_entry("A", "a", 100, "1")};
        conversations["B"] = {};
        conversations["C"] = {chat_entry("C", "c", 300, "2")};
        conversations["D"] = {chat_entry("D", "d", 100, "3")};
        conversations["E"] = {};
        // Newest time first: C at 300 leads. A and D tie at 100 and keep the order they were given
        // in, and the empty B and E follow in theirs.
        QCOMPARE(ordered_conversations({"A", "B", "C", "D", "E"}, conversations),
                 (QStringList{"C", "A", "D", "B", "E"}));
    }

    void emoji_fit_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("inserted");
        // Room for one code point keeps the heart and cuts its variation selector.
        QTest::newRow("heart with one place") << kHeart << 1 << QString("\u2764");
        QTest::newRow("CQ with one place") << "CQ" << 1 << "C";
        // Room is not counted in UTF-16 units: this entry has two of them but takes one place, and
        // splitting it would leave half a character.
        QTest::newRow("a surrogate pair fits whole") << "\U0001F600" << 1 << "\U0001F600";
        QTest::newRow("no room") << "CQ" << 0 << QString();
        QTest::newRow("plenty") << kHeart << 5 << kHeart;
    }
    void emoji_fit()
    {
        QFETCH(QString, entry);
        QFETCH(int, room);
        QFETCH(QString, inserted);
        QCOMPARE(chat_emoji_fit(entry, room), inserted);
    }

    void previews()
    {
        QCOMPARE(chat_preview("one\ntwo"), QString("one two"));
        QCOMPARE(chat_preview(QString(100, 'x')).size(), 70);
        QString emoji;
        for (int i = 0; i < 80; ++i) {
            emoji += QStringLiteral("\U0001F600");
        }
        // The 80 emoji are 160 UTF-16 units. The limit of 70 applies to code points, so the
        // preview is longer than 70 by size() and is measured through toUcs4().
        QCOMPARE(chat_preview(emoji).toUcs4().size(), 70);
    }
};

QTEST_GUILESS_MAIN(ChatModelTest)
#include "tst_chat_model.moc"
