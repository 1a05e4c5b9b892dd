/*
 * Saves the state of DemoContacts as JSON and reads it back. Each record type has a writer and a
 * reader that must agree on key names. Reading has two steps: readSnapshot() parses the saved JSON
 * into local copies and changes no member, then the function it returns replaces the live state.
 * JSON that fails to parse therefore throws before anything is replaced.
 */
#include "devserver/demo_contacts.h"
#include "devserver/snapshot_json.h"

namespace devserver {

using namespace snapshot;

namespace {

// These keys are the ones readFriendship() asks for; renaming one here alone makes older and newer
// files unreadable.
Json savedFriendship(const DemoContacts::Friendship& f) {
    return Json{{"entryId", text(f.entryId)},     {"friendId", text(f.friendId)},
                {"remark", text(f.remark)},       {"groupName", text(f.groupName)},
                {"isTop", f.isTop},               {"isMute", f.isMute},
                {"isStrongNotify", f.isStrongNotify}, {"createTimeMs", f.createTimeMs}};
}

// Fills Friendship by position, so the order must follow the field declarations. Swapping two
// strings, such as remark and groupName, would still compile and would mix up the saved values. A
// missing number key makes at() throw.
DemoContacts::Friendship readFriendship(const Json& j) {
    return {text(j, "entryId"),          text(j, "friendId"),      text(j, "remark"),
            text(j, "groupName"),        j.at("isTop").get<int>(), j.at("isMute").get<int>(),
            j.at("isStrongNotify").get<int>(), j.at("createTimeMs").get<qint64>()};
}

Json savedProfile(const DemoContacts::Profile& p) {
    return Json{{"signature", text(p.signature)}, {"gender", p.gender},
                {"region", text(p.region)},       {"departmentName", text(p.departmentName)},
                {"jobTitle", text(p.jobTitle)},   {"systemAccount", p.systemAccount}};
}

// Filled by position like readFriendship(), in the field order of Profile. The region has its own
// name here, not the "form" of the wire format.
DemoContacts::Profile readProfile(const Json& j) {
    return {text(j, "signature"), j.at("gender").get<int>(), text(j, "region"),
            text(j, "departmentName"), text(j, "jobTitle"), j.at("systemAccount").get<bool>()};
}

Json savedGroupSettings(const DemoContacts::GroupSettings& s) {
    // Starts as an object so that a group without join times is saved as {} and not as null. The
    // values stay numbers, which is why the loop is written out here and textMap, used for the
    // string maps, is not.
    Json joinTimes = Json::object();
    for (auto it = s.joinTimesMs.cbegin(); it != s.joinTimesMs.cend(); ++it) joinTimes[it.key().toStdString()] = it.value();
    return Json{{"avatar", text(s.avatar)},
                {"announcement", text(s.announcement)},
                {"maxMemberCount", s.maxMemberCount},
                {"joinType", s.joinType},
                {"searchType", s.searchType},
                {"createTimeMs", s.createTimeMs},
                {"admins", textSet(s.admins)},
                {"muted", textSet(s.muted)},
                {"nicknames", textMap(s.nicknames)},
                {"inviters", textMap(s.inviters)},
                {"joinTimesMs", joinTimes}};
}

DemoContacts::GroupSettings readGroupSettings(const Json& j) {
    // Begins with the default settings, then overwrites them. The numbers and collections read
    // with at() are required and throw when missing; join times alone may be absent.
    DemoContacts::GroupSettings s;
    s.avatar = text(j, "avatar");
    s.announcement = text(j, "announcement");
    s.maxMemberCount = j.at("maxMemberCount").get<int>();
    s.joinType = j.at("joinType").get<int>();
    s.searchType = j.at("searchType").get<int>();
    s.createTimeMs = j.at("createTimeMs").get<qint64>();
    s.admins = textSet(j.at("admins"));
    s.muted = textSet(j.at("muted"));
    s.nicknames = textMap(j.at("nicknames"));
    s.inviters = textMap(j.at("inviters"));
    // State files written before join times were kept have none: the creation time stands in.
    if (const auto times = j.find("joinTimesMs"); times != j.end() && times->is_object())
        for (const auto& [user, ms] : times->items())
            if (ms.is_number_integer()) s.joinTimesMs.insert(QString::fromStdString(user), ms.get<qint64>());
    return s;
}

}  // namespace

// Requests are written in list order, since the request lists derive "newest first" from it.
Json DemoContacts::snapshot() const {
    Json requests = Json::array();
    for (const Request& r : requests_) {
        requests.push_back(Json{{"id", text(r.id)},
                                {"fromUserId", text(r.fromUserId)},
                                {"toUserId", text(r.toUserId)},
                                {"remark", text(r.remark)},
                                {"status", r.status},
                                {"createTimeMs", r.createTimeMs}});
    }
    // A QSet has no fixed order, so the pairs are copied and sorted, by owner and then by blocked
    // user. Equal states thus give the same blacklist text.
    QList<QPair<QString, QString>> blocked(blacklist_.begin(), blacklist_.end());
    std::sort(blocked.begin(), blocked.end());
    Json blacklist = Json::array();
    // A pair is saved as a two-element array, owner first, and readSnapshot() takes it apart by
    // position.
    for (const auto& [owner, other] : blocked) blacklist.push_back(Json::array({text(owner), text(other)}));
    return Json{{"friends", keyed(friends_,
                                  [](const QList<Friendship>& list) {
                                      Json array = Json::array();
                                      for (const Friendship& f : list) array.push_back(savedFriendship(f));
                                      return array;
                                  })},
                {"requests", requests},
                {"blacklist", blacklist},
                {"profiles", keyed(profiles_, savedProfile)},
                {"groups", keyed(groups_, savedGroupSettings)},
                {"nextId", nextId_.next()}};
}

// The returned function replaces the state and does not merge: seeded friendships, requests and
// group settings that are absent from the file are gone afterwards.
std::function<void()> DemoContacts::readSnapshot(const Json& saved) {
    const auto friends = keyed<QList<Friendship>>(saved.at("friends"), [](const Json& array) {
        QList<Friendship> list;
        for (const Json& f : array) list.append(readFriendship(f));
        return list;
    });
    QList<Request> requests;
    // Appending in file order keeps the requests oldest first.
    for (const Json& r : saved.at("requests")) {
        requests.append({text(r, "id"), text(r, "fromUserId"), text(r, "toUserId"), text(r, "remark"),
                         r.at("status").get<int>(), r.at("createTimeMs").get<qint64>()});
    }
    QSet<QPair<QString, QString>> blacklist;
    for (const Json& pair : saved.at("blacklist")) blacklist.insert({text(pair.at(0)), text(pair.at(1))});
    const auto profiles = keyed<Profile>(saved.at("profiles"), readProfile);
    const auto groups = keyed<GroupSettings>(saved.at("groups"), readGroupSettings);
    const qint64 nextId = saved.at("nextId").get<qint64>();
    // The parsed values are captured by copy, so the function can run after this call has
    // returned. The object itself is captured as a pointer and must still exist then. Pointers
    // obtained earlier from friendship() are no longer valid once it has run.
    return [=, this] {
        friends_ = friends;
        requests_ = requests;
        blacklist_ = blacklist;
        profiles_ = profiles;
        groups_ = groups;
        // The counter is restored together with the entries whose ids it handed out, so that
        // numbering and entries belong to the same state.
        nextId_.restore(nextId);
    };
}

}  // namespace devserver
