#pragma once

#include "core/state/provider_container.h"
#include "data/local/local_database.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace orvane {

// The notices above the signed-in screen about the chat engine and its store: an engine that
// did not start (with "重试"), a disk that refuses incoming messages (until storing works
// again), and a damaged store file that was replaced (told once, with where the old file lies
// and what only it held; the user closes it). Hidden while there is none.
class ChatServiceNotices : public QWidget {
    Q_OBJECT
public:
    explicit ChatServiceNotices(ProviderContainer& container, QWidget* parent = nullptr);

    // The texts shown, top to bottom.
    QStringList shownTexts() const;

    static QString engineFailureText(const QString& reason);
    static QString damagedStoreText(const DamagedStoreReport& report, const QString& accountId);

private:
    // One notice row: its text, and a button that runs `action` (or closes the row when the
    // action is empty).
    QWidget* addRow(const QString& name, const QString& text, const QString& buttonText, std::function<void()> action);
    void removeRow(QWidget* row);
    void showEngineError(const std::optional<QString>& reason);
    void showStorageNotice();
    void showReplacements();

    ProviderContainer& container_;
    QVBoxLayout* layout_;
    QPointer<QWidget> engineRow_;
    QPointer<QWidget> storageRow_;
    bool retrying_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
