#pragma once
namespace tarvex {
struct ServerState {
    QString current_channel_id = DEFAULT_CHANNEL_ID;
    int count = 0;
    QList<int> friends;  // a comment; with = and ; in it
    QHash<QString, QList<int>> by_channel;
    struct Nested {
        int not_a_member_of_server = 0;
    };
    Nested nested;
    std::function<bool(int, int)> hook;

    void yield() { count = 0; }
};
}  // namespace tarvex
