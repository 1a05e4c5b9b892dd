#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Who in a group sees a message; carried on the wire as "visibilityType".
enum class GroupVisibilityType { all, company, user };

QString groupVisibilityTypeWire(GroupVisibilityType type);  // "ALL", "COMPANY", "USER"
std::optional<GroupVisibilityType> groupVisibilityTypeFromWire(const QString& wire);

// The visibility of the messages the user sends next to a group. The id lists are
// insertion-ordered sets: a repeated id is kept once, at its first place.
class GroupMessageVisibility {
public:
    GroupMessageVisibility() = default;  // everybody, no ids
    GroupMessageVisibility(GroupVisibilityType type, const QStringList& companyIds, const QStringList& userIds);

    GroupVisibilityType type() const { return type_; }
    const QStringList& companyIds() const { return companyIds_; }
    const QStringList& userIds() const { return userIds_; }

    QString label() const;
    // The same choice carrying only the ids of its own type: what a send may pass on.
    GroupMessageVisibility narrowed() const;
    // A user choice needs a user id, a company choice a company id.
    bool isValid() const;

    friend bool operator==(const GroupMessageVisibility&, const GroupMessageVisibility&) = default;

private:
    GroupVisibilityType type_ = GroupVisibilityType::all;
    QStringList companyIds_;
    QStringList userIds_;
};
