#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

// Messages of the inputs of a server-driven view that failed validation, by input id, in the
// order of the inputs. An input without a problem has no entry.
class ViewInputMessages {
public:
    bool isEmpty() const { return entries_.empty(); }
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool contains(const QString& id) const;
    // The message for `id`, or the empty text.
    QString value(const QString& id) const;
    QStringList ids() const;
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    // Sets the message of `id`; an id seen before keeps its place.
    void insert(const QString& id, const QString& message);

private:
    std::vector<std::pair<QString, QString>> entries_;
};

// The value to send for a raw input value: null words ("", "null", "undefined") become null
// and a select's option label becomes the option's value. Returns null for none.
nlohmann::ordered_json normalizeViewInputValue(const nlohmann::ordered_json& input,
                                               const nlohmann::ordered_json& rawValue);

// Checks every input definition of `inputs` (a JSON list) against its rules, reading values
// from `values` (a JSON object by input id) and falling back to each input's "value".
ViewInputMessages validateViewInputs(const nlohmann::ordered_json& inputs, const nlohmann::ordered_json& values);
