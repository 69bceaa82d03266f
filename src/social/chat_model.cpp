/*
 * Keeps the data side of chat: the offered emojis and reactions, history lines, who reacted to a
 * message, the order of conversations and shortened texts. ChatReactions holds a list of reactions
 * with their actors; apply changes it and sees to it that an actor stands under one reaction at
 * most and that a reaction left without actors disappears, while the queries only read. The free
 * functions work on their arguments alone.
 */
#include "social/chat_model.h"

#include "session/constants.h"
#include "session/record_fields.h"
#include "session/wire_senders.h"

#include <algorithm>
#include <numeric>

namespace tarvex {

// Entries are strings, not single characters: some carry a U+FE0F variation selector and the last
// is the plain text "CQ".
const QStringList& CHAT_EMOJIS()
{
    static const QStringList emojis = {
        QStringLiteral("\U0001F600"), QStringLiteral("\U0001F603"), QStringLiteral("\U0001F604"),
        QStringLiteral("\U0001F601"), QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F609"),
        QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F970"), QStringLiteral("\U0001F602"),
        QStringLiteral("\U0001F923"), QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F914"),
        QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F62D"),
        QStringLiteral("\U0001F621"), QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44E"),
        QStringLiteral("\U0001F44F"), QStringLiteral("\U0001F64F"), QStringLiteral("\U0001F4AA"),
        QStringLiteral("\U0001F91D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F389"),
        QStringLiteral("\U0001F525"), QStringLiteral("\U0001F4FB"), QStringLiteral("\U0001F399\uFE0F"),
        QStringLiteral("\U0001F4E1"), QStringLiteral("\U0001F30E"), QStringLiteral("\u26A1"),
        QStringLiteral("\u2705"),     QStringLiteral("CQ"),
    };
    return emojis;
}

// Also the filter of ChatReactions::summary: a reaction taken off this list vanishes from the
// summaries, though its actors stay stored.
const QStringList& CHAT_REACTIONS()
{
    static const QStringList reactions = {QStringLiteral("\U0001F44D"), QStringLiteral("\U0001F44E"),
                                          QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
                                          QStringLiteral("\U0001F62D")};
    return reactions;
}

QString new_chat_message_id()
{
    return new_message_id();
}

// The keys are what readers of the history look up; ordered_conversations depends on "timestamp".
// An empty id is replaced, so each entry has one.
QVariantMap chat_entry(const QString& station, const QString& text, double timestamp, const QString& message_id)
{
    return {{QStringLiteral("station"), station},
            {QStringLiteral("text"), text},
            {QStringLiteral("timestamp"), timestamp},
            {QStringLiteral("message_id"), message_id.isEmpty() ? new_chat_message_id() : message_id}};
}

void append_chat_line(QVariantList& history, const QVariantMap& entry)
{
    history.append(entry);
    if (history.size() > CHAT_HISTORY_LIMIT) {
        // Drops the whole excess from the front, the oldest lines, so a history that was already
        // too long is cut to the limit in one call.
        history.erase(history.begin(), history.begin() + (history.size() - CHAT_HISTORY_LIMIT));
    }
}

// Choosing a reaction replaces the actor's earlier one: if A alone had a thumbs-up and now picks
// the heart, the thumbs-up entry is removed and A is added under the heart. With active false only
// the named reaction is withdrawn, and one that isn't there changes nothing.
void ChatReactions::apply(const QString& reaction, const QString& actor, bool active)
{
    auto leave = [this, &actor](qsizetype i) {
        entries_[i].second.removeAll(actor);
        if (entries_[i].second.isEmpty()) {
            entries_.removeAt(i);
            return true;
        }
        return false;
    };
    if (active) {
        // Runs backwards because leave may remove entry i; going forwards would then skip the
        // entry that moves into its place.
        for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
            if (entries_.at(i).first != reaction) {
                leave(i);
            }
        }
    }
    // Looked up only after the loop, since removals there would make an earlier iterator invalid.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&reaction](const auto& entry) { return entry.first == reaction; });
    if (active) {
        if (found == entries_.end()) {
            // A new reaction goes to the end, so the list keeps the order of first use; one that
            // was emptied and comes back is last.
            entries_.append({reaction, QStringList{actor}});
        } else if (!found->second.contains(actor)) {
            found->second.append(actor);
        }
    } else if (found != entries_.end()) {
        leave(found - entries_.begin());
    }
}

bool ChatReactions::has(const QString& reaction, const QString& actor) const
{
    for (const auto& [key, actors] : entries_) {
        if (key == reaction) {
            return actors.contains(actor);
        }
    }
    return false;
}

int ChatReactions::count(const QString& reaction) const
{
    for (const auto& [key, actors] : entries_) {
        if (key == reaction) {
            return static_cast<int>(actors.size());
        }
    }
    return 0;
}

QStringList ChatReactions::reactions() const
{
    QStringList out;
    for (const auto& entry : entries_) {
        out << entry.first;
    }
    return out;
}

QString ChatReactions::summary() const
{
    QStringList parts;
    for (const auto& [reaction, actors] : entries_) {
        // Two actors on the thumbs-up and one on the heart give each symbol followed by its
        // number, 2 and 1, joined by blanks.
        if (CHAT_REACTIONS().contains(reaction) && !actors.isEmpty()) {
            parts << reaction + QLatin1Char(' ') + QString::number(actors.size());
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The map sorts by key, so the order of first use is lost here; reactions() keeps it.
QVariantMap ChatReactions::to_map() const
{
    QVariantMap out;
    for (const auto& [reaction, actors] : entries_) {
        out.insert(reaction, actors);
    }
    return out;
}

// Cuts "-L" first and "-R" second, so "AB1CD-R-L" loses both while "AB1CD-L-R" loses only "-R".
// The suffixes are matched before upper-casing, in capitals only.
QString chat_reaction_actor(const QString& station)
{
    QString actor = station;
    if (actor.endsWith(QLatin1String("-L"))) {
        actor.chop(2);
    }
    if (actor.endsWith(QLatin1String("-R"))) {
        actor.chop(2);
    }
    return actor.toUpper();
}

// Lists the conversations with the newest last line first. Only callsigns in creation_order
// appear, whatever else the hash holds.
QStringList ordered_conversations(const QStringList& creation_order, const QHash<QString, QVariantList>& conversations)
{
    QList<QPair<double, QString>> keyed;
    for (const QString& callsign : creation_order) {
        const QVariantList lines = conversations.value(callsign);
        // Takes the last line as the newest, which holds while lines are appended in time order. A
        // conversation without lines counts as time 0 and sinks to the end.
        const double last =
            lines.isEmpty() ? 0.0 : lines.constLast().toMap().value(QStringLiteral("timestamp")).toDouble();
        keyed.append({last, callsign});
    }
    // The sort must be stable: conversations with equal times, such as several empty ones, keep
    // their creation order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& entry : keyed) {
        out << entry.second;
    }
    return out;
}

// Cuts by code points, so a surrogate pair is never split, but an entry of several points can be:
// "CQ" with room 1 gives "C".
QString chat_emoji_fit(const QString& entry, int room)
{
    if (room <= 0) {
        return {};
    }
    const QList<uint> points = entry.toUcs4();
    const QList<uint> fitting = points.mid(0, std::min<qsizetype>(room, points.size()));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(fitting.constData()), fitting.size());
}

QString chat_preview(const QString& text)
{
    QString line = text;
    // Each line feed becomes one blank, so the length is unchanged before the cut.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return first_characters(line, 70);
}

}  // namespace tarvex
