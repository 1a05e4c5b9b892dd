#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Small records that travel with chat messages. Hand-written readers: any value is read
// through its text form; they have no value equality.

// One emoji reaction on a message as the reaction list reports it.
struct MessageReaction {
    QString emoji;
    qint64 count = 0;
    bool mine = false;  // the signed-in user is among those who reacted

    // Throws JsonTypeError when "userIds" is present, not null and not a list.
    static MessageReaction fromJson(const nlohmann::ordered_json& json);
};

// The message pinned in a group.
struct GroupPinnedMessage {
    QString messageId;
    QString preview;
    QString senderNickname;

    static GroupPinnedMessage fromJson(const nlohmann::ordered_json& json);
};

// The text of a transcribed voice message.
struct AudioTranscription {
    QString text;

    static AudioTranscription fromJson(const nlohmann::ordered_json& json);
};
