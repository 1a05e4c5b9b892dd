#pragma once

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

// A lettered section of a contact list: the index letter and its items in given order.
template <typename T>
struct ContactIndexSection {
    QString letter;
    std::vector<T> items;
};

// Index letter under which a display name is filed: "A".."Z" or "#".
QString contactIndexLetter(const QString& name);

// Groups items into lettered sections; letters in text order with "#" last.
template <typename T>
std::vector<ContactIndexSection<T>> groupByContactIndexLetter(
    const std::vector<T>& items, const std::function<QString(const T&)>& displayName) {
    std::vector<ContactIndexSection<T>> sections;
    for (const T& item : items) {
        const QString letter = contactIndexLetter(displayName(item));
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const ContactIndexSection<T>& s) { return s.letter == letter; });
        if (it == sections.end()) {
            sections.push_back(ContactIndexSection<T>{letter, {}});
            it = std::prev(sections.end());
        }
        it->items.push_back(item);
    }
    const QString hash = QStringLiteral("#");
    std::stable_sort(sections.begin(), sections.end(),
                     [&](const ContactIndexSection<T>& a, const ContactIndexSection<T>& b) {
                         const bool aHash = a.letter == hash;
                         const bool bHash = b.letter == hash;
                         if (aHash != bHash) return bHash;
                         return a.letter < b.letter;
                     });
    return sections;
}
