#pragma once
// The chat held for one signed-in run: the emoji and reaction vocabularies, line records
// (ChatEntry) with histories capped at CHAT_HISTORY_LIMIT, the reactions of a line in the
// order they were first chosen, the order of private conversations and how much of an
// emoji fits into the input.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex {

// The emoji menu's 32 entries, in menu order.
const QStringList& CHAT_EMOJIS();
// The five reactions allowed on a line, in order.
const QStringList& CHAT_REACTIONS();

// A new message id: a random UUID as 32 lower-case hexadecimal digits.
QString new_chat_message_id();

// A ChatEntry record {station, text, timestamp, message_id}; an empty id gets a new one.
QVariantMap chat_entry(const QString& station, const QString& text, double timestamp, const QString& message_id);
// Appends the entry and drops the oldest lines beyond CHAT_HISTORY_LIMIT.
void append_chat_line(QVariantList& history, const QVariantMap& entry);

// The reactions of one line: each reaction with its actors (upper-case callsigns), in the
// order each reaction gained its first actor.
class ChatReactions {
public:
    // Applies a server report: when active the actor first leaves every other reaction
    // (one reaction per actor), then joins or leaves `reaction`; emptied reactions go.
    void apply(const QString& reaction, const QString& actor, bool active);
    bool has(const QString& reaction, const QString& actor) const;
    int count(const QString& reaction) const;
    bool empty() const { return entries_.isEmpty(); }
    QStringList reactions() const;
    // "👍 2 😂 1": the listed reactions only, in the record's order.
    QString summary() const;
    // Reaction to its actors (a map: sorted by reaction, for tests and logs).
    QVariantMap to_map() const;

private:
    QList<QPair<QString, QStringList>> entries_;
};

// The own actor name: the station without a final "-L", then "-R", upper case.
QString chat_reaction_actor(const QString& station);

// Conversation callsigns in display order: by the timestamp of their last line, newest
// first; one without lines counts as 0; ties keep `creation_order`.
QStringList ordered_conversations(const QStringList& creation_order, const QHash<QString, QVariantList>& conversations);

// As much of `entry` as fits into `room` code points, whole code points only.
QString chat_emoji_fit(const QString& entry, int room);
// The list preview: newlines as blanks, the first 70 characters.
QString chat_preview(const QString& text);

}  // namespace tarvex
