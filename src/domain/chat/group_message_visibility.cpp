/*
 * Holds who may see a group message together with the chosen ids, and maps the type to and from
 * its wire text. A choice may carry ids of both kinds at once; label() and isValid() look only at
 * the list its type names, and narrowed() drops the other.
 */
#include "domain/chat/group_message_visibility.h"

QString groupVisibilityTypeWire(GroupVisibilityType type) {
    switch (type) {
    case GroupVisibilityType::all: return QStringLiteral("ALL");
    case GroupVisibilityType::company: return QStringLiteral("COMPANY");
    case GroupVisibilityType::user: return QStringLiteral("USER");
    }
    return {};
}

std::optional<GroupVisibilityType> groupVisibilityTypeFromWire(const QString& wire) {
    // Reuses the forward mapping, so both directions agree. The match is exact: "all" gives
    // nullopt. A new type must be added to this list too, or its wire text is not recognised.
    for (auto type : {GroupVisibilityType::all, GroupVisibilityType::company, GroupVisibilityType::user})
        if (groupVisibilityTypeWire(type) == wire) return type;
    return std::nullopt;
}

GroupMessageVisibility::GroupMessageVisibility(GroupVisibilityType type, const QStringList& companyIds,
                                               const QStringList& userIds)
    : type_(type), companyIds_(companyIds), userIds_(userIds) {
    companyIds_.removeDuplicates();
    userIds_.removeDuplicates();
}

QString GroupMessageVisibility::label() const {
    switch (type_) {
    case GroupVisibilityType::user: return QStringLiteral("指定成员 (%1)").arg(userIds_.size());
    case GroupVisibilityType::company: return QStringLiteral("指定公司 (%1)").arg(companyIds_.size());
    case GroupVisibilityType::all: break;
    }
    return QStringLiteral("所有人可见");
}

// A company choice with companies [c1] and users [u1] keeps c1 and loses u1; an "all" choice loses
// both lists.
GroupMessageVisibility GroupMessageVisibility::narrowed() const {
    return GroupMessageVisibility(type_, type_ == GroupVisibilityType::company ? companyIds_ : QStringList(),
                                  type_ == GroupVisibilityType::user ? userIds_ : QStringList());
}

bool GroupMessageVisibility::isValid() const {
    switch (type_) {
    case GroupVisibilityType::user: return !userIds_.isEmpty();
    case GroupVisibilityType::company: return !companyIds_.isEmpty();
    case GroupVisibilityType::all: break;
    }
    return true;
}
