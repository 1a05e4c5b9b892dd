#pragma once

// Pictures of image bubbles and video covers, loaded once per address and kept while the
// timeline shows them. Only http(s) addresses are fetched (server paths resolved first);
// any other address shows the placeholder at once.

#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include <QHash>
#include <QImage>
#include <QObject>

#include <memory>

namespace orvane {

class KindPictureCache : public QObject {
    Q_OBJECT
public:
    enum class State { Missing, Loading, Ready, Failed };
    // Bubbles and covers are decoded at most this wide, the full-screen preview wider.
    static constexpr int kBubbleDecodeWidth = 640;
    static constexpr int kPreviewDecodeWidth = 1920;

    explicit KindPictureCache(std::shared_ptr<MessageKindServices> services, QObject* parent = nullptr);
    ~KindPictureCache() override;

    // The state of the picture at a message's address; starts its load the first time.
    // `picture` receives it once ready.
    State picture(const QString& messageUrl, QImage* picture = nullptr);
    // The address actually loaded for a message address; empty when it may not be loaded.
    QString resolve(const QString& messageUrl) const;
    void clear();

Q_SIGNALS:
    void pictureChanged(const QString& url);

private:
    QCoro::Task<void> load(QString url);

    std::shared_ptr<MessageKindServices> services_;
    struct Entry {
        State state = State::Loading;
        QImage image;
    };
    QHash<QString, Entry> entries_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane
