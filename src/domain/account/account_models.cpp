/*
 * Turns the JSON objects of the account endpoints into value records, writes the settings back as
 * JSON and maps numeric codes to the labels shown. The record readers look up each key through
 * small helpers that supply a fallback. One table, kSwitches, drives the reading, writing, lookup
 * and copying of the switches, so its row order matters to all of these. Nothing here keeps state
 * between calls.
 */
#include "domain/account/account_models.h"

#include "core/serialization/record_readers.h"

#include <cmath>

namespace orvane {

namespace {

using Switch = AccountSettings::Switch;

// Field order of the switches, with their JSON keys.
struct SwitchField {
    Switch which;
    const char* key;
    bool AccountSettings::*member;
};
// Row order must equal the order of the Switch enum, because fieldOf uses the enum value as the
// index: notifyGroup is 3 and picks the fourth row. A misplaced row would make get and copyWith
// act on another switch.
constexpr SwitchField kSwitches[] = {
    {Switch::notifyMessage, "notifyMessage", &AccountSettings::notifyMessage},
    {Switch::notifyMessageSound, "notifyMessageSound", &AccountSettings::notifyMessageSound},
    {Switch::notifyMessagePreview, "notifyMessagePreview", &AccountSettings::notifyMessagePreview},
    {Switch::notifyGroup, "notifyGroup", &AccountSettings::notifyGroup},
    {Switch::notifyGroupAt, "notifyGroupAt", &AccountSettings::notifyGroupAt},
    {Switch::notifySilentNight, "notifySilentNight", &AccountSettings::notifySilentNight},
    {Switch::friendVerifyRequired, "friendVerifyRequired", &AccountSettings::friendVerifyRequired},
    {Switch::searchableByPhone, "searchableByPhone", &AccountSettings::searchableByPhone},
    {Switch::searchableByUserId, "searchableByUserId", &AccountSettings::searchableByUserId},
    {Switch::showOnlineStatus, "showOnlineStatus", &AccountSettings::showOnlineStatus},
    {Switch::allowStrangerMsg, "allowStrangerMsg", &AccountSettings::allowStrangerMsg},
};

// Has no range check, so `which` must be one of the declared enumerators, 0 to 10.
const SwitchField& fieldOf(Switch which) { return kSwitches[int(which)]; }

// The fallback replaces only what findPresent reports as absent; a present value of another JSON
// type is turned into text by textOf.
QString text(const Json& object, const char* key, const QString& fallback = {}) {
    const Json* value = json::findPresent(object, key);
    return value ? json::textOf(*value) : fallback;
}

std::optional<QDateTime> time(const Json& object, const char* key) {
    return readIsoDateTime(text(object, key));
}

qint64 integer(const Json& object, const char* key, qint64 fallback) {
    return accountInteger(json::findPresent(object, key), fallback);
}

}  // namespace

// The fallback serves only missing and null values. Other unusable values read as false even when
// the fallback is true: "TRUE", "yes" and an array all give false.
bool accountFlag(const Json* value, bool fallback) {
    if (!value || value->is_null()) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (!value->is_string()) return false;
    const std::string& s = value->get_ref<const std::string&>();
    return s == "1" || s == "true";
}

qint64 accountInteger(const Json* value, qint64 fallback) {
    if (!value || value->is_null()) return fallback;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_number()) {
        const double real = std::trunc(value->get<double>());
        // Casting a double outside the 64-bit range is undefined, so it is checked first. The
        // upper bound is exclusive because 2^63 itself no longer fits. The negated form also turns
        // NaN away, as both comparisons fail for it. -2.9 gives -2, 1e19 gives the fallback.
        if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) return fallback;
        return static_cast<qint64>(real);
    }
    bool ok = false;
    // The text must be a number as a whole: "42" gives 42, while "12x" and "4.5" give the
    // fallback.
    const qint64 parsed = json::textOf(*value).toLongLong(&ok, 10);
    return ok ? parsed : fallback;
}

AccountSettings AccountSettings::fromJson(const Json& object) {
    AccountSettings settings;
    // A default-built object supplies each field's own fallback, so a missing notifyMessage reads
    // as true and a missing allowStrangerMsg as false.
    const AccountSettings defaults;
    for (const SwitchField& f : kSwitches) settings.*f.member = accountFlag(json::find(object, f.key), defaults.*f.member);
    settings.silentNightStart = text(object, "silentNightStart", defaults.silentNightStart);
    settings.silentNightEnd = text(object, "silentNightEnd", defaults.silentNightEnd);
    return settings;
}

Json AccountSettings::toJson() const {
    Json out = Json::object();
    for (const SwitchField& f : kSwitches) {
        // accountFlag reads 1 and 0 back as true and false, so the switches survive a round trip
        // through fromJson.
        out[f.key] = this->*f.member ? 1 : 0;
        // The night times stand between the night switch and the privacy switches.
        if (f.which == Switch::notifySilentNight) {
            out["silentNightStart"] = silentNightStart.toStdString();
            out["silentNightEnd"] = silentNightEnd.toStdString();
        }
    }
    return out;
}

bool AccountSettings::get(Switch which) const { return this->*fieldOf(which).member; }

AccountSettings AccountSettings::copyWith(Switch which, bool value) const {
    AccountSettings copy = *this;
    copy.*fieldOf(which).member = value;
    return copy;
}

AccountDevice AccountDevice::fromJson(const Json& object) {
    AccountDevice d;
    d.deviceKey = text(object, "deviceKey");
    d.deviceName = text(object, "deviceName");
    d.platform = text(object, "platform");
    d.osVersion = text(object, "osVersion");
    d.isOnline = accountFlag(json::find(object, "isOnline"), false);
    const Json* current = json::find(object, "isCurrent");
    // Stricter than isOnline above: the number 1 or the text "true" leaves this false.
    d.isCurrent = current && current->is_boolean() && current->get<bool>();
    d.lastActiveTime = time(object, "lastActiveTime");
    return d;
}

UserFeedback UserFeedback::fromJson(const Json& object) {
    UserFeedback f;
    f.id = text(object, "id");
    f.feedbackType = integer(object, "feedbackType", 0);
    f.title = text(object, "title");
    f.content = text(object, "content");
    f.status = integer(object, "status", 0);
    f.replyContent = text(object, "replyContent");
    // The fallback 1 counts as read, so a record without this key does not make hasUnseenReply
    // true.
    f.replyRead = integer(object, "replyRead", 1);
    f.createTime = time(object, "createTime");
    f.replyTime = time(object, "replyTime");
    return f;
}

QString UserFeedback::previewText() const {
    const QString reply = replyContent.trimmed();
    return reply.isEmpty() ? content.trimmed() : reply;
}

UserFeedbackMessage UserFeedbackMessage::fromJson(const Json& object) {
    // Filled by position, so the values must follow the declaration order of the struct's fields.
    // A message without a role counts as the user's.
    return {integer(object, "senderRole", 1), text(object, "content"), time(object, "createTime")};
}

UserFeedbackDetail UserFeedbackDetail::fromJson(const Json& object) {
    UserFeedbackDetail d;
    d.feedbackType = integer(object, "feedbackType", 0);
    d.title = text(object, "title");
    d.status = integer(object, "status", 0);
    const Json* messages = json::find(object, "messages");
    // Anything but an array leaves the thread empty. Elements that are not objects are skipped, so
    // [{}, 5, null] gives one message, holding the defaults.
    if (messages && messages->is_array()) {
        for (const Json& item : *messages)
            if (item.is_object()) d.messages.append(UserFeedbackMessage::fromJson(item));
    }
    return d;
}

AccountAbout AccountAbout::fromJson(const Json& object) {
    // All five fields are texts filled by position; a swapped pair would still compile and show
    // the wrong value.
    return {text(object, "appName"), text(object, "privacyPolicyUrl"), text(object, "userAgreementUrl"),
            text(object, "supportEmail"), text(object, "helpUrl")};
}

// Code 4 has no case of its own and shares the default label with unknown codes.
QString feedbackTypeLabel(qint64 type) {
    switch (type) {
    case 1: return QStringLiteral("BUG 报告");
    case 2: return QStringLiteral("功能建议");
    case 3: return QStringLiteral("投诉");
    case 5: return QStringLiteral("诊断日志");
    default: return QStringLiteral("其他");
    }
}

// Code 0, which the readers use when the status is missing, ends up in the last label.
QString feedbackStatusLabel(qint64 status) {
    if (status == 1) return QStringLiteral("已回复");
    if (status == 2) return QStringLiteral("已关闭");
    return QStringLiteral("处理中");
}

// Code 1 and unknown codes both give the default label.
QString presenceStatusLabel(int status) {
    switch (status) {
    case 2: return QStringLiteral("忙碌");
    case 3: return QStringLiteral("勿扰");
    case 4: return QStringLiteral("离开");
    default: return QStringLiteral("在线");
    }
}

QString genderLabel(qint64 gender) {
    if (gender == 1) return QStringLiteral("男");
    if (gender == 2) return QStringLiteral("女");
    return QStringLiteral("未设置");
}

}  // namespace orvane
